// The benchmarks' GL context: a hidden 800 x 600 window on SDL's offscreen
// driver (unless another is chosen), with the depth and stencil bits the
// player asks for and the GL and GLU entry points bound.
#pragma once

// Opens it once; later calls return at once. False when it cannot open.
bool bench_open_context();
