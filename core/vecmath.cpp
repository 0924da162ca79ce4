// Vector maths on VXM_VECTOR: the small exact formulas of the face
// preprocessing and the shadow pass. Every operand is taken by value, so a
// result may be stored into an input; intermediates are double precision and
// each component is rounded to single precision once, when stored.
#include "core/vecmath.h"

#include <cmath> // Required for: std::sqrt

static VXM_VECTOR vec_make(double x, double y, double z) {
    return VXM_VECTOR{(float)x, (float)y, (float)z};
}

VXM_VECTOR vec_zero() {
    return VXM_VECTOR{0.0f, 0.0f, 0.0f};
}

VXM_VECTOR vec_add(VXM_VECTOR a, VXM_VECTOR b) {
    return vec_make((double)a.x + b.x, (double)a.y + b.y, (double)a.z + b.z);
}

VXM_VECTOR vec_sub(VXM_VECTOR a, VXM_VECTOR b) {
    return vec_make((double)a.x - b.x, (double)a.y - b.y, (double)a.z - b.z);
}

VXM_VECTOR vec_scale(VXM_VECTOR v, float s) {
    return vec_make((double)s * v.x, (double)s * v.y, (double)s * v.z);
}

// The operand order matters: vec_cross(b, a) is the negation.
VXM_VECTOR vec_cross(VXM_VECTOR a, VXM_VECTOR b) {
    return vec_make((double)a.y * b.z - (double)a.z * b.y, (double)a.z * b.x - (double)a.x * b.z,
                    (double)a.x * b.y - (double)a.y * b.x);
}

static double vec_length_exact(VXM_VECTOR v) {
    return std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
}

float vec_length(VXM_VECTOR v) {
    return (float)vec_length_exact(v);
}

// A length that rounds to 0 in single precision gives the zero vector, so a
// degenerate triangle never produces a NaN normal.
VXM_VECTOR vec_normalize(VXM_VECTOR v) {
    float len = vec_length(v);
    if (len == 0.0f) return vec_zero();
    return vec_make(v.x / (double)len, v.y / (double)len, v.z / (double)len);
}
