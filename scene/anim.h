// The camera and the object and light tracks of a scene (pure functions, no
// state), through the keyframe tracks of core/keyframes.h.
#pragma once
#include "core/keyframes.h"
#include "scene/records.h"

// Fills cameraposease and cameratargetease (both must exist).
void scene_camera_ease_prepare(VXM_SCENE* scene);
// Camera position and target at scene time t; needs a key on each track.
void scene_camera_eval(const VXM_SCENE* scene, float t, VXM_VECTOR* position, VXM_VECTOR* target);
// Position of an object with poskeycount > 0.
VXM_VECTOR scene_object_position_eval(const VXM_SCENE* scene, int32_t object, float t);
// Position of a light (0 ... 7) with poskeycount > 0.
VXM_VECTOR scene_light_position_eval(const VXM_SCENE* scene, int32_t light, float t);
