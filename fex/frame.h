// The CPU half of a project's frame: the walk over operators and their active
// keys with the envelope values, and the actions that only write into scenes
// (object rotation, field of view, the two emitter operators). No GL: the
// operator player (fex/player.h) draws through the same walk, and a caller
// without GL (the frame fuzzer, tests) steps a project with it alone.
#pragma once
#include "fex/project.h"

#include <cstdint>

// The objects of the demo's scene data that the emitter operators drive.
constexpr int32_t FEX_SWITCH_OBJECT = 99;
constexpr int32_t FEX_FLICKER_OBJECTS[3] = {111, 105, 114};

// Most actions one project performs in one frame. Every active key of an
// operator is one action; the keys active beyond this many in one frame are
// skipped (their envelopes are not evaluated), so a file whose keys all
// overlap cannot make a frame run for minutes. The show's frames use a few
// dozen.
constexpr int32_t FEX_FRAME_ACTIONS = 256;

// One operator action: the project, the operator and the envelope value v.
using FEX_Action = void (*)(const FEX_Project& project, const FEX_Operator& op, float v);

// One active key of a frame: the operator's index and record, and v.
using FEX_Visit = void (*)(const FEX_Project& project, int32_t operator_index,
                           const FEX_Operator& op, float v, void* context);

// start ≤ trunc(t) ≤ end: a key ending at 500 stays active through t < 501.
bool fex_key_active(const FEX_Key& key, float t);

// Walks one frame of `project` at local time `t`: operators in list order,
// for each its keys in list order; every active key's envelope value is
// handed to `visit`, up to FEX_FRAME_ACTIONS of them (the first frame that
// passes the bound says so once in the log). Returns the actions visited.
int32_t fex_walk_project(const FEX_Project& project, float t, FEX_Visit visit, void* context);

// P(i): the unsigned 16-bit number params[i] + 256 · params[i + 1].
inline uint32_t fex_param16(const FEX_Operator& op, int i) {
    return uint32_t(op.params[i]) | uint32_t(op.params[i + 1]) << 8;
}
// Scene `index` of the project; null when the project has no such scene.
VXM_SCENE* fex_project_scene(const FEX_Project& project, int32_t index);
// Interface `index` of the project; null when the project has no such interface.
ife_interface* fex_project_interface(const FEX_Project& project, int32_t index);

// The actions that write into scenes. A target or object number outside the
// project's lists does nothing.
void fex_op_object_rotation(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_field_of_view(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_emitter_flicker(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_emitter_switch(const FEX_Project& project, const FEX_Operator& op, float v);

// True when an operator reads a capture slot (overlay, blurs) that no
// capture listed before it wrote: what it shows comes from earlier frames
// (trails), so the project's pictures depend on all of its window so far.
bool fex_project_feeds_back(const FEX_Project& project);
