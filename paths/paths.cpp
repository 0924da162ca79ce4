// Tool render paths: render variants, picking, camera set-up, wire and black
// draws, flares, preview, names, clear, particle pool release, capture and
// glow textures. Built on the steps of the render entries (render/render.cpp)
// and the standard object draw (render/draw.cpp).
#include "paths/paths.h"

#include "platform/base.h"
#include "platform/gl.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// Tool entry points over one scene: each sets up projection and view, then either walks the passes
// or draws single objects in immediate mode. The matrices and camera globals left by the set-up
// are shared state: flare occlusion projects points through the former, and flare drawing builds
// its axes from the latter. Results also pass between calls, so scene_set_pointer comes before
// scene_pick, scene_flare_occlusion before scene_draw_flares, and a create before its captures. A
// current GL context is needed throughout, apart from the pointer, name and setting calls.
int32_t scene_glow_texture = 0;

namespace {

// Kept between scene_set_pointer and scene_pick. Until the first set it is (0, 0), the top left
// corner of a viewport that starts at 0.
int32_t pointer_x = 0;
int32_t pointer_y = 0;

// Takes an index from 0, whereas scene_pick returns index + 1: with 5 objects, 4 passes and 5
// fails.
bool object_ok(const VXM_SCENE* scene, int32_t object) {
    return scene && object >= 0 && object < scene->objectcount;
}

// Reads the material without a range check, so o.material must already be a valid index.
bool is_flare(const VXM_SCENE* scene, const VXM_OBJECT& o) {
    return scene->materials[o.material].flaresize > 0.0f;
}

// Pivot plus the position track: where flares sit.
VXM_VECTOR flare_position(const VXM_SCENE* scene, int32_t index, float t) {
    const VXM_OBJECT& o = scene->objects[index];
    VXM_VECTOR p = o.pivot;
    // A key count without a key array counts as no track, which leaves the flare at its pivot.
    if (o.poskeycount != 0 && o.poskeys)
        p = vec_add(p, scene_object_position_eval(scene, index, t));
    return p;
}

struct PassOptions {
    bool depthfunc = true; // apply the material's depth function
    bool names = false;    // load object index + 1 as the selection name
};

// The pass loop of the render entries with the standard object draw.
void paths_passes(VXM_SCENE* scene, float t, PassOptions options) {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    // With the material functions off, this one setting holds for the whole loop, so a function
    // left by an earlier draw cannot leak in.
    if (!options.depthfunc) glDepthFunc(GL_LESS);
    // The whole object list is scanned again for each pass, so objects of one pass draw in index
    // order. The loop depends on scene_next_pass moving `pass` on from -1 and returning false
    // after the last one.
    for (int32_t pass = -1; scene_next_pass(scene, pass);)
        for (int32_t i = 0; i < scene->objectcount; i++) {
            const VXM_OBJECT& o = scene->objects[i];
            if (!o.visible || o.passno != pass) continue;
            const VXM_MATERIAL& m = scene->materials[o.material];
            scene_apply_alphatest(m.alphatest);
            scene_apply_blend(m.blend);
            scene_apply_depthtest(m.depthtest);
            if (options.depthfunc) scene_apply_depthfunc(m.depthfunc);
            // GL replaces the top of the name stack here, so the caller must have pushed an entry
            // first. Adding 1 keeps 0 free to mean that nothing was hit.
            if (options.names) glLoadName(GLuint(i + 1));
            scene_draw_object(scene, i, t);
        }
    glDisable(GL_ALPHA_TEST);
    // A depth mask left off would also keep a later glClear from touching the depth buffer.
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_MODELVIEW);
}

void lights_off() {
    for (int i = 0; i < VXM_LIGHTS; i++)
        glDisable(GLenum(GL_LIGHT0 + i));
}

// Projects a world point with the current matrices and viewport; false when
// it lies behind the eye.
bool project(VXM_VECTOR p, float* wx, float* wy) {
    // Reads the live GL matrices, so it must run while the view the points were drawn with is
    // still loaded.
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    float in[4] = {p.x, p.y, p.z, 1.0f}, eye[4], clip[4];
    // GL matrices are stored by column, so row r is made of elements r, 4 + r, 8 + r and 12 + r.
    for (int r = 0; r < 4; r++)
        eye[r] = mv[r] * in[0] + mv[4 + r] * in[1] + mv[8 + r] * in[2] + mv[12 + r] * in[3];
    for (int r = 0; r < 4; r++)
        clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
    // Also keeps the divisions below away from zero, and the negated test turns away NaN too. With
    // a viewport 800 wide from 0, a clip x / w of 0.5 gives (0.5 + 1) × 0.5 × 800 = 600.
    if (!(clip[3] > 0.0f)) return false;
    *wx = float(vp[0]) + (clip[0] / clip[3] + 1.0f) * 0.5f * float(vp[2]);
    *wy = float(vp[1]) + (clip[1] / clip[3] + 1.0f) * 0.5f * float(vp[3]);
    return true;
}

// Largest red, green and blue of the 3 × 3 pixels around (x, y), window
// coordinates from the bottom; pixels outside the viewport count as black.
VXM_RGB read_max_3x3(int x, int y) {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // Each channel keeps its own maximum, so the result can mix pixels: a pure red and a pure
    // green neighbour give yellow (1, 1, 0).
    uint8_t best[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            int px = x + dx, py = y + dy;
            // Reading outside the window gives undefined values in GL, so such pixels are skipped
            // and `best` keeps its zeros.
            if (px < vp[0] || py < vp[1] || px >= vp[0] + vp[2] || py >= vp[1] + vp[3]) continue;
            uint8_t rgba[4] = {0, 0, 0, 0};
            glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            for (int k = 0; k < 3; k++)
                best[k] = std::max(best[k], rgba[k]);
        }
    return {best[0] / 255.0f, best[1] / 255.0f, best[2] / 255.0f};
}

// Makes a linear-filtered RGBA texture and leaves it bound. The pixels are whatever the scratch
// block holds, so the texture has meaningful content only after a capture.
GLuint texture_from_scratch(int32_t w, int32_t h, const char* tag, bool clamp) {
    // Widened before multiplying, so the product is formed in 64 bits; 800 × 600 × 4 asks for
    // 1920000 bytes.
    uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    auto* scratch = mem_get<uint8_t>(bytes, tag);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter needs mipmaps, and only level 0 is defined here; without this
    // line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (clamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A missing scratch block leaves the image undefined rather than failing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, scratch);
    // glTexImage2D has copied the pixels by the time it returns, so the block can go at once.
    if (scratch) mem_free(scratch);
    return id;
}

// The face is judged as a whole because GL groups vertices by count: leaving out a single corner
// would shift every line or triangle after it in the same glBegin.
bool corner_ok(const VXM_OBJECT& o, const VXM_FACE& f) {
    for (int k = 0; k < 3; k++)
        if (f[k] < 0 || f[k] >= o.vertexcount) return false;
    return true;
}

// Only valid between glBegin and glEnd, with o.vertices present and v already checked by the
// caller.
void vertex(const VXM_OBJECT& o, int32_t v) {
    const VXM_VECTOR& p = o.vertices[v];
    glVertex3f(p.x, p.y, p.z);
}

} // namespace

// ---------------------------------------------------------------------------
// Render variants
// ---------------------------------------------------------------------------

void scene_render_clip(VXM_SCENE* scene, float camera_t, float object_t) {
    scene_render_begin(scene);
    scene_render_camera_eval(scene, camera_t);
    scene_render_load_view();
    // Multiplied onto the view matrix, so points are scaled before the look-at moves them. It
    // stands ahead of the clip plane and lights so that both are set with the scaled matrix in
    // effect.
    glScalef(scene_object_scale.x, scene_object_scale.y, scene_object_scale.z);
    scene_render_clip_plane();
    scene_render_lights(scene, object_t);
    paths_passes(scene, object_t, {});
}

void scene_render_scaled(VXM_SCENE* scene, float t) {
    scene_render_begin(scene);
    // Has to follow scene_render_begin, which sets the projection that is scaled here.
    scene_render_projection_scale();
    scene_render_camera_eval(scene, t);
    scene_render_load_view();
    scene_render_lights(scene, t);
    paths_passes(scene, t, {false, false});
}

// ---------------------------------------------------------------------------
// Picking
// ---------------------------------------------------------------------------

void scene_set_pointer(int32_t x, int32_t y) {
    pointer_x = x;
    pointer_y = y;
}

int32_t scene_pick(VXM_SCENE* scene, float t) {
    static GLuint buffer[512];
    // Zeros mark the unwritten end of the buffer. After an overflow there is no hit count, and the
    // reading loop stops at the first record whose name count is 0.
    std::fill(std::begin(buffer), std::end(buffer), 0u);
    // GL demands the buffer before selection mode is entered. A record is name count, nearest
    // depth, farthest depth and the names, so one name takes 4 words and 128 hits fit.
    glSelectBuffer(512, buffer);
    glRenderMode(GL_SELECT);
    // Name calls are ignored outside selection mode, so these follow glRenderMode. The pushed 0 is
    // the slot that glLoadName overwrites for each object.
    glInitNames();
    glPushName(0);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    scene_render_begin(scene);
    // The pick region replaces the projection set above, under the same lens.
    glMatrixMode(GL_PROJECTION);
    // gluPickMatrix must be multiplied in before the perspective so that it enlarges the one-pixel
    // region in clip space. With a viewport from 0 and 600 high, pointer y 100 becomes 500 from
    // the bottom.
    glLoadIdentity();
    // The pointer's y runs down from the top of the viewport.
    gluPickMatrix(double(pointer_x), double(vp[1] + vp[3] - pointer_y), 1.0, 1.0, vp);
    // camerafov is in radians and gluPerspective wants degrees: 1.0472 becomes about 60.
    gluPerspective(double(scene->camerafov) * 180.0 / M_PI, 4.0 / 3.0, scene->cameranear,
                   scene->camerafar);
    scene_render_projection_scale();
    scene_render_camera_eval(scene, t);
    scene_render_load_view();
    lights_off();
    paths_passes(scene, t, {true, true});
    // Leaving selection mode is what returns the hit count and makes the records ready to read.
    GLint hits = glRenderMode(GL_RENDER);
    // On overflow GL reports -1; the records that fit are still read.
    int32_t best = 0;
    GLuint best_depth = 0xffffffffu;
    size_t at = 0;
    for (GLint h = 0; (hits < 0 || h < hits) && at + 3 <= 512; h++) {
        GLuint names = buffer[at];
        GLuint zmin = buffer[at + 1];
        // The second test drops a record whose names would run past the buffer. At 508 with one
        // name the end is exactly 512, which still fits.
        if (names == 0 || at + 3 + names > 512) break;
        // The last name in a record is the top of the stack, here the object number.
        GLuint name = buffer[at + 3 + names - 1];
        // A smaller depth is nearer. The strict comparison keeps the earlier hit on a tie, and
        // `best == 0` accepts the first one even at the largest depth.
        if (best == 0 || zmin < best_depth) {
            best = int32_t(name);
            best_depth = zmin;
        }
        at += 3 + names;
    }
    return best;
}

// ---------------------------------------------------------------------------
// Camera
// ---------------------------------------------------------------------------

void scene_setup_camera(VXM_SCENE* scene, float t) {
    scene_render_begin(scene);
    scene_render_camera_eval(scene, t);
    scene_render_load_view();
}

void scene_setup_camera_at(VXM_SCENE* scene, VXM_VECTOR eye, VXM_VECTOR centre) {
    scene_render_begin(scene);
    // Written directly in place of a camera evaluation. scene_draw_flares reads the same two
    // values, so its squares face this camera too.
    scene_camera_position = eye;
    scene_camera_target = centre;
    scene_render_load_view();
}

// ---------------------------------------------------------------------------
// Object draws
// ---------------------------------------------------------------------------

void scene_draw_object_wire(VXM_SCENE* scene, int32_t object, float t, float grey) {
    if (!object_ok(scene, object)) return;
    const VXM_OBJECT& o = scene->objects[object];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Only the track's movement is applied here, while the black draw goes through the full
    // scene_object_transform.
    if (o.poskeycount != 0 && o.poskeys) {
        VXM_VECTOR p = scene_object_position_eval(scene, object, t);
        glTranslatef(p.x, p.y, p.z);
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glColor3f(grey, grey, grey);
    if (o.faces && o.vertices) {
        glBegin(GL_LINES);
        for (int32_t f = 0; f < o.facecount; f++) {
            const VXM_FACE& face = o.faces[f];
            if (!corner_ok(o, face)) continue;
            for (int k = 0; k < 3; k++) {
                vertex(o, face[k]);
                // The modulo closes the triangle: edges 0-1, 1-2 and 2-0. An edge shared by two
                // faces is drawn twice.
                vertex(o, face[(k + 1) % 3]);
            }
        }
        glEnd();
    }
    glPopMatrix();
}

// Lays down depth without adding light, which is what scene_flare_occlusion needs from the objects
// in front of a flare. The matrix is restored afterwards, the disabled states are not.
void scene_draw_object_black(VXM_SCENE* scene, int32_t object, float t) {
    if (!object_ok(scene, object)) return;
    const VXM_OBJECT& o = scene->objects[object];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    scene_object_transform(scene, object, t, false);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.0f, 0.0f, 0.0f);
    if (o.vertices) {
        if (o.rendermode == 1) {
            // Strip indices are not checked when the scene is loaded: one at
            // or past vertexcount is skipped here.
            if (o.strip) {
                glBegin(GL_TRIANGLE_STRIP);
                for (int32_t i = 0; i < o.stripcount; i++)
                    if (o.strip[i] < o.vertexcount) vertex(o, o.strip[i]);
                glEnd();
            }
        } else if (o.faces) {
            glBegin(GL_TRIANGLES);
            for (int32_t f = 0; f < o.facecount; f++) {
                if (!corner_ok(o, o.faces[f])) continue;
                for (int k = 0; k < 3; k++)
                    vertex(o, o.faces[f][k]);
            }
            glEnd();
        }
    }
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Flares
// ---------------------------------------------------------------------------

void scene_flare_occlusion(VXM_SCENE* scene, float t) {
    // Nothing is cleared here, so colour and depth already in the frame buffer count in the
    // read-back.
    scene_setup_camera(scene, t);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(scene_flare_point_size);
    for (int32_t i = 0; i < scene->objectcount; i++) {
        VXM_OBJECT& o = scene->objects[i];
        // Flares are drawn whatever their `visible` says. The depth test settles what hides what,
        // so their place in the object list does not matter.
        if (is_flare(scene, o)) {
            const VXM_RGB& c = scene->materials[o.material].ambient;
            VXM_VECTOR p = flare_position(scene, i, t);
            glColor3f(c.r, c.g, c.b);
            glBegin(GL_POINTS);
            glVertex3f(p.x, p.y, p.z);
            glEnd();
            // Keeps the ordinary passes from drawing the flare object as geometry; it stays
            // cleared after this call.
            o.visible = 0;
        } else if (o.visible) {
            scene_draw_object_black(scene, i, t);
        }
    }
    glDisable(GL_POINT_SMOOTH);
    glPointSize(1.0f);
    // A separate loop, because a colour is final only once every object has been drawn. One
    // uncovered pixel of the nine is enough for the full colour; all covered by black gives black.
    for (int32_t i = 0; i < scene->objectcount; i++) {
        VXM_OBJECT& o = scene->objects[i];
        if (!is_flare(scene, o)) continue;
        float wx = 0, wy = 0;
        // floor rather than a plain cast: -0.5 must become -1, outside a viewport from 0, where
        // truncation would give 0.
        if (project(flare_position(scene, i, t), &wx, &wy))
            o.flarecolor = read_max_3x3(int(std::floor(wx)), int(std::floor(wy)));
        else
            o.flarecolor = {0, 0, 0};
    }
}

void scene_draw_flares(VXM_SCENE* scene, float t) {
    VXM_VECTOR r, u;
    // Without usable axes it returns before any GL state has been changed.
    if (!scene_particle_axes(scene_camera_position, scene_camera_target, &r, &u)) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Source and destination are added, so a flare whose colour was read back as black leaves the
    // picture unchanged and needs no test of its own.
    glBlendFunc(GL_ONE, GL_ONE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    for (int32_t i = 0; i < scene->objectcount; i++) {
        const VXM_OBJECT& o = scene->objects[i];
        const VXM_MATERIAL& m = scene->materials[o.material];
        // `visible` is not consulted, since the occlusion step has cleared it for every flare.
        if (!(m.flaresize > 0.0f)) continue;
        if (m.textured) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, GLuint(m.textureid));
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        VXM_VECTOR p = flare_position(scene, i, t);
        float s = m.flaresize;
        auto corner = [&](VXM_VECTOR axis, float k, float tu, float tv) {
            glTexCoord2f(tu, tv);
            glVertex3f(p.x + k * axis.x, p.y + k * axis.y, p.z + k * axis.z);
        };
        glColor3f(o.flarecolor.r, o.flarecolor.g, o.flarecolor.b);
        // The corners lie on the axes, not between them, so the square stands on a tip: a
        // flaresize of 2 puts each corner 2 from the centre and makes the sides about 2.83. The
        // order -r, -u, +u, +r lets the two triangles share the u diagonal.
        glBegin(GL_TRIANGLE_STRIP);
        corner(r, -s, 0, 0);
        corner(u, -s, 1, 0);
        corner(u, s, 0, 1);
        corner(r, s, 1, 1);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------
// Preview
// ---------------------------------------------------------------------------

void scene_preview_object(VXM_SCENE* scene, int32_t object, float t, float sx, float sy, float sz,
                          float factor) {
    scene_setup_camera(scene, t);
    scene_render_lights(scene, t);
    // Run twice under different projections. An `object` outside the list matches no index, so
    // everything visible is drawn and the additive step is skipped.
    auto others = [&]() {
        for (int32_t pass = -1; scene_next_pass(scene, pass);)
            for (int32_t i = 0; i < scene->objectcount; i++) {
                const VXM_OBJECT& o = scene->objects[i];
                if (i == object || !o.visible || o.passno != pass) continue;
                const VXM_MATERIAL& m = scene->materials[o.material];
                scene_apply_alphatest(m.alphatest);
                scene_apply_blend(m.blend);
                scene_apply_depthtest(m.depthtest);
                scene_apply_depthfunc(m.depthfunc);
                scene_draw_object(scene, i, t);
            }
        glDisable(GL_ALPHA_TEST);
        glDepthMask(GL_TRUE);
    };
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // Scales eye space before the projection. The push and pop confine it to the first run, so the
    // second uses the plain projection.
    glScalef(sx * factor, sy * factor, sz * factor);
    glMatrixMode(GL_MODELVIEW);
    others();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (object_ok(scene, object)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_DEPTH_TEST);
        // Depth from the first run is still in place, so the object shows only where it is level
        // with or nearer than those surfaces.
        glDepthFunc(GL_LEQUAL);
        scene_draw_object(scene, object, 0.0f);
        glDisable(GL_BLEND);
    }
    others();
    glMatrixMode(GL_MODELVIEW);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

void scene_show_objects(VXM_SCENE* scene, const Str255& name) {
    // Names need not be unique: every object that matches is changed, here and in
    // scene_hide_objects.
    for (int32_t i = 0; i < scene->objectcount; i++)
        if (scene->objects[i].name == name) scene->objects[i].visible = 1;
}

void scene_hide_objects(VXM_SCENE* scene, const Str255& name) {
    for (int32_t i = 0; i < scene->objectcount; i++)
        if (scene->objects[i].name == name) scene->objects[i].visible = 0;
}

int32_t scene_find_object(const VXM_SCENE* scene, const Str255& name) {
    // The loop does not stop at a match, so names at 2 and 7 give 7. object_ok rejects 65535 for
    // scenes of up to 65535 objects.
    int32_t found = 65535;
    for (int32_t i = 0; i < scene->objectcount; i++)
        if (scene->objects[i].name == name) found = i;
    return found;
}

// ---------------------------------------------------------------------------
// Frame and resources
// ---------------------------------------------------------------------------

void scene_clear() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClear(GL_STENCIL_BUFFER_BIT);
}

void scene_particles_free(VXM_SCENE* scene) {
    if (scene->particles) mem_free(scene->particles);
    // Pointer and count are reset together, so a second call finds nothing to free.
    scene->particles = nullptr;
    scene->particlecount = 0;
}

void scene_capture_create() {
    for (int32_t& id : scene_framebuffer_textures)
        id = int32_t(
            texture_from_scratch(800, 600, " temporary texture data for framebuffer ", true));
}

void scene_capture_colour(int32_t i) {
    if (i < 0 || i >= 8) return;
    glBindTexture(GL_TEXTURE_2D, GLuint(scene_framebuffer_textures[i]));
    // Defines the image anew from the lower left corner of the frame buffer, so a texture last
    // used for depth turns back into RGBA. Filters and wrapping stay as created.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 800, 600, 0);
}

void scene_capture_depth(int32_t i) {
    if (i < 0 || i >= 8) return;
    glBindTexture(GL_TEXTURE_2D, GLuint(scene_framebuffer_textures[i]));
    // Changes the texture's size and format as well, to 512 × 512 depth, until the next colour
    // capture into the same entry.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, 512, 512, 0);
}

void scene_glow_create() {
    // A size of 0 or less becomes 1, so the texture always has an image. The capture applies the
    // same rule and redefines the image, so the size may change in between.
    int32_t n = scene_glow_size > 0 ? scene_glow_size : 1;
    scene_glow_texture =
        int32_t(texture_from_scratch(n, n, " temporary texture data for glow ", false));
}

void scene_glow_capture() {
    int32_t n = scene_glow_size > 0 ? scene_glow_size : 1;
    glBindTexture(GL_TEXTURE_2D, GLuint(scene_glow_texture));
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, n, n, 0);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void scene_set_object_offset(float x, float y, float z) {
    scene_object_offset = {x, y, z};
}
