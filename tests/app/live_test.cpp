// The player under -debug, driven in this process on the built show: Space
// pauses and resumes (key events pushed into the window's queue), and files
// saved into a copy of the show's home are reloaded while it plays. Each test
// runs the player in a child process of its own (a death test), which ends
// with 0 only when every check held and says on stderr which did not.
#include "app/demo.h"
#include "app/reload.h"
#include "audio/music.h"
#include "core/random.h"
#include "fex/effects.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/window.h"
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "tests/harness/harness.h"
#include "texture/texture.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stb_image_write.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A moment of the sculpture (part 2): its scene and textures on screen,
// nothing random drawn.
constexpr uint32_t SCULPTURE_MS = 30000;
// The sculpture's glow on the kick of beat 63 (both blur programs at work),
// and its shutter closing over the last bar (its layer set on screen).
constexpr uint32_t GLOW_MS = 30280;
constexpr uint32_t SHUTTER_MS = 49000;

bool show_built() {
    return fs::exists(test_build_dir() + "/data/part2.fex");
}

// Checks made in the child: each failure is written to stderr; the child
// ends with 0 only when none failed.
struct Checks {
    int failed = 0;
    void expect(bool ok, const std::string& what) {
        if (ok) return;
        failed++;
        fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
    [[noreturn]] void finish() {
        fprintf(stderr, failed ? "%d checks failed\n" : "all checks held\n", failed);
        fflush(stderr);
        _exit(failed ? 1 : 0);
    }
};

// The player started in this process with -debug on `home`, in a window,
// logging into a folder of its own.
void start_player(const std::string& home) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ORVATH_HOME", home.c_str(), 1);
    setenv("ORVATH_LOG", (test_temp_dir("live-log") + "/orvath.log").c_str(), 1);
    char name[] = "orvath";
    char* argv[] = {name, nullptr};
    modules_startup(1, argv);
    PlayerOptions options;
    options.debug = true;
    options.windowed = true;
    demo_startup(options);
}

std::vector<uint8_t> back_buffer() {
    std::vector<uint8_t> rgb(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The frame of show time `ms`, drawn with the random sequence from its start.
std::vector<uint8_t> frame_at(uint32_t ms) {
    random_reset();
    demo_frame(ms);
    return back_buffer();
}

double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
    return double(sum) / double(a.size());
}

void press(SDL_Keycode key) {
    SDL_Event ev = {};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = key;
    SDL_PushEvent(&ev);
}

// ---------------------------------------------------------------------------
// Pause
// ---------------------------------------------------------------------------

void pause_and_resume() {
    Checks c;
    start_player(test_build_dir());
    demo_clock_start();
    // The keys of a pump act after the next frame: Space pauses there.
    random_reset();
    demo_realtime_frame();
    press(SDLK_SPACE);
    window_pump();
    uint32_t held = demo_realtime_frame();
    window_pump();
    c.expect(music_paused(), "the music pauses with the show");
    // Page Down while paused: the picture moves 5 s each time and stays.
    for (int i = 0; i < 6; i++) {
        press(SDLK_PAGEDOWN);
        window_pump();
        uint32_t shown = demo_realtime_frame();
        c.expect(shown == held, "a paused frame shows the held time (" + std::to_string(shown) +
                                    " against " + std::to_string(held) + ")");
        held += 5000;
    }
    window_pump();
    uint32_t first = demo_realtime_frame();
    c.expect(first == held && held >= 30000 && held < 35000,
             "six seeks while paused reach the sculpture: " + std::to_string(first));
    // The picture stands still, the random sequence going on: in the
    // sculpture, and in the storm, whose arcs jitter anew each time they are
    // drawn. Ten more seeks reach the storm.
    std::vector<uint8_t> still;
    for (int stop = 0; stop < 2; stop++) {
        window_pump();
        demo_realtime_frame();
        still = back_buffer();
        SDL_Delay(stop == 0 ? 1000 : 300);
        window_pump();
        c.expect(demo_realtime_frame() == held, "later the frame shows the held time");
        c.expect(back_buffer() == still,
                 "the picture stands still while paused at " + std::to_string(held));
        if (stop == 1) break;
        for (int i = 0; i < 10; i++) {
            press(SDLK_PAGEDOWN);
            window_pump();
            demo_realtime_frame();
            held += 5000;
        }
    }
    c.expect(music_paused(), "the music stays paused");

    // Space again: the clock goes on from the held time, not from where the
    // system clock went meanwhile.
    press(SDLK_SPACE);
    window_pump();
    uint32_t before = SDL_GetTicks();
    random_reset();
    c.expect(demo_realtime_frame() == held,
             "the frame of the resume key still shows the held time");
    window_pump();
    SDL_Delay(100);
    random_reset();
    uint32_t resumed = demo_realtime_frame();
    uint32_t spent = SDL_GetTicks() - before;
    c.expect(!music_paused(), "the music resumes with the show");
    // The clock counts whole milliseconds: 100 ms of delay can read as 99.
    c.expect(resumed >= held + 99 && resumed <= held + spent,
             "resumed at " + std::to_string(resumed) + ", held " + std::to_string(held) +
                 ", wall time since the resume " + std::to_string(spent));
    c.expect(mean_difference(back_buffer(), still) > 0.05, "the picture moves again");
    c.finish();
}

TEST(LiveDeathTest, SpacePausesTheClockAndTheMusicSeeksMoveThePauseAndResumeGoesOn) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pause_and_resume(), testing::ExitedWithCode(0), "all checks held");
}

// ---------------------------------------------------------------------------
// Reload
// ---------------------------------------------------------------------------

// A copy of the built show's home to save files into.
std::string show_copy(const std::string& name) {
    std::string home = test_temp_dir(name);
    for (const char* folder : {"data", "textures", "shaders"})
        fs::copy(test_build_dir() + "/" + folder, home + "/" + folder, fs::copy_options::recursive);
    return home;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The two ways an editor saves: writing the file in place, or writing a new
// file beside it and renaming that over it.
enum class Save { IN_PLACE, RENAME };

void save(const std::string& path, const std::string& bytes, Save how) {
    std::string target = how == Save::IN_PLACE ? path : path + ".saving";
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    if (how == Save::RENAME) fs::rename(target, path);
}

// The clock the tests give the watcher: each poll a second after the last,
// so the changes read by one poll have settled at the next.
uint32_t poll_clock = 1000000;
void poll_settled() {
    reload_poll(poll_clock += 1000);
    reload_poll(poll_clock += 1000);
}

// Times `needle` occurs in the log.
int log_count(const std::string& needle) {
    std::string log = test_log_text();
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        n++;
    return n;
}

// A project with every clear in magenta.
std::string magenta_clears(const std::string& bytes) {
    FEX_ProjectImage image;
    std::string error;
    int code = 0;
    fex_parse_project(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, error,
                      code);
    for (FEX_OperatorImage& op : image.operators)
        if (op.record.type == FEX_OP_CLEAR) {
            op.record.params[0] = 255;
            op.record.params[1] = 0;
            op.record.params[2] = 255;
        }
    std::vector<uint8_t> out = fex_write_project(image);
    return std::string(out.begin(), out.end());
}

// A scene with every material's colours in green.
std::string green_materials(const std::string& bytes) {
    VXM_SCENE scene;
    scene_parse(&scene, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                Str255("data\\sculpture.vxm"));
    for (int32_t i = 0; i < scene.materialcount; i++) {
        VXM_MATERIAL& m = scene.materials[i];
        m.ambient = m.diffuse = VXM_RGB{0.0f, 1.0f, 0.0f};
        m.textured = 0;
    }
    SceneWriteOptions options;
    options.versionmajor = scene.versionmajor;
    options.versionminor = scene.versionminor;
    options.keep_neighbours = true;
    std::vector<uint8_t> out = scene_write_bytes(&scene, options);
    scene_free(&scene);
    return std::string(out.begin(), out.end());
}

// A layer set of one opaque red rectangle over the middle of the screen.
std::string red_rectangle(const std::string&) {
    return "1\n0\nwhite.tga\n-\n-\n2\n0\n"
           "0 512 384 0 0 400 300 255 0 0 255\n"
           "100000 512 384 0 0 400 300 255 0 0 255\n";
}

// A picture of one colour (PNG).
std::string blue_picture(const std::string&) {
    std::vector<uint8_t> pixels(64 * 64 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i + 2] = 255;
    std::string png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                       size_t(size));
        },
        &png, 64, 64, 3, pixels.data(), 64 * 3);
    return png;
}

// A fragment program that paints everything it draws yellow.
std::string yellow_program(const std::string&) {
    return "void main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n";
}

struct ReloadCase {
    const char* file;
    std::string (*change)(const std::string& bytes);
    Save how;
    uint32_t ms; // a moment the file shapes the picture
};

void each_kind_reloads() {
    Checks c;
    std::string home = show_copy("reload-kinds");
    start_player(home);
    const ReloadCase cases[] = {
        {"data/part2.fex", magenta_clears, Save::IN_PLACE, GLOW_MS},
        {"data/sculpture.vxm", green_materials, Save::RENAME, GLOW_MS},
        {"data/sculpture_shutter.ife", red_rectangle, Save::IN_PLACE, SHUTTER_MS},
        {"textures/stone.dds", blue_picture, Save::RENAME, GLOW_MS},
        {"shaders/gauss_blur_h.ps", yellow_program, Save::IN_PLACE, GLOW_MS},
    };
    for (const ReloadCase& k : cases) {
        std::vector<uint8_t> shown = frame_at(k.ms);
        std::string path = home + "/" + k.file;
        std::string good = read_file(path);
        std::string reloaded = std::string("[reload] ") + k.file + " reloaded";
        int before = log_count(reloaded);
        save(path, k.change(good), k.how);
        reload_poll(poll_clock += 1000);
        c.expect(log_count(reloaded) == before,
                 std::string(k.file) + ": nothing is reloaded before the changes settle");
        reload_poll(poll_clock += 1000);
        c.expect(log_count(reloaded) == before + 1, std::string(k.file) + ": reloaded once");
        std::vector<uint8_t> changed = frame_at(k.ms);
        double moved = mean_difference(changed, shown);
        c.expect(moved > 0.5,
                 std::string(k.file) + ": the picture changes (by " + std::to_string(moved) + ")");
        // Saved back, the file gives the first picture again.
        save(path, good, k.how == Save::IN_PLACE ? Save::RENAME : Save::IN_PLACE);
        poll_settled();
        c.expect(frame_at(k.ms) == shown,
                 std::string(k.file) + ": saved back, it shows the first picture");
    }
    // The demo's blur layer sets are loaded again too (they are not drawn).
    save(home + "/data/v_blur.ife", red_rectangle(""), Save::IN_PLACE);
    poll_settled();
    const ife_interface& layers = reload_targets().layers[2];
    c.expect(layers.layer_count == 1 && layers.layers[0].name.view() == "white.tga" &&
                 layers.layers[0].keys[1].time == 100000,
             "data/v_blur.ife: the set holds the saved layers");

    // A burst of saves of several files is one reload.
    int loads = log_count("layer sets loaded again");
    for (int i = 0; i < 3; i++)
        for (const char* f : {"data/part1.fex", "data/part3.fex", "data/title.ife"})
            save(home + "/" + f, read_file(home + "/" + f), i % 2 ? Save::RENAME : Save::IN_PLACE);
    poll_settled();
    c.expect(log_count("layer sets loaded again") == loads + 1, "a burst of saves reloads once");
    // Files nothing uses ask for nothing.
    save(home + "/data/notes.txt", "x", Save::IN_PLACE);
    save(home + "/textures/unused.png", blue_picture(""), Save::IN_PLACE);
    save(home + "/shaders/other.ps", "x", Save::IN_PLACE);
    poll_settled();
    c.expect(log_count("layer sets loaded again") == loads + 1 && log_count("unused.png") == 0 &&
                 log_count("other.ps") == 0,
             "unused files reload nothing");
    fs::remove_all(home);
    c.finish();
}

TEST(LiveDeathTest, EachKindOfSavedFileIsReloadedAndShown) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(each_kind_reloads(), testing::ExitedWithCode(0), "all checks held");
}

// What the process holds: tagged memory, GL objects, and the references the
// texture table counts (a reference never given back keeps a picture for
// good).
struct Holdings {
    uint64_t blocks = 0, bytes = 0;
    GlObjectCounts gl;
    int64_t references = 0;
    bool operator==(const Holdings& o) const {
        return blocks == o.blocks && bytes == o.bytes && gl.textures == o.gl.textures &&
               gl.buffers == o.gl.buffers && references == o.references;
    }
    std::string text() const {
        return std::to_string(bytes) + " bytes in " + std::to_string(blocks) + " blocks, " +
               std::to_string(gl.textures) + " textures, " + std::to_string(gl.buffers) +
               " buffers, " + std::to_string(references) + " texture references";
    }
};

Holdings holdings() {
    Holdings h;
    SYS_MemTagStat(nullptr, &h.blocks, &h.bytes);
    h.gl = gl_object_counts();
    for (int i = 0; i < TEX_SLOTS; i++)
        if (!tex_slot(i).free) h.references += tex_slot(i).ref_count;
    return h;
}

// A file cut to its first bytes.
std::string cut_short(const std::string& bytes) {
    return bytes.substr(0, bytes.size() / 3);
}
std::string not_layers(const std::string&) {
    return "2\n0\nwhite.tga\n";
}
std::string not_a_picture(const std::string&) {
    return "these bytes are no picture";
}
std::string not_a_program(const std::string&) {
    return "void main() { gl_FragColor = this is no program; }\n";
}

struct BrokenCase {
    const char* file;
    std::string (*change)(const std::string& bytes);
    const char* why; // part of the log line
    uint32_t ms;     // a moment the file shapes the picture
};

void broken_files_keep_the_last_good_version() {
    Checks c;
    std::string home = show_copy("reload-broken");
    start_player(home);
    const BrokenCase cases[] = {
        {"data/part2.fex", cut_short, "data/part2.fex: cut short at offset", GLOW_MS},
        {"data/sculpture.vxm", cut_short, "data/sculpture.vxm: ", GLOW_MS},
        {"data/sculpture_shutter.ife", not_layers, "data/sculpture_shutter.ife: ", SHUTTER_MS},
        {"data/h_blur.ife", not_layers, "data/h_blur.ife: ", GLOW_MS},
        {"textures/stone.dds", not_a_picture, "textures/stone.dds: the texture loader cannot",
         GLOW_MS},
        {"shaders/gauss_blur_h.ps", not_a_program,
         "shaders/gauss_blur_h.ps + shaders/gauss_blur_h.vs: the program does not compile",
         GLOW_MS},
    };
    frame_at(GLOW_MS);
    Holdings held = holdings();
    for (const BrokenCase& k : cases) {
        std::vector<uint8_t> shown = frame_at(k.ms);
        std::string path = home + "/" + k.file;
        std::string good = read_file(path);
        save(path, k.change(good), Save::RENAME);
        poll_settled();
        std::string log = test_log_text();
        size_t line = log.rfind(std::string("[reload] ") + k.why);
        c.expect(line != std::string::npos &&
                     log.find("; keeping the last good version\n", line) != std::string::npos,
                 std::string(k.file) + ": the log says why and that the last good version stays");
        c.expect(frame_at(k.ms) == shown,
                 std::string(k.file) + ": the picture stays the last good one");
        Holdings now = holdings();
        c.expect(now == held, std::string(k.file) + ": the failed reload holds " + now.text() +
                                  " against " + held.text());
        save(path, good, Save::IN_PLACE);
        poll_settled();
        c.expect(frame_at(k.ms) == shown, std::string(k.file) + ": saved back, it shows");
    }
    fs::remove_all(home);
    c.finish();
}

TEST(LiveDeathTest, ABrokenFileKeepsTheLastGoodVersionAndSaysWhy) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(broken_files_keep_the_last_good_version(), testing::ExitedWithCode(0),
                "all checks held");
}

// A reload of unchanged files, by F5 or by saving them, leaves the process
// holding what it held, and the picture as it was.
void unchanged_reload_holds_steady() {
    Checks c;
    std::string home = show_copy("reload-unchanged");
    start_player(home);
    // Moments of every part: what the frames build (particles, the arcs'
    // draw fraction) is there before the first count.
    const uint32_t moments[] = {6000, SCULPTURE_MS, 67000, 93000, 122500};
    auto play = [&] {
        for (uint32_t ms : moments)
            frame_at(ms);
    };
    play();
    Holdings held = holdings();
    demo_clock_start();
    for (int i = 0; i < 2; i++) {
        std::vector<uint8_t> shown = frame_at(SCULPTURE_MS);
        int before = log_count("[reload] everything\n");
        if (i == 0) {
            reload_everything();
        } else {
            press(SDLK_F5); // acted on after the next frame
            window_pump();
            demo_realtime_frame();
        }
        c.expect(log_count("[reload] everything\n") == before + 1, "everything reloaded");
        c.expect(frame_at(SCULPTURE_MS) == shown, "after F5 the sculpture looks the same");
        play();
        Holdings now = holdings();
        c.expect(now == held,
                 "after F5 the process holds " + now.text() + " against " + held.text());
    }
    // Saved unchanged while the show plays: the loop's own poll reloads it.
    std::string part = home + "/data/part2.fex";
    int before = log_count("[reload] data/part2.fex reloaded");
    save(part, read_file(part), Save::IN_PLACE);
    for (int i = 0; i < 200 && log_count("[reload] data/part2.fex reloaded") == before; i++) {
        window_pump();
        demo_realtime_frame();
        SDL_Delay(20);
    }
    c.expect(log_count("[reload] data/part2.fex reloaded") == before + 1,
             "the playing show reloads a saved project");
    play();
    Holdings now = holdings();
    c.expect(now == held,
             "after a saved project the process holds " + now.text() + " against " + held.text());
    c.expect(log_count("keeping the last good version") == 0, "nothing failed to reload");
    fs::remove_all(home);
    c.finish();
}

TEST(LiveDeathTest, ReloadingUnchangedFilesHoldsMemoryAndGlObjectsSteady) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(unchanged_reload_holds_steady(), testing::ExitedWithCode(0), "all checks held");
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// A watched folder made again, and reloads that run out of memory
// ---------------------------------------------------------------------------

struct RemadeCase {
    const char* how;
    void (*take_away)(const std::string& folder);
};

// data/ deleted, or renamed away, and made again (copied back): the files
// the new folder holds are loaded, and a save into it reloads as before.
void remade_folder_is_watched_again() {
    Checks c;
    std::string home = show_copy("reload-remade");
    std::string kept = test_temp_dir("reload-remade-kept") + "/data";
    fs::copy(home + "/data", kept, fs::copy_options::recursive);
    start_player(home);
    const RemadeCase cases[] = {
        {"deleted", [](const std::string& folder) { fs::remove_all(folder); }},
        {"renamed away", [](const std::string& folder) { fs::rename(folder, folder + ".old"); }},
    };
    std::vector<uint8_t> shown = frame_at(SCULPTURE_MS);
    std::string part = home + "/data/part2.fex";
    std::string good = read_file(part);
    for (const RemadeCase& k : cases) {
        k.take_away(home + "/data");
        poll_settled();
        fs::copy(kept, home + "/data", fs::copy_options::recursive);
        poll_settled();
        c.expect(frame_at(SCULPTURE_MS) == shown,
                 std::string(k.how) + ": the new folder's files show the first picture");
        int before = log_count("[reload] data/part2.fex reloaded");
        save(part, magenta_clears(good), Save::IN_PLACE);
        poll_settled();
        c.expect(log_count("[reload] data/part2.fex reloaded") == before + 1,
                 std::string(k.how) + " and made again: a save into it reloads");
        c.expect(mean_difference(frame_at(SCULPTURE_MS), shown) > 0.5,
                 std::string(k.how) + " and made again: the saved project shows");
        save(part, good, Save::RENAME);
        poll_settled();
        fs::remove_all(home + "/data.old");
    }
    fs::remove_all(home);
    c.finish();
}

TEST(LiveDeathTest, AFolderDeletedAndMadeAgainIsWatchedAgain) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(remade_folder_is_watched_again(), testing::ExitedWithCode(0), "all checks held");
}

// The base library's allocator as one that has run out: after `grant` more
// blocks every tagged allocation fails, by returning null (the base
// library's own failure) or by throwing std::bad_alloc (as C++'s allocation
// does).
void* (*real_mem_get)(uint64_t, const char*) = nullptr;
int64_t grant = -1; // -1: not armed
bool failure_throws = false;

void* running_out(uint64_t size, const char* tag) {
    if (grant == 0) {
        if (failure_throws) throw std::bad_alloc();
        return nullptr;
    }
    if (grant > 0) grant--;
    return real_mem_get(size, tag);
}

struct OutOfMemoryCase {
    int64_t grant;
    bool throws;
};

// A reload that cannot get its memory fails like any other: the last good
// version stays on screen, the log says why, nothing it had loaded is kept,
// and the program goes on (a later save reloads).
void out_of_memory_keeps_the_last_good_version() {
    Checks c;
    std::string home = show_copy("reload-no-memory");
    start_player(home);
    std::vector<uint8_t> shown = frame_at(SCULPTURE_MS);
    Holdings held = holdings();
    std::string part = home + "/data/part2.fex";
    std::string good = read_file(part);
    real_mem_get = SYS_MemGet;
    // Failing at once (the blur layer sets), and deeper into the projects
    // and their scenes.
    const OutOfMemoryCase cases[] = {{0, false},  {0, true},  {5, false},
                                     {40, false}, {40, true}, {300, false}};
    for (const OutOfMemoryCase& k : cases) {
        std::string name = std::to_string(k.grant) + (k.throws ? " (throwing)" : " (null)");
        int failed = log_count("out of memory; keeping the last good version");
        save(part, magenta_clears(good), Save::IN_PLACE);
        reload_poll(poll_clock += 1000);
        grant = k.grant;
        failure_throws = k.throws;
        SYS_MemGet = running_out;
        reload_poll(poll_clock += 1000);
        SYS_MemGet = real_mem_get;
        grant = -1;
        c.expect(log_count("out of memory; keeping the last good version") == failed + 1,
                 name + ": the log says the reload ran out of memory");
        c.expect(frame_at(SCULPTURE_MS) == shown, name + ": the picture stays the last good one");
        Holdings now = holdings();
        c.expect(now == held,
                 name + ": the failed reload holds " + now.text() + " against " + held.text());
        save(part, good, Save::RENAME);
        poll_settled();
        c.expect(frame_at(SCULPTURE_MS) == shown, name + ": saved again, it reloads");
    }
    fs::remove_all(home);
    c.finish();
}

TEST(LiveDeathTest, AReloadOutOfMemoryKeepsTheLastGoodVersion) {
    if (!show_built()) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(out_of_memory_keeps_the_last_good_version(), testing::ExitedWithCode(0),
                "all checks held");
}

} // namespace
