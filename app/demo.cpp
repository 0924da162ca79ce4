// The demo entry. Brings the subsystems up in their fixed order, loads every
// resource before the show starts, then plays the five effect projects
// against a millisecond clock for 125 seconds.
//
// Start-up steps are numbered as the demo entry orders them; every subsystem
// adds its step at its place here and nowhere else.
#include "app/demo.h"
#include "app/antialias.h"
#include "app/capture.h"
#include "app/control.h"
#include "app/font.h"
#include "app/reload.h"
#include "app/timeline.h"
#include "core/exit_codes.h"
#include "fex/effects.h"
#include "fex/frame.h"
#include "ife/ife.h"
#include "fex/player.h"
#include "fex/project.h"
#include "audio/music.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/gl.h"
#include "platform/settings.h"
#include "platform/shader.h"
#include "platform/subsys.h"
#include "platform/tl.h"
#include "platform/window.h"
#include "platform/wm.h"
#include "render/render.h"
#include "render/render_settings.h"
#include "texture/texture.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool debug_keys = false;
// Space under -debug (app/timeline.h).
TimelinePause debug_pause;
int32_t clock_start_ms = 0;
uint32_t elapsed_ms = 0;
int32_t fps_frames = 0;
uint32_t fps_last_ms = 0;
std::string fps_text = "0";

// The five effect projects, loaded at start-up, played every frame.
constexpr int DEMO_PROJECTS = 5;
FEX_Project projects[DEMO_PROJECTS];
// The demo's own layer sets: horizontal, second horizontal and vertical blur.
ife_interface blur_layers[3];

// The files of start-up steps 7, 10 and 13, which a live reload loads again.
const char* const BLUR_LAYER_FILES[3] = {"data\\h_blur.ife", "data\\h1_blur.ife",
                                         "data\\v_blur.ife"};
const ReloadProgram BLUR_PROGRAMS[2] = {
    {&fex_blur_program_h, "shaders/gauss_blur_h.ps", "shaders/gauss_blur_h.vs"},
    {&fex_blur_program_v, "shaders/gauss_blur_v.ps", "shaders/gauss_blur_v.vs"},
};
const char* const PROJECT_FILES[DEMO_PROJECTS] = {
    "data\\part1.fex", "data\\part2.fex", "data\\part3.fex", "data\\part4.fex", "data\\part5.fex"};

uint32_t system_ms() {
    return SDL_GetTicks();
}

void seek_music(uint32_t bytes) {
    music_set_position(bytes);
}

// Milliseconds since the process started (the kernel's start time counts in
// clock ticks, so the first ten milliseconds or so are coarse).
double process_ms() {
    static double start_ms = -1;
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    double now_ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    if (start_ms < 0) {
        start_ms = now_ms;
        unsigned long long ticks = 0;
        if (FILE* f = fopen("/proc/self/stat", "r")) {
            // The start time is field 22; the command name (field 2) may hold spaces.
            char row[1024];
            if (fgets(row, sizeof row, f))
                if (const char* p = strrchr(row, ')'))
                    if (sscanf(p + 2,
                               "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d "
                               "%*d %*d %*d %*d %llu",
                               &ticks) == 1)
                        start_ms = double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
            fclose(f);
        }
    }
    return now_ms - start_ms;
}

// The start-up steps' end times, kept for --bench.
struct StepTime {
    const char* name;
    double ms;
};
std::vector<StepTime> step_times;

void step_done(const char* name) {
    step_times.push_back({name, process_ms()});
}

// Start-up failures after the window exists: say why, close, stop non-zero.
[[noreturn]] void startup_failure(const std::string& message) {
    log_line(Str255("[init] " + message));
    fprintf(stderr, "orvath: %s\n", message.c_str());
    window_destroy();
    subsys_run_exits(EXIT_STARTUP);
}

// Escape or closing the window while the show loads destroys the window and
// its context, so loading cannot go on: start-up stops in order, with the
// exit slots, and the program ends with 0 as an Escape during the show does.
[[noreturn]] void startup_stopped() {
    log_line("[init] window closed while loading: the show stops");
    window_destroy();
    subsys_run_exits(EXIT_SHOW_ENDED);
}

// Under -debug in real time the show's files are watched and reloaded.
void start_watching() {
    ReloadTargets t;
    t.projects = projects;
    t.project_files = PROJECT_FILES;
    t.project_count = DEMO_PROJECTS;
    t.layers = blur_layers;
    t.layer_files = BLUR_LAYER_FILES;
    t.layer_count = 3;
    t.programs = BLUR_PROGRAMS;
    t.program_count = 2;
    reload_start(t);
}

} // namespace

void demo_startup(const PlayerOptions& options) {
    process_ms();
    step_done("process start, modules");
    // 1. Display configuration.
    fullscreen = !options.windowed && !capture_mode(options);
    screen_width = 800;
    screen_height = 600;
    // 2. Sibling libraries come up in slot order.
    subsys_run_inits();
    step_done("libraries");
    // 3. The window and its GL context.
    window_hidden = capture_mode(options);
    if (!window_create())
        startup_failure(std::string("cannot open the 800 x 600 GL window: ") + SDL_GetError());
    step_done("window");
    // 4. Extension report, then every entry point the program calls must exist.
    gl_check_extensions();
    auto missing = gl_missing_entry_points();
    if (!missing.empty()) startup_failure(std::string("GL entry point missing: ") + missing[0]);
    // Mesa's software rasteriser can stop for good inside its anisotropic
    // sampler (seen twice in three real-time runs of the show, never with
    // the filtering off), so the show draws without it there. It also
    // samples S3TC textures far slower than plain pixels, so they are
    // decoded once at load time instead.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (aa_software_renderer(renderer)) {
        scene_anisotropic = false;
        tex_compressed_upload = false;
        log_line(Str255(std::string("[gl] anisotropic filtering off on ") + renderer));
        log_line(
            Str255(std::string("[gl] compressed textures decoded at load time on ") + renderer));
    }
    step_done("gl entry points");
    // Anti-aliasing: the option, else the rule for this renderer and machine.
    AaMachine machine{aa_software_renderer(renderer), aa_render_cores()};
    CaptureLayout picture = capture_output_layout(options);
    int aa = aa_for_run(options, machine,
                        int64_t(picture.picture_width) * int64_t(picture.picture_height));
    bool exporting = aa_exporting(options);
    // A default the driver cannot draw at this size is made smaller; an
    // --aa given stops the start-up below when it does not fit.
    if (options.aa == OPTIONS_AA_DEFAULT && exporting && aa >= 2)
        aa = capture_largest_supersample(options, aa);
    std::string aa_text = aa == OPTIONS_AA_LINES ? "lines smoothed"
                          : aa                   ? std::to_string(aa) + " x " + std::to_string(aa)
                                                 : "off";
    log_line(Str255("[aa] " + aa_text +
                    (options.aa == OPTIONS_AA_DEFAULT ? " by default" : ", as --aa asks") + " (" +
                    (machine.software ? "software" : "GPU") + " renderer, " +
                    std::to_string(machine.cores) + " cores)"));
    // --size or anti-aliasing in an export: from here on the show draws
    // offscreen at the picture's size times the anti-aliasing.
    std::string offscreen_error;
    if (capture_mode(options) &&
        !capture_offscreen_begin(options, exporting && aa >= 2 ? aa : 0, offscreen_error))
        startup_failure(offscreen_error);
    // The window (and --bench, which measures it) multisamples; without a
    // frame for it, it draws as before.
    if (!exporting && aa >= 2 && !aa_window_begin(aa, offscreen_error))
        log_line(Str255("[aa] the window draws without anti-aliasing: " + offscreen_error));
    // --aa lines: the wire lines smoothed, in an export and the window alike.
    smooth_lines = aa == OPTIONS_AA_LINES;
    // 5. Effect resources: point field, noise and capture textures, screen scale.
    fex_init_resources(screen_width, screen_height);
    // 6. The eight capture textures, as the layer files name them.
    for (int i = 0; i < 4; i++) {
        ife_buffer_textures[i] = fex_capture_screen[i];
        ife_buffer_textures[4 + i] = fex_capture_small[i];
    }
    step_done("effect resources");
    // Files the start-up itself names are asked for by the player; a
    // project names its own scenes and layer files.
    FileAsker asker("the player's start-up");
    // 7. The three blur layer files, textures from "data".
    for (int i = 0; i < 3; i++)
        ife_load(blur_layers[i], BLUR_LAYER_FILES[i], "data");
    step_done("blur layers");
    // 8. The loading counter starts at 0.
    ife_loading_begin();
    // 9. A cleared frame on screen while loading goes on.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (window_pump()) startup_stopped();
    ife_loading_quit = startup_stopped;
    step_done("first clear");
    // 10. The horizontal and the vertical blur program.
    GLhandleARB blur_vs = 0, blur_fs = 0;
    for (const ReloadProgram& p : BLUR_PROGRAMS)
        shader_load_program(blur_vs, blur_fs, *p.program, p.fragment_file, p.vertex_file);
    step_done("blur programs");
    // 11. Images come back top row first, as interface layers draw them.
    txOptions(TX_OPTION_TOP_FIRST, 1);
    // 12. The texture table starts empty.
    tex_init();
    // 13. The five projects.
    for (int i = 0; i < DEMO_PROJECTS; i++)
        fex_load_project(projects[i], PROJECT_FILES[i], ife_loading_tick);
    step_done("projects");
    ife_loading_quit = nullptr;
    // 14. Music device.
    demo_music_device(capture_mode(options));
    step_done("music device");
    // 15. Font texture.
    font_build_texture();
    step_done("font");
    // 16. Music stream.
    demo_music_stream();
    step_done("music stream");
    debug_keys = options.debug;
    if (debug_keys && !capture_mode(options)) start_watching();
}

namespace {

void reset_gl_state() {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
}

// Projects 1 to 5, in order, each when its window holds `elapsed`; windows
// that overlap are all played, the later project over the earlier.
void play_projects(uint32_t elapsed, void (*play)(const FEX_Project&, float) = fex_play_project) {
    for (int i = 0; i < DEMO_PROJECTS; i++) {
        const FEX_Project& p = projects[i];
        if (timeline_project_active(elapsed, p.start_ms, p.end_ms))
            play(p, timeline_project_time(i + 1, elapsed, p.start_ms, p.end_ms));
    }
}

void update_title(uint32_t elapsed) {
    fps_frames++;
    if (int64_t(elapsed) - int64_t(fps_last_ms) >= 200) {
        fps_text = timeline_fps_text(fps_frames, int64_t(elapsed) - int64_t(fps_last_ms));
        fps_last_ms = elapsed;
        fps_frames = 0;
    }
    char title[64];
    snprintf(title, sizeof title, "FPS : [%s]", fps_text.c_str());
    window_set_title(title);
    window_no_vsync();
}

} // namespace

void demo_frame(uint32_t elapsed) {
    reset_gl_state();
    play_projects(elapsed);
    update_title(elapsed);
}

void demo_simulate(uint32_t elapsed) {
    play_projects(elapsed, fex_simulate_project);
}

namespace {

// The debug overlay (F1 under -debug): the show time and the active projects
// with their local times, on a dark strip in the top-left corner. It keeps
// the viewport and blend state the frame left.
bool overlay_on = false;

void draw_debug_overlay(uint32_t elapsed) {
    std::string line = std::to_string(elapsed) + " ms";
    for (int i = 0; i < DEMO_PROJECTS; i++) {
        const FEX_Project& p = projects[i];
        if (!timeline_project_active(elapsed, p.start_ms, p.end_ms)) continue;
        char part[48];
        snprintf(part, sizeof part, "  part%d %.1f", i + 1,
                 double(timeline_project_time(i + 1, elapsed, p.start_ms, p.end_ms)));
        line += part;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLboolean blend = glIsEnabled(GL_BLEND);
    glViewport(0, 0, screen_width, screen_height);
    for (GLenum m : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(m);
        glLoadIdentity();
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0, 0, 0);
    float right = -1.0f + 0.01f * float(line.size() + 2);
    glBegin(GL_QUADS);
    glVertex2f(-1, 1);
    glVertex2f(right, 1);
    glVertex2f(right, 0.96f);
    glVertex2f(-1, 0.96f);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font_texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor3f(1, 1, 1);
    text_draw(Str255(line), false, 1, 0.5f);
    if (!blend) glDisable(GL_BLEND);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// While paused the picture stands still: the show is drawn once at the held
// time (again after a seek or a reload) and copied aside, and that copy is
// what each paused loop puts on screen. Drawing the show again at a standing
// clock would not stand still: the noise, the arcs' jitter and the feedback
// trails draw anew every frame.
struct StillFrame {
    GLuint texture = 0;
    bool valid = false;
    uint32_t show_ms = 0;
    uint32_t reloads = 0;
    int width = 0, height = 0;
};
StillFrame still;

void keep_still(uint32_t show_ms) {
    if (!still.texture) glGenTextures(1, &still.texture);
    glBindTexture(GL_TEXTURE_2D, still.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, screen_width, screen_height, 0);
    still = {still.texture, true, show_ms, reload_count(), screen_width, screen_height};
}

bool still_holds(uint32_t show_ms) {
    return still.valid && still.show_ms == show_ms && still.reloads == reload_count() &&
           still.width == screen_width && still.height == screen_height;
}

// Puts the copy on screen (white times the texture: the show keeps the
// default texture environment), leaving the state the show's next frame may
// find as the last frame left it.
void draw_still() {
    reset_gl_state();
    GLint viewport[4], active = 0, bound = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const GLenum switched[] = {GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_ALPHA_TEST};
    GLboolean was_on[4];
    for (int i = 0; i < 4; i++) {
        was_on[i] = glIsEnabled(switched[i]);
        glDisable(switched[i]);
    }
    glViewport(0, 0, screen_width, screen_height);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, still.texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 4; i++)
        if (was_on[i]) glEnable(switched[i]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glActiveTexture(GLenum(active));
}

} // namespace

void demo_clock_start() {
    // A pass begins playing, also when the last one ended paused.
    if (debug_pause.paused) music_pause(false);
    debug_pause = TimelinePause{};
    clock_start_ms = int32_t(system_ms());
}

uint32_t demo_realtime_frame() {
    uint32_t now = system_ms();
    timeline_pause_hold(debug_pause, now, clock_start_ms);
    elapsed_ms = now - uint32_t(clock_start_ms);
    if (debug_pause.paused && still_holds(elapsed_ms)) {
        draw_still();
        update_title(elapsed_ms);
    } else {
        demo_frame(elapsed_ms);
        if (debug_pause.paused) keep_still(elapsed_ms);
    }
    if (debug_keys) {
        if (overlay_on) draw_debug_overlay(elapsed_ms);
        timeline_seek(key_state, elapsed_ms, system_ms(), clock_start_ms, seek_music);
        if (key_state[VK_F1]) overlay_on = !overlay_on;
        if (timeline_pause_keys(debug_pause, key_state, clock_start_ms))
            music_pause(debug_pause.paused);
        if (key_state[VK_F5]) reload_everything();
        reload_poll(system_ms());
        control_poll(debug_pause, clock_start_ms);
    }
    return elapsed_ms;
}

namespace {

// After each whole pass of a loop: the live tagged memory, the resident
// memory of the process and the live GL objects, so a long run shows at once
// whether anything piles up.
void loop_report(uint32_t pass) {
    uint64_t blocks = 0, bytes = 0;
    SYS_MemTagStat(nullptr, &blocks, &bytes);
    unsigned long long resident_kib = 0;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char row[256];
        while (fgets(row, sizeof row, f))
            if (sscanf(row, "VmRSS: %llu kB", &resident_kib) == 1) break;
        fclose(f);
    }
    char line[200];
    snprintf(line, sizeof line,
             "[loop] pass %u done: tagged %llu bytes in %llu blocks, resident %llu KiB", pass,
             (unsigned long long)bytes, (unsigned long long)blocks, resident_kib);
    log_line(line);
    GlObjectCounts gl = gl_object_counts();
    snprintf(line, sizeof line, "[loop] pass %u gl objects: %u textures, %u buffers", pass,
             gl.textures, gl.buffers);
    log_line(line);
}

// The counters of the frame-rate display start again with each pass.
void start_pass(uint32_t pass) {
    fps_text = "0";
    elapsed_ms = 0;
    if (pass > 1) {
        fps_frames = 0;
        fps_last_ms = 0;
    }
}

// One pass, or with --loop N passes (0: until Escape). A pass that Escape
// cut short is not reported.
void play_passes(const PlayerOptions& o) {
    for (uint32_t pass = 1;; pass++) {
        start_pass(pass);
        if (pass > 1) music_set_position(0);
        demo_clock_start();
        while (!quit_requested && elapsed_ms < SHOW_LENGTH_MS) {
            demo_realtime_frame();
            quit_requested = window_pump();
        }
        if (quit_requested || !o.loop) return;
        loop_report(pass);
        if (o.loop_passes && pass >= o.loop_passes) return;
    }
}

// Real-time play; under -debug a local program drives it too (app/control.h).
void run_realtime(const PlayerOptions& o) {
    fex_blur_scissor = false; // see its declaration: a read that stalls the window
    if (o.debug) control_open();
    play_passes(o);
    control_close();
}

// Fixed-step clock: frame k shows from + round(k × 1000 / fps), up to `to`.
// After each frame the sound up to the next frame's time is written, so the
// sound of an interrupted capture still matches its frames.
// Render times of the captured frames (drawing and GL work, not the PNG
// writing), so a show can be checked for its slow passages on this machine:
// DIR/timings.csv holds one line per frame, and the log names the slowest
// second of the captured span.
struct CaptureTimings {
    std::vector<std::pair<uint32_t, double>> frames;
    void add(uint32_t ms, double render_ms) { frames.emplace_back(ms, render_ms); }
    bool write(const std::string& path) const {
        std::string text = "elapsed_ms,render_ms\n";
        std::map<uint32_t, std::pair<double, int>> seconds;
        for (auto [ms, t] : frames) {
            char row[48];
            snprintf(row, sizeof row, "%u,%.3f\n", ms, t);
            text += row;
            auto& sec = seconds[ms / 1000];
            sec.first += t;
            sec.second++;
        }
        if (!capture_write_file(path, text.data(), text.size())) return false;
        uint32_t worst = 0;
        double worst_mean = -1;
        for (auto& [sec, sum] : seconds)
            if (sum.first / sum.second > worst_mean)
                worst_mean = sum.first / sum.second, worst = sec;
        if (worst_mean >= 0) {
            char line[128];
            snprintf(line, sizeof line, "[capture] slowest second: %u s, %.1f ms per frame", worst,
                     worst_mean);
            log_line(Str255(line));
        }
        return true;
    }
};

// The end of an export a signal stopped: what was done is closed and kept,
// the line says where it stopped, and the code is the shell's for the signal.
int interrupted_end(CaptureProgress& progress, int signal) {
    log_line(Str255("[capture] " + progress.interrupted(signal) + ": what was done is kept"));
    return EXIT_SIGNAL_BASE + signal;
}

// A span that starts after the show's start begins from the state a run from
// the start leaves there: the grid's frames before it are stepped without
// drawing (scenes, particles, the random sequence), then the last
// `preroll_ms` of them are drawn without being written, for what depends on
// earlier pictures (feedback trails, captures of previous frames, a screen
// not cleared). See docs/farm.md.
void catch_up(const PlayerOptions& o) {
    uint64_t first = capture_first_frame(o.from_ms, o.fps);
    uint64_t drawn = (uint64_t(o.preroll_ms) * o.fps + 999) / 1000;
    // A project with trails shows its whole window so far: drawn from the
    // window's start.
    uint32_t at = capture_grid_time(first, o.fps);
    for (const FEX_Project& p : projects)
        if (timeline_project_active(at, p.start_ms, p.end_ms) && fex_project_feeds_back(p)) {
            uint64_t start = capture_first_frame(uint32_t(std::max(p.start_ms, 0)), o.fps);
            if (start < first && first - start > drawn) drawn = first - start;
        }
    if (drawn > first) drawn = first;
    uint64_t j = 0;
    for (; j < first - drawn && !capture_signal(); j++)
        demo_simulate(capture_grid_time(j, o.fps));
    for (; j < first && !capture_signal(); j++)
        demo_frame(capture_grid_time(j, o.fps));
    if (first > 0) {
        char line[128];
        snprintf(line, sizeof line, "[capture] caught up to %u ms: %llu frames stepped, %llu drawn",
                 capture_grid_time(first, o.fps), (unsigned long long)(first - drawn),
                 (unsigned long long)drawn);
        log_line(Str255(line));
    }
}

int run_capture(const PlayerOptions& o) {
    CaptureTimings timings;
    bool video = !o.video_file.empty();
    CaptureLayout layout = capture_output_layout(o);
    bool ok = !video || capture_video_open(o.video_file, o.fps, layout);
    // The sound starts with the first frame (on the grid, at or after FROM).
    ok = ok && capture_audio_open(o.capture_dir, capture_frame_time(o.from_ms, o.fps, 0), o.to_ms);
    // The progress line counts the frames of every pass; a loop until Escape
    // has no total.
    CaptureProgress progress;
    uint64_t pass_frames = capture_frame_count(o.from_ms, o.to_ms, o.fps);
    progress.start(!o.loop ? pass_frames : pass_frames * o.loop_passes, o.fps);
    // Frame numbers go on from pass to pass, so a loop keeps every frame.
    uint64_t number = 0;
    auto going_on = [&] { return ok && !quit_requested && !capture_signal(); };
    for (uint32_t pass = 1; going_on(); pass++) {
        start_pass(pass);
        if (pass > 1) capture_audio_restart();
        if (pass == 1) catch_up(o);
        for (uint64_t k = 0; going_on(); k++) {
            elapsed_ms = capture_frame_time(o.from_ms, o.fps, k);
            if (elapsed_ms >= o.to_ms) break;
            uint64_t begin = SDL_GetPerformanceCounter();
            demo_frame(elapsed_ms);
            glFinish();
            timings.add(elapsed_ms, double(SDL_GetPerformanceCounter() - begin) * 1000.0 /
                                        double(SDL_GetPerformanceFrequency()));
            ok = video ? capture_video_frame()
                       : capture_write_frame(o.capture_dir, number++, layout);
            uint32_t next_ms = capture_frame_time(o.from_ms, o.fps, k + 1);
            ok = ok && capture_audio_advance(next_ms < o.to_ms ? next_ms : o.to_ms);
            quit_requested = window_pump();
            progress.frame(elapsed_ms);
        }
        if (!going_on() || !o.loop) break;
        loop_report(pass);
        if ((o.loop_passes && pass >= o.loop_passes) || o.to_ms <= o.from_ms) break;
    }
    int signal = capture_signal();
    ok = capture_audio_close() && ok;
    ok = capture_video_close(!ok || quit_requested || signal) && ok;
    if (!video) ok = timings.write(o.capture_dir + "/timings.csv") && ok;
    if (!ok) return EXIT_STARTUP;
    if (signal) return interrupted_end(progress, signal);
    progress.finish();
    return EXIT_SHOW_ENDED;
}

// --bench: the capture's fixed-step clock without frames or sound written.
// Every frame's render time (drawing and glFinish) goes to the CSV file; the
// start-up steps' times and the peak resident memory go to stdout, one
// "name,value" row each, for bench/show to gather. With per-operator times
// on, each operator adds a row "operator,PART,INDEX,TYPE,NAME,CALLS,
// WALL_MS,WALL_MS_PER_FRAME,CPU_MS" (totals over the run).
struct OperatorTime {
    double ms = 0;
    double cpu_ms = 0;
    uint32_t calls = 0;
};
std::map<std::pair<const FEX_Project*, int32_t>, OperatorTime> operator_times;

void time_operator(const FEX_Project& project, int32_t index, double ms, double cpu_ms) {
    OperatorTime& t = operator_times[{&project, index}];
    t.ms += ms;
    t.cpu_ms += cpu_ms;
    t.calls++;
}

int run_bench(const PlayerOptions& o) {
    std::string partial = capture_partial_path(o.bench_file);
    FILE* csv = fopen(partial.c_str(), "w");
    if (!csv) {
        fprintf(stderr, "orvath: %s: cannot write: %s\n", o.bench_file.c_str(), strerror(errno));
        return EXIT_STARTUP;
    }
    fprintf(csv, "elapsed_ms,render_ms\n");
    // ORVATH_BENCH_OPERATORS=1: each operator's own time, every action
    // between two glFinish calls (the frame times then hold those waits too).
    const char* per_operator = getenv("ORVATH_BENCH_OPERATORS");
    if (per_operator && *per_operator && strcmp(per_operator, "0") != 0)
        fex_action_timer = time_operator;
    uint64_t frames = 0;
    start_pass(1);
    double frequency = double(SDL_GetPerformanceFrequency());
    CaptureProgress progress; // only for the line of an interrupted run
    progress.start(capture_frame_count(o.from_ms, o.to_ms, o.fps), o.fps);
    for (uint64_t k = 0; !quit_requested && !capture_signal(); k++) {
        elapsed_ms = capture_frame_time(o.from_ms, o.fps, k);
        if (elapsed_ms >= o.to_ms) break;
        uint64_t begin = SDL_GetPerformanceCounter();
        demo_frame(elapsed_ms);
        glFinish();
        uint64_t end = SDL_GetPerformanceCounter();
        if (k == 0) step_done("first frame");
        frames++;
        fprintf(csv, "%u,%.3f\n", elapsed_ms, double(end - begin) * 1000.0 / frequency);
        progress.count();
        quit_requested = window_pump();
    }
    // A write that failed on the way leaves the stream's error set; the close
    // writes what is buffered.
    bool ok = !ferror(csv);
    int err = errno;
    if (fclose(csv) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        fprintf(stderr, "orvath: %s: cannot write: %s\n", o.bench_file.c_str(), strerror(err));
        if (partial != o.bench_file) unlink(partial.c_str());
        return EXIT_STARTUP;
    }
    if (!capture_put_in_place(partial, o.bench_file)) return EXIT_STARTUP;
    double last = 0;
    for (const StepTime& step : step_times) {
        printf("startup,%s,%.1f\n", step.name, step.ms - last);
        last = step.ms;
    }
    printf("startup,total,%.1f\n", last);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("peak_rss_kib,%ld\n", usage.ru_maxrss);
    for (const auto& [key, t] : operator_times) {
        const FEX_Project& p = *key.first;
        const FEX_Operator& op = p.operators[key.second];
        printf("operator,%d,%d,%d,%s,%u,%.1f,%.3f,%.1f\n", int(&p - projects) + 1, key.second,
               op.type, op.name.str().c_str(), t.calls, t.ms, frames ? t.ms / double(frames) : 0.0,
               t.cpu_ms);
    }
    if (capture_signal()) return interrupted_end(progress, capture_signal());
    return EXIT_SHOW_ENDED;
}

} // namespace

void modules_startup(int argc, char** argv) {
    base_open(argc, argv);
    base_init_paths();
    gl_register();
    wm_register();
    tl_register();
    tex_init();
    scene_render_defaults();
}

void demo_music_device(bool capture) {
    uint16_t device = capture ? SND_DEVICE_NONE : SND_DEVICE_DEFAULT;
    int32_t result = music_init(device, SDL_GL_GetCurrentWindow());
    // A sound layer of another version: the show stops at once, as designed;
    // an export it stops has failed.
    if (result == 1) {
        if (!subsys_export.empty()) {
            fprintf(stderr,
                    "orvath: the sound layer is of another version: the export stops and nothing "
                    "was written to %s\n",
                    subsys_export.c_str());
            exit(EXIT_STARTUP);
        }
        exit(EXIT_DESIGNED_STOP);
    }
    // No audio device (no sound card, no sound server): the show goes on silently.
    if (result == 2) {
        std::string why = snd_error_text();
        log_line(Str255("[music] no audio device (" + why + "): the show plays without sound"));
        fprintf(stderr, "orvath: no audio device (%s): playing without sound\n", why.c_str());
    }
}

void demo_music_stream() {
    if (music_disabled()) return;
    music_add_file("data/music.ogg");
    if (!music_play(0))
        log_line(Str255("[music] cannot play data/music.ogg (" + snd_error_text() +
                        "): the show plays without sound"));
}

// True when there is nothing to show a window on: no X or Wayland display
// and no video driver chosen by hand (SDL_VIDEODRIVER=offscreen plays
// without one on purpose).
static bool no_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = getenv(name);
        if (value && *value) return false;
    }
    return true;
}

int demo_main(const PlayerOptions& options) {
    if (no_display()) {
        if (!capture_mode(options)) {
            log_line("[init] no display: the show is not played");
            fprintf(stderr, "orvath: no display to play the show on (DISPLAY is not set); export "
                            "it instead: orvath --video show.mp4\n");
            return EXIT_STARTUP;
        }
        // Capture, video and bench runs draw into a hidden window, which
        // SDL's offscreen driver gives without any display.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    if (!options.video_file.empty() && !capture_ffmpeg_found()) {
        fprintf(stderr,
                "orvath: --video needs ffmpeg, which is not installed (not found on PATH)\n");
        return EXIT_STARTUP;
    }
    if (!options.capture_dir.empty() && !capture_prepare_dir(options.capture_dir))
        return EXIT_STARTUP;
    if (capture_mode(options)) {
        // What a designed stop would leave unwritten (platform/subsys.h).
        subsys_export = !options.bench_file.empty()   ? options.bench_file
                        : !options.video_file.empty() ? options.video_file
                                                      : options.capture_dir;
        // Before SDL starts, which leaves handlers it finds in place.
        capture_catch_signals();
    }
    demo_startup(options);
    int code = !options.bench_file.empty() ? run_bench(options)
               : capture_mode(options)     ? run_capture(options)
                                           : (run_realtime(options), EXIT_SHOW_ENDED);
    music_done();
    window_destroy();
    return code;
}
