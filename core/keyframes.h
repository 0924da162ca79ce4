// Keyframe tracks: the camera's cubic curve with its ease values and the
// linear tracks of objects and lights. Pure functions over key arrays.
#pragma once
#include "core/values.h"

// Ease values of one track: E0 = (K1 - K0) / 6, E(n-1) = (K(n-1) - K(n-2)) / 6,
// Ei = (K(i+1) - K(i-1)) / 6; a single key gets (0, 0, 0).
void scene_track_ease(const VXM_KEYVECTOR* keys, int32_t count, VXM_VECTOR* ease);
// Cubic (Catmull-Rom through Bezier controls) evaluation; count >= 1.
VXM_VECTOR scene_track_cubic(const VXM_KEYVECTOR* keys, const VXM_VECTOR* ease, int32_t count,
                             float t);
// Linear evaluation; count >= 1.
VXM_VECTOR scene_track_linear(const VXM_KEYVECTOR* keys, int32_t count, float t);
