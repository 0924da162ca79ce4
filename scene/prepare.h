// The load-time preprocessing of a scene (CPU only), the render-pass walk and
// the face accessors.
#pragma once
#include "scene/records.h"

// CPU part: texture bits, maxima, face normals and centres, per-face blocks,
// neighbours of old files, shadow-volume arrays and index pattern,
// volumeextrude.
void scene_prepare(VXM_SCENE* scene);

// Render passes run in ascending pass number from 0 to `maxpass`, and a pass
// that no object holds draws nothing, so only the numbers objects hold are
// walked: starting from pass = -1, each call moves `pass` to the next number
// some object holds and returns true, or returns false when none is left.
// Any pass number, up to the largest a file can hold, costs one walk.
bool scene_next_pass(const VXM_SCENE* scene, int32_t& pass);

// Unit normal of the triangle (A - B) x (C - B); (0, 0, 0) when degenerate.
VXM_VECTOR scene_face_normal(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c);
// Centre point: each component the average of the three, in double precision.
VXM_VECTOR scene_face_center(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c);

// Fills the object's `neighbours` (facecount elements, must exist) from its
// `topofaces`: each edge e (corner e to corner e + 1 mod 3) names the face
// sharing it or -1, in exactly the order of the pairwise search below, in
// O(F log F).
void scene_build_neighbours(VXM_OBJECT* object);
// The pairwise search itself: for faces a < b, edges of a while unlinked,
// edges of b; quadratic. Kept as the reference the fast search is held to.
void scene_build_neighbours_pairwise(VXM_OBJECT* object);
// The same two searches over plain arrays (out has `count` elements).
void scene_neighbours(const VXM_FACE* topo, int32_t count, VXM_FACE* out);
void scene_neighbours_pairwise(const VXM_FACE* topo, int32_t count, VXM_FACE* out);

// Face accessors; k is taken modulo 3 (callers pass 0 ... 3).
int32_t face_vertex(const VXM_OBJECT* object, int32_t face, int k);
int32_t face_topo_vertex(const VXM_OBJECT* object, int32_t face, int k);
int32_t face_neighbour(const VXM_OBJECT* object, int32_t face, int k);
void face_set_neighbour(VXM_OBJECT* object, int32_t face, int k, int32_t value);
