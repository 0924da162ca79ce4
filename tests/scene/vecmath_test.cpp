// Vector helpers: operand order, zero handling, rounding once per component.
#include "scene/scene.h"
#include "tests/harness/harness.h"
#include "tests/scene/scene_fixture.h"

#include <cmath>
#include <limits>

TEST(VecMath, CrossFollowsOperandOrder) {
    struct Case {
        VXM_VECTOR a, b, expected;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{-1, 0, 0}, {-1, 1, 0}, {0, 0, -1}}, {{2, 4, 6}, {1, 2, 3}, {0, 0, 0}}, // parallel
        {{3, -2, 5}, {3, -2, 5}, {0, 0, 0}},                                     // itself
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
    };
    for (const Case& c : cases) {
        VXM_VECTOR r = vec_cross(c.a, c.b);
        expect_vec(r, c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST(VecMath, NormalizeGivesUnitOrZero) {
    expect_vec(vec_normalize({0, 0, 0}), 0, 0, 0);
    // With double-precision squares even the smallest non-zero component keeps a
    // length above 0, so tiny vectors normalise instead of collapsing.
    float tiny = std::numeric_limits<float>::denorm_min();
    expect_vec(vec_normalize({tiny, 0, 0}), 1, 0, 0);
    expect_vec(vec_normalize({1e-30f, 0, 0}), 1, 0, 0);
    expect_vec(vec_normalize({0, 0, -5}), 0, 0, -1);
    expect_vec(vec_normalize({3, 4, 0}), 0.6f, 0.8f, 0);
    VXM_VECTOR n = vec_normalize(vec_cross({1, 1, 1}, {2, 2, 2}));
    expect_vec(n, 0, 0, 0);
    EXPECT_FALSE(std::isnan(n.x));
    VXM_VECTOR v{1, 2, 2};
    v = vec_normalize(v); // stored into its own input
    VXM_VECTOR w = vec_normalize({1, 2, 2});
    expect_vec(v, w.x, w.y, w.z);
    EXPECT_EQ(w.x, (float)(1.0 / 3.0));
}

TEST(VecMath, AddSubScaleLengthAndZero) {
    expect_vec(vec_zero(), 0, 0, 0);
    EXPECT_FALSE(std::signbit(vec_zero().x));
    expect_vec(vec_add({1, 2, 3}, {0.5f, -2, 4}), 1.5f, 0, 7);
    expect_vec(vec_sub({1, 2, 3}, {1, 2, 3}), 0, 0, 0);
    expect_vec(vec_sub({1, 0, 0}, {0, 1, 0}), 1, -1, 0);
    VXM_VECTOR s = vec_scale({1, -2, 3}, 0);
    EXPECT_EQ(std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z), 0.0f);
    expect_vec(vec_scale({1, -2, 3}, 2), 2, -4, 6);
    EXPECT_EQ(vec_length({3, 4, 12}), 13.0f);
    // One rounding per component: (0.1 + 0.2) in double, then to float.
    EXPECT_EQ(vec_add({0.1f, 0, 0}, {0.2f, 0, 0}).x, (float)((double)0.1f + (double)0.2f));
}
