// Anti-aliasing: how many samples a pixel the show is drawn with, from the
// command line (--aa off|N) or, without it, by a rule for the machine.
//
// N × N samples a pixel. An export takes them by supersampling (the picture
// drawn at N times its width and height and filtered down: every edge,
// line, point and texture), the window by multisampling (edges only, the
// texture and program work once a pixel).
#pragma once
#include "app/options.h"

#include <cstdint>
#include <string>

// What the rule looks at.
struct AaMachine {
    // The renderer is Mesa's software rasteriser (llvmpipe, softpipe).
    bool software = true;
    // The cores it draws with (aa_render_cores).
    int cores = 1;
};

// The processors this process may run on (its affinity mask, as taskset or
// a batch system's CPU count leaves it), and at most LP_NUM_THREADS when that
// is set (llvmpipe's rasteriser threads; 0 there draws on the calling thread
// alone, counted as one).
int aa_render_cores();

// An export's rule: N = 2 on a GPU. On the software rasteriser N = 2 when
// the export keeps its time target with it, else 0: an export of 800 × 600
// at 60 fps on 2 cores takes about the show's length, and supersampling by 2
// costs about 8 times that work a core (4 times the pixels, and the
// rasteriser's threads scale at about half), so it is on when
//     8 × picture pixels × fps ≤ cores × (800 × 600 × 60) / 2,
// that is 16 cores for the 800 × 600 picture at 60 fps, 8 at 30 fps, 2 at
// 7 fps and below.
int aa_export_default(const AaMachine& machine, int64_t picture_pixels, uint32_t fps);
// The window's rule: N = 2 (4 samples) on a GPU, 0 on the software
// rasteriser: 4 samples cost it nearly three times the frame, and even the
// wire lines smoothed alone (--aa lines, OPTIONS_AA_LINES) a fifth of the
// storm's frame (docs/performance.md).
int aa_window_default(const AaMachine& machine);

// The anti-aliasing of this run: the option when given; else for --capture
// and --video the export rule over the picture's size, for the window and
// --bench (which measures the window's frames) the window's rule.
int aa_for_run(const PlayerOptions& options, const AaMachine& machine, int64_t picture_pixels);
// True for --capture and --video, which supersample; the window and --bench
// multisample.
bool aa_exporting(const PlayerOptions& options);

// True for a renderer string of Mesa's software rasterisers.
bool aa_software_renderer(const char* renderer);

// The window anti-aliased with N × N samples a pixel (at most the driver's):
// the show draws into a multisampled offscreen frame of the window's size,
// put into the window's back buffer before each swap. False with `error`
// set when the frame cannot be made (the window then draws as it is). Needs
// the GL context.
bool aa_window_begin(int aa, std::string& error);
