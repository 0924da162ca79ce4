// The operator player: the walk over operators and keys, the scene-writing
// operators on scenes held in memory, and the viewport and clear operators
// on the real GL context.
#include "core/envelope.h"
#include "fex/player.h"
#include "core/random.h"
#include "render/render_settings.h"
#include "scene/scene.h"
#include "tests/fex/fex_fixtures.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <cmath>

namespace {

// A project over in-memory operators and scenes (the loader's lists).
struct TestProject {
    // `images` owns the keys that the operators point to, `objects` owns what the scenes point to,
    // and `project` points into `operators` and `scenes`. A copy of a TestProject would still
    // point into the one it was copied from, so build it in place and keep it alive while its
    // project is played.
    std::vector<FEX_OperatorImage> images;
    std::vector<FEX_Operator> operators;
    std::vector<std::vector<VXM_OBJECT>> objects;
    std::vector<VXM_SCENE> scenes;
    FEX_Project project;

    TestProject(std::vector<FEX_OperatorImage> ops, std::vector<int32_t> scene_objects = {})
        : images(std::move(ops)) {
        // `operators` may move its elements as it grows, but the key pointers stay good: they lead
        // to buffers owned by `images`, which no longer changes.
        for (FEX_OperatorImage& op : images) {
            operators.push_back(op.record);
            operators.back().keys = op.keys.data();
        }
        for (int32_t n : scene_objects) {
            objects.emplace_back(size_t(n), VXM_OBJECT{});
            for (VXM_OBJECT& o : objects.back())
                o.visible = 1;
        }
        // Scenes are made in a second pass, once every object list exists.
        for (auto& list : objects) {
            VXM_SCENE s{};
            s.objectcount = int32_t(list.size());
            s.objects = list.data();
            s.camerafov = 1.0f;
            scenes.push_back(s);
        }
        // The addresses of `operators` and `scenes` are taken last, because a later push_back
        // could move either list and leave the project with a stale pointer.
        project.operator_count = int32_t(operators.size());
        project.operators = operators.data();
        project.scene_count = int32_t(scenes.size());
        project.scenes = scenes.data();
    }
    VXM_OBJECT& object(int scene, int index) { return scenes[size_t(scene)].objects[index]; }
};

// The first action of a project's frame sets the GL state every frame starts
// from, so even the actions that only write into scenes play on the context.
class Player : public GLTest {};

// Start, middle and end are equal, so the envelope gives v at any time from 0 to 1000. Keys hold
// whole numbers, so a fraction in v is cut off: pass whole values.
FEX_Key constant(float v) {
    return fixture_key(0, 1000, int32_t(v), int32_t(v), int32_t(v));
}

TEST_F(Player, ObjectRotationWritesTheChosenComponent) {
    struct Case {
        uint8_t axis;
        uint8_t all;
        uint16_t object;
        std::vector<int> changed; // objects whose component becomes 30
    };
    // The scene has objects 0 to 3. An axis above 2 changes nothing, even with the "all" flag set,
    // and neither does object 4. With the flag at 1 the object number is ignored, as in {2, 1, 3},
    // where all four objects change.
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
            float want[3] = {0, 0, 0};
            // The index is used only for cases that expect a change, and those have axes 0 to 2.
            // Axes 3 and 255 would reach past the end of `want`, so their lists of changed objects
            // must stay empty.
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

// The low byte comes first: 0x2C, 0x01 is 0x012C, or 300, the last of the second scene's 301
// objects. Were the high byte dropped, object 44 would turn instead. Object 299 is checked to
// catch a number that is off by one.
TEST_F(Player, ObjectNumberUsesTwoParameterBytes) {
    TestProject t(
        {fixture_operator(FEX_OP_OBJECT_ROTATION, 1, {0x2C, 0x01, 0, 0}, {constant(-12)})},
        {2, 301});
    fex_play_project(t.project, 10);
    EXPECT_EQ(t.object(1, 300).rotation.x, -12);
    EXPECT_EQ(t.object(1, 299).rotation.x, 0);
}

// The envelope runs 0, 60, 120 over 1000 ms, so time 500 gives the middle value of 60 degrees.
// Time 750 lies halfway between middle and end and gives 90. Scene 0 keeps the 1.0 that
// TestProject gave it, since the operator's target is scene 1.
TEST_F(Player, FieldOfViewIsGivenInDegrees) {
    TestProject t(
        {fixture_operator(FEX_OP_FIELD_OF_VIEW, 1, {}, {fixture_key(0, 1000, 0, 60, 120)})},
        {1, 1});
    fex_play_project(t.project, 500);
    EXPECT_NEAR(t.scenes[1].camerafov, M_PI / 3, 1e-6);
    EXPECT_EQ(t.scenes[0].camerafov, 1.0f);
    fex_play_project(t.project, 750);
    EXPECT_NEAR(t.scenes[1].camerafov, 90 * M_PI / 180, 1e-6);
}

// With two scenes the valid targets are 0 and 1. Targets 2 and -1 fall just outside on either
// side, 7 and 3 lie further out, and interface 0 does not exist because the project has none. A
// write that got through would show as a field of view of π/2 or a rotation of 90.
TEST_F(Player, TargetsOutsideTheProjectChangeNothing) {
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
    // There is nothing to compare afterwards: reaching the end of the call without touching a
    // missing scene is the whole check.
    fex_play_project(none.project, 500);
}

TEST_F(Player, EmitterSwitchTradesDrawingForParticles) {
    // Any value above zero switches on, so 1 and 500 act alike, while 0 and -1 both switch off.
    // Drawing and particles are opposites in each case.
    for (float v : {1.0f, 500.0f, 0.0f, -1.0f}) {
        TestProject t({fixture_operator(FEX_OP_EMITTER_SWITCH, 1, {}, {constant(v)})}, {100, 100});
        fex_play_project(t.project, 500);
        bool on = v > 0;
        EXPECT_EQ(t.object(0, 99).particledata.particleenabled, on ? 1 : 0) << v;
        EXPECT_EQ(t.object(0, 99).visible, on ? 0 : 1) << v;
        EXPECT_EQ(t.object(0, 98).visible, 1);
        EXPECT_EQ(t.object(1, 99).visible, 1) << "always the first scene, whatever the target";
    }
}

// The random sequence is played twice from the same point. The first pass works out which of three
// draws hit and what the fourth draw is, and the second lets the operator take its draws. Starting
// one number later in each frame tries 200 stretches of the sequence.
TEST_F(Player, EmitterFlickerDrawsThreeNumbersPerAction) {
    for (float v : {1000.0f, 0.0f}) {
        // The highest object the flicker writes is 114, so 120 objects are enough. The project is
        // kept for all 200 frames, so a flag set by a hit has to be written back to 0 by the next
        // miss.
        TestProject t({fixture_operator(FEX_OP_EMITTER_FLICKER, 0, {}, {constant(v)})}, {120});
        for (int frame = 0; frame < 200; frame++) {
            random_reset();
            for (int skip = 0; skip < frame; skip++)
                random_int(40);
            bool want[3];
            // An emitter is on for a frame only when its draw from 40 values is exactly 20. The
            // draws are matched to objects 111, 105 and 114 in that order, so swapping the order
            // in the player would break the test.
            for (bool& w : want)
                w = random_int(40) == 20;
            int32_t after = random_int(40);

            random_reset();
            for (int skip = 0; skip < frame; skip++)
                random_int(40);
            fex_play_project(t.project, 500);
            const int numbers[3] = {111, 105, 114};
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(t.object(0, numbers[i]).particledata.particleenabled,
                          v != 0 && want[i] ? 1 : 0)
                    << "v " << v << " frame " << frame << " object " << numbers[i];
            // This holds for v = 0 too: the action then turns every emitter off but still takes
            // its three numbers, so the envelope's value does not shift the sequence for whatever
            // draws next.
            EXPECT_EQ(random_int(40), after) << "exactly three draws";
        }
    }
}

TEST_F(Player, EachActiveKeyActsOnceInKeyOrder) {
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
    // At 500 the first two keys are both active and the second, acting later, leaves 20. At 950
    // the second and third overlap and leave 30. At 100 and 800 a single key is active.
    for (Case c : {Case{100, 10}, Case{500, 20}, Case{600.9f, 20}, Case{800, 20}, Case{950, 30}}) {
        // Zero is a value no key gives, so a frame in which no key acted cannot pass on the result
        // of the case before.
        t.scenes[0].camerafov = 0;
        fex_play_project(t.project, c.t);
        EXPECT_NEAR(t.scenes[0].camerafov, c.degrees * M_PI / 180, 1e-6) << c.t;
    }
}

TEST_F(Player, UnknownTypesAndIdleActionsStillEvaluateTheirKeys) {
    EXPECT_EQ(fex_action(12345), nullptr);
    // A random-marker key draws even when its operator has nothing to do: a
    // type without an action, and a rotation of a scene the project lacks.
    TestProject t({fixture_operator(12345, 0, {}, {fixture_key(0, 1000, FEX_RANDOM_MARKER, 0, 0)}),
                   fixture_operator(FEX_OP_OBJECT_ROTATION, 3, {0, 0, 0, 1},
                                    {fixture_key(0, 1000, FEX_RANDOM_MARKER, 0, 0)})});
    // Each of the two keys takes one number when it is evaluated, so the next number after the
    // frame must be the third of the sequence. An operator skipped before its key was evaluated
    // would leave the sequence one short.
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

TEST_F(PlayerGL, ViewportScalesWidthAndHeightFromTheReferenceFrame) {
    struct Case {
        uint16_t x, y, w, h;
        float v;
        GLint want[4];
    };
    // The reference frame is 1024 × 768 and the window 800 × 600, so a size is scaled by 800/1024
    // and then by v/1000: 1024 at v = 500 gives 400. The position is taken as it stands, in window
    // pixels, which is why 100, 50 comes back unchanged.
    const Case cases[] = {
        {0, 0, 1024, 768, 1000, {0, 0, 800, 600}},
        {0, 0, 1024, 768, 500, {0, 0, 400, 300}},
        {100, 50, 1024, 768, 500, {100, 50, 400, 300}},
        {7, 300, 512, 384, 1000, {7, 300, 400, 300}},
        {0, 0, 1024, 768, 0, {0, 0, 0, 0}},
        {0, 0, 1, 3, 640, {0, 0, 0, 2}}, // 0.5 and 1.5: ties go to even
    };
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
    // The bytes are pairs with the low one first: 100, 50, then 0x0400 = 1024 and 0x0300 = 768.
    // Half of that, scaled to the window, is 400 × 300.
    TestProject t(
        {fixture_operator(FEX_OP_VIEWPORT, 0, {100, 0, 50, 0, 0, 4, 0, 3}, {constant(500)})});
    fex_play_project(t.project, 500);
    glColor3f(1, 1, 1);
    // The quad spans the whole of clip space, so it fills exactly the viewport the operator left.
    // Lit pixels therefore show its edges: columns 100 to 499 and rows 50 to 349 counted from the
    // bottom.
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
    // The small viewport would otherwise stay set on the context after this test.
    glViewport(0, 0, 800, 600);
}

TEST_F(PlayerGL, ClearColourFollowsTheEnvelopeAndTheFlagsPickTheBuffers) {
    struct Case {
        float v;
        Rgba want;
    };
    for (Case c :
         {Case{1000, {255, 128, 64, 0}}, Case{500, {128, 64, 32, 0}}, Case{0, {0, 0, 0, 0}}}) {
        // Green is laid down first so that a clear that did not happen is seen: the red and green
        // expected below differ from this background in every case.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Bytes 0 to 2 are the colour, byte 3 the colour flag, byte 4 the depth flag and byte 6
        // the stencil flag. At v = 500 the colour is halved, so 255 becomes 127.5, and the
        // tolerance of 1 covers either rounding.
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
        // Each buffer gets a value that a clear would change: no red, depth 0.25 and stencil 7.
        // The GL clear values then go back to 1 and 0, the contents expected of a depth or stencil
        // buffer that the operator clears.
        glClearColor(0, 1, 0, 1);
        glClearDepth(0.25);
        glClearStencil(7);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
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

// Everything an operator can leave set that a later operator reads: the GL
// state, and the camera of the render globals.
std::vector<double> operator_state() {
    constexpr GLenum ARRAY_BUFFER_BINDING = 0x8894, ELEMENT_ARRAY_BUFFER_BINDING = 0x8895,
                     STENCIL_WRITEMASK = 0x0B98;
    // Integers, flags and floats all go into one list of doubles. A double holds each of them
    // exactly, so two states can be compared with ==, and a difference as small as one bit of a
    // matrix element shows.
    std::vector<double> s;
    auto ints = [&](GLenum name, int n) {
        // GL writes as many values as the name has, whatever n says, so the buffer has room for a
        // full matrix of 16. n only sets how many are kept.
        GLint v[16] = {};
        glGetIntegerv(name, v);
        s.insert(s.end(), v, v + n);
    };
    auto floats = [&](GLenum name, int n) {
        GLfloat v[16] = {};
        glGetFloatv(name, v);
        s.insert(s.end(), v, v + n);
    };
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    s.push_back(active);
    // Unit 0 comes last on purpose: it is still active after the loop, so the texture binding and
    // texture matrix read next are those of unit 0. The unit found at the start is made active
    // again afterwards, so that taking the state does not alter it.
    for (GLenum unit : {GL_TEXTURE0 + 1, GL_TEXTURE0 + 2, GL_TEXTURE0 + 3, GL_TEXTURE0}) {
        glActiveTexture(unit);
        s.push_back(glIsEnabled(GL_TEXTURE_2D));
    }
    ints(GL_TEXTURE_BINDING_2D, 1);
    floats(GL_TEXTURE_MATRIX, 16);
    glActiveTexture(GLenum(active));
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST,
                       GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                       GL_CLIP_PLANE0, GL_LINE_SMOOTH, GL_POINT_SMOOTH, GL_VERTEX_ARRAY,
                       GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
        s.push_back(glIsEnabled(cap));
    // A braced list in a range-for needs a single type. The two buffer names and the stencil mask
    // are GLenum constants while the GL names are plain integer macros, hence the conversions.
    for (GLenum name :
         {ARRAY_BUFFER_BINDING, ELEMENT_ARRAY_BUFFER_BINDING, GLenum(GL_BLEND_SRC),
          GLenum(GL_BLEND_DST), GLenum(GL_DEPTH_WRITEMASK), GLenum(GL_DEPTH_FUNC),
          GLenum(GL_STENCIL_FUNC), GLenum(GL_STENCIL_REF), GLenum(GL_STENCIL_VALUE_MASK),
          GLenum(GL_STENCIL_FAIL), GLenum(GL_STENCIL_PASS_DEPTH_FAIL),
          GLenum(GL_STENCIL_PASS_DEPTH_PASS), STENCIL_WRITEMASK, GLenum(GL_CULL_FACE_MODE),
          GLenum(GL_ALPHA_TEST_FUNC), GLenum(GL_SHADE_MODEL), GLenum(GL_MATRIX_MODE)})
        ints(name, 1);
    ints(GL_VIEWPORT, 4);
    ints(GL_COLOR_WRITEMASK, 4);
    // Read as floats, because glGetIntegerv would round a width or size and lose the fraction.
    for (GLenum name : {GL_ALPHA_TEST_REF, GL_LINE_WIDTH, GL_POINT_SIZE})
        floats(name, 1);
    floats(GL_CURRENT_COLOR, 4);
    floats(GL_COLOR_CLEAR_VALUE, 4);
    floats(GL_PROJECTION_MATRIX, 16);
    floats(GL_MODELVIEW_MATRIX, 16);
    for (const VXM_VECTOR& v : {scene_camera_position, scene_camera_target})
        s.insert(s.end(), {v.x, v.y, v.z});
    return s;
}

// Whatever a project or an earlier frame left, the first action of a frame
// finds one state: each case leaves what some operator leaves, and a project
// whose only action writes a scene (so the state read afterwards is the one
// its frame started from) is played after it.
TEST_F(PlayerGL, EveryFrameStartsFromTheSameState) {
    TestProject t({fixture_operator(FEX_OP_FIELD_OF_VIEW, 0, {}, {constant(60)})}, {1});
    fex_play_project(t.project, 500);
    // The reference is itself taken after a frame, so comparing with it only shows that frames
    // agree. The viewport check below ties it to a known value, the full 800 × 600 window.
    const std::vector<double> start = operator_state();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    GLuint buffer = 0, texture = 0;
    glGenBuffersARB(1, &buffer);
    glGenTextures(1, &texture);
    // The cases are plain function pointers, so their lambdas cannot capture anything. A static
    // array can be used without a capture, and this is how the two names reach them.
    static GLuint names[2];
    names[0] = buffer, names[1] = texture;
    struct Case {
        const char* what;
        void (*leave)();
    } cases[] = {
        {"a small viewport", [] { glViewport(0, 0, 256, 192); }},
        {"additive blending",
         [] {
             glEnable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ONE);
         }},
        {"depth test, no depth writes, another function",
         [] {
             glEnable(GL_DEPTH_TEST);
             glDepthMask(GL_FALSE);
             glDepthFunc(GL_EQUAL);
         }},
        {"front faces culled",
         [] {
             glEnable(GL_CULL_FACE);
             glCullFace(GL_FRONT);
         }},
        {"lighting, fog, alpha test",
         [] {
             glEnable(GL_LIGHTING);
             glEnable(GL_FOG);
             glEnable(GL_ALPHA_TEST);
             glAlphaFunc(GL_GREATER, 0.5f);
         }},
        {"stencil test and counting",
         [] {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_EQUAL, 1, 0x0F);
             glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
             glStencilMask(0x0F);
         }},
        {"no colour writes", [] { glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); }},
        {"a scissor",
         [] {
             glEnable(GL_SCISSOR_TEST);
             glScissor(0, 0, 10, 10);
         }},
        {"sphere mapping and a clip plane",
         [] {
             glEnable(GL_TEXTURE_GEN_S);
             glEnable(GL_TEXTURE_GEN_T);
             glEnable(GL_CLIP_PLANE0);
         }},
        {"wide smooth lines and large smooth points",
         [] {
             glEnable(GL_LINE_SMOOTH);
             glEnable(GL_POINT_SMOOTH);
             glLineWidth(5);
             glPointSize(7);
         }},
        {"no texturing, a bound texture, another unit",
         [] {
             // The order counts: binding and disabling apply to the unit that is active at that
             // moment, and only then does the case move on to unit 2 and turn texturing on there.
             glBindTexture(GL_TEXTURE_2D, names[1]);
             glDisable(GL_TEXTURE_2D);
             glActiveTexture(GL_TEXTURE0 + 2);
             glEnable(GL_TEXTURE_2D);
         }},
        {"arrays and a bound buffer",
         [] {
             glEnableClientState(GL_VERTEX_ARRAY);
             glEnableClientState(GL_NORMAL_ARRAY);
             glEnableClientState(GL_COLOR_ARRAY);
             glEnableClientState(GL_TEXTURE_COORD_ARRAY);
             glBindBufferARB(GL_ARRAY_BUFFER_ARB, names[0]);
             glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, names[0]);
         }},
        {"a colour, a clear colour, flat shading",
         [] {
             glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
             glClearColor(0.5f, 0.25f, 0, 1);
             glShadeModel(GL_FLAT);
         }},
        {"moved matrices, the texture matrix current",
         [] {
             // GL_TEXTURE is last in the list, so it is the matrix mode left behind when the case
             // ends. A frame that reset the matrices but not the mode would still be caught.
             for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
                 glMatrixMode(mode);
                 glTranslatef(1, 2, 3);
             }
         }},
        {"another camera",
         [] {
             scene_camera_position = {1, 2, 3};
             scene_camera_target = {4, 5, 6};
         }},
    };
    // Nothing is cleaned up between cases: each frame has to undo what the case left. State that
    // is not reset can therefore carry over and fail later cases too, so the first name reported
    // is the one to look at.
    for (const Case& c : cases) {
        c.leave();
        fex_play_project(t.project, 500);
        EXPECT_EQ(operator_state(), start) << c.what;
    }
    // The names are deleted after the loop because two of the cases bind them.
    glDeleteBuffersARB(1, &buffer);
    glDeleteTextures(1, &texture);
}

TEST_F(PlayerGL, TwoActiveKeysClearTwice) {
    // Red at full strength, then half: the second clear is the one on screen.
    TestProject t(
        {fixture_operator(FEX_OP_CLEAR, 0, {255, 0, 0, 1}, {constant(1000), constant(500)})});
    fex_play_project(t.project, 500);
    EXPECT_NEAR(pixel(10, 10).r, 128, 1);
}

} // namespace
