// orvath-tool studio DIR: the timeline editor's web server for one show folder.
//
// It serves the page (tools/studio/, built into the program), the show as
// the page needs it (the timelines, the music's beat grid, the checker's
// findings), saves edited keys into the timeline sources, runs the show's
// build and check, and passes play, pause and seek on to a player running
// with -debug on the show (its control channel, docs/control-channel.md).
//
// Two kinds of show folder:
//   - a working copy of this project: timelines in DIR/content/show/, the
//     player's home DIR/build/, built by CMake (`cmake --build DIR/build
//     --target content_check`: only what changed, then the check);
//   - a folder of `show init`: timelines in DIR/sources/, the home DIR,
//     built by DIR/build.sh.
//
// Safe by default (docs/studio.md): it listens on 127.0.0.1 only; every
// request must carry the token the printed address holds; the Host header
// must name this server and an Origin header, when there is one, this page,
// so that no other web page in the same browser can drive it; the only
// files it writes are the timelines partN.json of the sources folder, each
// whole or not at all after the same checks as `fex build`; the only
// programs it runs are the build and the check. One studio per folder: a
// second one is refused.
#include "core/exit_codes.h"
#include "tools/show_check.h"
#include "tools/source_check.h"
#include "tools/studio_assets.h"
#include "tools/studio_source.h"
#include "tools/fex_timeline.h"
#include "tools/latin1.h"
#include "tools/tool.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr int STUDIO_PARTS = 5;
// The largest request body (a save of every key of a part is far smaller).
constexpr size_t STUDIO_BODY_LIMIT = 8u << 20;
// The build's output kept for the page.
constexpr size_t STUDIO_OUTPUT_LIMIT = 256u << 10;
// How long the build may run before it is stopped.
constexpr int STUDIO_BUILD_SECONDS = 900;

const char* const studio_usage =
    "usage: orvath-tool studio DIR [--port N]\n"
    "\n"
    "Serves the timeline editor for the show folder DIR on 127.0.0.1 and prints\n"
    "its address (with the token every request needs); open it in a browser.\n"
    "DIR is a working copy of the project (content/show/, build/) or a folder\n"
    "made by `show init` (sources/, build.sh). --port N listens on port N\n"
    "(default: a free port). Ctrl-C stops it. docs/studio.md has the page, the\n"
    "player's control channel and the security rules.\n";

struct Studio {
    std::string folder;  // DIR, absolute
    std::string sources; // the timelines' folder, absolute
    std::string home;    // the player's home (data/, textures/, shaders/), absolute
    std::string sources_shown, home_shown; // both relative to DIR, for the page
    std::vector<std::string> build;        // the build's command line; empty when none
    std::string token;
    int port = 0;
    std::mutex saving;   // one save (and its build) at a time
    std::mutex checking; // one check at a time (the texture loader is one for all)
};

// ------------------------------------------------------------------ files

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_text(const std::string& path, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!tool_read_input(path, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

std::string part_file(int n) {
    return "part" + std::to_string(n) + ".json";
}

// The part a page names by its file: "part1.json" to "part5.json", nothing else.
int part_number(const std::string& file) {
    for (int n = 1; n <= STUDIO_PARTS; n++)
        if (file == part_file(n)) return n;
    return 0;
}

// ------------------------------------------------------------------ the show for the page

double ms_of(const json& v, double bpm, double offset) {
    double ms = 0;
    std::string ignored;
    return fex_timeline_ms(v, bpm, offset, ms, ignored) ? ms : 0;
}

// The file an operator's target names: a scene for the operators that draw
// or move one, a layer file for the interface operator.
ordered_json operator_file(const ordered_json& op, const ordered_json& part) {
    if (!op.contains("target") || !op["target"].is_number_integer()) return nullptr;
    std::string type = op.value("type", std::string());
    const char* list = type == "interface" ? "interfaces"
                       : (type == "scene" || type == "object_rotation" || type == "field_of_view")
                           ? "scenes"
                           : nullptr;
    if (!list || !part.contains(list) || !part[list].is_array()) return nullptr;
    int64_t target = op["target"].get<int64_t>();
    if (target < 0 || size_t(target) >= part[list].size() || !part[list][target].is_string())
        return nullptr;
    return part[list][target];
}

// One part as the page reads it. Keys and parameters keep the order of
// their source's fields.
ordered_json part_json(const Studio& s, int n) {
    ordered_json out = {{"number", n}, {"file", part_file(n)}};
    std::string text, error;
    if (!read_text(s.sources + "/" + part_file(n), text, error)) {
        out["error"] = error;
        return out;
    }
    out["revision"] = studio_revision(text);
    ordered_json doc;
    try {
        // The strict reading: repeated names, syntax with its place, bounds.
        doc = source_parse_ordered(text);
    } catch (const SourceError& e) {
        out["error"] = part_file(n) + ":" + e.message;
        return out;
    }
    if (!doc.is_object()) {
        out["error"] = part_file(n) + ": a timeline is a JSON object";
        return out;
    }
    double bpm = 0, offset = 0;
    out["tempo"] = nullptr;
    if (doc.contains("tempo") && doc["tempo"].is_object()) {
        bpm = doc["tempo"].value("bpm", 0.0);
        offset = doc["tempo"].value("offset_ms", 0.0);
        out["tempo"] = {{"bpm", bpm}, {"offset_ms", offset}};
    }
    auto ms = [&](const ordered_json& v) { return ms_of(json::parse(v.dump()), bpm, offset); };
    out["name"] = doc.contains("name") && doc["name"].is_string() ? doc["name"] : ordered_json("");
    out["window_ms"] = {0, 0};
    if (doc.contains("window") && doc["window"].is_array() && doc["window"].size() == 2)
        out["window_ms"] = {ms(doc["window"][0]), ms(doc["window"][1])};
    for (const char* list : {"scenes", "interfaces"})
        out[list] = doc.contains(list) ? doc[list] : ordered_json::array();
    ordered_json ops = ordered_json::array();
    if (doc.contains("operators") && doc["operators"].is_array()) {
        for (size_t i = 0; i < doc["operators"].size(); i++) {
            const ordered_json& op = doc["operators"][i];
            if (!op.is_object()) continue;
            ordered_json params = op;
            params.erase("keys");
            ordered_json keys = op.contains("keys") ? op["keys"] : ordered_json::array();
            ordered_json keys_ms = ordered_json::array();
            if (keys.is_array())
                for (const ordered_json& k : keys) {
                    bool timed = k.is_object() && k.contains("from") && k.contains("to");
                    keys_ms.push_back({timed ? ms(k["from"]) : 0.0, timed ? ms(k["to"]) : 0.0});
                }
            ops.push_back({{"index", i},
                           {"type", op.contains("type") ? op["type"] : ordered_json()},
                           {"name", op.contains("name") ? op["name"] : ordered_json()},
                           {"file", operator_file(op, doc)},
                           {"params", params},
                           {"keys", keys},
                           {"keys_ms", keys_ms}});
        }
    }
    out["operators"] = ops;
    return out;
}

// The page's view of the show.
std::string show_json(Studio& s) {
    ordered_json out = {{"folder", s.folder},
                        {"sources", s.sources_shown},
                        {"home", s.home_shown},
                        {"length_ms", SHOW_CHECK_LENGTH_MS},
                        {"music", is_regular(s.home + "/data/music.ogg")},
                        {"grid", nullptr}};
    std::string text, error;
    if (read_text(s.home + "/data/beats.json", text, error)) try {
            out["grid"] =
                source_parse_ordered(text, {SOURCE_DEPTH_LIMIT, SOURCE_MEMORY_LIMIT, false});
        } catch (const SourceError&) {
        }
    ordered_json parts = ordered_json::array();
    for (int n = 1; n <= STUDIO_PARTS; n++)
        parts.push_back(part_json(s, n));
    out["parts"] = parts;
    ordered_json findings = ordered_json::array();
    std::lock_guard<std::mutex> one_check(s.checking);
    if (is_folder(s.home + "/data"))
        for (const ShowFinding& f : show_check(s.home, true))
            findings.push_back({{"error", f.error},
                                {"file", latin1_to_utf8(f.file)},
                                {"place", latin1_to_utf8(f.place)},
                                {"problem", latin1_to_utf8(f.problem)}});
    out["findings"] = findings;
    return out.dump();
}

// ------------------------------------------------------------------ the build

struct BuildResult {
    std::string command;
    int status = -1;
    std::string output;
};

// Runs the show's build with its output caught (no shell: the command line
// is fixed by the folder's kind, nothing of a request is in it).
BuildResult run_build(const Studio& s) {
    BuildResult r;
    if (s.build.empty()) {
        r.output = "this folder has no build (neither build/ configured by CMake nor build.sh)";
        return r;
    }
    for (const std::string& a : s.build)
        r.command += (r.command.empty() ? "" : " ") + a;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        r.output = std::string("cannot start the build: ") + strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : s.build)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        r.output = "cannot start " + s.build[0] + ": " + strerror(err);
        return r;
    }
    time_t deadline = time(nullptr) + STUDIO_BUILD_SECONDS;
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int ready = poll(&p, 1, 1000);
        if (ready > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n == 0) break;
            if (n < 0 && errno != EINTR) break;
            if (n > 0 && r.output.size() < STUDIO_OUTPUT_LIMIT) r.output.append(buf, size_t(n));
        }
        if (time(nullptr) > deadline) {
            kill(pid, SIGTERM);
            r.output += "\nthe build ran longer than " + std::to_string(STUDIO_BUILD_SECONDS) +
                        " s and was stopped\n";
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// ------------------------------------------------------------------ the player

// The connection to the player's control channel: one for the whole studio,
// taken by one request at a time, so the page's polling and its buttons
// never add up to more clients than the player serves, and every answer
// belongs to the command before it.
struct PlayerLink {
    std::mutex lock;
    int fd = -1;
    int late = 0; // commands sent whose answers have not come yet
};
PlayerLink player_link;

int player_connect(const Studio& s) {
    std::string path = s.home + "/.orvath-control";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A long home is reached through its open folder, the path then short.
    int dir = -1;
    if (path.size() >= sizeof addr.sun_path) {
        dir = open(s.home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        path = "/proc/self/fd/" + std::to_string(dir) + "/.orvath-control";
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (dir >= 0) close(dir);
    if (!ok) {
        if (fd >= 0) close(fd);
        return -1;
    }
    // The player answers within its frame; one that draws slowly may take
    // a while, but not this long.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

// One line from the player, within the connection's time limit.
enum class Exchange { Answered, Closed, Silent };
Exchange player_line(int fd, std::string& line) {
    line.clear();
    for (char c = 0; line.size() < 256;) {
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Exchange::Silent;
        if (n <= 0) return Exchange::Closed;
        if (c == '\n') return Exchange::Answered;
        line += c;
    }
    return Exchange::Closed;
}

// One exchange on the open connection. A player busy drawing a long frame
// may answer after the time limit: the connection stays, the answer is read
// (and left) before the next command is sent, and no new command goes out
// while one is still unanswered. A closed connection or a refusal closes it
// here too.
Exchange player_exchange(PlayerLink& link, const std::string& command, std::string& reply) {
    Exchange result = Exchange::Answered;
    for (; link.late > 0 && result == Exchange::Answered; link.late--)
        result = player_line(link.fd, reply);
    if (result == Exchange::Answered) {
        std::string line = command + "\n";
        result = send(link.fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())
                     ? player_line(link.fd, reply)
                     : Exchange::Closed;
        if (result == Exchange::Silent) link.late = 1;
    } else if (result == Exchange::Silent) {
        link.late++; // the loop counted the one still to come
    }
    if (result == Exchange::Closed ||
        (result == Exchange::Answered && reply.rfind("error", 0) == 0)) {
        close(link.fd);
        link.fd = -1;
        link.late = 0;
    }
    return result;
}

// One command to the player and its one-line answer: true with `reply`, or
// false with `why` (no player, or it did not answer in time). A connection
// that the player closed since (it ended, another started) is opened again
// once.
bool player_command(const Studio& s, const std::string& command, std::string& reply,
                    std::string& why) {
    std::lock_guard<std::mutex> one_at_a_time(player_link.lock);
    for (int attempt = 0; attempt < 2; attempt++) {
        bool fresh = player_link.fd < 0;
        if (fresh) player_link.fd = player_connect(s);
        if (player_link.fd < 0) break;
        Exchange e = player_exchange(player_link, command, reply);
        if (e == Exchange::Answered) return true;
        if (e == Exchange::Silent) {
            why = "the player did not answer";
            return false;
        }
        if (fresh) break;
    }
    why = "no player runs with -debug on " + message_text(s.home);
    return false;
}

// The player's answer as the page reads it; false for an "error" answer.
bool player_reply(const Studio& s, const std::string& command, json& out, int& status) {
    std::string reply, why;
    status = 200;
    if (!player_command(s, command, reply, why)) {
        out = {{"connected", false}, {"reason", why}};
        return true;
    }
    // "ok MS playing" or "ok MS paused".
    unsigned long ms = 0;
    char mode[8] = {};
    int used = 0;
    if (sscanf(reply.c_str(), "ok %9lu %7[a-z]%n", &ms, mode, &used) == 2 &&
        size_t(used) == reply.size() && reply[3] >= '0' && reply[3] <= '9' &&
        (!strcmp(mode, "playing") || !strcmp(mode, "paused"))) {
        out = {{"connected", true}, {"time_ms", ms}, {"playing", !strcmp(mode, "playing")}};
        return true;
    }
    status = 502;
    out = {{"ok", false}, {"connected", true}, {"error", "the player answered: " + reply}};
    return false;
}

// ------------------------------------------------------------------ requests

void reply_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& error) {
    reply_json(res, status, json{{"ok", false}, {"error", error}}.dump());
}

// Equal texts in a time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); i++)
        d |= (unsigned char)(a[i] ^ b[i]);
    return d == 0;
}

// Why a request is refused, or empty when it may go on.
std::string refusal(const Studio& s, const httplib::Request& req) {
    std::string port = std::to_string(s.port);
    std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
        return "the Host header must name this server (127.0.0.1:" + port + ")";
    if (req.has_header("Origin")) {
        std::string origin = req.get_header_value("Origin");
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
            return "requests from another origin are refused";
    }
    std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "cross-site" || site == "same-site")
        return "requests from another site are refused";
    std::string token = req.has_header("X-Orvath-Token") ? req.get_header_value("X-Orvath-Token")
                                                         : req.get_param_value("token");
    if (!same_secret(token, s.token)) return "a valid token is needed";
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return "a request that changes something sends JSON";
    return "";
}

void save(Studio& s, const httplib::Request& req, httplib::Response& res) {
    ordered_json body;
    try {
        body = source_parse_ordered(req.body, {SOURCE_DEPTH_LIMIT, SOURCE_MEMORY_LIMIT, false});
    } catch (const SourceError& e) {
        return reply_error(res, 400, "the request is not JSON: " + e.message);
    }
    if (!body.is_object() || !body.contains("file") || !body["file"].is_string())
        return reply_error(res, 400, "a save names its \"file\"");
    std::string file = body["file"].get<std::string>();
    int n = part_number(file);
    if (!n)
        return reply_error(res, 403,
                           "\"" + file + "\": only the timelines part1.json to part5.json of " +
                               s.sources_shown + "/ are written");
    std::string path = s.sources + "/" + file;
    if (!is_regular(path))
        return reply_error(res, 403, s.sources_shown + "/" + file + ": not a regular file");
    if (!body.contains("operators") || !body["operators"].is_array())
        return reply_error(res, 400, "a save lists its \"operators\"");
    std::vector<StudioKeyEdit> edits;
    for (const ordered_json& op : body["operators"]) {
        if (!op.is_object() || !op.contains("index") || !op["index"].is_number_unsigned() ||
            !op.contains("keys"))
            return reply_error(res, 400, "each operator of a save has an \"index\" and \"keys\"");
        edits.push_back({op["index"].get<size_t>(), op["keys"]});
    }
    std::lock_guard<std::mutex> one_at_a_time(s.saving);
    std::string text, error;
    if (!read_text(path, text, error)) return reply_error(res, 500, error);
    if (!body.contains("revision") || body["revision"] != studio_revision(text))
        return reply_error(res, 409,
                           file + " changed on disk since the page read it; reload the page "
                                  "(the edits not saved are lost) or save it elsewhere first");
    std::string edited;
    if (!studio_apply_key_edits(text, edits, edited, error)) {
        json out = studio_error_place(error);
        out["ok"] = false;
        out["error"] = file + ": " + error;
        return reply_json(res, 422, out.dump());
    }
    std::vector<uint8_t> bytes(edited.begin(), edited.end()), image;
    if (!fex_build_bytes(bytes, file, image, error)) {
        json out = studio_error_place(error);
        out["ok"] = false;
        out["error"] = error;
        return reply_json(res, 422, out.dump());
    }
    if (edited != text && !tool_write_file(path, bytes, error)) return reply_error(res, 500, error);
    fprintf(stderr, "studio: saved %s/%s\n", s.sources_shown.c_str(), file.c_str());
    BuildResult build = run_build(s);
    fprintf(stderr, "studio: %s: exit %d\n", build.command.c_str(), build.status);
    json head = {{"ok", true},
                 {"revision", studio_revision(edited)},
                 {"build",
                  {{"command", build.command},
                   {"status", build.status},
                   {"output", latin1_to_utf8(build.output)}}}};
    std::string doc = head.dump();
    doc.pop_back();
    reply_json(res, 200, doc + ",\"show\":" + show_json(s) + "}");
}

void player(Studio& s, const httplib::Request& req, httplib::Response& res) {
    std::string command = "state";
    if (req.method == "POST") {
        json body;
        try {
            body = source_parse(req.body, {SOURCE_DEPTH_LIMIT, SOURCE_MEMORY_LIMIT, false});
        } catch (const SourceError&) {
            return reply_error(res, 400, "the request is not JSON");
        }
        std::string c = body.is_object() ? body.value("command", std::string()) : "";
        if (c == "play" || c == "pause" || c == "state") {
            command = c;
        } else if (c == "seek" && body.contains("time_ms") && body["time_ms"].is_number()) {
            double ms = body["time_ms"].get<double>();
            if (!(ms >= 0 && ms <= SHOW_CHECK_LENGTH_MS))
                return reply_error(res, 400, "a seek goes to 0 to 125000 ms");
            command = "seek " + std::to_string(int64_t(ms + 0.5));
        } else {
            return reply_error(res, 400, "the player takes play, pause, state or seek");
        }
    }
    json out;
    int status = 200;
    player_reply(s, command, out, status);
    reply_json(res, status, out.dump());
}

// The page's files, built into the program; index.html gets the token.
void serve_asset(const Studio& s, const std::string& name, httplib::Response& res) {
    for (size_t i = 0; i < studio_asset_count; i++) {
        const StudioAsset& a = studio_assets[i];
        if (name != a.name) continue;
        std::string body(reinterpret_cast<const char*>(a.data), a.size);
        if (name == "index.html")
            for (size_t at = body.find("@TOKEN@"); at != std::string::npos;
                 at = body.find("@TOKEN@", at))
                body.replace(at, 7, s.token);
        res.set_content(body, a.type);
        return;
    }
    reply_error(res, 404, name + ": no such file");
}

// ------------------------------------------------------------------ start-up

std::string absolute(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return "";
    return buf;
}

// The folder's kind: where its timelines are, its home and its build.
bool find_layout(Studio& s, std::string& error) {
    if (is_folder(s.folder + "/content/show")) {
        s.sources = s.folder + "/content/show";
        s.sources_shown = "content/show";
        s.home = s.folder + "/build";
        s.home_shown = "build";
        if (is_regular(s.home + "/CMakeCache.txt"))
            s.build = {"cmake", "--build", s.home, "--target", "content_check"};
    } else if (is_folder(s.folder + "/sources")) {
        s.sources = s.folder + "/sources";
        s.sources_shown = "sources";
        s.home = s.folder;
        s.home_shown = ".";
        if (is_regular(s.folder + "/build.sh")) s.build = {"/bin/sh", s.folder + "/build.sh"};
    } else {
        error = message_text(s.folder) +
                ": not a show folder (no content/show/ or sources/ of timelines)";
        return false;
    }
    for (int n = 1; n <= STUDIO_PARTS; n++)
        if (is_regular(s.sources + "/" + part_file(n))) return true;
    error = message_text(s.sources) + ": holds no timeline part1.json to part5.json";
    return false;
}

std::string new_token(std::string& error) {
    uint8_t bytes[24];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        error = std::string("no random bytes for the token: ") + strerror(errno);
        return "";
    }
    static const char digits[] = "0123456789abcdef";
    std::string t;
    for (uint8_t b : bytes)
        t += std::string{digits[b >> 4], digits[b & 15]};
    return t;
}

} // namespace

int tool_studio(const std::vector<std::string>& args) {
    Studio s;
    std::string dir;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "--help" || args[i] == "-h") {
            fputs(studio_usage, stdout);
            return EXIT_TOOL_DONE;
        }
        if (args[i] == "--port" && i + 1 < args.size()) {
            char* end = nullptr;
            long p = strtol(args[++i].c_str(), &end, 10);
            if (!*args[i].c_str() || *end || p < 0 || p > 65535)
                return tool_fail("studio: --port needs a number 0 to 65535, not " + args[i]);
            s.port = int(p);
        } else if (dir.empty() && args[i].rfind("--", 0) != 0) {
            dir = args[i];
        } else {
            return tool_fail("studio: unexpected argument " + args[i] + "\n" + studio_usage);
        }
    }
    if (dir.empty()) return tool_fail(std::string("studio: no show folder given\n") + studio_usage);
    if (!is_folder(dir)) return tool_fail("studio: " + message_text(dir) + ": not a folder");
    s.folder = absolute(dir);
    std::string error;
    if (!find_layout(s, error)) return tool_fail("studio: " + error);
    // One studio per folder: the lock is on the sources folder itself, so no
    // file is left behind and a studio that ended lets go of it at once.
    int lock = open(s.sources.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0)
        return tool_fail("studio: another studio is already serving " + message_text(s.folder) +
                         "; stop it first (one studio per show folder)");
    s.token = new_token(error);
    if (s.token.empty()) return tool_fail("studio: " + error);

    // Ctrl-C and SIGTERM stop the server from a thread of their own.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    httplib::Server server;
    server.set_payload_max_length(STUDIO_BODY_LIMIT);
    server.set_default_headers(
        {{"Cache-Control", "no-store"},
         {"X-Content-Type-Options", "nosniff"},
         {"Referrer-Policy", "no-referrer"},
         {"X-Frame-Options", "DENY"},
         {"Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; "
                                     "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'; "
                                     "base-uri 'none'; form-action 'none'"}});
    server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        std::string why = refusal(s, req);
        if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
        fprintf(stderr, "studio: refused %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                why.c_str());
        reply_error(res, 403, why);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/", [&s](const httplib::Request&, httplib::Response& res) {
        serve_asset(s, "index.html", res);
    });
    server.Get("/api/show", [&s](const httplib::Request&, httplib::Response& res) {
        reply_json(res, 200, show_json(s));
    });
    server.Get("/api/music", [&s](const httplib::Request&, httplib::Response& res) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!tool_read_input(s.home + "/data/music.ogg", bytes, why))
            return reply_error(res, 404, "the show has no music: " + why);
        res.set_content(std::string(bytes.begin(), bytes.end()), "audio/ogg");
    });
    server.Post("/api/save",
                [&s](const httplib::Request& req, httplib::Response& res) { save(s, req, res); });
    server.Get("/api/player",
               [&s](const httplib::Request& req, httplib::Response& res) { player(s, req, res); });
    server.Post("/api/player",
                [&s](const httplib::Request& req, httplib::Response& res) { player(s, req, res); });
    server.Get(R"(/([A-Za-z0-9_-]+\.[a-z]+))",
               [&s](const httplib::Request& req, httplib::Response& res) {
                   serve_asset(s, req.matches[1].str(), res);
               });

    if (s.port) {
        if (!server.bind_to_port("127.0.0.1", s.port))
            return tool_fail("studio: cannot listen on 127.0.0.1:" + std::to_string(s.port) + ": " +
                             strerror(errno));
    } else {
        s.port = server.bind_to_any_port("127.0.0.1");
        if (s.port <= 0) return tool_fail(std::string("studio: cannot listen: ") + strerror(errno));
    }
    printf("studio: http://127.0.0.1:%d/?token=%s\n", s.port, s.token.c_str());
    printf("studio: serving %s (timelines in %s/, the player's home %s/); Ctrl-C stops it\n",
           message_text(s.folder).c_str(), s.sources_shown.c_str(), s.home_shown.c_str());
    fflush(stdout);

    std::thread stopper([&server, stops]() {
        int signal = 0;
        sigwait(&stops, &signal);
        server.stop();
    });
    bool served = server.listen_after_bind();
    // A stop that came from elsewhere: wake the waiting thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    close(lock);
    fprintf(stderr, "studio: stopped\n");
    return served ? EXIT_TOOL_DONE : tool_fail("studio: the server stopped with an error");
}
