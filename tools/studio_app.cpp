// The studio's requests (tools/studio_app.h).
//
// Two kinds of show folder:
//   - a working copy of this project: timelines in DIR/content/show/, the
//     player's home DIR/build/, built by CMake (`cmake --build DIR/build
//     --target content_check`: only what changed, then the check);
//   - a folder of `show init`: timelines in DIR/sources/, the home DIR,
//     built by DIR/build.sh.
//
// Safe by default (docs/studio.md): every request must carry the token the
// printed address holds; the Host header must name this server and an
// Origin header, when there is one, this page, so that no other web page in
// the same browser can drive it; the only files it writes are the timelines
// partN.json of the sources folder, each whole or not at all after the same
// checks as `fex build`; the only programs it runs are the build and the
// check.
#include "tools/studio_app.h"
#include "core/exit_codes.h"
#include "tools/fex_timeline.h"
#include "tools/latin1.h"
#include "tools/show_check.h"
#include "tools/source_check.h"
#include "tools/studio_source.h"
#include "tools/tool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The build's output kept for the page.
constexpr size_t STUDIO_OUTPUT_LIMIT = 256u << 10;

// Requests and the files the studio reads: JSON without comments, bounded.
const SourceLimits request_limits{SOURCE_DEPTH_LIMIT, size_t(512) << 20, false};
const SourceLimits file_limits{SOURCE_DEPTH_LIMIT, size_t(1) << 30, true};

// ------------------------------------------------------------------ files

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file the studio reads whole, no larger than `limit`.
bool read_text(const std::string& path, uint64_t limit, std::string& text, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
        error = message_text(path) + ": " + std::to_string(uint64_t(st.st_size)) +
                " bytes, more than the studio reads (" + std::to_string(limit >> 20) + " MiB)";
        return false;
    }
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

// JSON text of the studio's answers: a text that is not UTF-8 (a file's
// name, a message quoting a source) has its bad bytes replaced, never
// refused.
template <class J> std::string dump(const J& j) {
    return j.dump(-1, ' ', false, J::error_handler_t::replace);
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
    std::string type =
        op.contains("type") && op["type"].is_string() ? op["type"].get<std::string>() : "";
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
    if (!read_text(s.sources + "/" + part_file(n), STUDIO_SOURCE_LIMIT, text, error)) {
        out["error"] = error;
        return out;
    }
    out["revision"] = studio_revision(text);
    ordered_json doc;
    try {
        // The strict reading: repeated names, syntax with its place, bounds.
        doc = source_parse_ordered(text, file_limits);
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
        const ordered_json& tempo = doc["tempo"];
        bpm = tempo.contains("bpm") && tempo["bpm"].is_number() ? tempo["bpm"].get<double>() : 0;
        offset = tempo.contains("offset_ms") && tempo["offset_ms"].is_number()
                     ? tempo["offset_ms"].get<double>()
                     : 0;
        out["tempo"] = {{"bpm", bpm}, {"offset_ms", offset}};
    }
    auto ms = [&](const ordered_json& v) { return ms_of(json(v), bpm, offset); };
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
    std::lock_guard<std::mutex> one_reading(s.reading);
    ordered_json out = {{"folder", s.folder},
                        {"sources", s.sources_shown},
                        {"home", s.home_shown},
                        {"length_ms", SHOW_CHECK_LENGTH_MS},
                        {"music", is_regular(s.home + "/data/music.ogg")},
                        {"grid", nullptr}};
    std::string text, error;
    if (read_text(s.home + "/data/beats.json", STUDIO_SOURCE_LIMIT, text, error)) try {
            out["grid"] = source_parse_ordered(text, request_limits);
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
    return dump(out);
}

// ------------------------------------------------------------------ the build

double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct BuildResult {
    std::string command;
    int status = -1;
    std::string output;
};

// The signals a build starts with as the system sets them: a process that
// starts the build may block or ignore them (this one blocks SIGINT and
// SIGTERM in every thread but one), and a child keeps the mask it is given.
sigset_t default_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD,
                    SIGTSTP, SIGTTIN, SIGTTOU, SIGXCPU, SIGXFSZ})
        sigaddset(&set, sig);
    return set;
}

// Whether the build's first process has ended; it is left unreaped (its
// number stays its group's), its status in `status`.
bool build_ended(pid_t pid, int& status) {
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return false;
    status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

// Runs the show's build with its output caught (no shell: the command line
// is fixed by the folder's kind, nothing of a request is in it). The build
// is a process group of its own, started with no signal blocked and the
// usual dispositions; past its time, or when the studio stops, the whole
// group is sent SIGTERM, and SIGKILL five seconds later.
BuildResult run_build(Studio& s) {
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
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults = default_signals();
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (const std::string& a : s.build)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        r.output = "cannot start " + s.build[0] + ": " + strerror(err);
        return r;
    }
    {
        std::lock_guard<std::mutex> hold(s.build_lock);
        s.build_group = pid;
    }
    double start = seconds_now(), deadline = start + s.build_seconds;
    double ended_at = 0, terminated_at = 0;
    bool open = true, killed = false;
    int status = 0;
    char buf[4096];
    for (;;) {
        double now = seconds_now();
        if (!ended_at && build_ended(pid, status)) ended_at = now;
        // Done: the first process ended and the output closed, or what it
        // left running has had two seconds to finish with the output.
        if (ended_at && (!open || now - ended_at > 2)) break;
        if (!terminated_at && (now > deadline || s.stopping)) {
            kill(-pid, SIGTERM);
            terminated_at = now;
            r.output += s.stopping ? "\nthe studio stopped: the build was stopped\n"
                                   : "\nthe build ran longer than " +
                                         std::to_string(s.build_seconds) + " s and was stopped\n";
        }
        if (terminated_at && !killed && now - terminated_at > 5) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        if (killed && now - terminated_at > 10)
            break; // a process that left the group holds the output
        if (!open) {
            usleep(50000);
            continue;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                open = false;
            } else if (n > 0 && r.output.size() < STUDIO_OUTPUT_LIMIT) {
                r.output.append(buf, std::min(size_t(n), STUDIO_OUTPUT_LIMIT - r.output.size()));
            }
        }
    }
    // What the build left running is ended with it.
    kill(-pid, SIGKILL);
    close(out[0]);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> hold(s.build_lock);
        s.build_group = 0;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// ------------------------------------------------------------------ the player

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
Exchange player_exchange(Studio& s, const std::string& command, std::string& reply) {
    Exchange result = Exchange::Answered;
    for (; s.player_late > 0 && result == Exchange::Answered; s.player_late--)
        result = player_line(s.player_fd, reply);
    if (result == Exchange::Answered) {
        std::string line = command + "\n";
        result = send(s.player_fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())
                     ? player_line(s.player_fd, reply)
                     : Exchange::Closed;
        if (result == Exchange::Silent) s.player_late = 1;
    } else if (result == Exchange::Silent) {
        s.player_late++; // the loop counted the one still to come
    }
    if (result == Exchange::Closed ||
        (result == Exchange::Answered && reply.rfind("error", 0) == 0)) {
        close(s.player_fd);
        s.player_fd = -1;
        s.player_late = 0;
    }
    return result;
}

// One command to the player and its one-line answer: true with `reply`, or
// false with `why` (no player, or it did not answer in time). A connection
// that the player closed since (it ended, another started) is opened again
// once.
bool player_command(Studio& s, const std::string& command, std::string& reply, std::string& why) {
    std::lock_guard<std::mutex> one_at_a_time(s.player_lock);
    for (int attempt = 0; attempt < 2; attempt++) {
        bool fresh = s.player_fd < 0;
        if (fresh) s.player_fd = player_connect(s);
        if (s.player_fd < 0) break;
        Exchange e = player_exchange(s, command, reply);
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

// The player's answer as the page reads it.
void player_reply(Studio& s, const std::string& command, json& out, int& status) {
    std::string reply, why;
    status = 200;
    if (!player_command(s, command, reply, why)) {
        out = {{"connected", false}, {"reason", why}};
        return;
    }
    // "ok MS playing" or "ok MS paused".
    unsigned long ms = 0;
    char mode[8] = {};
    int used = 0;
    if (sscanf(reply.c_str(), "ok %9lu %7[a-z]%n", &ms, mode, &used) == 2 &&
        size_t(used) == reply.size() && reply[3] >= '0' && reply[3] <= '9' &&
        (!strcmp(mode, "playing") || !strcmp(mode, "paused"))) {
        out = {{"connected", true}, {"time_ms", ms}, {"playing", !strcmp(mode, "playing")}};
        return;
    }
    status = 502;
    out = {{"ok", false}, {"connected", true}, {"error", "the player answered: " + reply}};
}

// ------------------------------------------------------------------ the log

// One line of the log. Every text of a request in it has been through
// http_printable; the studio's own texts (its folder, its commands) are
// the owner's.
void log_line(Studio& s, const std::string& line) {
    if (!s.log) return;
    std::lock_guard<std::mutex> hold(s.logging);
    fprintf(s.log, "studio: %s\n", terminal_text(line).c_str());
    fflush(s.log);
}

// A refusal, at most five a second: a client that sends request after
// request is told of once a second, not once a request.
void log_refusal(Studio& s, const std::string& line) {
    if (!s.log) return;
    std::lock_guard<std::mutex> hold(s.logging);
    double now = seconds_now();
    if (now - s.log_window >= 1) {
        if (s.log_dropped > 0)
            fprintf(s.log, "studio: %d more refused requests not shown\n", s.log_dropped);
        s.log_window = now;
        s.log_count = 0;
        s.log_dropped = 0;
    }
    if (s.log_count++ < 5)
        fprintf(s.log, "studio: %s\n", terminal_text(line).c_str());
    else
        s.log_dropped++;
    fflush(s.log);
}

// ------------------------------------------------------------------ requests

HttpResponse reply_json(int status, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.type = "application/json";
    r.body = body;
    return r;
}

// A message for the page, cut short: a message may quote what a request
// sent (a name, a value), and a reply never sends a request's text back at
// length.
std::string brief(const std::string& text, size_t limit = 2048) {
    return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

HttpResponse reply_error(int status, const std::string& error) {
    return reply_json(status, dump(json{{"ok", false}, {"error", brief(error)}}));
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
std::string refusal(const Studio& s, const HttpRequest& req) {
    std::string port = std::to_string(s.port);
    std::string host = req.header("host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
        return "the Host header must name this server (127.0.0.1:" + port + ")";
    if (req.has_header("origin")) {
        std::string origin = req.header("origin");
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
            return "requests from another origin are refused";
    }
    std::string site = req.header("sec-fetch-site");
    if (site == "cross-site" || site == "same-site")
        return "requests from another site are refused";
    std::string token =
        req.has_header("x-orvath-token") ? req.header("x-orvath-token") : req.param("token");
    if (!same_secret(token, s.token)) return "a valid token is needed";
    if (req.method == "POST" && req.header("content-type").rfind("application/json", 0) != 0)
        return "a request that changes something sends JSON";
    return "";
}

HttpResponse changed_on_disk(const std::string& file) {
    return reply_error(409, file + " changed on disk since the page read it; reload the page "
                                   "(the edits not saved are lost) or save it elsewhere first");
}

// An exclusive lock on the open file, waited for a second at most (a writer
// that takes it holds it for a rename).
bool lock_file(int fd) {
    for (int tries = 0; tries < 100; tries++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        usleep(10000);
    }
    return false;
}

// The whole file open at `fd`, no larger than the studio reads.
bool read_descriptor(int fd, std::string& text) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buf, size_t(n));
        if (text.size() > STUDIO_SOURCE_LIMIT) {
            errno = EFBIG;
            return false;
        }
    }
}

HttpResponse save(Studio& s, const HttpRequest& req) {
    ordered_json body;
    try {
        body = source_parse_ordered(req.body, request_limits);
    } catch (const SourceError& e) {
        return reply_error(400, "the request is not JSON: " + e.message);
    }
    if (!body.is_object() || !body.contains("file") || !body["file"].is_string())
        return reply_error(400, "a save names its \"file\"");
    std::string file = body["file"].get<std::string>();
    int n = part_number(file);
    if (!n)
        return reply_error(403, "\"" + brief(file, 80) +
                                    "\": only the timelines part1.json to part5.json of " +
                                    s.sources_shown + "/ are written");
    std::string path = s.sources + "/" + file;
    if (!is_regular(path))
        return reply_error(403, s.sources_shown + "/" + file + ": not a regular file");
    if (!body.contains("operators") || !body["operators"].is_array())
        return reply_error(400, "a save lists its \"operators\"");
    std::vector<StudioKeyEdit> edits;
    for (const ordered_json& op : body["operators"]) {
        if (!op.is_object() || !op.contains("index") || !op["index"].is_number_unsigned() ||
            !op.contains("keys"))
            return reply_error(400, "each operator of a save has an \"index\" and \"keys\"");
        edits.push_back({op["index"].get<size_t>(), op["keys"]});
    }
    std::lock_guard<std::mutex> one_at_a_time(s.saving);
    std::string text, error;
    if (!read_text(path, STUDIO_SOURCE_LIMIT, text, error)) return reply_error(500, error);
    if (!body.contains("revision") || body["revision"] != studio_revision(text))
        return changed_on_disk(file);
    std::string edited;
    if (!studio_apply_key_edits(text, edits, edited, error)) {
        json out = studio_error_place(error);
        out["ok"] = false;
        out["error"] = brief(file + ": " + error);
        return reply_json(422, dump(out));
    }
    std::vector<uint8_t> bytes(edited.begin(), edited.end()), image;
    if (!fex_build_bytes(bytes, file, image, error)) {
        json out = studio_error_place(error);
        out["ok"] = false;
        out["error"] = brief(error);
        return reply_json(422, dump(out));
    }
    if (edited != text) {
        // The checks took a while: the file is read again right before the
        // new text takes its place, under an exclusive lock held over the
        // rename, and an edit made since (in an editor) is never written over.
        std::string revision = studio_revision(text);
        int held = -1;
        bool changed = false;
        auto unchanged = [&](std::string& why) {
            held = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            std::string now;
            if (held < 0 || !lock_file(held) || !read_descriptor(held, now)) {
                why = std::string("cannot be read again: ") + strerror(errno);
                return false;
            }
            changed = studio_revision(now) != revision;
            why = "it changed on disk during the save";
            return !changed;
        };
        bool written = tool_write_file(path, bytes, error, false, unchanged);
        if (held >= 0) close(held);
        if (!written && changed) return changed_on_disk(file);
        if (!written) return reply_error(500, error);
    }
    log_line(s, "saved " + message_text(s.sources_shown + "/" + file));
    BuildResult build = run_build(s);
    log_line(s, message_text(build.command) + ": exit " + std::to_string(build.status));
    json head = {{"ok", true},
                 {"revision", studio_revision(edited)},
                 {"build",
                  {{"command", build.command},
                   {"status", build.status},
                   {"output", latin1_to_utf8(build.output)}}}};
    std::string doc = dump(head);
    doc.pop_back();
    return reply_json(200, doc + ",\"show\":" + show_json(s) + "}");
}

HttpResponse player(Studio& s, const HttpRequest& req) {
    std::string command = "state";
    if (req.method == "POST") {
        json body;
        try {
            body = source_parse(req.body, request_limits);
        } catch (const SourceError&) {
            return reply_error(400, "the request is not JSON");
        }
        std::string c;
        if (body.is_object() && body.contains("command") && body["command"].is_string())
            c = body["command"].get<std::string>();
        if (c == "play" || c == "pause" || c == "state") {
            command = c;
        } else if (c == "seek" && body.contains("time_ms") && body["time_ms"].is_number()) {
            double ms = body["time_ms"].get<double>();
            if (!(ms >= 0 && ms <= SHOW_CHECK_LENGTH_MS))
                return reply_error(400, "a seek goes to 0 to 125000 ms");
            command = "seek " + std::to_string(int64_t(ms + 0.5));
        } else {
            return reply_error(400, "the player takes play, pause, state or seek");
        }
    }
    json out;
    int status = 200;
    player_reply(s, command, out, status);
    return reply_json(status, dump(out));
}

// The page's files, built into the program; index.html gets the token.
HttpResponse serve_asset(const Studio& s, const std::string& name) {
    for (size_t i = 0; i < s.asset_count; i++) {
        const StudioAsset& a = s.assets[i];
        if (!a.name || name != a.name) continue;
        std::string body(reinterpret_cast<const char*>(a.data), a.size);
        if (name == "index.html")
            for (size_t at = body.find("@TOKEN@"); at != std::string::npos;
                 at = body.find("@TOKEN@", at))
                body.replace(at, 7, s.token);
        HttpResponse r;
        r.type = a.type;
        r.body = std::move(body);
        return r;
    }
    return reply_error(404, name + ": no such file");
}

// A name of the page's files: letters, digits, "_" and "-", a dot and a
// lower-case extension.
bool asset_name(const std::string& path) {
    if (path.size() < 2 || path[0] != '/') return false;
    size_t dot = path.find('.');
    if (dot == std::string::npos || dot == 1 || dot + 1 == path.size()) return false;
    for (size_t i = 1; i < path.size(); i++) {
        char c = path[i];
        bool ok = i < dot    ? (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')
                  : i == dot ? c == '.'
                             : (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

HttpResponse route(Studio& s, const HttpRequest& req) {
    bool get = req.method == "GET" || req.method == "HEAD", post = req.method == "POST";
    const std::string& p = req.path;
    if (p == "/" && get) return serve_asset(s, "index.html");
    if (p == "/api/show" && get) return reply_json(200, show_json(s));
    if (p == "/api/music" && get) {
        std::string text, why;
        if (!read_text(s.home + "/data/music.ogg", STUDIO_MUSIC_LIMIT, text, why))
            return reply_error(404, "the show has no music: " + why);
        HttpResponse r;
        r.type = "audio/ogg";
        r.body = std::move(text);
        return r;
    }
    if (p == "/api/save" && post) return save(s, req);
    if (p == "/api/player" && (get || post)) return player(s, req);
    if (asset_name(p) && get) return serve_asset(s, p.substr(1));
    if (p == "/" || p == "/api/show" || p == "/api/music" || p == "/api/save" ||
        p == "/api/player" || asset_name(p))
        return reply_error(405, "this request takes no " + req.method);
    return reply_error(404, "no such request");
}

} // namespace

HttpHeaders studio_headers() {
    return {{"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; "
                                        "style-src 'self' 'unsafe-inline'; frame-ancestors "
                                        "'none'; base-uri 'none'; form-action 'none'"}};
}

HttpAdmission studio_admit(Studio& s, const HttpRequest& req) {
    HttpAdmission a;
    std::string why = refusal(s, req);
    if (!why.empty()) {
        log_refusal(s, "refused " + http_printable(req.method) + " " + http_printable(req.path) +
                           ": " + why);
        a.refused = true;
        a.response = reply_error(403, why);
        return a;
    }
    a.trusted = true;
    if (req.method == "POST" && req.path == "/api/save") a.body_limit = STUDIO_SAVE_LIMIT;
    if (req.method == "POST" && req.path == "/api/player") a.body_limit = STUDIO_COMMAND_LIMIT;
    return a;
}

HttpResponse studio_handle(Studio& s, const HttpRequest& req) {
    // A failure is answered with a message of the studio's own; what went
    // wrong is said on the terminal, as printable text.
    std::string what;
    try {
        return route(s, req);
    } catch (const std::bad_alloc&) {
        log_line(s,
                 http_printable(req.method) + " " + http_printable(req.path) + ": out of memory");
        return reply_error(503, "the studio ran out of memory for this request");
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an unknown failure";
    }
    log_line(s, http_printable(req.method) + " " + http_printable(req.path) +
                    ": failed: " + http_printable(what, 400));
    return reply_error(500, "the studio failed on this request");
}

void studio_stop(Studio& s) {
    s.stopping = true;
    std::lock_guard<std::mutex> hold(s.build_lock);
    if (s.build_group > 0) kill(-s.build_group, SIGTERM);
}

void studio_close_player(Studio& s) {
    std::lock_guard<std::mutex> hold(s.player_lock);
    if (s.player_fd >= 0) close(s.player_fd);
    s.player_fd = -1;
}
