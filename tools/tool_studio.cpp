// orvath-tool studio DIR: the timeline editor's web server for one show folder.
//
// It serves the page (tools/studio/, built into the program), the show as
// the page needs it, saves edited keys into the timeline sources, runs the
// show's build and check, and passes play, pause and seek on to a player
// running with -debug on the show (tools/studio_app.h). The server
// (tools/studio_server.h) listens on 127.0.0.1 only and bounds every request
// in time and size and the connections of every client. One studio per
// folder: a second one is refused.
#include "core/exit_codes.h"
#include "tools/latin1.h"
#include "tools/studio_app.h"
#include "tools/studio_server.h"
#include "tools/tool.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const studio_usage =
    "usage: orvath-tool studio DIR [--port N] [--request-seconds S] [--build-seconds S]\n"
    "\n"
    "Serves the timeline editor for the show folder DIR on 127.0.0.1 and prints\n"
    "its address (with the token every request needs); open it in a browser.\n"
    "DIR is a working copy of the project (content/show/, build/) or a folder\n"
    "made by `show init` (sources/, build.sh). --port N listens on port N\n"
    "(default: a free port). --request-seconds S gives each request S seconds\n"
    "to come whole (default 20); --build-seconds S stops a build that runs\n"
    "longer (default 900). Ctrl-C stops it. docs/studio.md has the page, the\n"
    "player's control channel and the security rules.\n";

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolute(const std::string& path) {
    char* full = realpath(path.c_str(), nullptr);
    if (!full) return "";
    std::string out = full;
    free(full);
    return out;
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
        if (is_regular(s.sources + "/part" + std::to_string(n) + ".json")) return true;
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

// A whole number of seconds from 1 to `most`.
bool seconds_option(const std::string& text, long most, int& out) {
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 1 || v > most) return false;
    out = int(v);
    return true;
}

} // namespace

int tool_studio(const std::vector<std::string>& args) {
    Studio s;
    std::string dir;
    int request_seconds = 20;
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
        } else if (args[i] == "--request-seconds" && i + 1 < args.size()) {
            if (!seconds_option(args[i + 1], 3600, request_seconds))
                return tool_fail("studio: --request-seconds needs a number 1 to 3600, not " +
                                 args[i + 1]);
            i++;
        } else if (args[i] == "--build-seconds" && i + 1 < args.size()) {
            if (!seconds_option(args[i + 1], 86400, s.build_seconds))
                return tool_fail("studio: --build-seconds needs a number 1 to 86400, not " +
                                 args[i + 1]);
            i++;
        } else if (dir.empty() && args[i].rfind("--", 0) != 0) {
            dir = args[i];
        } else {
            return tool_fail("studio: unexpected argument " + args[i] + "\n" + studio_usage);
        }
    }
    if (dir.empty()) return tool_fail(std::string("studio: no show folder given\n") + studio_usage);
    if (!is_folder(dir)) return tool_fail("studio: " + message_text(dir) + ": not a folder");
    s.folder = absolute(dir);
    if (s.folder.empty()) return tool_fail("studio: " + message_text(dir) + ": " + strerror(errno));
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
    s.assets = studio_assets;
    s.asset_count = studio_asset_count;

    // Ctrl-C and SIGTERM stop the server from a thread of their own.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A terminal or pipe that went away is a failed write, not the end of the
    // server (the build gets the usual disposition back).
    signal(SIGPIPE, SIG_IGN);

    HttpServerLimits limits;
    limits.request_seconds = request_seconds;
    // Workers run whole requests only (a save waits for its build, a player
    // command up to two seconds): a few, whatever the machine.
    unsigned cores = std::thread::hardware_concurrency();
    limits.workers = int(std::min(32u, std::max(8u, cores > 1 ? cores - 1 : 1)));
    HttpServer server(
        HttpLimits{}, limits, studio_headers(),
        [&s](const HttpRequest& req) { return studio_admit(s, req); },
        [&s](const HttpRequest& req) { return studio_handle(s, req); });
    if (!server.listen("127.0.0.1", s.port, error))
        return tool_fail("studio: cannot listen on 127.0.0.1" +
                         (s.port ? ":" + std::to_string(s.port) : std::string()) + ": " + error);
    s.port = server.port();
    printf("studio: http://127.0.0.1:%d/?token=%s\n", s.port, s.token.c_str());
    printf("studio: serving %s (timelines in %s/, the player's home %s/); Ctrl-C stops it\n",
           message_text(s.folder).c_str(), s.sources_shown.c_str(), s.home_shown.c_str());
    fflush(stdout);

    std::thread stopper([&server, &s, stops]() {
        int signal = 0;
        sigwait(&stops, &signal);
        studio_stop(s);
        server.stop();
    });
    bool served = server.run(error);
    // A stop that came from elsewhere: wake the waiting thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    studio_close_player(s);
    close(lock);
    fprintf(stderr, "studio: stopped\n");
    return served ? EXIT_TOOL_DONE : tool_fail("studio: the server stopped: " + error);
}
