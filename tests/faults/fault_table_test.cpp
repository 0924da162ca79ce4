// The fault table. Every file of the built show is damaged in turn (missing,
// empty, cut short at several offsets, a folder in its place), every sibling
// library is taken away or emptied, and the player is run on the damaged
// release. No case may end by a signal or hang; each ends either as the show
// defines (playing on with a log line naming the file) or with a message on
// stderr naming the file and the problem and one of the documented exit
// codes. The table of what happened is docs/fault-table.md: the test fails
// when the player's answers differ from it (ORVATH_UPDATE_DOCS=1 rewrites it).
#include "tests/harness/harness.h"

#include <algorithm>
#include <cerrno>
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

PlayerRun start_player(const fs::path& release) {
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
                                     "1",
                                     "--fps",
                                     "1"};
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

    std::string doc = test_source_dir() + "/docs/fault-table.md";
    std::string head = read_text(doc);
    size_t cut = head.find("| file | fault |");
    ASSERT_NE(cut, std::string::npos) << doc << " has no table";
    std::string generated = head.substr(0, cut) + table.str();
    const char* update = getenv("ORVATH_UPDATE_DOCS");
    if (update && *update == '1') {
        std::ofstream(doc) << generated;
    } else {
        std::ofstream(build / "fault-table.md") << generated;
        EXPECT_EQ(head, generated)
            << "the player's answers differ from " << doc << "; see "
            << (build / "fault-table.md").string() << " (ORVATH_UPDATE_DOCS=1 rewrites the table)";
    }
}

} // namespace
