// The walk of one frame over a project's operators and keys, and the actions
// that write into scenes. Values written into scenes stay until written
// again; through the scene cache the objects of a scene are shared by every
// project that names the same scene file, while fields of the scene record
// itself (the field of view) belong to each project's copy.
//
// A `target` or object number outside the project's lists makes the action do
// nothing: the data is outside input and the player must never write outside
// a block.
#include "fex/frame.h"
#include "core/envelope.h"
#include "core/random.h"
#include "ife/ife.h"
#include "platform/subsys.h"
#include "scene/scene.h"

#include <cmath> // Required for: M_PI, std::trunc
#include <set>

VXM_SCENE* fex_project_scene(const FEX_Project& project, int32_t index) {
    if (!project.scenes || index < 0 || index >= project.scene_count) return nullptr;
    return &project.scenes[index];
}

ife_interface* fex_project_interface(const FEX_Project& project, int32_t index) {
    if (!project.interfaces || index < 0 || index >= project.interface_count) return nullptr;
    return &project.interfaces[index];
}

bool fex_key_active(const FEX_Key& key, float t) {
    double whole = std::trunc(double(t));
    return double(key.start) <= whole && whole <= double(key.end);
}

// The projects already told about the action bound, by their operator lists.
static std::set<const void*> bounded_projects;

int32_t fex_walk_project(const FEX_Project& project, float t, FEX_Visit visit, void* context) {
    if (project.operator_count < 1 || !project.operators) return 0;
    int32_t actions = 0;
    for (int32_t i = 0; i < project.operator_count; i++) {
        const FEX_Operator& op = project.operators[i];
        for (int32_t k = 0; k < op.key_count && op.keys; k++) {
            const FEX_Key& key = op.keys[k];
            if (!fex_key_active(key, t)) continue;
            if (actions == FEX_FRAME_ACTIONS) {
                if (bounded_projects.insert(project.operators).second)
                    log_line(Str255("[fex] project " + project.name.str() + ": more than " +
                                    std::to_string(FEX_FRAME_ACTIONS) +
                                    " active keys in one frame; the rest are skipped"));
                return actions;
            }
            float v =
                fex_envelope(key.easing, float(key.start), float(key.end), float(key.value_start),
                             float(key.value_mid), float(key.value_end), t);
            actions++;
            visit(project, i, op, v, context);
        }
    }
    return actions;
}

namespace {

VXM_OBJECT* scene_object(VXM_SCENE* scene, int64_t index) {
    if (!scene || !scene->objects || index < 0 || index >= scene->objectcount) return nullptr;
    return &scene->objects[index];
}

} // namespace

// p2 picks the rotation component (any other value changes nothing); p3 = 1
// sets it on every object, otherwise on object P(0) only.
void fex_op_object_rotation(const FEX_Project& project, const FEX_Operator& op, float v) {
    VXM_SCENE* scene = fex_project_scene(project, op.target);
    uint8_t axis = op.params[2];
    if (!scene || axis > 2) return;
    auto set = [&](VXM_OBJECT* o) {
        if (!o) return;
        float* angle[3] = {&o->rotation.x, &o->rotation.y, &o->rotation.z};
        *angle[axis] = v;
    };
    if (op.params[3] == 1) {
        for (int32_t i = 0; i < scene->objectcount; i++)
            set(scene_object(scene, i));
    } else {
        set(scene_object(scene, fex_param16(op, 0)));
    }
}

// v in degrees; the scene keeps radians.
void fex_op_field_of_view(const FEX_Project& project, const FEX_Operator& op, float v) {
    if (VXM_SCENE* scene = fex_project_scene(project, op.target))
        scene->camerafov = float(double(v) * M_PI / 180.0);
}

// Each of the three emitters comes on with probability 1/40 per action; v = 0
// forces them off afterwards. The three numbers are always drawn, so the
// random sequence does not depend on the scene data.
void fex_op_emitter_flicker(const FEX_Project& project, const FEX_Operator&, float v) {
    VXM_SCENE* scene = fex_project_scene(project, 0);
    for (int32_t number : FEX_FLICKER_OBJECTS) {
        bool on = random_int(40) == 20;
        if (VXM_OBJECT* o = scene_object(scene, number)) o->particledata.particleenabled = on;
    }
    if (v == 0)
        for (int32_t number : FEX_FLICKER_OBJECTS)
            if (VXM_OBJECT* o = scene_object(scene, number)) o->particledata.particleenabled = 0;
}

// The object either is drawn or emits its particles instead.
void fex_op_emitter_switch(const FEX_Project& project, const FEX_Operator&, float v) {
    VXM_OBJECT* o = scene_object(fex_project_scene(project, 0), FEX_SWITCH_OBJECT);
    if (!o) return;
    o->particledata.particleenabled = v > 0;
    o->visible = !(v > 0);
}

// The slot an operator reads (overlay, blurs) or writes (capture); -1 for
// the others.
static int32_t slot_read(const FEX_Operator& op) {
    switch (op.type) {
    case FEX_OP_OVERLAY:
        return op.params[3];
    case FEX_OP_BLUR_H:
    case FEX_OP_BLUR_V:
    case FEX_OP_BLUR_HV:
        return op.params[0];
    default:
        return -1;
    }
}

bool fex_project_feeds_back(const FEX_Project& project) {
    bool written[256] = {};
    for (int32_t i = 0; i < project.operator_count && project.operators; i++) {
        const FEX_Operator& op = project.operators[i];
        int32_t read = slot_read(op);
        if (read >= 0 && !written[read]) return true;
        if (op.type == FEX_OP_CAPTURE) written[op.params[8]] = true;
    }
    return false;
}
