// Scene renderer: the two render entries (standard and shadow base), the
// object draws, the stencil shadow-volume pass for one point light, the
// particle pools and the binding of a scene's texture names to GL textures.
//
// The entries draw into the current framebuffer with fixed-function GL state
// and clear nothing; the caller owns the viewport and the clears. On return
// the model-view matrix holds the camera view, which the shadow pass and the
// particle pass draw in. The process-wide settings (current camera, draw
// fraction, anisotropy) are in render/render_settings.h.
#pragma once
#include "render/render_settings.h"
#include "scene/scene.h"

#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Loading with GL (render/upload.cpp)
// ---------------------------------------------------------------------------

// Reads the scene file at `path` (stored form, "data\name.vxm") into `scene`,
// checks it and runs the preprocessing (scene_load_cpu); then creates the GL
// buffers when a GL context is current. A missing, cut-short or inconsistent
// file ends the program with a message naming the file and the problem.
void scene_load(VXM_SCENE* scene, const Str255& path);
// The same without ending the program: false with `error` naming the file and
// what was wrong, and the record freed (scene_try_load_cpu).
bool scene_try_load(VXM_SCENE* scene, const Str255& path, std::string& error);
// The volume index and vertex buffers and the four buffers of every object.
// Needs a current context.
void scene_upload(VXM_SCENE* scene);
// Deletes the buffers scene_upload made and sets their names to 0.
void scene_delete_buffers(VXM_SCENE* scene);
// tex_release of every material's `textureid` when `textured`, of its
// `envmapid` when `envmap`, and of every object's particle `textureid` when
// `particleenabled` and `particletexture` is not empty.
void scene_release_textures(VXM_SCENE* scene);

// ---------------------------------------------------------------------------
// Render entries (render/render.cpp)
// ---------------------------------------------------------------------------

// Draw fraction -1 (all faces) for every object, anisotropy on, current camera
// at zero.
void scene_render_defaults();
// The standard render of `scene` at scene time `t`.
void scene_render(VXM_SCENE* scene, float t);
// The dimmed base image of shadowed rendering. The lights are placed before
// the view is loaded, so they move with whatever model-view matrix the caller
// left (the camera of the previous render).
void scene_render_shadow_base(VXM_SCENE* scene, float t);

// Steps of the entries, shared with the tool render paths: the projection,
// the camera evaluation into the current camera, the view matrix, the clip
// plane setting, the eight lights (placed through the current model-view),
// and the projection scale setting applied to the projection matrix.
void scene_render_begin(const VXM_SCENE* scene);
void scene_render_camera_eval(const VXM_SCENE* scene, float t);
void scene_render_load_view();
void scene_render_clip_plane();
void scene_render_lights(const VXM_SCENE* scene, float t);
void scene_render_projection_scale();

// Material state tables, applied before each object of a pass.
void scene_apply_blend(uint8_t blend);
void scene_apply_depthtest(uint8_t depthtest);
void scene_apply_depthfunc(uint8_t depthfunc);
void scene_apply_alphatest(float alphatest);

// ---------------------------------------------------------------------------
// Object draws (render/draw.cpp)
// ---------------------------------------------------------------------------

// Standard draw: fog, scrolling texture matrix, draw fraction, anisotropy and
// the sphere-mapped environment pass. An index outside the scene draws nothing.
void scene_draw_object(VXM_SCENE* scene, int32_t object, float t);
// Shadow-base draw: dimmed colours for shadow receivers, the colour array for
// the others, all faces, no fog, no scrolling, no environment pass.
void scene_draw_object_shadow_base(VXM_SCENE* scene, int32_t object, float t);
// The object's model transform (position track, rotation about the pivot),
// multiplied onto the current matrix; `settings` adds the object offset and
// scale of the standard draw.
void scene_object_transform(const VXM_SCENE* scene, int32_t object, float t, bool settings);
// Index count of the standard draw's base pass for `facecount` faces under
// draw fraction `fraction` (negative: all).
int64_t scene_draw_index_count(int32_t facecount, float fraction);

// ---------------------------------------------------------------------------
// Stencil shadow volumes (render/shadow.cpp)
// ---------------------------------------------------------------------------

// Marks the pixels in the shadow of the point light at `light` in the stencil
// buffer (depth-pass counting, no caps). Leaves the stencil test enabled.
void scene_shadow_volumes(VXM_SCENE* scene, VXM_VECTOR light, float t);
// The CPU steps for one object moved by `offset`: lit faces, silhouette
// edges, and the extruded quads appended to the scene's volume vertices.
void scene_shadow_facing(VXM_OBJECT* object, VXM_VECTOR light, VXM_VECTOR offset);
void scene_shadow_silhouette(VXM_OBJECT* object);
void scene_shadow_extrude(VXM_SCENE* scene, VXM_OBJECT* object, VXM_VECTOR light,
                          VXM_VECTOR offset);

// Counters of the last scene_shadow_volumes call, for tests and benchmarks.
struct SceneShadowStats {
    int32_t casters; // objects that built a volume
    int64_t faces;   // faces tested for facing
    int64_t quads;   // quads extruded and drawn
};
extern SceneShadowStats scene_shadow_stats;

// ---------------------------------------------------------------------------
// Particle systems (render/particles.cpp)
// ---------------------------------------------------------------------------

// The pool, emission and stepping are the CPU half (scene/particles.h).
// Emits at every enabled emitter, draws every live particle as an additive
// camera-facing square and advances it one step (scene_particles_step).
void scene_particles_run(VXM_SCENE* scene, float t);

// ---------------------------------------------------------------------------
// Texture binding (render/bind.cpp)
// ---------------------------------------------------------------------------

// Frame-buffer capture textures; a material naming "$framebuffer$.jpg" takes
// entry 0. Nothing in the show fills them, so they hold 0.
extern int32_t scene_framebuffer_textures[8];
// Turns every texture name of the scene into a GL texture through the texture
// manager: material textures in their magtype, environment maps and particle
// sprites in mode 3. Names are `directory` + "/" + the stored name.
void scene_bind_textures(VXM_SCENE* scene, const Str255& directory);
