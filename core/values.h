// The value types of the scene format: vectors, colours, texture coordinates,
// faces, keys, fog parameters and matrices. File payloads are their exact byte
// images; the scene records, the vector maths and the keyframe evaluators
// share them.
#pragma once
#include <cstdint>

struct VXM_VECTOR {
    float x, y, z;
};
struct VXM_RGB {
    float r, g, b;
};
struct VXM_RGBA {
    float r, g, b, a;
};
struct VXM_TEXTCOORD {
    float u, v;
};
// Three vertex indices of a triangle, corner 0, 1, 2; the same shape holds the
// three neighbour face indices of a face (-1 for none).
struct VXM_FACE {
    int32_t corner[3];
    int32_t& operator[](int k) { return corner[k]; }
    const int32_t& operator[](int k) const { return corner[k]; }
};
struct VXM_PLANE {
    float a, b, c, d;
};
struct VXM_KEYVECTOR {
    int32_t time;
    float x, y, z;
};
struct VXM_KEYQUAT {
    int32_t time;
    float x, y, z, w;
};
struct VXM_FOGPARAM {
    float density, start, end;
};
struct VXM_MATRIX {
    float m[4][4];
};

// File payloads are the exact byte images of these types.
static_assert(sizeof(VXM_VECTOR) == 12 && sizeof(VXM_RGB) == 12 && sizeof(VXM_FOGPARAM) == 12);
static_assert(sizeof(VXM_RGBA) == 16 && sizeof(VXM_TEXTCOORD) == 8 && sizeof(VXM_FACE) == 12);
static_assert(sizeof(VXM_KEYVECTOR) == 16 && sizeof(VXM_KEYQUAT) == 20 && sizeof(VXM_MATRIX) == 64);
