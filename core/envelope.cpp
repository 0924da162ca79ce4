// Key envelopes and easing: the three-point envelope of every operator key,
// and the easing curves shared with the interface layers.
#include "core/envelope.h"
#include "core/random.h"

#include <cmath> // Required for: std::sin, std::trunc

namespace {

constexpr double HALF_PI = 1.57079632679489661923;

// The shaping factor of one half: how far from a to b the value has moved at
// fraction u. Type 1 rises like a sine (fast, then flat), type 2 like one minus
// a cosine (flat, then fast). An easing type the data never uses moves
// linearly, so a stray byte still gives a value between the two ends.
double rise_sine(double u) {
    return std::sin(u * HALF_PI);
}
double rise_cosine(double u) {
    return 1.0 - std::sin(HALF_PI + u * HALF_PI);
}

float ease(double factor, float a, float b) {
    return float(double(a) + (double(b) - double(a)) * factor);
}

} // namespace

float fex_ease_in(uint8_t easing, float a, float b, float u) {
    switch (easing) {
    case 1:
        return ease(rise_sine(u), a, b);
    case 2:
        return ease(rise_cosine(u), a, b);
    default:
        return ease(u, a, b);
    }
}

float fex_ease_out(uint8_t easing, float a, float b, float u) {
    switch (easing) {
    case 1:
        return ease(rise_cosine(u), a, b);
    case 2:
        return ease(rise_sine(u), a, b);
    default:
        return ease(u, a, b);
    }
}

// M − S and E − M are zero only when start = end; then t is never below the
// midpoint for an active key and never divides by zero. For t outside the key
// the envelope holds its end values.
float fex_envelope(uint8_t easing, float start, float end, float value_start, float value_mid,
                   float value_end, float t) {
    float mid = float((double(start) + double(end)) / 2.0);
    float value = value_mid;
    if (t < mid) {
        if (t < start)
            value = value_start;
        else
            value = fex_ease_in(easing, value_start, value_mid,
                                float((double(t) - start) / (double(mid) - start)));
    } else if (t > mid) {
        if (t > end)
            value = value_end;
        else
            value = fex_ease_out(easing, value_mid, value_end,
                                 float((double(t) - mid) / (double(end) - mid)));
    }
    if (value_start == float(FEX_RANDOM_MARKER)) value = float(random_int(1000));
    return value;
}
