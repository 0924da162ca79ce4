// The control channel: its request lines, and the player itself, started as
// a process of its own under -debug on a copy of the built show (SDL's
// offscreen driver, the dummy audio driver), driven through its socket as
// the studio drives it.
#include "app/control.h"
#include "platform/subsys.h"
#include "tests/harness/harness.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Request lines
// ---------------------------------------------------------------------------

struct ParseCase {
    std::string line; // the bytes before "\n"
    ControlCommand command;
    uint32_t seek_ms;
    const char* why;
};

constexpr ControlCommand REFUSED = ControlCommand::REFUSED;

TEST(ControlParse, TheFourCommandsAreAcceptedAndAnythingElseIsRefusedWithItsReason) {
    const ParseCase cases[] = {
        {"state", ControlCommand::STATE, 0, nullptr},
        {"play", ControlCommand::PLAY, 0, nullptr},
        {"pause", ControlCommand::PAUSE, 0, nullptr},
        {"pause\r", ControlCommand::PAUSE, 0, nullptr},
        {"seek 0", ControlCommand::SEEK, 0, nullptr},
        {"seek 60000", ControlCommand::SEEK, 60000, nullptr},
        {"seek 125000\r", ControlCommand::SEEK, 125000, nullptr},
        {"seek 007", ControlCommand::SEEK, 7, nullptr},
        // 64 bytes is a line; the 65th makes it too long, whatever it holds.
        {"seek " + std::string(58, '0') + "1", ControlCommand::SEEK, 1, nullptr},
        {"seek " + std::string(59, '0') + "1", REFUSED, 0, "line too long"},
        {std::string(65, 'a'), REFUSED, 0, "line too long"},
        {"state" + std::string(59, ' ') + "\r", REFUSED, 0, "line too long"},
        {"", REFUSED, 0, "unknown command"},
        {"\r", REFUSED, 0, "unknown command"},
        {"bogus", REFUSED, 0, "unknown command"},
        {"State", REFUSED, 0, "unknown command"},
        {"PLAY", REFUSED, 0, "unknown command"},
        {" state", REFUSED, 0, "unknown command"},
        {"state ", REFUSED, 0, "unknown command"},
        {"play now", REFUSED, 0, "unknown command"},
        {"pause\r\r", REFUSED, 0, "unknown command"},
        {"seeks 5", REFUSED, 0, "unknown command"},
        {"st\tate", REFUSED, 0, "unknown command"},
        {std::string("state\0", 6), REFUSED, 0, "unknown command"},
        {"pa\xc3\xbcse", REFUSED, 0, "unknown command"},
        {"seek 5\x7f", REFUSED, 0, "unknown command"},
        {"seek", REFUSED, 0, "bad time"},
        {"seek ", REFUSED, 0, "bad time"},
        {"seek 125001", REFUSED, 0, "bad time"},
        {"seek 99999999999999999999", REFUSED, 0, "bad time"},
        {"seek -1", REFUSED, 0, "bad time"},
        {"seek +5", REFUSED, 0, "bad time"},
        {"seek 1e3", REFUSED, 0, "bad time"},
        {"seek 0x10", REFUSED, 0, "bad time"},
        {"seek  5", REFUSED, 0, "bad time"},
        {"seek 5 ", REFUSED, 0, "bad time"},
        {"seek 5 6", REFUSED, 0, "bad time"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        ControlRequest r = control_parse(c.line);
        EXPECT_EQ(r.command, c.command);
        if (c.command == ControlCommand::SEEK) {
            EXPECT_EQ(r.seek_ms, c.seek_ms);
        }
        EXPECT_STREQ(r.why, c.why);
    }
}

// ---------------------------------------------------------------------------
// The player's side
// ---------------------------------------------------------------------------

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool show_built() {
    return fs::exists(test_build_dir() + "/data/part2.fex");
}

// A copy of the built show's home.
std::string show_copy(const std::string& name) {
    std::string home = test_temp_dir(name);
    for (const char* folder : {"data", "textures", "shaders"})
        fs::copy(test_build_dir() + "/" + folder, home + "/" + folder, fs::copy_options::recursive);
    return home;
}

// Waits (up to a generous minute: the suite may load the machine) until
// `done` holds.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 600; i++) {
        if (done()) return true;
        usleep(100000);
    }
    return done();
}

// A player process playing `home` in real time, logging to `log`.
struct Player {
    pid_t pid = -1;
    std::string log;

    Player(const std::string& home, const std::string& log_path,
           const std::vector<std::string>& arguments = {"-debug", "--windowed"},
           const std::vector<std::string>& extra_env = {})
        : log(log_path) {
        std::vector<std::string> argv = {test_player_path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = {"ORVATH_HOME=" + home, "ORVATH_LOG=" + log_path,
                                        "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        pid = test_start(argv, env, log_path + ".out");
    }
    ~Player() { end(SIGKILL); }

    bool logged(const std::string& text) const {
        return read_file(log).find(text) != std::string::npos;
    }
    bool running() { return !ended(); }
    // Ends the player with `signal` (SDL turns SIGTERM into the window's
    // quit), or waits for its own end (0); its exit code, -1 when it did not
    // end by itself and had to be killed.
    int end(int signal) {
        if (pid <= 0) return -1;
        if (signal && !ended()) kill(pid, signal);
        bool done = wait_for([&] { return ended(); });
        if (!done) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    int status = 0;
    bool gone = false;
    bool ended() {
        if (!gone && waitpid(pid, &status, WNOHANG) == pid) gone = true;
        return gone;
    }
};

// A client of the channel in `home`.
struct Client {
    int fd = -1;
    std::string received;

    explicit Client(const std::string& home) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string path = home + "/" + CONTROL_SOCKET_NAME;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, (const sockaddr*)&address, sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0) close(fd);
    }
    bool connected() const { return fd >= 0; }

    void send_bytes(const std::string& bytes) const {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Bytes as they come, waiting up to a minute for them; false at the end
    // of the stream (a reset after the reply counts as its end too) or when
    // nothing came.
    bool receive() {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return false;
        char bytes[256];
        ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) return false;
        received.append(bytes, size_t(n));
        return true;
    }
    // The next reply line, "" when none came.
    std::string line() {
        while (received.find('\n') == std::string::npos)
            if (!receive()) return "";
        size_t end = received.find('\n') + 1;
        std::string first = received.substr(0, end);
        received.erase(0, end);
        return first;
    }
    // True when the player closed the connection with nothing more to say.
    bool closed() {
        pollfd p = {fd, POLLIN, 0};
        if (!received.empty() || poll(&p, 1, 60000) != 1) return false;
        char byte;
        return recv(fd, &byte, 1, 0) <= 0;
    }
    std::string ask(const std::string& request) {
        send_bytes(request);
        return line();
    }
};

struct State {
    bool ok = false;
    uint32_t ms = 0;
    std::string mode;
};

// "ok MS playing\n" or "ok MS paused\n", exactly.
State state_of(const std::string& reply) {
    State s;
    unsigned long ms = 0;
    char mode[8] = {};
    int used = 0;
    if (sscanf(reply.c_str(), "ok %9lu %7[a-z]%n", &ms, mode, &used) == 2 &&
        reply.size() == size_t(used) + 1 && reply.back() == '\n' &&
        isdigit((unsigned char)reply[3]) && (!strcmp(mode, "playing") || !strcmp(mode, "paused"))) {
        s.ok = true;
        s.ms = uint32_t(ms);
        s.mode = mode;
    }
    return s;
}

bool socket_at(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The player listening: its socket answers.
bool listening(const std::string& home) {
    return socket_at(home + "/" + CONTROL_SOCKET_NAME) && Client(home).connected();
}

TEST(ControlChannel, ARunningPlayerPausesPlaysSeeksAndRefusesWhatIsNoRequest) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    std::string home = show_copy("control-drive");
    std::string path = home + "/" + CONTROL_SOCKET_NAME;
    Player player(home, home + "/orvath.log");
    ASSERT_TRUE(wait_for([&] { return listening(home) || !player.running(); }))
        << read_file(player.log);
    ASSERT_TRUE(player.running()) << read_file(player.log + ".out");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "only its owner may connect";

    Client c(home);
    ASSERT_TRUE(c.connected());
    State paused = state_of(c.ask("pause\n"));
    EXPECT_TRUE(paused.ok && paused.mode == "paused");
    usleep(300000);
    State later = state_of(c.ask("state\r\n"));
    EXPECT_TRUE(later.ok && later.mode == "paused" && later.ms == paused.ms)
        << "paused at " << paused.ms << ", 300 ms later " << later.ms;
    EXPECT_EQ(c.ask("pause\n"), "ok " + std::to_string(paused.ms) + " paused\n");
    EXPECT_EQ(c.ask("seek 60000\n"), "ok 60000 paused\n");
    EXPECT_EQ(c.ask("state\n"), "ok 60000 paused\n");
    // Two requests in one write are answered in order.
    c.send_bytes("play\nplay\n");
    EXPECT_EQ(state_of(c.line()).mode, "playing");
    State playing = state_of(c.line());
    EXPECT_TRUE(playing.ok && playing.mode == "playing" && playing.ms >= 60000);
    usleep(300000);
    State on = state_of(c.ask("state\n"));
    EXPECT_TRUE(on.ok && on.mode == "playing" && on.ms > playing.ms)
        << playing.ms << " then " << on.ms;

    // Refused: the reason, and the connection closed; a new one works.
    EXPECT_EQ(c.ask("bogus\n"), "error unknown command\n");
    EXPECT_TRUE(c.closed());
    Client d(home);
    EXPECT_EQ(state_of(d.ask("state\n")).mode, "playing");
    EXPECT_EQ(d.ask("seek 125001\n"), "error bad time\n");
    EXPECT_TRUE(d.closed());
    Client e(home);
    EXPECT_EQ(e.ask(std::string(100, 'x') + "\n"), "error line too long\n");
    EXPECT_TRUE(e.closed());

    // Four clients at once; a fifth is told and closed, and a place freed
    // takes the next.
    std::vector<std::unique_ptr<Client>> four;
    for (int i = 0; i < CONTROL_CLIENTS_MAX; i++) {
        four.push_back(std::make_unique<Client>(home));
        EXPECT_TRUE(state_of(four.back()->ask("state\n")).ok) << "client " << i;
    }
    Client fifth(home);
    EXPECT_EQ(fifth.ask("state\n"), "error too many clients\n");
    four.pop_back();
    Client next(home);
    EXPECT_TRUE(state_of(next.ask("state\n")).ok);

    std::string log = read_file(player.log);
    for (const char* why : {"unknown command", "bad time", "line too long", "too many clients"})
        EXPECT_NE(log.find(std::string("[control] refused: ") + why + "\n"), std::string::npos)
            << why;
    EXPECT_EQ(log.find("bogus"), std::string::npos) << "the client's bytes stay out of the log";
    EXPECT_EQ(log.find("xxxx"), std::string::npos) << "the client's bytes stay out of the log";

    // A seek to the end ends the show as its end does, and the socket goes.
    EXPECT_EQ(next.ask("seek 125000\n"), "ok 125000 playing\n");
    EXPECT_EQ(player.end(0), 0) << read_file(player.log + ".out");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    fs::remove_all(home);
}

TEST(ControlChannel, ASecondPlayerOnTheSameHomePlaysOnWithoutAChannelAndRemovesNoSocket) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    std::string home = show_copy("control-second");
    std::string path = home + "/" + CONTROL_SOCKET_NAME;
    Player first(home, home + "/first.log");
    ASSERT_TRUE(wait_for([&] { return listening(home) || !first.running(); }))
        << read_file(first.log);
    Player second(home, home + "/second.log");
    const char* said = "[control] .orvath-control: another player listens there; no control "
                       "channel\n";
    ASSERT_TRUE(wait_for([&] { return second.logged(said) || !second.running(); }))
        << read_file(second.log);
    EXPECT_TRUE(second.running());
    EXPECT_FALSE(second.logged("[control] listening"));
    EXPECT_TRUE(state_of(Client(home).ask("seek 5000\n")).ok);
    EXPECT_EQ(second.end(SIGTERM), 0);
    // The first player's socket stays, and answers.
    EXPECT_EQ(Client(home).ask("state\n").substr(0, 3), "ok ");
    // Its socket removed by hand, the next player makes one of its own, which
    // the first player's end leaves in place.
    fs::remove(path);
    Player third(home, home + "/third.log");
    ASSERT_TRUE(wait_for([&] { return listening(home) || !third.running(); }))
        << read_file(third.log);
    EXPECT_EQ(first.end(SIGTERM), 0);
    EXPECT_EQ(Client(home).ask("state\n").substr(0, 3), "ok ");
    EXPECT_EQ(third.end(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the player removes its socket";
    fs::remove_all(home);
}

// A socket bound at `path` and closed without removing it, as a player that
// crashed leaves it.
void stale_socket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, (const sockaddr*)&address, sizeof address), 0) << strerror(errno);
    close(fd);
}

struct PlaceCase {
    const char* what;
    void (*make)(const std::string& path); // what is at the socket's place
    const char* said;                      // the log line
    bool channel;                          // the player listens there after all
};

TEST(ControlChannel, WhatIsAtTheSocketsPlaceIsReplacedOnlyWhenItIsAStaleSocket) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    const PlaceCase cases[] = {
        {"a stale socket", stale_socket,
         "[control] .orvath-control: a stale socket, no player listens there; replaced\n", true},
        {"a file", [](const std::string& path) { std::ofstream(path) << "notes\n"; },
         "[control] .orvath-control: a file is there, not a socket; left alone, no control "
         "channel\n",
         false},
        {"a folder", [](const std::string& path) { fs::create_directory(path); },
         "[control] .orvath-control: a folder is there, not a socket; left alone, no control "
         "channel\n",
         false},
        {"a link to a stale socket",
         [](const std::string& path) {
             stale_socket(path + ".elsewhere");
             fs::create_symlink(path + ".elsewhere", path);
         },
         "[control] .orvath-control: a link is there, not a socket; left alone, no control "
         "channel\n",
         false},
    };
    std::string home = show_copy("control-place");
    std::string path = home + "/" + CONTROL_SOCKET_NAME;
    for (const PlaceCase& k : cases) {
        SCOPED_TRACE(k.what);
        k.make(path);
        if (testing::Test::HasFatalFailure()) return;
        fs::file_status before = fs::symlink_status(path);
        Player player(home, home + "/orvath.log");
        ASSERT_TRUE(wait_for([&] { return player.logged(k.said) || !player.running(); }))
            << read_file(player.log);
        if (k.channel) {
            EXPECT_EQ(Client(home).ask("state\n").substr(0, 3), "ok ");
        } else {
            EXPECT_TRUE(player.running()) << "the show plays on";
            EXPECT_FALSE(player.logged("[control] listening"));
            EXPECT_EQ(fs::symlink_status(path).type(), before.type()) << "left as it was";
        }
        EXPECT_EQ(player.end(SIGTERM), 0);
        if (!k.channel) {
            EXPECT_EQ(fs::symlink_status(path).type(), before.type()) << "left as it was";
            if (fs::is_regular_file(fs::symlink_status(path))) {
                EXPECT_EQ(read_file(path), "notes\n");
            }
        }
        fs::remove_all(path);
        fs::remove_all(path + ".elsewhere");
        fs::remove(home + "/orvath.log");
    }
    fs::remove_all(home);
}

struct ModeCase {
    const char* what;
    std::vector<std::string> arguments;
};

// Only -debug in real-time play listens: neither the plain show nor an
// export under -debug. The plain show is ended once its music plays (SDL's
// disk driver writes what it plays), past the point where the channel would
// open, before any frame could see the quit.
TEST(ControlChannel, OnlyTheDebugShowInRealTimeListens) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    std::string home = show_copy("control-modes");
    std::string out = test_temp_dir("control-modes-out");
    const ModeCase cases[] = {
        {"the plain show", {"--windowed"}},
        {"a capture", {"-debug", "--capture", out + "/frames", "--to", "300", "--fps", "10"}},
        {"a bench run", {"-debug", "--bench", out + "/bench.csv", "--to", "300", "--fps", "10"}},
    };
    for (const ModeCase& k : cases) {
        SCOPED_TRACE(k.what);
        std::string sound = out + "/sound.raw";
        fs::remove(sound);
        Player player(home, out + "/orvath.log", k.arguments,
                      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound});
        bool realtime = k.arguments[0] == "--windowed";
        if (realtime) {
            ASSERT_TRUE(wait_for([&] {
                return (fs::exists(sound) && fs::file_size(sound) > 0) || !player.running();
            }));
            EXPECT_TRUE(player.running());
        }
        EXPECT_EQ(player.end(realtime ? SIGTERM : 0), 0) << read_file(player.log + ".out");
        EXPECT_FALSE(player.logged("[control]")) << read_file(player.log);
        EXPECT_FALSE(fs::exists(fs::symlink_status(home + "/" + CONTROL_SOCKET_NAME)));
        fs::remove(player.log);
    }
    fs::remove_all(out);
    fs::remove_all(home);
}

// The exit slots, which the fatal and designed-stop paths run, remove the
// socket as the normal end does.
TEST(ControlChannelDeathTest, TheExitSlotsRemoveTheSocket) {
    std::string home = test_temp_dir("control-exit");
    std::string path = home + "/" + CONTROL_SOCKET_NAME;
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            if (chdir(home.c_str()) != 0) _exit(3);
            control_open();
            if (!socket_at(path)) _exit(4);
            subsys_run_exits(0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    fs::remove_all(home);
}

} // namespace
