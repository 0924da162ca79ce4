#include "app/antialias.h"
#include "app/capture.h"
#include "platform/offscreen.h"
#include "platform/settings.h"
#include "platform/subsys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

int aa_render_cores() {
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores < 1) cores = int(sysconf(_SC_NPROCESSORS_ONLN));
    if (cores < 1) cores = 1;
    const char* threads = getenv("LP_NUM_THREADS");
    if (threads && *threads) {
        char* end = nullptr;
        long n = strtol(threads, &end, 10);
        if (!*end && n >= 0) cores = std::min(cores, std::max(1, int(n)));
    }
    return cores;
}

int aa_export_default(const AaMachine& m, int64_t picture_pixels, uint32_t fps) {
    if (!m.software) return 2;
    // The pixels a second each core fills: the plain 800 x 600 export at
    // 60 fps on 2 cores is the budget.
    constexpr int64_t BUDGET = int64_t(800) * 600 * 60 / 2;
    // 2 x 2 draws 4 times the pixels. Measured, it took 2.3 times the plain
    // export's time on 2 cores, and 34 frames a second on 8 threads where
    // the plain export drew 69: more threads bring about half what they
    // add, so it counts as 8 times the plain work a core.
    constexpr int64_t COST = 8;
    return COST * picture_pixels * int64_t(fps) <= int64_t(m.cores) * BUDGET ? 2 : 0;
}

int aa_window_default(const AaMachine& m) {
    return m.software ? 0 : 2;
}

bool aa_exporting(const PlayerOptions& o) {
    return !o.capture_dir.empty() || !o.video_file.empty();
}

int aa_for_run(const PlayerOptions& o, const AaMachine& m, int64_t picture_pixels) {
    if (o.aa != OPTIONS_AA_DEFAULT) return o.aa;
    if (aa_exporting(o)) return aa_export_default(m, picture_pixels, o.fps);
    return aa_window_default(m);
}

bool aa_software_renderer(const char* renderer) {
    return renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe"));
}

bool aa_window_begin(int aa, std::string& error) {
    GLint most = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    OffscreenFormat format;
    format.samples = std::min(aa * aa, int(most));
    format.present = true;
    if (format.samples < 2) {
        error = "the driver has no multisampled frames";
        return false;
    }
    if (!offscreen_open(screen_width, screen_height, error, format)) return false;
    char line[120];
    snprintf(line, sizeof line, "[gl] the window anti-aliased: %d samples a pixel", format.samples);
    log_line(Str255(line));
    return true;
}
