// Key envelopes and easing. A key of an effect operator is active for a
// stretch of the project's local time (thousandths of the project window) and
// turns that time into one value through a three-point envelope: start value,
// value at the key's midpoint, end value, each half shaped by one of three
// easing types; the interface layers ease their keys with the same curves.
// Pure functions over single-precision values; the only state touched is the
// program-wide random generator, by the -303 marker.
#pragma once
#include <cstdint>

// A key whose `value_start` is this yields a random whole number 0 … 999 on
// every evaluation instead of its envelope.
constexpr int32_t FEX_RANDOM_MARKER = -303;

// The envelope value at t of a key from `start` to `end` with the three values.
float fex_envelope(uint8_t easing, float start, float end, float value_start, float value_mid,
                   float value_end, float t);

// First half of an envelope, a → b at fraction u (also used by interface layers).
float fex_ease_in(uint8_t easing, float a, float b, float u);
// Second half of an envelope, a → b at fraction u.
float fex_ease_out(uint8_t easing, float a, float b, float u);
