// The operator player: the table of actions, and the actions that set the
// viewport, clear the buffers and draw a scene or an interface-layer set. The
// walk over operators and keys and the actions that write into scenes are the
// frame's CPU half (fex/frame.cpp).
//
// Within one project's frame every action works on the OpenGL state the one
// before it left; nothing is saved or restored between actions. Each
// project's frame starts from one known state instead (start_state below),
// so nothing another project, or the project's own previous frame, left
// decides what it draws.
//
// A `target` or object number outside the project's lists makes the action do
// nothing: the data is outside input and the player must never write outside
// a block.
#include "fex/player.h"
#include "fex/effects.h"
#include "ife/ife.h"
#include "platform/gl.h"
#include "render/render.h"
#include "scene/scene.h"

#include <chrono>
#include <cmath>
#include <ctime>

float fex_scale_x = 800.0f / 1024.0f;
float fex_scale_y = 600.0f / 768.0f;
float fex_pixel_scale = 1.0f;

namespace {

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

struct ActionEntry {
    int32_t type;
    FEX_Action action;
};

// Every operator type of the format with its action. The effect resources and
// the post-processing fill in their entries; a null action does nothing.
const ActionEntry action_table[] = {
    {FEX_OP_VIEWPORT, op_viewport},
    {FEX_OP_OBJECT_ROTATION, fex_op_object_rotation},
    {FEX_OP_FIELD_OF_VIEW, fex_op_field_of_view},
    {FEX_OP_CLEAR, op_clear},
    {FEX_OP_SCENE, op_scene},
    {FEX_OP_INTERFACE, op_interface},
    {FEX_OP_NOISE, fex_op_noise},
    {FEX_OP_OVERLAY, fex_op_overlay},
    {FEX_OP_BLUR_H, fex_op_blur_h},
    {FEX_OP_BLUR_V, fex_op_blur_v},
    {FEX_OP_BLUR_HV, fex_op_blur_hv},
    {FEX_OP_CAPTURE, fex_op_capture},
    {FEX_OP_EMITTER_FLICKER, fex_op_emitter_flicker},
    {FEX_OP_RING, fex_op_ring},
    {FEX_OP_GRID, fex_op_grid},
    {FEX_OP_ARCS, fex_op_arcs},
    {FEX_OP_POINT_FIELD, fex_op_point_field},
    {FEX_OP_EMITTER_SWITCH, fex_op_emitter_switch},
};

} // namespace

FEX_Action fex_action(int32_t type) {
    for (const ActionEntry& e : action_table)
        if (e.type == type) return e.action;
    return nullptr;
}

namespace {

// The render globals a frame starts from: the current camera at zero, as at
// start-up. A scene operator evaluates its camera into them; a scene without
// camera keys keeps the camera an earlier scene operator of the same frame
// left, and never another project's. The draw fraction stays: it belongs to
// the object the arcs walk over (render/render_settings.h).
void start_camera() {
    scene_camera_position = {0, 0, 0};
    scene_camera_target = {0, 0, 0};
}

// The GL state every project's frame starts from, whatever was drawn before:
// GL's initial state, except that the viewport covers the screen, 2D
// texturing is on and lines and points are one pixel of the design's screen
// (fex_pixel_scale). Everything an operator sets is here, so no project
// inherits what another left: an operator relies only on what the operators
// before it in its own project set, or on this.
void start_state() {
    glViewport(0, 0, GLsizei(std::nearbyint(fex_scale_x * 1024.0)),
               GLsizei(std::nearbyint(fex_scale_y * 768.0)));
    glUseProgramObjectARB(0);
    for (GLenum unit : {GL_TEXTURE0 + 3, GL_TEXTURE0 + 2, GL_TEXTURE0 + 1}) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_TEXTURE_2D);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST,
                       GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                       GL_CLIP_PLANE0, GL_LINE_SMOOTH, GL_POINT_SMOOTH})
        glDisable(cap);
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
        glDisableClientState(array);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0xFFFFFFFFu);
    glCullFace(GL_BACK);
    glAlphaFunc(GL_ALWAYS, 0);
    glShadeModel(GL_SMOOTH);
    glLineWidth(fex_pixel_scale);
    glPointSize(fex_pixel_scale);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glLoadIdentity();
    }
}

} // namespace

FEX_ActionTimer fex_action_timer = nullptr;

static double process_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// An operator acts once per active key, in key order, each time with that
// key's value (fex_walk_project); with no active key it does nothing this
// frame. The first action of the frame finds the state every project's frame
// starts from; a project with nothing to do touches nothing.
static void perform(const FEX_Project& project, int32_t index, const FEX_Operator& op, float v,
                    void* started) {
    FEX_Action action = fex_action(op.type);
    if (!action) return;
    if (!*static_cast<bool*>(started)) {
        start_state();
        start_camera();
        *static_cast<bool*>(started) = true;
    }
    if (!fex_action_timer) {
        action(project, op, v);
        return;
    }
    glFinish();
    auto begin = std::chrono::steady_clock::now();
    double cpu_begin = process_cpu_ms();
    action(project, op, v);
    glFinish();
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - begin;
    fex_action_timer(project, index, ms.count(), process_cpu_ms() - cpu_begin);
}

void fex_play_project(const FEX_Project& project, float t) {
    bool started = false;
    fex_walk_project(project, t, perform, &started);
}

namespace {

// A scene operator without drawing: the camera it leaves in the render
// globals (both of its renders evaluate it at v) and, with particles, one
// step of the pool (drawn only where the camera has a direction).
void simulate_scene(const FEX_Project& project, const FEX_Operator& op, float v) {
    VXM_SCENE* scene = fex_project_scene(project, op.target);
    if (!scene) return;
    scene_render_camera_eval(scene, v);
    if (op.params[1] != 1) return;
    VXM_VECTOR right, up;
    if (scene->particles && scene->particlecount > 0 &&
        scene_particle_axes(scene_camera_position, scene_camera_target, &right, &up))
        scene_particles_step(scene, v, nullptr, nullptr);
}

// The operators that leave anything for later frames other than pictures;
// the others draw only.
const ActionEntry simulate_table[] = {
    {FEX_OP_OBJECT_ROTATION, fex_op_object_rotation},
    {FEX_OP_FIELD_OF_VIEW, fex_op_field_of_view},
    {FEX_OP_SCENE, simulate_scene},
    {FEX_OP_NOISE, fex_simulate_noise},
    {FEX_OP_EMITTER_FLICKER, fex_op_emitter_flicker},
    {FEX_OP_ARCS, fex_simulate_arcs},
    {FEX_OP_EMITTER_SWITCH, fex_op_emitter_switch},
};

// The camera is reset where the frame drawn would reset it: before the first
// operator with an action.
void simulate(const FEX_Project& project, int32_t, const FEX_Operator& op, float v, void* started) {
    if (!*static_cast<bool*>(started) && fex_action(op.type)) {
        start_camera();
        *static_cast<bool*>(started) = true;
    }
    for (const ActionEntry& e : simulate_table)
        if (e.type == op.type) e.action(project, op, v);
}

} // namespace

void fex_simulate_project(const FEX_Project& project, float t) {
    bool started = false;
    fex_walk_project(project, t, simulate, &started);
}
