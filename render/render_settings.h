// The scene renderer's process-wide settings: the current camera, the draw
// fraction and the anisotropy switch. One set for every scene and project.
#pragma once
#include "scene/scene.h"

// Written by every render entry from the camera track; read by the distance
// test of the object draws and by the particle billboards.
extern VXM_VECTOR scene_camera_position;
extern VXM_VECTOR scene_camera_target;
// Share of faces the standard object draw draws; negative means all. It
// applies to the one object `scene_draw_fraction_object` names, or to every
// object while that is null (the tool render paths set the fraction alone).
// The arcs effect sets both for the object its arcs walk over, so no other
// object of any scene or project draws fewer faces; the value stays until
// set again (the object keeps building up from frame to frame).
extern float scene_draw_fraction;
extern const VXM_OBJECT* scene_draw_fraction_object;
// When true, textured objects get the largest anisotropy the driver offers.
extern bool scene_anisotropic;

// Settings of the tool render paths (scene/paths.h); with their start values
// they change nothing. The standard object draw translates by the offset and
// then scales by the scale right after translating back from the pivot.
extern VXM_VECTOR scene_object_offset;
extern VXM_VECTOR scene_object_scale;
// The shadow-base entry, the scaled render and picking scale the projection
// by this on all three axes.
extern float scene_projection_scale;
// When on, the standard render and the clip render enable GL_CLIP_PLANE0
// with this plane (a, b, c, d), given in world coordinates.
extern bool scene_clip_enabled;
extern VXM_PLANE scene_clip_plane;
// Point size of the flare occlusion draw and size of the glow texture.
extern float scene_flare_point_size;
extern int32_t scene_glow_size;
