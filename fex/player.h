// The operator player: draws one frame of one effect project by walking its
// operators in file order and, for every key active at the project's local
// time, performing the operator once with the key's envelope value.
//
// Actions are found in one fixed table of type numbers (player.cpp). The
// effect resources and post-processing add their actions there; a type whose
// action is not in the table does nothing, as an unknown type does.
#pragma once
#include "fex/frame.h"
#include "fex/project.h"

#include <cstdint>

// Screen scale factors: parameters of the operators are given in a
// 1024 × 768 reference frame. The effect resources set them from the screen
// size at start-up; until then they hold the demo's 800 × 600.
extern float fex_scale_x;
extern float fex_scale_y;
// Line widths and point sizes are pixels of the design's 800 × 600 screen.
// On a taller screen (a capture at a size of its own) they grow with its
// height, so a line keeps its thickness in the picture; the effect resources
// set it with the screen scale. 1 for 600 pixels and fewer.
extern float fex_pixel_scale;

// Plays one frame of `project` at local time `t` (thousandths of its window),
// through the walk of fex/frame.h. Writes only into the project's scenes and
// objects. Its first action finds the GL state and the render camera every
// project's frame starts from (docs/fex.md, "State between projects"), so
// nothing another project or an earlier frame left decides what it draws;
// within the frame each action works on the state the one before it left.
void fex_play_project(const FEX_Project& project, float t);
// The same frame without drawing: everything it leaves for later frames
// other than pictures (scene writes, particle pools, the camera and draw
// fraction of the render globals, the random sequence) ends exactly as
// fex_play_project leaves it. A span of the show renders alone by stepping
// its earlier frames this way (docs/farm.md).
void fex_simulate_project(const FEX_Project& project, float t);

// The benchmark's per-operator clock: when set, every action runs between two
// glFinish calls and its wall time and the processor time of the whole
// process (the driver's threads included), in milliseconds, are passed here.
// Processor time hardly moves with other work on the machine, so it is the
// figure to compare two builds by. Finishing after every action costs time
// of its own, so frame times are measured without it.
using FEX_ActionTimer = void (*)(const FEX_Project& project, int32_t operator_index, double ms,
                                 double cpu_ms);
extern FEX_ActionTimer fex_action_timer;

// The action of `type`; null when the type has none (unknown or not built).
FEX_Action fex_action(int32_t type);
