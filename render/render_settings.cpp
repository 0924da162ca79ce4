/*
 * Defines the renderer's shared settings; scene_render_defaults writes these same start values
 * back, so change both together.
 */
#include "render/render_settings.h"

VXM_VECTOR scene_camera_position = {0, 0, 0};
VXM_VECTOR scene_camera_target = {0, 0, 0};
float scene_draw_fraction = -1.0f;
const VXM_OBJECT* scene_draw_fraction_object = nullptr;
bool scene_anisotropic = true;
VXM_VECTOR scene_object_offset = {0, 0, 0};
VXM_VECTOR scene_object_scale = {1, 1, 1};
float scene_projection_scale = 1.0f;
bool scene_clip_enabled = false;
// scene_render_clip_plane reads this only while scene_clip_enabled is true.
VXM_PLANE scene_clip_plane = {0, 0, 0, 0};
float scene_flare_point_size = 5.0f;
int32_t scene_glow_size = 8;
