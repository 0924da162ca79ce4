// Keyframe tracks: the camera's cubic curve with its ease values and the
// linear object and light tracks. Pure functions over key arrays; nothing is
// cached between calls and nothing here touches GL.
//
// Key times are integers in scene time units; the scene time is a float that
// is compared with the key times exactly (in double precision) and never
// rounded to an integer. Where key times are not ascending, the segment scan
// finds no segment and the track's last key is the result.
#include "core/keyframes.h"
#include "core/vecmath.h"

// Segment i with time(Ki) <= t < time(K(i+1)), scanning from the first key;
// -1 when there is none.
static int32_t track_segment(const VXM_KEYVECTOR* keys, int32_t count, double t) {
    for (int32_t i = 0; i + 1 < count; i++)
        if ((double)keys[i].time <= t && t < (double)keys[i + 1].time) return i;
    return -1;
}

static VXM_VECTOR key_vector(const VXM_KEYVECTOR& k) {
    return VXM_VECTOR{k.x, k.y, k.z};
}

// (a - b) / 6 per component.
static VXM_VECTOR ease_of(const VXM_KEYVECTOR& a, const VXM_KEYVECTOR& b) {
    return VXM_VECTOR{(float)(((double)a.x - b.x) / 6.0), (float)(((double)a.y - b.y) / 6.0),
                      (float)(((double)a.z - b.z) / 6.0)};
}

void scene_track_ease(const VXM_KEYVECTOR* keys, int32_t count, VXM_VECTOR* ease) {
    if (count <= 0) return;
    if (count == 1) {
        ease[0] = vec_zero();
        return;
    }
    ease[0] = ease_of(keys[1], keys[0]);
    ease[count - 1] = ease_of(keys[count - 1], keys[count - 2]);
    for (int32_t i = 1; i + 1 < count; i++)
        ease[i] = ease_of(keys[i + 1], keys[i - 1]);
}

// Bezier segment with the control points Ki, Ki + Ei, K(i+1) - E(i+1), K(i+1);
// u and the four weights are rounded to single precision.
// A track without keys gives (0, 0, 0); missing ease values count as zero.
VXM_VECTOR scene_track_cubic(const VXM_KEYVECTOR* keys, const VXM_VECTOR* ease, int32_t count,
                             float t) {
    if (count <= 0 || !keys) return vec_zero();
    if (t <= (double)keys[0].time) return key_vector(keys[0]);
    if (t >= (double)keys[count - 1].time) return key_vector(keys[count - 1]);
    int32_t i = track_segment(keys, count, t);
    if (i < 0) return key_vector(keys[count - 1]);
    const VXM_KEYVECTOR& k0 = keys[i];
    const VXM_KEYVECTOR& k1 = keys[i + 1];
    int64_t span = (int64_t)k1.time - k0.time;
    float u = (float)(((double)t - k0.time) / (double)span);
    double v = 1.0 - u;
    double b0 = (float)(v * v * v);
    double b1 = (float)(3.0 * v * v * u);
    double b2 = (float)(3.0 * v * u * u);
    double b3 = (float)((double)u * u * u);
    const VXM_VECTOR e0 = ease ? ease[i] : vec_zero();
    const VXM_VECTOR e1 = ease ? ease[i + 1] : vec_zero();
    auto mix = [&](double p0, double p1, double c0, double c1) {
        return (float)(b0 * p0 + b1 * (p0 + c0) + b2 * (p1 - c1) + b3 * p1);
    };
    return VXM_VECTOR{mix(k0.x, k1.x, e0.x, e1.x), mix(k0.y, k1.y, e0.y, e1.y),
                      mix(k0.z, k1.z, e0.z, e1.z)};
}

// Ki + (K(i+1) - Ki) * s / d with s = t - time(Ki) rounded to single precision
// and d the integer difference of the key times.
VXM_VECTOR scene_track_linear(const VXM_KEYVECTOR* keys, int32_t count, float t) {
    if (count <= 0 || !keys) return vec_zero();
    if ((double)keys[0].time >= t) return key_vector(keys[0]);
    if ((double)keys[count - 1].time <= t) return key_vector(keys[count - 1]);
    int32_t i = track_segment(keys, count, t);
    if (i < 0) return key_vector(keys[count - 1]);
    const VXM_KEYVECTOR& k0 = keys[i];
    const VXM_KEYVECTOR& k1 = keys[i + 1];
    double d = (double)((int64_t)k1.time - k0.time);
    double s = (float)((double)t - k0.time);
    auto lerp = [&](double a, double b) { return (float)(a + (b - a) * s / d); };
    return VXM_VECTOR{lerp(k0.x, k1.x), lerp(k0.y, k1.y), lerp(k0.z, k1.z)};
}
