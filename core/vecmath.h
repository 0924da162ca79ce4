// Vector maths on VXM_VECTOR: operands by value, double-precision
// intermediates, each result component rounded to single precision once.
#pragma once
#include "core/values.h"

VXM_VECTOR vec_zero();
VXM_VECTOR vec_add(VXM_VECTOR a, VXM_VECTOR b);
VXM_VECTOR vec_sub(VXM_VECTOR a, VXM_VECTOR b);
VXM_VECTOR vec_scale(VXM_VECTOR v, float s);
VXM_VECTOR vec_cross(VXM_VECTOR a, VXM_VECTOR b);
float vec_length(VXM_VECTOR v);
// v / |v| with |v| rounded to single precision first; (0, 0, 0) when it is 0.
VXM_VECTOR vec_normalize(VXM_VECTOR v);
