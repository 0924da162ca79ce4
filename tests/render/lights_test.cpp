// Where the render entries put the eight lights: a light with position keys
// follows its track at the scene time, one without shines from its stored
// position; the standard render places them in the camera view, the
// shadow-base render under whatever model-view matrix it finds on entry.
#include "tests/render/render_fixture.h"

#include "platform/gl.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using GetLightFn = void (*)(GLenum, GLenum, GLfloat*);

// The position GL holds for light i, in eye coordinates.
std::array<float, 4> light_eye(int i) {
    static auto get = reinterpret_cast<GetLightFn>(gl_get_proc_address("glGetLightfv"));
    std::array<float, 4> p = {NAN, NAN, NAN, NAN};
    if (get) get(GLenum(GL_LIGHT0 + i), GL_POSITION, p.data());
    return p;
}

std::array<float, 16> modelview() {
    std::array<float, 16> m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

// m · (p, 1), column-major as GL keeps it.
std::array<float, 4> transform(const std::array<float, 16>& m, VXM_VECTOR p) {
    std::array<float, 4> r;
    for (int i = 0; i < 4; i++)
        r[size_t(i)] = m[size_t(i)] * p.x + m[size_t(4 + i)] * p.y + m[size_t(8 + i)] * p.z +
                       m[size_t(12 + i)];
    return r;
}

::testing::AssertionResult near4(const std::array<float, 4>& got,
                                 const std::array<float, 4>& want) {
    for (int i = 0; i < 4; i++)
        if (!(std::fabs(got[size_t(i)] - want[size_t(i)]) <= 1e-3f))
            return ::testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                   << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                   << want[3] << ")";
    return ::testing::AssertionSuccess();
}

class SceneLights : public RenderTest {};

// Light 0: keys at times 0 and 10 (stored position far away, unused); light 2
// without keys; light 5 with a single key. Each enabled light ends up at the
// camera view times its position at the scene time.
TEST_F(SceneLights, KeyedLightsFollowTheirTrackAndOthersKeepTheirPosition) {
    std::vector<VXM_KEYVECTOR> track = {{0, -10, -5, 2}, {10, 10, -5, 6}}, single = {{4, 1, 2, 3}};
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0));
    plan.lights[0] = light_at(v3(0, 0, 50), {1, 1, 1});
    plan.lights[0].poskeycount = 2;
    plan.lights[0].poskeys = track.data();
    plan.lights[2] = light_at(v3(3, -4, 5), {1, 1, 1});
    plan.lights[5] = light_at(v3(9, 9, 9), {1, 1, 1});
    plan.lights[5].poskeycount = 1;
    plan.lights[5].poskeys = single.data();
    VXM_SCENE* s = keep(plan.load("lighttracks"));
    struct Case {
        float t;
        VXM_VECTOR light0;
    } cases[] = {{-5, v3(-10, -5, 2)}, {0, v3(-10, -5, 2)}, {2.5f, v3(-5, -5, 3)},
                 {7.5f, v3(5, -5, 5)}, {10, v3(10, -5, 6)}, {20, v3(10, -5, 6)}};
    for (const Case& c : cases)
        for (bool shadow_base : {false, true}) {
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            std::array<float, 16> placed;
            if (shadow_base) {
                placed = modelview(); // the lights go under the matrix found
                scene_render_shadow_base(s, c.t);
            } else {
                scene_render(s, c.t);
                placed = modelview(); // the camera view
            }
            std::string what =
                std::string(shadow_base ? "shadow base" : "render") + " t " + std::to_string(c.t);
            EXPECT_TRUE(near4(light_eye(0), transform(placed, c.light0))) << what;
            EXPECT_TRUE(near4(light_eye(2), transform(placed, v3(3, -4, 5)))) << what;
            EXPECT_TRUE(near4(light_eye(5), transform(placed, v3(1, 2, 3)))) << what;
        }
}

// The shadow-base render sets its lights before it loads the camera view, so
// they go through the model-view matrix in effect on entry (here a made-up
// matrix, or the view an earlier render of another camera left), and it
// returns with its own camera view like the standard render.
TEST_F(SceneLights, ShadowBasePlacesItsLightsUnderTheModelViewItFinds) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0));
    plan.lights[0] = light_at(v3(2, -7, 1), {1, 1, 1});
    VXM_SCENE* s = keep(plan.load("baselights"));
    SceneSpec other_plan = plan;
    other_plan.eye = v3(12, 5, 9);
    other_plan.target = v3(-1, 0, 2);
    VXM_SCENE* other = keep(other_plan.load("otherview"));

    scene_render(s, 0);
    const auto view = modelview();
    scene_render(other, 0);
    const auto other_view = modelview();
    std::array<float, 16> made_up;
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glRotatef(30, 0, 0, 1);
    made_up = modelview();
    std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    struct Case {
        const char* what;
        std::array<float, 16> before;
    } cases[] = {
        {"identity", identity}, {"made-up matrix", made_up}, {"other camera's view", other_view}};
    for (const Case& c : cases) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(c.before.data());
        glMatrixMode(GL_PROJECTION);
        scene_render_shadow_base(s, 0);
        EXPECT_TRUE(near4(light_eye(0), transform(c.before, v3(2, -7, 1)))) << c.what;
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW) << c.what;
        auto after = modelview();
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(after[size_t(i)], view[size_t(i)], 1e-5) << c.what << " " << i;
    }
    // The standard render places the same light in its own view.
    glLoadMatrixf(made_up.data());
    scene_render(s, 0);
    EXPECT_TRUE(near4(light_eye(0), transform(view, v3(2, -7, 1))));
}

// What the placement does to the picture: a lit white quad facing the
// camera, light 0 straight in front of it. Through the camera view the light
// meets the quad head on; under an identity matrix the same numbers put the
// light far below the eye, grazing the quad.
TEST_F(SceneLights, ShadowBaseLightingFollowsTheMatrixFoundOnEntry) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}))),
                    facing_quad(0, 0, 0));
    plan.lights[0] = light_at(v3(0, -100, 0), {1, 1, 1});
    VXM_SCENE* s = keep(plan.load("baselit"));
    struct Case {
        bool render_first; // leaves the camera view in the model-view matrix
        int low, high;
    } cases[] = {{true, 250, 255}, {false, 5, 25}};
    for (const Case& c : cases) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (c.render_first) scene_render(s, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_render_shadow_base(s, 0);
        int r = pixel(400, 300).r;
        EXPECT_GE(r, c.low) << c.render_first;
        EXPECT_LE(r, c.high) << c.render_first;
    }
}

// A light on a track lights the quad's front while it stands before it and
// leaves it dark once it has moved behind; its stored position (behind the
// quad) plays no part.
TEST_F(SceneLights, AMovingLightLightsOnlyTheSideItReaches) {
    std::vector<VXM_KEYVECTOR> track = {{0, 0, -10, 0}, {10, 0, 10, 0}};
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}))),
                    facing_quad(0, 0, 0));
    plan.lights[0] = light_at(v3(0, 10, 0), {1, 1, 1});
    plan.lights[0].poskeycount = 2;
    plan.lights[0].poskeys = track.data();
    VXM_SCENE* s = keep(plan.load("movinglight"));
    struct Case {
        float t;
        bool lit;
    } cases[] = {{0, true}, {2.5f, true}, {7.5f, false}, {10, false}};
    for (const Case& c : cases)
        for (bool shadow_base : {false, true}) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            if (shadow_base) {
                scene_render(s, c.t); // the shadow base places its lights in this view
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                scene_render_shadow_base(s, c.t);
            } else {
                scene_render(s, c.t);
            }
            int r = pixel(400, 300).r;
            if (c.lit)
                EXPECT_GT(r, 200) << "t " << c.t << (shadow_base ? " shadow base" : "");
            else
                EXPECT_EQ(r, 0) << "t " << c.t << (shadow_base ? " shadow base" : "");
        }
}

} // namespace
