// The fault table. Every file of the built show is damaged in turn (missing,
// empty, cut short at several offsets, a folder in its place), every sibling
// library is taken away or emptied, and the player is run on the damaged
// release. No case may end by a signal or hang; each ends either as the show
// defines (playing on with a log line naming the file) or with a message on
// stderr naming the file and the problem and one of the documented exit
// codes. The table of what happened is docs/fault-table.md: the test fails
// when the player's answers differ from it (ORVATH_UPDATE_DOCS=1 rewrites it).
#include "fex/project.h"
#include "scene/scene_write.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/inotify.h>
#include <sstream>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The player's exit codes (README, "Exit codes").
const std::map<int, std::string> EXIT_CODES = {
    {0, "normal end, or a defined stop"},
    {1, "the base library, the window or a capture cannot be had"},
    {2, "a file is missing, or the command line is wrong"},
    {5, "a file is cut short"},
    {12, "out of memory"},
    {13, "a file cannot be read (permission)"},
    {21, "a folder where a file belongs"},
    {22, "a file holds a bad value"},
    {27, "a file is too large"},
};

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Fault {
    std::string file; // relative to the release folder
    std::string kind; // what was done to it
    std::function<void(const fs::path&)> apply;
};

struct Outcome {
    int code = -1;  // exit code, or -1 for a signal or a hang
    int signal = 0; // the signal, when one ended it
    bool hung = false;
    std::string message;
};

// Runs the player of `release` with a one-frame capture, at most `limit_s`
// seconds; stdout and stderr go to files in the release folder.
struct PlayerRun {
    pid_t pid = -1;
    fs::path release;
    std::chrono::steady_clock::time_point started;
};

PlayerRun start_player(const fs::path& release, const std::string& to = "1",
                       const std::string& fps = "1") {
    PlayerRun run;
    run.release = release;
    std::vector<std::string> env = {"ORVATH_HOME=" + release.string(),
                                    "ORVATH_LOG=" + (release / "orvath.log").string(),
                                    "SDL_VIDEODRIVER=offscreen",
                                    "SDL_AUDIODRIVER=dummy",
                                    "ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ?: ""),
                                    "LSAN_OPTIONS=" + std::string(getenv("LSAN_OPTIONS") ?: ""),
                                    "UBSAN_OPTIONS=" + std::string(getenv("UBSAN_OPTIONS") ?: ""),
                                    "PATH=/usr/bin:/bin"};
    if (const char* d = getenv("XDG_RUNTIME_DIR"))
        env.push_back(std::string("XDG_RUNTIME_DIR=") + d);
    std::vector<std::string> args = {(release / "orvath").string(),
                                     "--capture",
                                     (release / "frames").string(),
                                     "--to",
                                     to,
                                     "--fps",
                                     fps};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (release / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (release / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    run.started = std::chrono::steady_clock::now();
    return run;
}

// The sibling libraries answer with the lines their design gives them.
const std::map<std::string, std::string> LIBRARY_MESSAGES = {
    {"libbase.so", "modules/libbase.so not found"},
    {"libwm.so", "WM not loaded, please reinstall this software."},
    {"libtl.so", "Zelph imagora loader not found. Please reinstall this software."},
};

// The message of a case: the first line on stderr that names the file, else
// the player's first own line there, else the first log line that names the
// file (loading lines aside); for a library, its line.
std::string message_of(const fs::path& release, const std::string& file) {
    std::string name = fs::path(file).filename().string();
    std::string needle = LIBRARY_MESSAGES.count(name) ? LIBRARY_MESSAGES.at(name) : name;
    std::istringstream err(read_text((release / "stderr.txt").string()));
    std::string first_orvath, found;
    for (std::string line; std::getline(err, line);) {
        if (found.empty() && line.find(needle) != std::string::npos) found = line;
        if (first_orvath.empty() && line.rfind("orvath: ", 0) == 0) first_orvath = line;
    }
    if (found.empty()) found = first_orvath;
    if (found.empty()) {
        std::istringstream log(read_text((release / "orvath.log").string()));
        for (std::string line; std::getline(log, line);)
            if (line.find(needle) != std::string::npos && line.find("load:") == std::string::npos) {
                found = line;
                break;
            }
    }
    // Paths of this run's folder are shown relative to it.
    std::string prefix = release.string() + "/";
    for (size_t at; (at = found.find(prefix)) != std::string::npos;)
        found.erase(at, prefix.size());
    for (char& c : found)
        if (c == '|') c = '/';
    return found;
}

Outcome finish(PlayerRun& run, const std::string& file, int limit_s) {
    Outcome out;
    int status = 0;
    while (true) {
        pid_t r = waitpid(run.pid, &status, WNOHANG);
        if (r == run.pid) break;
        if (std::chrono::steady_clock::now() - run.started > std::chrono::seconds(limit_s)) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            out.hung = true;
            return out;
        }
        usleep(20000);
    }
    if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
        return out;
    }
    out.code = WEXITSTATUS(status);
    out.message = message_of(run.release, file);
    return out;
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::remove_all(p);
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The faults of one file: offsets of the cuts scale with the file.
std::vector<Fault> faults_of(const std::string& file, uintmax_t size, bool library) {
    std::vector<Fault> out;
    out.push_back({file, "missing", [](const fs::path& p) { fs::remove(p); }});
    out.push_back({file, "empty", [](const fs::path& p) { write_bytes(p, ""); }});
    if (library) return out;
    std::set<uintmax_t> cuts = {std::min<uintmax_t>(16, size / 2), size / 2, size - 1};
    for (uintmax_t cut : cuts) {
        if (cut == 0 || cut >= size) continue;
        out.push_back({file, "cut at " + std::to_string(cut) + " of " + std::to_string(size),
                       [cut](const fs::path& p) {
                           std::string bytes = read_text(p.string());
                           write_bytes(p, bytes.substr(0, size_t(cut)));
                       }});
    }
    // The tests run as root in CI, where taking the read permission away
    // changes nothing; a folder in the file's place cannot be read by anyone.
    out.push_back({file, "a folder in its place", [](const fs::path& p) {
                       fs::remove(p);
                       fs::create_directory(p);
                   }});
    return out;
}

// A release folder for one case: hard links to the built files, so a fault
// replaces the link and never touches the build.
fs::path make_release(const fs::path& root, const std::vector<std::string>& files, int index) {
    fs::path dir = root / ("case-" + std::to_string(index));
    fs::remove_all(dir);
    for (const std::string& f : files) {
        fs::create_directories((dir / f).parent_path());
        fs::create_hard_link(fs::path(test_build_dir()) / f, dir / f);
    }
    return dir;
}

// The files of `folders` that one healthy run of `release` opens, seen
// through inotify; files the show carries but never reads are left out.
std::set<std::string> files_opened(const fs::path& release,
                                   const std::vector<std::string>& folders) {
    int fd = inotify_init1(IN_NONBLOCK);
    std::map<int, std::string> watches;
    for (const std::string& f : folders)
        watches[inotify_add_watch(fd, (release / f).c_str(), IN_OPEN)] = f;
    PlayerRun run = start_player(release);
    Outcome healthy = finish(run, "", 120);
    EXPECT_EQ(healthy.code, 0) << "the healthy release does not play";
    std::set<std::string> opened;
    alignas(inotify_event) char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            if (ev->len && watches.count(ev->wd)) opened.insert(watches[ev->wd] + "/" + ev->name);
            p += sizeof(inotify_event) + ev->len;
        }
    close(fd);
    return opened;
}

// The heading of docs/fault-table.md's second table, the hostile files.
const std::string HOSTILE_HEADING = "## Hostile files";

// Compares `table` with the part of docs/fault-table.md that starts at
// `begin` and ends before `end` (or at the end of the file);
// ORVATH_UPDATE_DOCS=1 writes it there instead.
void check_table(const std::string& table, const std::string& begin, const std::string& end) {
    std::string doc = test_source_dir() + "/docs/fault-table.md";
    std::string text = read_text(doc);
    size_t from = text.find(begin);
    ASSERT_NE(from, std::string::npos) << doc << " has no table starting with " << begin;
    size_t to = end.empty() ? std::string::npos : text.find(end, from);
    if (to == std::string::npos) to = text.size();
    std::string generated =
        text.substr(0, from) + table + (to < text.size() ? "\n" : "") + text.substr(to);
    const char* update = getenv("ORVATH_UPDATE_DOCS");
    fs::path build = test_build_dir();
    if (update && *update == '1') {
        std::ofstream(doc) << generated;
    } else {
        std::ofstream(build / "fault-table.md") << generated;
        EXPECT_EQ(text, generated)
            << "the player's answers differ from " << doc << "; see "
            << (build / "fault-table.md").string() << " (ORVATH_UPDATE_DOCS=1 rewrites the table)";
    }
}

TEST(FaultTable, EveryDamagedFileEndsInADocumentedWay) {
    fs::path build = test_build_dir();
    if (!fs::exists(build / "data/part1.fex")) GTEST_SKIP() << "the show is not built";
    const std::vector<std::string> folders = {"modules", "data", "textures", "shaders"};
    // The release as the player reads it.
    std::vector<std::string> files = {"orvath"};
    for (const std::string& folder : folders)
        for (const auto& e : fs::directory_iterator(build / folder)) {
            std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (folder == "modules" && ext != ".so") ||
                (folder == "shaders" && ext != ".vs" && ext != ".ps"))
                continue;
            files.push_back(folder + "/" + e.path().filename().string());
        }
    fs::path root = test_temp_dir("fault-table");
    std::set<std::string> opened = files_opened(make_release(root, files, -1), folders);
    std::vector<std::string> damaged, unread;
    for (const std::string& f : files)
        if (f != "orvath") (opened.count(f) ? damaged : unread).push_back(f);
    std::sort(damaged.begin(), damaged.end());
    std::sort(unread.begin(), unread.end());
    ASSERT_GT(damaged.size(), 30u) << "the healthy run opened too few files to be the show";
    std::vector<Fault> cases;
    for (const std::string& f : damaged) {
        auto more = faults_of(f, fs::file_size(build / f), f.rfind("modules/", 0) == 0);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    // Two players at a time: the machine's two cores.
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::pair<size_t, PlayerRun>> running;
    size_t next = 0;
    while (next < cases.size() || !running.empty()) {
        while (next < cases.size() && running.size() < 2) {
            fs::path release = make_release(root, files, int(next));
            cases[next].apply(release / cases[next].file);
            running.emplace_back(next, start_player(release));
            next++;
        }
        auto& [index, run] = running.front();
        outcomes[index] = finish(run, cases[index].file, 120);
        fs::remove_all(run.release);
        running.erase(running.begin());
    }

    std::ostringstream table;
    table << "| file | fault | exit code | message |\n|---|---|---|---|\n";
    for (size_t i = 0; i < cases.size(); i++) {
        const Fault& c = cases[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(c.file + ", " + c.kind);
        EXPECT_FALSE(o.hung) << "no end within the time limit";
        EXPECT_EQ(o.signal, 0) << "ended by signal " << o.signal;
        EXPECT_TRUE(EXIT_CODES.count(o.code)) << "undocumented exit code " << o.code;
        std::string message = o.message;
        // A file cut short whose rest still decodes plays as it is: a layer
        // file or shader that lost its last line feed, an image that lost
        // its closing bytes (a TGA decodes its missing rows as black), a
        // music stream that ends early. Every other fault is named.
        if (message.empty() && o.code == 0 && c.kind.rfind("cut at", 0) == 0)
            message = "(plays: what is left still decodes)";
        EXPECT_FALSE(message.empty()) << "nothing names the problem";
        if (o.code != 0) {
            EXPECT_FALSE(o.message.empty()) << "ended with " << o.code << " and no message";
        }
        table << "| `" << c.file << "` | " << c.kind << " | " << o.code << " | " << message
              << " |\n";
    }
    table << "\nCarried by the show but never read by the player (left out above):";
    for (const std::string& f : unread)
        table << " `" << f << "`";
    table << ".\n";

    check_table(table.str(), "| file | fault |", HOSTILE_HEADING);
}

// ---------------------------------------------------------------------------
// Hostile files: well-formed files whose values ask for absurd work per frame
// ---------------------------------------------------------------------------

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::string text = read_text(p.string());
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A scene of the built show, loaded, changed by `change` and written back
// into the release in its place.
void rewrite_scene(const fs::path& release, const std::string& file,
                   const std::function<void(VXM_SCENE&)>& change) {
    std::vector<uint8_t> bytes = read_bytes(fs::path(test_build_dir()) / file);
    VXM_SCENE scene;
    SceneParseResult r = scene_parse(&scene, bytes.data(), bytes.size(), Str255(file));
    ASSERT_TRUE(r.ok) << file << ": " << r.problem;
    // `change` may point tracks at arrays of its own: the loaded blocks are
    // put back before the scene is freed.
    std::vector<std::pair<VXM_KEYVECTOR*, int32_t>> tracks;
    for (int32_t i = 0; i < scene.objectcount; i++)
        tracks.push_back({scene.objects[i].poskeys, scene.objects[i].poskeycount});
    for (VXM_LIGHT& l : scene.lights)
        tracks.push_back({l.poskeys, l.poskeycount});
    VXM_SCENE camera = scene;
    change(scene);
    std::vector<uint8_t> image = scene_write_bytes(&scene, SceneWriteOptions{});
    write_bytes(release / file, std::string(image.begin(), image.end()));
    size_t t = 0;
    for (int32_t i = 0; i < scene.objectcount; i++)
        std::tie(scene.objects[i].poskeys, scene.objects[i].poskeycount) = tracks[t++];
    for (VXM_LIGHT& l : scene.lights)
        std::tie(l.poskeys, l.poskeycount) = tracks[t++];
    scene.cameraposkeys = camera.cameraposkeys;
    scene.cameraposcount = camera.cameraposcount;
    scene.cameratargetkeys = camera.cameratargetkeys;
    scene.cameratargetcount = camera.cameratargetcount;
    scene_free(&scene);
}

// One operator with its keys.
FEX_OperatorImage operator_of(int32_t type, const std::vector<std::pair<int, uint8_t>>& params,
                              std::vector<FEX_Key> keys, int32_t target = 0) {
    FEX_OperatorImage op{};
    op.record.type = type;
    op.record.target = target;
    for (auto [i, b] : params)
        op.record.params[i] = b;
    op.record.name = Str255("hostile " + std::to_string(type));
    op.keys = std::move(keys);
    op.record.key_count = int32_t(op.keys.size());
    return op;
}

FEX_Key whole_window(int32_t a, int32_t b, int32_t c) {
    return FEX_Key{0, 999, 0, {}, a, b, c};
}

// The first part of the show replaced by a project over the same window, scene
// and layer set that draws the scene with shadows and particles and the
// layers, plus `extra` operators; `change` may alter the operators.
void write_project(const fs::path& release, std::vector<FEX_OperatorImage> extra,
                   const std::function<void(FEX_ProjectImage&)>& change = nullptr) {
    FEX_ProjectImage image;
    image.header.name = Str255("hostile");
    image.header.start_ms = 0;
    image.header.end_ms = 24960;
    image.scene_paths = {Str255("data\\arrival.vxm")};
    image.interface_paths = {Str255("data\\title.ife")};
    image.operators = {
        operator_of(FEX_OP_VIEWPORT, {{5, 4}, {7, 3}}, {whole_window(1000, 1000, 1000)}),
        operator_of(FEX_OP_CLEAR, {{3, 1}, {4, 1}, {6, 1}}, {whole_window(1000, 1000, 1000)}),
        operator_of(FEX_OP_SCENE, {{1, 1}, {2, 1}}, {whole_window(0, 5000, 10000)}),
        operator_of(FEX_OP_INTERFACE, {}, {whole_window(0, 500, 1000)}),
    };
    for (FEX_OperatorImage& op : extra)
        image.operators.push_back(std::move(op));
    if (change) change(image);
    image.header.scene_count = int32_t(image.scene_paths.size());
    image.header.interface_count = int32_t(image.interface_paths.size());
    image.header.operator_count = int32_t(image.operators.size());
    std::vector<uint8_t> bytes = fex_write_project(image);
    write_bytes(release / "data/part1.fex", std::string(bytes.begin(), bytes.end()));
}

// `count` keys from time `from` in steps of `step` (saturating), moving in x.
std::vector<VXM_KEYVECTOR> keys_of(int64_t count, int64_t from, int64_t step) {
    std::vector<VXM_KEYVECTOR> keys;
    for (int64_t i = 0; i < count; i++) {
        int64_t t = std::clamp<int64_t>(from + i * step, INT32_MIN, INT32_MAX);
        keys.push_back({int32_t(t), float(i % 100), 1.0f, -1.0f});
    }
    return keys;
}

struct Hostile {
    std::string file; // the file made hostile, relative to the release
    std::string what;
    std::function<void(const fs::path&)> apply;
};

std::vector<Hostile> hostile_files() {
    const std::string scene = "data/arrival.vxm", layers = "data/title.ife",
                      project = "data/part1.fex";
    // Kept alive until the scene is written: the record points into them.
    auto with_keys = [](std::vector<VXM_KEYVECTOR> keys, auto set) {
        return [keys, set](VXM_SCENE& s) mutable { set(s, keys); };
    };
    std::vector<Hostile> out;
    out.push_back(
        {scene, "every object emits 2 147 483 647 particles a frame", [=](const fs::path& r) {
             write_project(r, {});
             rewrite_scene(r, scene, [](VXM_SCENE& s) {
                 for (int32_t i = 0; i < s.objectcount; i++) {
                     VXM_PARTICLEDATA& e = s.objects[i].particledata;
                     e.particleenabled = 1;
                     e.newparticle = INT32_MAX;
                     e.deltavectorspread = {1, 1, 1};
                     e.power = 100;
                     e.deltapower = 1;
                     e.size = 1;
                 }
             });
         }});
    out.push_back({scene, "a million position keys on the first object and the camera",
                   [=](const fs::path& r) {
                       write_project(r, {});
                       rewrite_scene(r, scene,
                                     with_keys(keys_of(1000000, -500000, 1),
                                               [](VXM_SCENE& s, std::vector<VXM_KEYVECTOR>& k) {
                                                   s.objects[0].poskeys = k.data();
                                                   s.objects[0].poskeycount = int32_t(k.size());
                                                   s.cameraposkeys = k.data();
                                                   s.cameraposcount = int32_t(k.size());
                                               }));
                   }});
    out.push_back({scene, "key times at the ends of the 32-bit range, equal and out of order",
                   [=](const fs::path& r) {
                       write_project(r, {});
                       std::vector<VXM_KEYVECTOR> k = {{INT32_MAX, 1, 2, 3},
                                                       {INT32_MIN, 4, 5, 6},
                                                       {INT32_MIN, 7, 8, 9},
                                                       {0, 1, 1, 1},
                                                       {INT32_MAX, 0, 0, 0}};
                       rewrite_scene(
                           r, scene,
                           with_keys(k, [](VXM_SCENE& s, std::vector<VXM_KEYVECTOR>& keys) {
                               for (int32_t i = 0; i < s.objectcount; i++) {
                                   s.objects[i].poskeys = keys.data();
                                   s.objects[i].poskeycount = int32_t(keys.size());
                               }
                               for (VXM_LIGHT& l : s.lights) {
                                   l.poskeys = keys.data();
                                   l.poskeycount = int32_t(keys.size());
                               }
                               s.cameraposkeys = s.cameratargetkeys = keys.data();
                               s.cameraposcount = s.cameratargetcount = int32_t(keys.size());
                           }));
                   }});
    out.push_back(
        {scene, "every object in a pass of its own near 2 147 483 647", [=](const fs::path& r) {
             write_project(r, {});
             rewrite_scene(r, scene, [](VXM_SCENE& s) {
                 for (int32_t i = 0; i < s.objectcount; i++)
                     s.objects[i].passno = INT32_MAX - i;
             });
         }});
    out.push_back(
        {project, "100 000 keys active at once on the scene operator", [=](const fs::path& r) {
             std::vector<FEX_Key> keys(100000, FEX_Key{INT32_MIN, INT32_MAX, 0, {}, 0, 0, 0});
             write_project(r, {operator_of(FEX_OP_SCENE, {{1, 1}}, keys)});
         }});
    out.push_back({project, "keys over the whole 32-bit range with values at its ends",
                   [=](const fs::path& r) {
                       FEX_Key wide{INT32_MIN, INT32_MAX, 255, {}, INT32_MAX, INT32_MIN, INT32_MAX};
                       write_project(r, {operator_of(FEX_OP_SCENE, {{1, 1}, {2, 1}}, {wide}),
                                         operator_of(FEX_OP_INTERFACE, {}, {wide}),
                                         operator_of(FEX_OP_ARCS, {}, {wide}),
                                         operator_of(FEX_OP_FIELD_OF_VIEW, {}, {wide})});
                   }});
    out.push_back(
        {project, "captures, viewports and blurs of 65535 x 65535 at v = 2 147 483 647",
         [=](const fs::path& r) {
             FEX_Key big{0, 999, 0, {}, INT32_MAX, INT32_MAX, INT32_MAX};
             std::vector<std::pair<int, uint8_t>> huge{
                 {4, 255}, {5, 255}, {6, 255}, {7, 255}, {8, 4}};
             write_project(
                 r,
                 {operator_of(FEX_OP_CAPTURE, huge, {big}),
                  operator_of(FEX_OP_CAPTURE, {{4, 255}, {5, 255}, {6, 255}, {7, 255}}, {big}),
                  operator_of(FEX_OP_VIEWPORT, huge, {big}), operator_of(FEX_OP_BLUR_HV, {}, {big}),
                  operator_of(FEX_OP_OVERLAY, {{3, 4}, {4, 1}}, {big})});
         }});
    out.push_back(
        {project, "capture slots, targets and object numbers out of range", [=](const fs::path& r) {
             FEX_Key k = whole_window(1000, 1000, 1000);
             write_project(r, {operator_of(FEX_OP_CAPTURE, {{8, 255}}, {k}),
                               operator_of(FEX_OP_OVERLAY, {{3, 200}}, {k}),
                               operator_of(FEX_OP_BLUR_H, {{0, 9}}, {k}),
                               operator_of(FEX_OP_SCENE, {}, {k}, INT32_MAX),
                               operator_of(FEX_OP_INTERFACE, {}, {k}, -1),
                               operator_of(FEX_OP_OBJECT_ROTATION, {{0, 255}, {1, 255}}, {k})});
         }});
    out.push_back({layers, "a layer of 200 000 keys and key times at the ends of the range",
                   [=](const fs::path& r) {
                       write_project(r, {});
                       std::string text = "2\n0\nwhite.tga\n\n\n200000\n1\n";
                       for (int i = 0; i < 200000; i++)
                           text +=
                               std::to_string(i * 10) + " 512 384 1 0 100 100 255 255 255 255\n";
                       text += "white.tga\n\n\n3\n2\n2147483647 0 0 255 0 10 10 1 1 1 1\n"
                               "-2147483648 1e30 -1e30 7 1e30 1e30 1e30 1e30 1 1 1\n"
                               "-2147483648 0 0 0 0 0 0 0 0 0 0\n";
                       write_bytes(r / layers, text);
                   }});
    out.push_back({layers, "2 000 000 000 layers announced", [=](const fs::path& r) {
                       write_project(r, {});
                       write_bytes(r / layers,
                                   "2000000000\n0\nwhite.tga\n\n\n1\n1\n0 0 0 0 0 1 1 1 1 1 1\n");
                   }});
    return out;
}

// Each hostile file is played over a short span: the player ends (refusing
// the file with a message naming it) or plays it, never by a signal and
// within the harness's time limit, which is generous (this is no measure of
// speed: a frame that ran away would not end at all).
TEST(FaultTable, HostileFilesEndOrPlayInBoundedTime) {
    fs::path build = test_build_dir();
    if (!fs::exists(build / "data/part1.fex")) GTEST_SKIP() << "the show is not built";
    std::vector<std::string> files = {"orvath"};
    for (const std::string folder : {"modules", "data", "textures", "shaders"})
        for (const auto& e : fs::directory_iterator(build / folder))
            if (e.is_regular_file()) files.push_back(folder + "/" + e.path().filename().string());
    fs::path root = test_temp_dir("hostile-files");
    std::vector<Hostile> cases = hostile_files();
    std::ostringstream table;
    table << HOSTILE_HEADING << "\n\nWell-formed files whose values ask for absurd work each "
          << "frame, made by `tests/faults/fault_table_test.cpp` in a copy of the show (the "
          << "first part replaced by a project that draws its scene with shadows and particles "
          << "and its layer set, plus the operators named), each played for two seconds of "
          << "show time at four frames a second.\n\n"
          << "| hostile file | what it asks for | exit code | message |\n|---|---|---|---|\n";
    for (size_t i = 0; i < cases.size(); i++) {
        const Hostile& c = cases[i];
        SCOPED_TRACE(c.file + ": " + c.what);
        fs::path release = make_release(root, files, int(i));
        c.apply(release);
        PlayerRun run = start_player(release, "2", "4");
        Outcome o = finish(run, c.file, 300);
        EXPECT_FALSE(o.hung) << "no end within the time limit";
        EXPECT_EQ(o.signal, 0) << "ended by signal " << o.signal;
        EXPECT_TRUE(EXIT_CODES.count(o.code)) << "undocumented exit code " << o.code;
        std::string message = o.message;
        if (o.code == 0 && message.empty()) message = "(plays)";
        if (o.code != 0) {
            EXPECT_FALSE(o.message.empty()) << "ended with " << o.code << " and no message";
        }
        table << "| `" << c.file << "` | " << c.what << " | "
              << (o.hung ? "hung" : std::to_string(o.code)) << " | " << message << " |\n";
        fs::remove_all(release);
    }
    check_table(table.str(), HOSTILE_HEADING, "");
}

} // namespace
