// Tool render paths: the scene engine's interface for interactive tools.
// Render variants (two-time clip render, projection-scaled render), picking
// in GL selection mode, camera set-up, wire and black object draws, flare
// occlusion read-back and flare sprites, object preview, visibility and
// lookup by name, the clear, the particle pool release, and the capture and
// glow textures. The player never calls these. They share the conventions of
// the render entries (scene/render.h) and the settings of
// scene/render_settings.h.
#pragma once
#include "render/render.h"
#include "scene/scene.h"

#include <cstdint>

// Render variants ------------------------------------------------------------

// The standard render with the camera at `camera_t` and the lights and
// objects at `object_t`; the view is scaled by the object scale after the
// look-at, and the clip plane setting applies.
void scene_render_clip(VXM_SCENE* scene, float camera_t, float object_t);
// The standard render with the projection scale and without the per-material
// depth function (the depth function stays GL_LESS).
void scene_render_scaled(VXM_SCENE* scene, float t);

// Picking ----------------------------------------------------------------------

// Stores the pointer position picking looks at: pixels, y from the top of the
// current viewport.
void scene_set_pointer(int32_t x, int32_t y);
// The object number (object index + 1) of the nearest object under the
// pointer, 0 when nothing is there. Draws nothing visible (selection mode).
int32_t scene_pick(VXM_SCENE* scene, float t);

// Camera ----------------------------------------------------------------------

// Only the projection and the look-at of the scene camera at `t`.
void scene_setup_camera(VXM_SCENE* scene, float t);
// The projection of the scene and a look-at from `eye` to `centre`, up
// (0, 0, 1); the current camera becomes eye and centre.
void scene_setup_camera_at(VXM_SCENE* scene, VXM_VECTOR eye, VXM_VECTOR centre);

// Object draws ----------------------------------------------------------------

// The object's triangle edges as lines in grey level `grey` (0 ... 1), moved
// by its position track; lighting, texturing and culling off.
void scene_draw_object_wire(VXM_SCENE* scene, int32_t object, float t, float grey);
// The object in black from its in-memory arrays: the strip when rendermode is
// 1 (indices at or past vertexcount are skipped), otherwise the faces.
void scene_draw_object_black(VXM_SCENE* scene, int32_t object, float t);

// Flares ----------------------------------------------------------------------

// Sets up the camera, draws every flare object (material flaresize > 0) as a
// smooth point in its material's ambient colour and clears its `visible`,
// draws every other visible object black, then stores in each flare object's
// `flarecolor` the largest red, green and blue of the 3 × 3 pixels around
// its projected point (black when the point is off screen or behind the eye).
void scene_flare_occlusion(VXM_SCENE* scene, float t);
// Additive camera-facing squares (half-diagonal flaresize) in flarecolor
// with the material's texture at every flare object, depth test off.
void scene_draw_flares(VXM_SCENE* scene, float t);

// Preview ---------------------------------------------------------------------

// Sets up the camera, draws the other objects with the projection scaled by
// (sx, sy, sz) × factor, then `object` additively at time 0, then the other
// objects again.
void scene_preview_object(VXM_SCENE* scene, int32_t object, float t, float sx, float sy, float sz,
                          float factor);

// Names -------------------------------------------------------------------------

void scene_show_objects(VXM_SCENE* scene, const Str255& name);
void scene_hide_objects(VXM_SCENE* scene, const Str255& name);
// Index of the last object named `name`, 65535 when none.
int32_t scene_find_object(const VXM_SCENE* scene, const Str255& name);

// Frame and resources ---------------------------------------------------------

// Clears colour (black, alpha 0) and depth, then stencil.
void scene_clear();
// Releases the scene's particle pool (no particles are drawn afterwards).
void scene_particles_free(VXM_SCENE* scene);

// Capture textures: the eight entries of scene_framebuffer_textures, 800 × 600
// RGBA, linear filtering, edge clamping.
void scene_capture_create();
// Copies the frame buffer into capture texture i (0 ... 7; others do nothing):
// 800 × 600 colour, or 512 × 512 depth component.
void scene_capture_colour(int32_t i);
void scene_capture_depth(int32_t i);
// The glow texture: a square RGBA texture of the glow size, and the copy of
// the frame buffer's lower-left glow-size square into it.
void scene_glow_create();
void scene_glow_capture();
extern int32_t scene_glow_texture;

// Settings --------------------------------------------------------------------

void scene_set_object_offset(float x, float y, float z);
