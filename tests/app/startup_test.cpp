// Start-up as a viewer can cut it short: Escape while the show loads.
#include "app/demo.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/base.h"
#include "tests/harness/harness.h"

#include <SDL.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int LAYER_FILES = 2000;

// A show whose first project loads the same empty layer file many times, so
// that loading takes many ticks of the loading display.
std::string slow_loading_home() {
    std::string home = test_temp_dir("slow-loading");
    fs::create_directories(home + "/data");
    for (int i = 1; i <= 5; i++) {
        FEX_ProjectImage image;
        if (i == 1) image.interface_paths.assign(LAYER_FILES, Str255("data\\empty.ife"));
        std::vector<uint8_t> bytes = fex_write_project(image);
        std::ofstream(home + "/data/part" + std::to_string(i) + ".fex", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    for (const char* name : {"h_blur", "h1_blur", "v_blur", "empty"})
        std::ofstream(home + "/data/" + name + ".ife") << "0\n0\n";
    fs::copy(test_source_dir() + "/shaders", home + "/shaders");
    return home;
}

// Presses Escape once the loading display has ticked: the key reaches the
// window through the next tick's pump.
Uint32 escape_while_loading(Uint32 interval, void*) {
    if (ife_loading_counter < 2) return interval;
    SDL_Event ev = {};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&ev);
    return 0;
}

// What the process leaves behind when it ends: how far loading went and
// the log, on stderr for the death-test matcher.
void report_at_exit() {
    std::ifstream f(SYS_PathGet(4, nullptr));
    std::stringstream log;
    log << f.rdbuf();
    fprintf(stderr, "ticks %d of %d\n%s", ife_loading_counter, LAYER_FILES + 0, log.str().c_str());
}

void play_and_press_escape(const std::string& home) {
    setenv("ORVATH_HOME", home.c_str(), 1);
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS);
    SDL_AddTimer(1, escape_while_loading, nullptr);
    atexit(report_at_exit);
    char name[] = "orvath";
    char* argv[] = {name, nullptr};
    modules_startup(1, argv);
    PlayerOptions options;
    options.capture_dir = home + "/frames";
    options.to_ms = 100;
    exit(demo_main(options));
}

TEST(StartupDeathTest, EscapeWhileLoadingStopsStartUpInOrderWithCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string home = slow_loading_home();
    // Loading stops at the tick that saw Escape, the exit slots run, and no
    // later start-up step (the font, the music) comes.
    EXPECT_EXIT(play_and_press_escape(home), testing::ExitedWithCode(0),
                "ticks [0-9]+ of 2000\n(.|\n)*\\[init\\] window closed while loading: the show "
                "stops\n\\[exit\\] --- subsystems\n(.|\n)*\\[exit\\] call : Uninit window "
                "manager \\.\\.\\.\n(.|\n)*\\[exit\\]\n$");
}

} // namespace
