// The operator player: the walk over operators and keys, the scene-writing
// operators on scenes held in memory, and the viewport and clear operators
// on the real GL context.
#include "core/envelope.h"
#include "fex/player.h"
#include "core/random.h"
#include "scene/scene.h"
#include "tests/fex/fex_fixtures.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <cmath>

namespace {

// A project over in-memory operators and scenes (the loader's lists).
struct TestProject {
    // images owns the key lists and objects owns the scene objects; operators, scenes and project
    // hold raw pointers into these lists. None of them may be resized once the constructor has
    // run, or those pointers could dangle.
    std::vector<FEX_OperatorImage> images;
    std::vector<FEX_Operator> operators;
    std::vector<std::vector<VXM_OBJECT>> objects;
    std::vector<VXM_SCENE> scenes;
    FEX_Project project;

    // Each number in scene_objects makes one scene with that many visible objects: {2, 301} gives
    // scene 0 two objects and scene 1 three hundred and one. Left out, the project has no scenes.
    TestProject(std::vector<FEX_OperatorImage> ops, std::vector<int32_t> scene_objects = {})
        : images(std::move(ops)) {
        for (FEX_OperatorImage& op : images) {
            // The fixture fills key_count in the record but leaves the key pointer empty, so the
            // copy is pointed at the list that stays in images.
            operators.push_back(op.record);
            operators.back().keys = op.keys.data();
        }
        for (int32_t n : scene_objects) {
            objects.emplace_back(size_t(n), VXM_OBJECT{});
            for (VXM_OBJECT& o : objects.back())
                o.visible = 1;
        }
        for (auto& list : objects) {
            VXM_SCENE s{};
            s.objectcount = int32_t(list.size());
            s.objects = list.data();
            // 1.0 radian serves as a mark: a test that reads it back knows that no operator wrote
            // the field of view.
            s.camerafov = 1.0f;
            scenes.push_back(s);
        }
        // The addresses are taken last, because the push_back calls above may move the lists to
        // new memory.
        project.operator_count = int32_t(operators.size());
        project.operators = operators.data();
        project.scene_count = int32_t(scenes.size());
        project.scenes = scenes.data();
    }
    VXM_OBJECT& object(int scene, int index) { return scenes[size_t(scene)].objects[index]; }
};

// With the three values equal, the envelope gives v wherever it is sampled from 0 to 1000. Keys
// store whole numbers, so a fraction in v is cut off: 0.5 would become 0.
FEX_Key constant(float v) {
    return fixture_key(0, 1000, int32_t(v), int32_t(v), int32_t(v));
}

TEST(Player, ObjectRotationWritesTheChosenComponent) {
    struct Case {
        uint8_t axis;
        uint8_t all;
        uint16_t object;
        std::vector<int> changed; // objects whose component becomes 30
    };
    // In {2, 1, 3} the flag 1 sets z on all four objects and the object number 3 plays no part.
    // Axis 3 and axis 255 match no component, and object 4 lies one past the last.
    const Case cases[] = {
        {0, 0, 2, {2}},          {1, 0, 0, {0}}, {2, 0, 3, {3}},  {1, 1, 0, {0, 1, 2, 3}},
        {2, 1, 3, {0, 1, 2, 3}}, {3, 1, 0, {}},  {255, 0, 1, {}}, {0, 0, 4, {}}, // no object 4
        {0, 2, 1, {1}}, // p3 other than 1: object P(0) only
    };
    for (const Case& c : cases) {
        TestProject t({fixture_operator(FEX_OP_OBJECT_ROTATION, 0,
                                        {uint8_t(c.object), uint8_t(c.object >> 8), c.axis, c.all},
                                        {constant(30)})},
                      {4});
        fex_play_project(t.project, 500);
        for (int i = 0; i < 4; i++) {
            VXM_VECTOR r = t.object(0, i).rotation;
            bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            // All three components are compared, so a write to the wrong one fails as well. The
            // axis indexes want only for objects expected to change; the cases with axis 3 or 255
            // list none, which keeps the index within 0 to 2.
            float want[3] = {0, 0, 0};
            if (changed) want[c.axis] = 30;
            EXPECT_EQ(r.x, want[0])
                << "axis " << int(c.axis) << " all " << int(c.all) << " object " << i;
            EXPECT_EQ(r.y, want[1])
                << "axis " << int(c.axis) << " all " << int(c.all) << " object " << i;
            EXPECT_EQ(r.z, want[2])
                << "axis " << int(c.axis) << " all " << int(c.all) << " object " << i;
        }
    }
}

// The low byte comes first: 0x2C, 0x01 is 0x012C, or 300, the last of the 301 objects in scene 1.
// Reading the low byte alone would turn object 44 and leave object 300 at 0.
TEST(Player, ObjectNumberUsesTwoParameterBytes) {
    TestProject t(
        {fixture_operator(FEX_OP_OBJECT_ROTATION, 1, {0x2C, 0x01, 0, 0}, {constant(-12)})},
        {2, 301});
    fex_play_project(t.project, 10);
    EXPECT_EQ(t.object(1, 300).rotation.x, -12);
    EXPECT_EQ(t.object(1, 299).rotation.x, 0);
}

// At 500 the key is at its middle value, 60 degrees or π/3. At 750 it is halfway from 60 to 120,
// so 90 degrees. Scene 0 keeps its mark of 1.0, which shows that the target was respected.
TEST(Player, FieldOfViewIsGivenInDegrees) {
    TestProject t(
        {fixture_operator(FEX_OP_FIELD_OF_VIEW, 1, {}, {fixture_key(0, 1000, 0, 60, 120)})},
        {1, 1});
    fex_play_project(t.project, 500);
    EXPECT_NEAR(t.scenes[1].camerafov, M_PI / 3, 1e-6);
    EXPECT_EQ(t.scenes[0].camerafov, 1.0f);
    fex_play_project(t.project, 750);
    EXPECT_NEAR(t.scenes[1].camerafov, 90 * M_PI / 180, 1e-6);
}

TEST(Player, TargetsOutsideTheProjectChangeNothing) {
    // Valid scene targets here are 0 and 1, so 2, -1, 7 and 3 all miss. The interface operator
    // uses target 0, but this project has no interfaces.
    TestProject t({fixture_operator(FEX_OP_FIELD_OF_VIEW, 2, {}, {constant(90)}),
                   fixture_operator(FEX_OP_FIELD_OF_VIEW, -1, {}, {constant(90)}),
                   fixture_operator(FEX_OP_OBJECT_ROTATION, 7, {0, 0, 0, 1}, {constant(90)}),
                   fixture_operator(FEX_OP_INTERFACE, 0, {}, {constant(90)}),
                   fixture_operator(FEX_OP_SCENE, 3, {0, 1, 1}, {constant(90)})},
                  {1, 1});
    fex_play_project(t.project, 500);
    EXPECT_EQ(t.scenes[0].camerafov, 1.0f);
    EXPECT_EQ(t.scenes[1].camerafov, 1.0f);
    EXPECT_EQ(t.object(0, 0).rotation.x, 0);
    // The emitter operators need the first scene; without scenes they do nothing.
    TestProject none({fixture_operator(FEX_OP_EMITTER_SWITCH, 0, {}, {constant(1)}),
                      fixture_operator(FEX_OP_EMITTER_FLICKER, 0, {}, {constant(1)})});
    // No check follows: the test passes when the call returns without reaching for a scene that is
    // not there.
    fex_play_project(none.project, 500);
}

TEST(Player, EmitterSwitchTradesDrawingForParticles) {
    // Positive values switch the emitter on; zero and negative ones switch it off and leave the
    // object drawn.
    for (float v : {1.0f, 500.0f, 0.0f, -1.0f}) {
        // Both scenes have 100 objects, so 99 is the last valid index. The target is 1 on purpose,
        // to show that scene 0 is written all the same; object 98 guards against writing a
        // neighbour.
        TestProject t({fixture_operator(FEX_OP_EMITTER_SWITCH, 1, {}, {constant(v)})}, {100, 100});
        fex_play_project(t.project, 500);
        bool on = v > 0;
        EXPECT_EQ(t.object(0, 99).particledata.particleenabled, on ? 1 : 0) << v;
        EXPECT_EQ(t.object(0, 99).visible, on ? 0 : 1) << v;
        EXPECT_EQ(t.object(0, 98).visible, 1);
        EXPECT_EQ(t.object(1, 99).visible, 1) << "always the first scene, whatever the target";
    }
}

TEST(Player, EmitterFlickerDrawsThreeNumbersPerAction) {
    for (float v : {1000.0f, 0.0f}) {
        TestProject t({fixture_operator(FEX_OP_EMITTER_FLICKER, 0, {}, {constant(v)})}, {120});
        // Each round starts one number further into the same random sequence, so the operator
        // meets 200 different runs of three. The project is kept between rounds, so an emitter
        // switched on in one must be switched off again by a later one.
        for (int frame = 0; frame < 200; frame++) {
            random_reset();
            for (int skip = 0; skip < frame; skip++)
                random_int(40);
            // The expected result is worked out first from the same numbers the operator will
            // draw: a draw of 20 out of random_int(40) means on. In round 5 these are the 6th to
            // 8th numbers after the reset.
            bool want[3];
            for (bool& w : want)
                w = random_int(40) == 20;
            // The number after the three draws. If the operator drew more or fewer, the sequence
            // would be out of step and the last check of the round would most likely differ.
            int32_t after = random_int(40);

            random_reset();
            for (int skip = 0; skip < frame; skip++)
                random_int(40);
            fex_play_project(t.project, 500);
            // In draw order: the first number decides object 111, the second 105 and the third
            // 114. With v = 0 the three are still drawn but no emitter comes on.
            const int numbers[3] = {111, 105, 114};
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(t.object(0, numbers[i]).particledata.particleenabled,
                          v != 0 && want[i] ? 1 : 0)
                    << "v " << v << " frame " << frame << " object " << numbers[i];
            EXPECT_EQ(random_int(40), after) << "exactly three draws";
        }
    }
}

TEST(Player, EachActiveKeyActsOnceInKeyOrder) {
    // Two active keys of one operator: the later key's value is the one left.
    TestProject t(
        {fixture_operator(FEX_OP_FIELD_OF_VIEW, 0, {},
                          {fixture_key(0, 600, 10, 10, 10), fixture_key(400, 1000, 20, 20, 20),
                           fixture_key(900, 1000, 30, 30, 30)})},
        {1});
    struct Case {
        float t;
        float degrees;
    };
    for (Case c : {Case{100, 10}, Case{500, 20}, Case{600.9f, 20}, Case{800, 20}, Case{950, 30}}) {
        // Cleared before each play, so a result left by the previous case cannot pass for a new
        // one. At 500 the first two keys are active and write 10, then 20; at 950 the last two
        // write 20, then 30.
        t.scenes[0].camerafov = 0;
        fex_play_project(t.project, c.t);
        EXPECT_NEAR(t.scenes[0].camerafov, c.degrees * M_PI / 180, 1e-6) << c.t;
    }
}

TEST(Player, UnknownTypesAndIdleActionsStillEvaluateTheirKeys) {
    EXPECT_EQ(fex_action(12345), nullptr);
    // A random-marker key draws even when its operator has nothing to do: a
    // type without an action, and a rotation of a scene the project lacks
    // (neither touches GL, so no context is needed).
    TestProject t({fixture_operator(12345, 0, {}, {fixture_key(0, 1000, FEX_RANDOM_MARKER, 0, 0)}),
                   fixture_operator(FEX_OP_OBJECT_ROTATION, 3, {0, 0, 0, 1},
                                    {fixture_key(0, 1000, FEX_RANDOM_MARKER, 0, 0)})});
    // Two operators with one random key each should use two numbers. After the same reset, the
    // next number must then be the third of the sequence; if either key were skipped, an earlier
    // one would come out.
    random_reset();
    random_int(1000);
    random_int(1000);
    int32_t third = random_int(1000);
    random_reset();
    fex_play_project(t.project, 500);
    EXPECT_EQ(random_int(1000), third);
}

// ---- Viewport and clear on the real context ----

class PlayerGL : public GLTest {};

// Width and height are scaled by v / 1000 and from the 1024 × 768 reference to the 800 × 600
// window, while x and y are passed on unscaled. For w = 512 at v = 1000 that is 512 × 800 / 1024 =
// 400.
TEST_F(PlayerGL, ViewportScalesWidthAndHeightFromTheReferenceFrame) {
    struct Case {
        uint16_t x, y, w, h;
        float v;
        GLint want[4];
    };
    const Case cases[] = {
        {0, 0, 1024, 768, 1000, {0, 0, 800, 600}},
        {0, 0, 1024, 768, 500, {0, 0, 400, 300}},
        {100, 50, 1024, 768, 500, {100, 50, 400, 300}},
        {7, 300, 512, 384, 1000, {7, 300, 400, 300}},
        {0, 0, 1024, 768, 0, {0, 0, 0, 0}},
        {0, 0, 1, 3, 640, {0, 0, 0, 2}}, // 0.5 and 1.5: ties go to even
    };
    // The four 16-bit numbers go into the parameter bytes low byte first, so 1024 becomes 0, 4.
    for (const Case& c : cases) {
        TestProject t(
            {fixture_operator(FEX_OP_VIEWPORT, 0,
                              {uint8_t(c.x), uint8_t(c.x >> 8), uint8_t(c.y), uint8_t(c.y >> 8),
                               uint8_t(c.w), uint8_t(c.w >> 8), uint8_t(c.h), uint8_t(c.h >> 8)},
                              {constant(c.v)})});
        fex_play_project(t.project, 500);
        GLint got[4];
        glGetIntegerv(GL_VIEWPORT, got);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.want[i]) << "v " << c.v << " w " << c.w << " field " << i;
    }
}

TEST_F(PlayerGL, ViewportLimitsWhereTheNextOperatorDraws) {
    // The bytes 0, 4 and 0, 3 are 1024 and 768, so v = 500 gives half the window each way.
    TestProject t(
        {fixture_operator(FEX_OP_VIEWPORT, 0, {100, 0, 50, 0, 0, 4, 0, 3}, {constant(500)})});
    fex_play_project(t.project, 500);
    // The quad spans -1 to 1 both ways and so fills the viewport exactly; the white pixels show
    // where the viewport lies.
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    // 400 × 300 from (100, 50), bottom-left origin; pixel() counts rows from the top.
    EXPECT_EQ(pixel(101, 599 - 51).r, 255);
    EXPECT_EQ(pixel(498, 599 - 348).r, 255);
    EXPECT_EQ(pixel(99, 599 - 51).r, 0);
    EXPECT_EQ(pixel(501, 599 - 51).r, 0);
    EXPECT_EQ(pixel(101, 599 - 351).r, 0);
    // A viewport stays set in the context, so the whole window is put back.
    glViewport(0, 0, 800, 600);
}

TEST_F(PlayerGL, ClearColourFollowsTheEnvelopeAndTheFlagsPickTheBuffers) {
    struct Case {
        float v;
        Rgba want;
    };
    for (Case c :
         {Case{1000, {255, 128, 64, 0}}, Case{500, {128, 64, 32, 0}}, Case{0, {0, 0, 0, 0}}}) {
        // Green goes in first, so a clear that did not happen shows up even in the case that
        // expects black. At v = 500 the red is 255 / 2 = 127.5, hence the tolerance of 1.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        TestProject t(
            {fixture_operator(FEX_OP_CLEAR, 0, {255, 128, 64, 1, 1, 0, 1}, {constant(c.v)})});
        fex_play_project(t.project, 500);
        Rgba p = pixel(400, 300);
        EXPECT_NEAR(p.r, c.want.r, 1) << c.v;
        EXPECT_NEAR(p.g, c.want.g, 1) << c.v;
        EXPECT_NEAR(p.b, c.want.b, 1) << c.v; // the frame buffer keeps no alpha
    }

    // Colour, depth and stencil flags, each alone.
    struct Flags {
        uint8_t colour, depth, stencil;
    };
    for (Flags f :
         {Flags{1, 0, 0}, Flags{0, 1, 0}, Flags{0, 0, 1}, Flags{1, 1, 1}, Flags{0, 0, 0}}) {
        // The buffers are filled with values a later clear will not leave: green, depth 0.25 and
        // stencil 7. A buffer that still holds its value afterwards was not cleared.
        glClearColor(0, 1, 0, 1);
        glClearDepth(0.25);
        glClearStencil(7);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The clear values are changed after the fill, so that the operator's own clear leaves 1
        // and 0 where its flags select depth and stencil.
        glClearDepth(1);
        glClearStencil(0);
        TestProject t({fixture_operator(
            FEX_OP_CLEAR, 0, {255, 0, 0, f.colour, f.depth, 0, f.stencil}, {constant(1000)})});
        fex_play_project(t.project, 500);
        uint8_t stencil = 0;
        float depth = 0;
        glReadPixels(400, 300, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        glReadPixels(400, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_EQ(pixel(400, 300).r, f.colour ? 255 : 0);
        EXPECT_NEAR(depth, f.depth ? 1.0 : 0.25, 1e-3);
        EXPECT_EQ(stencil, f.stencil ? 0 : 7);
    }
}

TEST_F(PlayerGL, TwoActiveKeysClearTwice) {
    // Red at full strength, then half: the second clear is the one on screen.
    TestProject t(
        {fixture_operator(FEX_OP_CLEAR, 0, {255, 0, 0, 1}, {constant(1000), constant(500)})});
    // A clear replaces what is there and does not blend, so the second key leaves half of 255,
    // about 128. With the first key alone the pixel would read 255.
    fex_play_project(t.project, 500);
    EXPECT_NEAR(pixel(10, 10).r, 128, 1);
}

} // namespace
