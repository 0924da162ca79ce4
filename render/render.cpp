// Scene rendering: the standard render entry and the shadow-base entry.
// Both set the projection (fixed 4/3 aspect), evaluate the camera, place the
// eight lights and walk the render passes, drawing every visible object of a
// pass in index order after applying its material's blend, depth and alpha
// state. Nothing is sorted and no state is cached: each object sets what it
// needs through plain GL calls.
#include "render/render.h"

#include "platform/gl.h"
#include "platform/subsys.h" // log_line

#include <cmath>

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void scene_render_defaults() {
    scene_draw_fraction = -1.0f;
    scene_draw_fraction_object = nullptr;
    scene_anisotropic = true;
    scene_camera_position = vec_zero();
    scene_camera_target = vec_zero();
    scene_object_offset = vec_zero();
    scene_object_scale = {1, 1, 1};
    scene_projection_scale = 1.0f;
    scene_clip_enabled = false;
    scene_clip_plane = {0, 0, 0, 0};
    scene_flare_point_size = 5.0f;
    scene_glow_size = 8;
}

// ---------------------------------------------------------------------------
// Material state tables
// ---------------------------------------------------------------------------

void scene_apply_blend(uint8_t blend) {
    static const GLenum factors[5][2] = {{GL_ONE, GL_ZERO},
                                         {GL_ONE, GL_ONE},
                                         {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                         {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
                                         {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR}};
    if (blend == 0) {
        glDisable(GL_BLEND);
    } else if (blend <= 4) {
        glEnable(GL_BLEND);
        glBlendFunc(factors[blend][0], factors[blend][1]);
    }
    // Any other code leaves the previous object's blending in effect.
}

void scene_apply_depthtest(uint8_t depthtest) {
    if (depthtest > 3) return;
    glDepthMask((depthtest & 1) ? GL_FALSE : GL_TRUE);
    if (depthtest & 2)
        glDisable(GL_DEPTH_TEST);
    else
        glEnable(GL_DEPTH_TEST);
}

void scene_apply_depthfunc(uint8_t depthfunc) {
    static const GLenum funcs[5] = {GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GREATER, GL_GEQUAL};
    glDepthFunc(GL_LESS);
    if (depthfunc <= 4) glDepthFunc(funcs[depthfunc]);
}

void scene_apply_alphatest(float alphatest) {
    if (alphatest == 0.0f) {
        glDisable(GL_ALPHA_TEST);
    } else {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, alphatest);
    }
}

// ---------------------------------------------------------------------------
// Shared steps of both entries
// ---------------------------------------------------------------------------

// Projection and texture matrix; the log line for a scene without camera keys.
void scene_render_begin(const VXM_SCENE* scene) {
    if (scene->cameraposcount == 0 || scene->cameratargetcount == 0)
        log_line(
            "VOXMERE: Scene not renderable without camera animation target and position track");
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(double(scene->camerafov) * 180.0 / M_PI, 4.0 / 3.0, scene->cameranear,
                   scene->camerafar);
}

// A scene without keys on a camera track keeps the camera of the previous
// render (the evaluators need a key on each track).
void scene_render_camera_eval(const VXM_SCENE* scene, float t) {
    if (scene->cameraposcount <= 0 || scene->cameratargetcount <= 0) return;
    if (!scene->cameraposease || !scene->cameratargetease) return;
    scene_camera_eval(scene, t, &scene_camera_position, &scene_camera_target);
}

// A camera whose eye and target coincide has no direction: the view stays the
// identity rather than a matrix of NaNs.
void scene_render_load_view() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const VXM_VECTOR& e = scene_camera_position;
    const VXM_VECTOR& c = scene_camera_target;
    if (e.x == c.x && e.y == c.y && e.z == c.z) return;
    gluLookAt(e.x, e.y, e.z, c.x, c.y, c.z, 0.0, 0.0, 1.0);
}

// The eight lights; positions go through the model-view matrix in effect.
void scene_render_lights(const VXM_SCENE* scene, float t) {
    for (int i = 0; i < VXM_LIGHTS; i++) {
        const VXM_LIGHT& l = scene->lights[i];
        GLenum id = GLenum(GL_LIGHT0 + i);
        if (!l.enabled) {
            glDisable(id);
            continue;
        }
        glEnable(id);
        const GLfloat ambient[4] = {l.ambient.r, l.ambient.g, l.ambient.b, 1.0f};
        const GLfloat diffuse[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, 1.0f};
        const GLfloat specular[4] = {l.specular.r, l.specular.g, l.specular.b, 1.0f};
        glLightfv(id, GL_AMBIENT, ambient);
        glLightfv(id, GL_DIFFUSE, diffuse);
        glLightfv(id, GL_SPECULAR, specular);
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        VXM_VECTOR p =
            (l.poskeycount > 0 && l.poskeys) ? scene_light_position_eval(scene, i, t) : l.pos;
        const GLfloat position[4] = {p.x, p.y, p.z, 1.0f};
        glLightfv(id, GL_POSITION, position);
    }
}

void scene_render_projection_scale() {
    glMatrixMode(GL_PROJECTION);
    glScalef(scene_projection_scale, scene_projection_scale, scene_projection_scale);
}

using ObjectDraw = void (*)(VXM_SCENE*, int32_t, float);

// Steps 8 to 10: base state, the pass loop, the state left on return.
static void render_passes(VXM_SCENE* scene, float t, ObjectDraw draw) {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    for (int32_t pass = -1; scene_next_pass(scene, pass);)
        for (int32_t i = 0; i < scene->objectcount; i++) {
            const VXM_OBJECT& o = scene->objects[i];
            if (!o.visible || o.passno != pass) continue;
            const VXM_MATERIAL& m = scene->materials[o.material];
            scene_apply_alphatest(m.alphatest);
            scene_apply_blend(m.blend);
            scene_apply_depthtest(m.depthtest);
            scene_apply_depthfunc(m.depthfunc);
            draw(scene, i, t);
        }
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_MODELVIEW);
}

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

void scene_render_clip_plane() {
    if (!scene_clip_enabled) {
        glDisable(GL_CLIP_PLANE0);
        return;
    }
    const GLdouble plane[4] = {scene_clip_plane.a, scene_clip_plane.b, scene_clip_plane.c,
                               scene_clip_plane.d};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
}

void scene_render(VXM_SCENE* scene, float t) {
    scene_render_begin(scene);
    scene_render_camera_eval(scene, t);
    scene_render_load_view();
    scene_render_clip_plane();
    scene_render_lights(scene, t);
    render_passes(scene, t, scene_draw_object);
}

void scene_render_shadow_base(VXM_SCENE* scene, float t) {
    scene_render_begin(scene);
    scene_render_projection_scale();
    scene_render_camera_eval(scene, t);
    glMatrixMode(GL_MODELVIEW);
    scene_render_lights(scene, t);
    scene_render_load_view();
    render_passes(scene, t, scene_draw_object_shadow_base);
}
