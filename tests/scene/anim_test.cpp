// Keyframe evaluators: camera ease values, the cubic camera curve and the
// linear tracks, at and between keys.
#include "scene/scene.h"
#include "tests/harness/harness.h"
#include "tests/scene/scene_fixture.h"

// Checks keyframe curves against points worked out by hand. The cubic tests first call
// scene_track_ease, which fills one ease vector per key, and then hand keys, ease vectors and key
// count to scene_track_cubic; the linear evaluator takes the keys alone. The camera, object and
// light evaluators run last, on tracks hooked into a zeroed scene whose key and ease arrays live
// on the test's stack.
static VXM_KEYVECTOR key(int32_t t, float x, float y, float z) {
    return VXM_KEYVECTOR{t, x, y, z};
}

TEST(CameraEase, EndsAndInteriorKeys) {
    VXM_KEYVECTOR k[] = {key(0, 0, 0, 0), key(10, 6, 12, -6), key(20, 18, 0, 6), key(30, 24, 6, 0)};
    VXM_VECTOR e[4];
    // An inner key takes the difference of its two neighbours, an end key the difference to its
    // one neighbour, and the divisor stays 6 for both. For e[1].x that is (18 - 0) / 6 = 3.
    scene_track_ease(k, 4, e);
    expect_vec(e[0], 1, 2, -1); // (K1 - K0) / 6
    expect_vec(e[1], 3, 0, 1);  // (K2 - K0) / 6
    expect_vec(e[2], 3, -1, 1); // (K3 - K1) / 6
    expect_vec(e[3], 1, 1, -1); // (K3 - K2) / 6
    // The 9s make sure the zero ease of a lone key is really written, not left over.
    VXM_VECTOR one[1] = {{9, 9, 9}};
    scene_track_ease(k, 1, one);
    expect_vec(one[0], 0, 0, 0);
}

TEST(CameraEval, AtAndBetweenKeys) {
    VXM_KEYVECTOR k[] = {key(0, 0, 0, 0), key(100, 10, 20, 30), key(200, 40, 0, -10),
                         key(300, 40, 10, 0)};
    VXM_VECTOR e[4];
    scene_track_ease(k, 4, e);
    struct Case {
        float t;
        VXM_VECTOR expected;
    } exact[] = {
        {-5, {0, 0, 0}},     {0, {0, 0, 0}},     {100, {10, 20, 30}},
        {200, {40, 0, -10}}, {300, {40, 10, 0}}, {1000, {40, 10, 0}},
    };
    // Times before the first key or after the last hold the end key's value, and at a key the
    // curve passes through it exactly.
    for (const Case& c : exact) {
        VXM_VECTOR r = scene_track_cubic(k, e, 4, c.t);
        expect_vec(r, c.expected.x, c.expected.y, c.expected.z);
    }
    // Between keys 1 and 2 at u = 0.25: the Bezier form with the ease values.
    VXM_VECTOR r = scene_track_cubic(k, e, 4, 125);
    double u = 0.25, b0 = (1 - u) * (1 - u) * (1 - u), b1 = 3 * (1 - u) * (1 - u) * u,
           b2 = 3 * (1 - u) * u * u, b3 = u * u * u;
    // The inner control points are p0 + e0 and p1 - e1. For x, with e0 = 40 / 6 and e1 = 30 / 6,
    // they are 16.667 and 35, and the curve gives 16.797 at u = 0.25.
    auto expect = [&](double p0, double p1, double e0, double e1) {
        return b0 * p0 + b1 * (p0 + e0) + b2 * (p1 - e1) + b3 * p1;
    };
    expect_vec(r, (float)expect(10, 40, e[1].x, e[2].x), (float)expect(20, 0, e[1].y, e[2].y),
               (float)expect(30, -10, e[1].z, e[2].z), 1e-5f);
}

TEST(CameraEval, TwoKeysMoveOnTheLineAndMeetTheMidpoint) {
    VXM_KEYVECTOR k[] = {key(0, 0, 0, 0), key(10, 10, -20, 4)};
    VXM_VECTOR e[2];
    scene_track_ease(k, 2, e);
    expect_vec(scene_track_cubic(k, e, 2, 5), 5, -10, 2);
    // Only the ratios are checked here, because progress along the line is not even: a quarter of
    // the time gives x = 2.03, not 2.5.
    VXM_VECTOR q = scene_track_cubic(k, e, 2, 2.5f);
    EXPECT_NEAR(q.y, -2 * q.x, 1e-5); // on the line
    EXPECT_NEAR(q.z, 0.4 * q.x, 1e-5);
}

TEST(CameraEval, SingleKeyEqualTimesAndIndependentTracks) {
    VXM_KEYVECTOR one[] = {key(50, 1, 2, 3)};
    VXM_VECTOR e1[1];
    scene_track_ease(one, 1, e1);
    for (float t : {-100.0f, 50.0f, 51.0f, 1e6f})
        expect_vec(scene_track_cubic(one, e1, 1, t), 1, 2, 3);
    // Equal times: the segment between them is never selected; at their time the later key wins.
    VXM_KEYVECTOR eq[] = {key(0, 0, 0, 0), key(10, 1, 1, 1), key(10, 5, 5, 5), key(20, 6, 6, 6)};
    VXM_VECTOR e4[4];
    scene_track_ease(eq, 4, e4);
    expect_vec(scene_track_cubic(eq, e4, 4, 10), 5, 5, 5);
    expect_vec(scene_track_linear(eq, 4, 10), 5, 5, 5);

    VXM_SCENE s{};
    VXM_KEYVECTOR pos[] = {key(0, 0, 0, 0), key(10, 10, 0, 0)};
    VXM_KEYVECTOR target[] = {key(0, 0, 0, 1), key(4, 0, 0, 5), key(8, 0, 0, 9)};
    // One ease vector per key of each track. The scene only points at these arrays;
    // scene_camera_ease_prepare has to fill them before scene_camera_eval reads them.
    VXM_VECTOR pe[2], te[3];
    s.cameraposkeys = pos;
    s.cameraposcount = 2;
    s.cameratargetkeys = target;
    s.cameratargetcount = 3;
    s.cameraposease = pe;
    s.cameratargetease = te;
    scene_camera_ease_prepare(&s);
    VXM_VECTOR p, t;
    // Time 4 is a key of the target track but lies inside the only segment of the position track,
    // so each track must search its own key times.
    scene_camera_eval(&s, 4, &p, &t);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_GT(p.x, 0.0f);
    expect_vec(t, 0, 0, 5);
    scene_camera_eval(&s, 5, &p, &t);
    expect_vec(p, 5, 0, 0);
}

TEST(LinearEval, AtBetweenAndOutsideKeys) {
    VXM_KEYVECTOR k[] = {key(10, 0, 0, 0), key(20, 10, -10, 1), key(40, 30, 10, 1)};
    struct Case {
        float t;
        VXM_VECTOR expected;
    } cases[] = {
        {0, {0, 0, 0}},    {10, {0, 0, 0}},           {15, {5, -5, 0.5f}}, {20, {10, -10, 1}},
        {25, {15, -5, 1}}, {39.5f, {29.5f, 9.5f, 1}}, {40, {30, 10, 1}},   {99, {30, 10, 1}},
    };
    // At t = 25 the segment from 20 to 40 is a quarter done: x = 10 + 0.25 * 20 = 15 and y = -10 +
    // 0.25 * 20 = -5.
    for (const Case& c : cases) {
        VXM_VECTOR r = scene_track_linear(k, 3, c.t);
        expect_vec(r, c.expected.x, c.expected.y, c.expected.z);
    }
    // The evaluators of objects and lights read their own tracks.
    VXM_SCENE s{};
    VXM_OBJECT objects[2]{};
    objects[1].poskeys = k;
    objects[1].poskeycount = 3;
    s.objects = objects;
    s.objectcount = 2;
    // The light's track starts at the second key, so time 15 lies before its first key and holds
    // (10, -10, 1), while the object interpolates at the same time.
    s.lights[7].poskeys = k + 1;
    s.lights[7].poskeycount = 2;
    expect_vec(scene_object_position_eval(&s, 1, 15), 5, -5, 0.5f);
    expect_vec(scene_light_position_eval(&s, 7, 15), 10, -10, 1);
    expect_vec(scene_light_position_eval(&s, 7, 30), 20, 0, 1);
}
