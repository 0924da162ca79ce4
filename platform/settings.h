// Screen settings: fixed by the demo entry, read by the window and the
// effect resources.
#pragma once
#include <cstdint>

extern uint16_t screen_width;
extern uint16_t screen_height;
extern bool fullscreen;
// The line effects (the grid, the arcs and their tunnel) draw their lines
// smoothed (GL_LINE_SMOOTH): --aa lines, the anti-aliasing that costs a
// rasteriser without samples to spare least.
extern bool smooth_lines;
