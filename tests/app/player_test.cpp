// The player as a user runs it: capture frames, the start-up log, the fatal
// paths of missing sibling libraries, Escape in a real window.
#include "app/capture.h"
#include "fex/project.h"
#include "tests/harness/harness.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A release folder of its own: the player and the chosen sibling libraries.
std::string make_release(const std::string& name, const std::vector<std::string>& modules) {
    std::string dir = test_temp_dir(name);
    fs::copy_file(test_player_path(), dir + "/orvath");
    fs::create_directories(dir + "/modules");
    for (const std::string& m : modules)
        fs::copy_file(test_build_dir() + "/modules/" + m, dir + "/modules/" + m);
    return dir;
}

// A home folder holding the show's five effect projects, each empty (the
// player does not start without them).
std::string show_home(const std::string& name) {
    std::string home = test_temp_dir(name);
    fs::create_directories(home + "/data");
    std::vector<uint8_t> empty = fex_write_project(FEX_ProjectImage{});
    for (int i = 1; i <= 5; i++)
        std::ofstream(home + "/data/part" + std::to_string(i) + ".fex", std::ios::binary)
            .write(reinterpret_cast<const char*>(empty.data()), std::streamsize(empty.size()));
    // The demo's three blur layer sets (empty) and the two blur programs.
    for (const char* blur : {"h_blur", "h1_blur", "v_blur"})
        std::ofstream(home + "/data/" + blur + ".ife") << "0\n0\n";
    fs::copy(test_source_dir() + "/shaders", home + "/shaders");
    return home;
}

// Environment for a player run: its own home and log, offscreen video, no
// module folder override.
std::vector<std::string> player_env(const std::string& home) {
    return {"ORVATH_HOME=" + home, "ORVATH_LOG=" + home + "/orvath.log",
            "ORVATH_MODULES=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
}

// Checks that `needles` occur in `text` in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
    size_t at = 0;
    for (const std::string& n : needles) {
        size_t found = text.find(n, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << n << "\n" << text;
        at = found + n.size();
    }
}

TEST(Player, CaptureWritesNumberedFramesOfTheWindowSize) {
    std::string home = show_home("capture-home");
    std::string out = test_temp_dir("capture-frames");
    std::string output;
    int rc = test_run({test_player_path(), "--capture", out, "--to", "500", "--fps", "10"},
                      player_env(home), 120, &output);
    ASSERT_EQ(rc, 0) << output;
    for (int k = 0; k < 5; k++) {
        char name[32];
        snprintf(name, sizeof name, "/frame-%06d.png", k);
        int w = 0, h = 0, comp = 0;
        ASSERT_TRUE(stbi_info((out + name).c_str(), &w, &h, &comp)) << name;
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
    }
    EXPECT_FALSE(fs::exists(out + "/frame-000005.png"));

    // The start-up log, in order.
    std::string log = read_file(home + "/orvath.log");
    const std::string hy = "[init] -------------------------\n";
    expect_in_order(
        log, {"[init] --- subsystems\n", hy, "[init] call : Window manager ...\n", hy,
              "[init] call : GL unit ...\n", hy, "[init] call : GLU unit ...\n", "[init] --- end\n",
              "[gl] --- check extensions:\n", "[gl] - GL_EXT_compiled_vertex_array : ",
              "[gl] - GL_ARB_vertex_shader : available\n", "[gl]   - supported DXTC modes ("});
    EXPECT_NE(log.find(" DXT1"), std::string::npos);
    EXPECT_EQ(log.find("[exit]"), std::string::npos) << "a normal run does not run the exit slots";
}

// The work folder is a path of the system, of any length.
TEST(Player, PlaysFromAWorkFolderLongerThan255Characters) {
    std::string home = show_home("long-home");
    std::string deep = home + "/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/show";
    ASSERT_GT(deep.size(), 255u);
    fs::create_directories(deep);
    fs::rename(home + "/data", deep + "/data");
    fs::rename(home + "/shaders", deep + "/shaders");
    std::string out = test_temp_dir("long-home-frames");
    std::string output;
    int rc = test_run({test_player_path(), "--capture", out, "--to", "100", "--fps", "10"},
                      player_env(deep), 120, &output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(fs::exists(out + "/frame-000000.png")) << output;
}

// A long run of the show itself: after each pass the log reports the live
// tagged memory, the resident memory and the live GL objects. From the second
// pass on nothing piles up.
TEST(Player, LoopPassesHoldMemoryAndGlObjectsSteady) {
    std::string home = test_build_dir();
    if (!fs::exists(home + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
    std::string out = test_temp_dir("loop-frames");
    std::string log_path = out + "/orvath.log";
    std::string output;
    int rc = test_run({test_player_path(), "--capture", out + "/frames", "--to", "6000", "--fps",
                       "2", "--loop", "5"},
                      // Under AddressSanitizer freed memory waits in a quarantine
                      // that would grow the resident size; none here.
                      {"ORVATH_HOME=" + home, "ORVATH_LOG=" + log_path, "SDL_VIDEODRIVER=offscreen",
                       "ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=1"},
                      600, &output);
    ASSERT_EQ(rc, 0) << output;
    std::istringstream log(read_file(log_path));
    struct Pass {
        unsigned long long bytes, blocks, resident;
        unsigned textures, buffers;
    };
    std::vector<Pass> passes;
    for (std::string line; std::getline(log, line);) {
        unsigned k = 0;
        Pass p{};
        if (sscanf(line.c_str(),
                   "[loop] pass %u done: tagged %llu bytes in %llu blocks, resident %llu KiB", &k,
                   &p.bytes, &p.blocks, &p.resident) == 4) {
            EXPECT_EQ(k, passes.size() + 1);
            passes.push_back(p);
        } else if (sscanf(line.c_str(), "[loop] pass %u gl objects: %u textures, %u buffers", &k,
                          &p.textures, &p.buffers) == 3) {
            ASSERT_EQ(k, passes.size());
            passes.back().textures = p.textures;
            passes.back().buffers = p.buffers;
        }
    }
    ASSERT_EQ(passes.size(), 5u);
    for (size_t i = 2; i < passes.size(); i++) {
        EXPECT_EQ(passes[i].bytes, passes[1].bytes) << "pass " << i + 1;
        EXPECT_EQ(passes[i].blocks, passes[1].blocks) << "pass " << i + 1;
        EXPECT_EQ(passes[i].textures, passes[1].textures) << "pass " << i + 1;
        EXPECT_EQ(passes[i].buffers, passes[1].buffers) << "pass " << i + 1;
        // The allocator gives pages back and takes them again: the resident
        // size moves by a megabyte or so, it does not climb.
        EXPECT_LE(passes[i].resident, passes[1].resident + 2048) << "pass " << i + 1;
    }
    EXPECT_GT(passes[1].textures, 0u);
    // Frame numbers go on across the passes: 12 frames each.
    EXPECT_TRUE(fs::exists(out + "/frames/frame-000059.png"));
    EXPECT_FALSE(fs::exists(out + "/frames/frame-000060.png"));
}

// The mean difference per colour value between two 800 x 600 RGB frames.
double mean_difference(const uint8_t* a, const uint8_t* b) {
    uint64_t sum = 0;
    for (size_t i = 0; i < 800 * 600 * 3; i++)
        sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
    return double(sum) / (800.0 * 600.0 * 3.0);
}

// A short video of the show, decoded, holds the frames --capture writes for
// the same span: each within the encoder's loss of its own PNG, top row
// first, in their order.
TEST(Player, VideoFramesAreTheCapturedFrames) {
    std::string home = test_build_dir();
    if (!fs::exists(home + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
    if (!capture_ffmpeg_found()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string out = test_temp_dir("video-frames");
    std::vector<std::string> env = {"ORVATH_HOME=" + home, "ORVATH_LOG=" + out + "/orvath.log",
                                    "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    // Six frames 200 ms apart, where the picture moves: more than the
    // read-back keeps in flight.
    const size_t frames = 6;
    const std::vector<std::string> span = {"--from", "30000", "--to", "31200", "--fps", "5"};
    auto player = [&](const std::string& option, const std::string& target) {
        std::vector<std::string> argv = {test_player_path(), option, target};
        argv.insert(argv.end(), span.begin(), span.end());
        std::string output;
        EXPECT_EQ(test_run(argv, env, 300, &output), 0) << output;
    };
    player("--capture", out + "/frames");
    player("--video", out + "/show.mp4");
    ASSERT_EQ(test_run({"/bin/sh", "-c",
                        "ffmpeg -v error -i '" + out + "/show.mp4' -f rawvideo -pix_fmt rgb24 '" +
                            out + "/show.rgb'"},
                       {}, 60),
              0);
    std::string video = read_file(out + "/show.rgb");
    const size_t frame_bytes = 800 * 600 * 3;
    ASSERT_EQ(video.size(), frames * frame_bytes);
    std::vector<std::vector<uint8_t>> captured;
    for (size_t k = 0; k < frames; k++) {
        char name[32];
        snprintf(name, sizeof name, "/frame-%06zu.png", k);
        int w = 0, h = 0, comp = 0;
        uint8_t* png = stbi_load((out + "/frames" + name).c_str(), &w, &h, &comp, 3);
        ASSERT_TRUE(png && w == 800 && h == 600) << name;
        captured.emplace_back(png, png + frame_bytes);
        stbi_image_free(png);
    }
    // The encoder's loss (chroma at half resolution, quantisation) stays near
    // 2 per colour value; another frame of the span, or the frame upside
    // down, is 10 or more away.
    for (size_t k = 0; k < frames; k++) {
        const uint8_t* decoded = reinterpret_cast<const uint8_t*>(video.data()) + k * frame_bytes;
        double own = mean_difference(decoded, captured[k].data());
        EXPECT_LT(own, 4.0) << "frame " << k;
        for (size_t j = 0; j < frames; j++) {
            if (j == k) continue;
            EXPECT_GT(mean_difference(decoded, captured[j].data()), 2 * own)
                << "frame " << k << " against " << j;
        }
        std::vector<uint8_t> flipped(frame_bytes);
        for (size_t y = 0; y < 600; y++)
            memcpy(&flipped[y * 2400], decoded + (599 - y) * 2400, 2400);
        EXPECT_GT(mean_difference(flipped.data(), captured[k].data()), 2 * own) << "frame " << k;
    }
}

TEST(Player, MissingWindowManagerRunsTheExitSlotsAndEndsWithZero) {
    std::string dir = make_release("no-wm", {"libbase.so"});
    std::string output;
    int rc = test_run({dir + "/orvath", "--windowed"}, player_env(dir), 60, &output);
    EXPECT_EQ(rc, 0) << output;
    std::string log = read_file(dir + "/orvath.log");
    expect_in_order(log,
                    {"[init] call : Window manager ...\n",
                     "WM not loaded, please reinstall this software.\n", "[exit] --- subsystems\n",
                     "[exit] call : Uninit GLU unit ...\n", "[exit] call : Uninit GL unit ...\n",
                     "[exit] call : Uninit window manager ...\n",
                     "[exit] call : Release base lib ...\n", "[exit]\n"});
    EXPECT_EQ(log.find("[init] call : GL unit"), std::string::npos);
}

TEST(Player, MissingBaseLibraryShowsItsPathAndEndsWithOne) {
    std::string dir = make_release("no-base", {"libwm.so"});
    std::string output;
    // Without a display the message box cannot open; the text goes to stderr.
    std::vector<std::string> env = player_env(dir);
    env.push_back("DISPLAY=");
    int rc = test_run({dir + "/orvath"}, env, 60, &output);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(output.find(dir + "/modules/libbase.so not found"), std::string::npos) << output;
}

TEST(Player, HelpAndBadOptions) {
    std::string output;
    EXPECT_EQ(test_run({test_player_path(), "--help"}, {}, 20, &output), 0);
    EXPECT_NE(output.find("--capture DIR"), std::string::npos);
    EXPECT_EQ(test_run({test_player_path(), "--fps", "zero"}, {}, 20, &output), 2);
    EXPECT_NE(output.find("--fps"), std::string::npos);
    EXPECT_EQ(test_run({test_player_path(), "--bogus"}, {}, 20, &output), 2);
    EXPECT_NE(output.find("unknown option: --bogus"), std::string::npos);
}

TEST(Player, VersionIsTheProjectsVersion) {
    std::string output;
    EXPECT_EQ(test_run({test_player_path(), "--version"}, {}, 20, &output), 0);
    EXPECT_EQ(output, "orvath " ORVATH_VERSION "\n");
}

// Without a display the player says so in one line and how to export
// instead, and ends as when its window cannot open; an export needs none.
TEST(Player, WithoutADisplayItSaysSoAndExportsStillWork) {
    std::string home = test_build_dir();
    if (!fs::exists(home + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
    std::string out = test_temp_dir("no-display");
    std::vector<std::string> env = {"ORVATH_HOME=" + home,
                                    "ORVATH_LOG=" + out + "/orvath.log",
                                    "DISPLAY=",
                                    "WAYLAND_DISPLAY=",
                                    "SDL_VIDEODRIVER=",
                                    "SDL_AUDIODRIVER=dummy"};
    std::string output;
    EXPECT_EQ(test_run({test_player_path()}, env, 60, &output), 1);
    EXPECT_EQ(output, "orvath: no display to play the show on (DISPLAY is not set); export it "
                      "instead: orvath --video show.mp4\n");
    EXPECT_EQ(
        test_run({test_player_path(), "--capture", out + "/frames", "--to", "100", "--fps", "20"},
                 env, 120, &output),
        0)
        << output;
    EXPECT_TRUE(fs::exists(out + "/frames/frame-000001.png")) << output;
}

bool have_program(const char* name) {
    return test_run({"/bin/sh", "-c", std::string("command -v ") + name}, {}, 10) == 0;
}

// Under a real X server (the test command provides a virtual one), Escape
// pressed in the player's window ends the run with code 0.
TEST(PlayerWindow, EscapeEndsTheRun) {
    const char* display = getenv("DISPLAY");
    if (!display || !*display || !have_program("xdotool"))
        GTEST_SKIP() << "needs an X display and xdotool";
    std::string home = show_home("escape-home");
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : player_env(home)) {
            size_t eq = e.find('=');
            if (eq + 1 == e.size())
                unsetenv(e.substr(0, eq).c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        setenv("SDL_VIDEODRIVER", "x11", 1);
        execl(test_player_path().c_str(), "orvath", "--windowed", (char*)nullptr);
        _exit(127);
    }
    // Wait for the window, then press Escape in it. xdotool may report an
    // error for the key release: the window is already gone by then.
    std::string out;
    bool pressed = false;
    for (int i = 0; i < 100 && !pressed; i++) {
        usleep(200000);
        pressed = test_run({"/bin/sh", "-c",
                            "w=$(xdotool search --name 'FPS : ' | head -n 1); [ -n \"$w\" ] && "
                            "{ xdotool windowfocus --sync $w key --window $w Escape; true; }"},
                           {}, 20, &out) == 0;
    }
    int status = 0;
    for (int i = 0; i < 150 && waitpid(pid, &status, WNOHANG) == 0; i++)
        usleep(100000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the player did not end after Escape (pressed: " << pressed << ") " << out;
    }
    ASSERT_TRUE(pressed) << "xdotool: " << out;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Exports that cannot be written, that a signal stops, or that a designed
// stop ends.

namespace {

// Files of `dir` whose name holds `part`.
std::vector<std::string> files_named(const std::string& dir, const std::string& part) {
    std::vector<std::string> found;
    if (!fs::exists(dir)) return found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(part) != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

std::string sh_quoted(const std::string& s) {
    return "'" + s + "'";
}

struct UnwritableCase {
    const char* name;
    // The shell command's start: limits and the player's options; `out` is
    // the case's own folder, `player` the player.
    std::string (*command)(const std::string& out, const std::string& player);
    const char* file; // below `out` (or absolute), named in the message
    const char* why;
};

// Each output of an export that cannot be written ends the run with 1 and a
// message naming the file; nothing half written is left under its name.
TEST(PlayerExport, AnOutputThatCannotBeWrittenEndsWithOneNamingTheFile) {
    bool ffmpeg = capture_ffmpeg_found();
    const UnwritableCase cases[] = {
        // Files of at most 512 bytes (SIGXFSZ ignored: the write fails with
        // EFBIG): the first frame does not fit.
        {"frames",
         [](const std::string& out, const std::string& player) {
             return "trap '' XFSZ; ulimit -f 1; exec " + player + " --capture " + sh_quoted(out) +
                    "/frames";
         },
         "frames/frame-000000.png", "cannot write: File too large"},
        // The sound file is /dev/full.
        {"sound",
         [](const std::string& out, const std::string& player) {
             return "mkdir -p " + sh_quoted(out + "/frames") + " && ln -s /dev/full " +
                    sh_quoted(out + "/frames/audio.wav") + " && exec " + player + " --capture " +
                    sh_quoted(out + "/frames");
         },
         "frames/audio.wav", "cannot write: No space left on device"},
        {"bench",
         [](const std::string& out, const std::string& player) {
             (void)out;
             return "exec " + player + " --bench /dev/full";
         },
         "/dev/full", "cannot write: No space left on device"},
        // ffmpeg cannot write its file: it ends with an error.
        {"video",
         [](const std::string& out, const std::string& player) {
             return "trap '' XFSZ; ulimit -f 1; exec " + player + " --video " + sh_quoted(out) +
                    "/show.mp4";
         },
         "show.mp4", "ffmpeg failed"},
    };
    std::string home = show_home("unwritable-home");
    for (const UnwritableCase& c : cases) {
        if (std::string(c.name) == "video" && !ffmpeg) {
            ADD_FAILURE() << "ffmpeg is not installed: the video case is not run";
            continue;
        }
        std::string out = test_temp_dir(std::string("unwritable-") + c.name);
        std::string output;
        int rc = test_run(
            {"/bin/sh", "-c", c.command(out, sh_quoted(test_player_path())) + " --to 300 --fps 10"},
            player_env(home), 120, &output);
        std::string file = c.file[0] == '/' ? c.file : out + "/" + c.file;
        EXPECT_EQ(rc, 1) << c.name << "\n" << output;
        EXPECT_NE(output.find("orvath: " + file + ": " + c.why), std::string::npos)
            << c.name << "\n"
            << output;
        EXPECT_EQ(output.find("done:"), std::string::npos) << c.name << "\n" << output;
        if (c.file[0] != '/') {
            std::string dir = fs::path(file).parent_path();
            EXPECT_FALSE(fs::is_regular_file(file))
                << c.name << ": " << file << " is left looking complete";
            EXPECT_TRUE(files_named(dir, ".partial").empty()) << c.name;
        }
    }
}

// The little-endian 32-bit field at `at` of a file's bytes.
uint32_t le32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

struct SignalCase {
    const char* option;
    int signal;
    int code;
    const char* name;
};

// A signal sent to the player while it exports: the frame it is on is
// finished, the outputs are closed into valid files of what was done, the
// line says where it stopped, and the code is the shell's for the signal.
TEST(PlayerExport, ASignalStopsTheExportWithAValidFileOfWhatWasDone) {
    if (!capture_ffmpeg_found()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string home = show_home("signal-home");
    const SignalCase cases[] = {
        {"--video", SIGTERM, 143, "SIGTERM"},
        {"--capture", SIGINT, 130, "SIGINT"},
    };
    for (const SignalCase& c : cases) {
        std::string out = test_temp_dir(std::string("signal-") + (c.option + 2));
        std::string target = out + (c.option == std::string("--video") ? "/show.mp4" : "/frames");
        std::string err_path = out + "/stderr.txt";
        // 2000 frames: far more than are done before the signal.
        pid_t pid =
            test_start({test_player_path(), c.option, target, "--to", "100000", "--fps", "20"},
                       player_env(home), err_path);
        // Progress lines come once a second: the export is under way.
        bool going = false;
        for (int i = 0; i < 600 && !going; i++) {
            usleep(100000);
            going = read_file(err_path).find("frame ") != std::string::npos;
        }
        kill(pid, c.signal);
        int status = 0;
        for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; i++)
            usleep(100000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << c.option << ": the player did not end after " << c.name;
        }
        std::string err = read_file(err_path);
        ASSERT_TRUE(going) << err;
        ASSERT_TRUE(WIFEXITED(status)) << c.option << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << err;
        EXPECT_EQ(err.find("done:"), std::string::npos) << err;
        unsigned long long done = 0, total = 0;
        size_t at = err.find("interrupted at frame ");
        ASSERT_NE(at, std::string::npos) << err;
        ASSERT_EQ(sscanf(err.c_str() + at, "interrupted at frame %llu of %llu", &done, &total), 2)
            << err;
        EXPECT_EQ(total, 2000u);
        EXPECT_GT(done, 0u);
        EXPECT_LT(done, 2000u);
        EXPECT_NE(err.find(std::string("(") + c.name + ")"), std::string::npos) << err;
        if (c.option == std::string("--video")) {
            // ffmpeg closed the file: it decodes, with the frames done.
            std::string frames;
            ASSERT_EQ(test_run({"/bin/sh", "-c",
                                "ffprobe -v error -count_frames -select_streams v:0 "
                                "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                    sh_quoted(target)},
                               {}, 120, &frames),
                      0)
                << frames;
            EXPECT_EQ(std::stoull(frames), done) << frames;
            EXPECT_TRUE(files_named(out, ".partial").empty());
        } else {
            char name[32];
            snprintf(name, sizeof name, "/frame-%06llu.png", done - 1);
            EXPECT_TRUE(fs::exists(target + name)) << name;
            snprintf(name, sizeof name, "/frame-%06llu.png", done);
            EXPECT_FALSE(fs::exists(target + name)) << name;
            // The sound's header holds what the file holds: the samples up
            // to the next frame's time, (done × 50 ms) × 44.1.
            std::string wav = read_file(target + "/audio.wav");
            ASSERT_GE(wav.size(), 80u);
            EXPECT_EQ(wav.substr(0, 4), "RIFF");
            EXPECT_EQ(le32_at(wav, 4), wav.size() - 8);
            EXPECT_EQ(le32_at(wav, 76), wav.size() - 80);
            EXPECT_EQ(wav.size() - 80, capture_sample_of(uint32_t(done * 50)) * 4);
            EXPECT_TRUE(files_named(target, ".partial").empty());
        }
    }
}

// The designed stop of a missing window-manager library ends the player with
// 0; an export it stops has failed.
TEST(PlayerExport, AMissingWindowManagerFailsAnExport) {
    std::string dir = make_release("no-wm-export", {"libbase.so"});
    for (std::string option : {"--video", "--capture", "--bench"}) {
        std::string target = dir + "/out" + option.substr(2) + (option == "--capture" ? "" : ".x");
        if (option == "--video" && !capture_ffmpeg_found()) continue;
        std::string output;
        int rc = test_run({dir + "/orvath", option, target}, player_env(dir), 60, &output);
        EXPECT_EQ(rc, 1) << option << "\n" << output;
        EXPECT_NE(output.find("orvath: " + dir +
                              "/modules/libwm.so: the window-manager library is missing or cannot "
                              "be loaded: the export stops and nothing was written to " +
                              target),
                  std::string::npos)
            << option << "\n"
            << output;
        EXPECT_FALSE(fs::is_regular_file(target)) << option;
    }
}

// ORVATH_HOME naming something other than a folder: the player cannot
// start, and says which.
TEST(PlayerExport, OrvathHomeThatIsNoFolderIsSaid) {
    std::string dir = test_temp_dir("home-not-folder");
    std::ofstream(dir + "/file") << "x";
    struct Case {
        std::string home;
        std::string said;
    } cases[] = {{dir + "/file", "not a folder"}, {dir + "/missing", "does not exist"}};
    for (const Case& c : cases) {
        std::string output;
        std::vector<std::string> env = player_env(c.home);
        env[1] = "ORVATH_LOG=" + dir + "/orvath.log";
        int rc = test_run({test_player_path(), "--capture", dir + "/frames"}, env, 60, &output);
        EXPECT_EQ(rc, 1) << output;
        EXPECT_EQ(output, "orvath: ORVATH_HOME=" + c.home + ": " + c.said + "\n");
    }
}

// scripts/play.sh, with a player standing in for the real one: only an
// export that ended with 0 is reported as the show.
TEST(PlayScript, AnInterruptedOrFailedExportIsNotReportedAsTheShow) {
    struct Case {
        int code;
        const char* said;
    } cases[] = {{0, "play: the show is in "},
                 {130, "play: the export was interrupted; "},
                 {143, "play: the export was interrupted; "},
                 {1, "play: the export failed (exit code 1"}};
    for (const Case& c : cases) {
        std::string root = test_temp_dir("play-script");
        fs::create_directories(root + "/scripts");
        fs::create_directories(root + "/build");
        fs::copy_file(test_source_dir() + "/scripts/play.sh", root + "/scripts/play.sh");
        std::ofstream(root + "/scripts/setup.sh") << "exit 0\n";
        std::ofstream(root + "/build/orvath") << "#!/bin/sh\nexit " << c.code << "\n";
        fs::permissions(root + "/build/orvath", fs::perms::owner_all, fs::perm_options::add);
        std::string output;
        int rc = test_run({"/bin/bash", root + "/scripts/play.sh"},
                          {"DISPLAY=", "WAYLAND_DISPLAY="}, 30, &output);
        EXPECT_EQ(rc, c.code) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << c.code << "\n" << output;
        if (c.code != 0) {
            EXPECT_EQ(output.find("the show is in"), std::string::npos) << output;
        }
    }
}

} // namespace

// A named pipe where the show has a file: opening it for reading would wait
// for a writer for ever. It is refused as not a regular file, a project
// ending the run with the bad-value code, the music leaving the show silent.
TEST(PlayerFiles, ANamedPipeInAFilesPlaceIsRefusedWithoutWaiting) {
    struct Case {
        std::string file;
        int code;
        std::string said;
    } cases[] = {
        {"data/part1.fex", 22, "orvath: data/part1.fex: not a regular file"},
        {"data/music.ogg", 0,
         "[music] cannot play data/music.ogg (data/music.ogg: not a regular file)"},
    };
    for (const Case& c : cases) {
        std::string home = show_home("fifo-" + std::to_string(&c - cases));
        fs::remove(home + "/" + c.file);
        ASSERT_EQ(mkfifo((home + "/" + c.file).c_str(), 0600), 0) << c.file;
        std::string output;
        int rc = test_run({test_player_path(), "--capture", home + "/frames", "--to", "100"},
                          player_env(home), 60, &output);
        EXPECT_EQ(rc, c.code) << c.file << "\n" << output;
        EXPECT_NE((output + read_file(home + "/orvath.log")).find(c.said), std::string::npos)
            << c.file << "\n"
            << output;
    }
}
