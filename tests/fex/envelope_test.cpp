// Key envelopes and easing: values at and between the key's three points,
// the activity window, the random marker.
#include "core/envelope.h"
#include "fex/player.h"
#include "core/random.h"
#include "tests/harness/harness.h"

namespace {

// Value-initialising the key first leaves every field not set here at zero. Start and end are
// taken as given, so a test can also build a reversed key such as 500 to 100.
FEX_Key key(int32_t start, int32_t end, uint8_t easing, int32_t a, int32_t b, int32_t c) {
    FEX_Key k{};
    k.start = start;
    k.end = end;
    k.easing = easing;
    k.value_start = a;
    k.value_mid = b;
    k.value_end = c;
    return k;
}

// Evaluates the curve without asking fex_key_active first, so tests can pass times outside the
// key: for 100 to 300, t = 50 still gives the start value.
float envelope(const FEX_Key& k, float t) {
    return fex_envelope(k.easing, float(k.start), float(k.end), float(k.value_start),
                        float(k.value_mid), float(k.value_end), t);
}

// A tolerance of 0 demands the exact float; the eased cases need slack because their expected
// values are rounded.
struct ValueCase {
    FEX_Key key;
    float t;
    float expected;
    float tolerance;
};

// The middle value sits halfway through the key, and each half is eased separately. For 100 to 300
// with values 10, 20, 40, t = 150 is half of the first half: linear gives 15, type 1 gives 10 + 10
// × 0.7071 = 17.071, and type 2 gives 10 + 10 × 0.2929 = 12.929.
TEST(Envelope, ValuesOfTheThreeEasingTypes) {
    const ValueCase cases[] = {
        // 0 → 1000 → 0 over the whole window.
        {key(0, 1000, 0, 0, 1000, 0), 0, 0, 0},
        {key(0, 1000, 0, 0, 1000, 0), 250, 500, 0},
        {key(0, 1000, 0, 0, 1000, 0), 500, 1000, 0},
        {key(0, 1000, 0, 0, 1000, 0), 750, 500, 0},
        {key(0, 1000, 0, 0, 1000, 0), 1000, 0, 0},
        {key(0, 1000, 1, 0, 1000, 0), 250, 707.1f, 0.05f},
        {key(0, 1000, 1, 0, 1000, 0), 750, 707.1f, 0.05f},
        {key(0, 1000, 2, 0, 1000, 0), 250, 292.9f, 0.05f},
        {key(0, 1000, 2, 0, 1000, 0), 750, 292.9f, 0.05f},
        {key(0, 1000, 1, 0, 1000, 0), 0, 0, 0},
        {key(0, 1000, 2, 0, 1000, 0), 1000, 0, 1e-3f},
        // First half of a short key.
        {key(100, 300, 1, 10, 20, 40), 150, 17.071f, 0.0005f},
        {key(100, 300, 2, 10, 20, 40), 150, 12.929f, 0.0005f},
        {key(100, 300, 0, 10, 20, 40), 150, 15, 0},
        // Second half: 20 → 40 from 200 to 300.
        {key(100, 300, 0, 10, 20, 40), 275, 35, 0},
        // Outside the key the envelope holds its ends.
        {key(100, 300, 1, 10, 20, 40), 50, 10, 0},
        {key(0, 1000, 0, 0, 1000, 7), 1000.5f, 7, 0},
        // start = end: the middle value at the point, the end value above it.
        {key(400, 400, 0, 1, 2, 3), 400, 2, 0},
        {key(400, 400, 1, 1, 2, 3), 400.5f, 3, 0},
        {key(400, 400, 2, 1, 2, 3), 400.999f, 3, 0},
    };
    // The easing is cast to int because a uint8_t would be streamed as a character.
    for (const ValueCase& c : cases)
        EXPECT_NEAR(envelope(c.key, c.t), c.expected, c.tolerance)
            << "key " << c.key.start << "…" << c.key.end << " easing " << int(c.key.easing)
            << " at t = " << c.t;
}

// Key 100 to 301 has its middle at 200.5, so halving in whole numbers would miss it. The
// comparison is exact, also for the unknown types 3 and 255.
TEST(Envelope, MidpointGivesTheMiddleValueForEveryEasing) {
    for (uint8_t easing : {0, 1, 2, 3, 255}) {
        EXPECT_EQ(envelope(key(0, 1000, easing, -5, 123, 9), 500), 123) << int(easing);
        EXPECT_EQ(envelope(key(100, 301, easing, -5, 77, 9), 200.5f), 77) << int(easing);
    }
}

TEST(Envelope, EasingHalvesRunFromTheirFirstToTheirSecondValue) {
    for (uint8_t easing : {0, 1, 2}) {
        EXPECT_NEAR(fex_ease_in(easing, 10, 30, 0), 10, 1e-5) << int(easing);
        EXPECT_NEAR(fex_ease_in(easing, 10, 30, 1), 30, 1e-5) << int(easing);
        EXPECT_NEAR(fex_ease_out(easing, 10, 30, 0), 10, 1e-5) << int(easing);
        EXPECT_NEAR(fex_ease_out(easing, 10, 30, 1), 30, 1e-5) << int(easing);
    }
    // An easing type the data never uses moves linearly.
    EXPECT_FLOAT_EQ(fex_ease_in(9, 0, 100, 0.25f), 25);
    // A quarter of the way tells linear from eased: a sine rise would give about 38.3 here, and
    // its mirrored form about 7.6.
    EXPECT_FLOAT_EQ(fex_ease_out(9, 0, 100, 0.25f), 25);
}

// The start is inclusive and the window closes just before end + 1, so a key with start = end is
// active for one whole unit: 400 to 400.9, but not 401.
TEST(Envelope, KeyIsActiveThroughTheWholeMillesimalOfItsEnd) {
    struct Case {
        FEX_Key key;
        float t;
        bool active;
    };
    const Case cases[] = {
        {key(0, 500, 0, 0, 0, 0), 500, true},      {key(0, 500, 0, 0, 0, 0), 500.999f, true},
        {key(0, 500, 0, 0, 0, 0), 501, false},     {key(100, 500, 0, 0, 0, 0), 99.999f, false},
        {key(100, 500, 0, 0, 0, 0), 100, true},    {key(0, 999, 0, 0, 0, 0), 999.9f, true},
        {key(0, 1000, 0, 0, 0, 0), 1000.5f, true}, {key(400, 400, 0, 0, 0, 0), 399.99f, false},
        {key(400, 400, 0, 0, 0, 0), 400, true},    {key(400, 400, 0, 0, 0, 0), 400.9f, true},
        {key(400, 400, 0, 0, 0, 0), 401, false},   {key(500, 100, 0, 0, 0, 0), 300, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fex_key_active(c.key, c.t), c.active)
            << "key " << c.key.start << "…" << c.key.end << " at t = " << c.t;
}

// The marker in the start value replaces the whole curve: the other values, the easing and even a
// time past the end do not matter.
TEST(Envelope, RandomMarkerDrawsAWholeNumberOnEveryEvaluation) {
    const FEX_Key marked[] = {key(0, 1000, 0, FEX_RANDOM_MARKER, 1000, 0),
                              key(0, 1000, 2, FEX_RANDOM_MARKER, -50000, 90000),
                              key(400, 400, 1, FEX_RANDOM_MARKER, 5, 5)};
    // Both resets restart the same sequence, so the 15 evaluations can be compared with 15 direct
    // draws in the same order.
    random_reset();
    std::vector<float> drawn;
    for (const FEX_Key& k : marked)
        for (float t : {0.0f, 400.0f, 500.0f, 999.0f, 2000.0f})
            drawn.push_back(envelope(k, t));
    random_reset();
    for (float v : drawn) {
        EXPECT_EQ(v, float(random_int(1000))) << "one draw from the program-wide generator";
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 999);
    }
    // A key whose start value is not the marker draws nothing.
    random_reset();
    // The result is dropped; only the generator's state matters. Had this call drawn, the next
    // number would be the second of the sequence instead of the first.
    envelope(key(0, 1000, 0, -302, 1000, 0), 100);
    int32_t next = random_int(1000);
    random_reset();
    EXPECT_EQ(next, random_int(1000));
}

} // namespace
