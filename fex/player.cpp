// The operator player: the walk over operators and keys, the table of
// actions, and the actions that set the viewport, clear the buffers, draw a
// scene or an interface-layer set, and write into scenes (object rotation,
// field of view, the two emitter operators).
//
// Every action works on the OpenGL state the one before it left; nothing is
// saved or restored. Values written into scenes stay until written again, and
// the objects of a scene are shared through the scene cache by every project
// that names the same scene file, while fields of the scene record itself (the
// field of view) belong to each project's copy.
//
// A `target` or object number outside the project's lists makes the action do
// nothing: the data is outside input and the player must never write outside
// a block.
#include "fex/player.h"
#include "fex/effects.h"
#include "core/envelope.h"
#include "ife/ife.h"
#include "platform/gl.h"
#include "core/random.h"
#include "render/render.h"
#include "scene/scene.h"

#include <chrono>
#include <cmath> // Required for: M_PI
#include <ctime>

float fex_scale_x = 800.0f / 1024.0f;
float fex_scale_y = 600.0f / 768.0f;
float fex_pixel_scale = 1.0f;

VXM_SCENE* fex_project_scene(const FEX_Project& project, int32_t index) {
    if (!project.scenes || index < 0 || index >= project.scene_count) return nullptr;
    return &project.scenes[index];
}

ife_interface* fex_project_interface(const FEX_Project& project, int32_t index) {
    if (!project.interfaces || index < 0 || index >= project.interface_count) return nullptr;
    return &project.interfaces[index];
}

namespace {

VXM_OBJECT* scene_object(VXM_SCENE* scene, int64_t index) {
    if (!scene || !scene->objects || index < 0 || index >= scene->objectcount) return nullptr;
    return &scene->objects[index];
}

// Width and height are scaled by the envelope and the screen scale (so they
// are given in the 1024 × 768 reference frame); x and y are screen pixels.
void op_viewport(const FEX_Project&, const FEX_Operator& op, float v) {
    FEX_Rect r = fex_scaled_rect(op, v);
    glViewport(r.x, r.y, r.w, r.h);
}

// The clear flags are multiplied and added, so only 0 and 1 are meaningful;
// the colour is scaled by the envelope, black at v = 0.
void op_clear(const FEX_Project&, const FEX_Operator& op, float v) {
    float f = v / 1000.0f;
    const uint8_t* p = op.params;
    glClearColor(p[0] / 255.0f * f, p[1] / 255.0f * f, p[2] / 255.0f * f, f);
    glClear(GLbitfield(p[3] * GL_COLOR_BUFFER_BIT + p[4] * GL_DEPTH_BUFFER_BIT +
                       p[5] * GL_ACCUM_BUFFER_BIT + p[6] * GL_STENCIL_BUFFER_BIT));
}

// Scene rendering. Shadowed (p2 = 1): the dimmed base image, the shadow
// volumes of light 0 into the stencil buffer, then the lit image only where
// the stencil holds 0. Particles (p1 = 1) follow in the camera view the render
// left.
void op_scene(const FEX_Project& project, const FEX_Operator& op, float v) {
    VXM_SCENE* scene = fex_project_scene(project, op.target);
    if (!scene) return;
    if (op.params[2] == 1) {
        scene_render_shadow_base(scene, v);
        const VXM_LIGHT& light = scene->lights[0];
        VXM_VECTOR position =
            light.poskeycount > 0 ? scene_light_position_eval(scene, 0, v) : light.pos;
        scene_shadow_volumes(scene, position, v);
        glClear(GL_DEPTH_BUFFER_BIT);
        glStencilFunc(GL_EQUAL, 0, 0xFFFFFFFFu);
        scene_render(scene, v);
        glDisable(GL_STENCIL_TEST);
    } else {
        scene_render(scene, v);
    }
    if (op.params[1] == 1) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        scene_particles_run(scene, v);
    }
}

void op_interface(const FEX_Project& project, const FEX_Operator& op, float v) {
    if (ife_interface* ifc = fex_project_interface(project, op.target)) ife_render(*ifc, v);
}

// p2 picks the rotation component (any other value changes nothing); p3 = 1
// sets it on every object, otherwise on object P(0) only.
void op_object_rotation(const FEX_Project& project, const FEX_Operator& op, float v) {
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
void op_field_of_view(const FEX_Project& project, const FEX_Operator& op, float v) {
    if (VXM_SCENE* scene = fex_project_scene(project, op.target))
        scene->camerafov = float(double(v) * M_PI / 180.0);
}

// Each of the three emitters comes on with probability 1/40 per action; v = 0
// forces them off afterwards. The three numbers are always drawn, so the
// random sequence does not depend on the scene data.
void op_emitter_flicker(const FEX_Project& project, const FEX_Operator&, float v) {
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
void op_emitter_switch(const FEX_Project& project, const FEX_Operator&, float v) {
    VXM_OBJECT* o = scene_object(fex_project_scene(project, 0), FEX_SWITCH_OBJECT);
    if (!o) return;
    o->particledata.particleenabled = v > 0;
    o->visible = !(v > 0);
}

struct ActionEntry {
    int32_t type;
    FEX_Action action;
};

// Every operator type of the format with its action. The effect resources and
// the post-processing fill in their entries; a null action does nothing.
const ActionEntry action_table[] = {
    {FEX_OP_VIEWPORT, op_viewport},
    {FEX_OP_OBJECT_ROTATION, op_object_rotation},
    {FEX_OP_FIELD_OF_VIEW, op_field_of_view},
    {FEX_OP_CLEAR, op_clear},
    {FEX_OP_SCENE, op_scene},
    {FEX_OP_INTERFACE, op_interface},
    {FEX_OP_NOISE, fex_op_noise},
    {FEX_OP_OVERLAY, fex_op_overlay},
    {FEX_OP_BLUR_H, fex_op_blur_h},
    {FEX_OP_BLUR_V, fex_op_blur_v},
    {FEX_OP_BLUR_HV, fex_op_blur_hv},
    {FEX_OP_CAPTURE, fex_op_capture},
    {FEX_OP_EMITTER_FLICKER, op_emitter_flicker},
    {FEX_OP_RING, fex_op_ring},
    {FEX_OP_GRID, fex_op_grid},
    {FEX_OP_ARCS, fex_op_arcs},
    {FEX_OP_POINT_FIELD, fex_op_point_field},
    {FEX_OP_EMITTER_SWITCH, op_emitter_switch},
};

} // namespace

FEX_Action fex_action(int32_t type) {
    for (const ActionEntry& e : action_table)
        if (e.type == type) return e.action;
    return nullptr;
}

// An operator acts once per active key, in key order, each time with that
// key's value; with no active key it does nothing this frame.
bool fex_key_active(const FEX_Key& key, float t) {
    double whole = std::trunc(double(t));
    return double(key.start) <= whole && whole <= double(key.end);
}

FEX_ActionTimer fex_action_timer = nullptr;

static double process_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void fex_play_project(const FEX_Project& project, float t) {
    if (project.operator_count < 1 || !project.operators) return;
    for (int32_t i = 0; i < project.operator_count; i++) {
        const FEX_Operator& op = project.operators[i];
        FEX_Action action = fex_action(op.type);
        for (int32_t k = 0; k < op.key_count && op.keys; k++) {
            const FEX_Key& key = op.keys[k];
            if (!fex_key_active(key, t)) continue;
            float v =
                fex_envelope(key.easing, float(key.start), float(key.end), float(key.value_start),
                             float(key.value_mid), float(key.value_end), t);
            if (!action) continue;
            if (!fex_action_timer) {
                action(project, op, v);
                continue;
            }
            glFinish();
            auto begin = std::chrono::steady_clock::now();
            double cpu_begin = process_cpu_ms();
            action(project, op, v);
            glFinish();
            std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - begin;
            fex_action_timer(project, i, ms.count(), process_cpu_ms() - cpu_begin);
        }
    }
}
