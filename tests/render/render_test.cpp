// The render entries and the object draws on the real context: lighting,
// the material state tables, pass order, distance culling, fog, the draw
// fraction, light switching and the shadow-base colours.
#include "tests/render/render_fixture.h"

#include "platform/gl.h"

namespace {

GLint get_int(GLenum e) {
    GLint v = -1;
    glGetIntegerv(e, &v);
    return v;
}

class SceneRender : public RenderTest {};

// The lit side shows the diffuse colour (plus GL's default global ambient of
// 0.2 times the material ambient); a material without lighting shows its
// ambient colour flat; a side the light does not reach keeps only the global
// ambient.
TEST_F(SceneRender, LitCubeShowsDiffuseOnTheLitSideAndAmbientWithoutLighting) {
    struct Case {
        uint8_t receivelight;
        int front[3];
        int top[3];
    } cases[] = {
        {1, {214, 71, 56}, {10, 20, 31}},
        {0, {51, 102, 153}, {51, 102, 153}},
    };
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        plan.eye = v3(0, -6, 3);
        VXM_MATERIAL m = material_plain({0.2f, 0.4f, 0.6f}, {0.8f, 0.2f, 0.1f});
        m.receivelight = c.receivelight;
        plan.add_object(object_plain(plan.add_material(m)), mesh_box(v3(-1, -1, -1), v3(1, 1, 1)));
        plan.lights[0] = light_at(v3(0, -100, 0), {1, 1, 1});
        VXM_SCENE* s = keep(plan.load("cube"));
        scene_render(s, 0);
        EXPECT_TRUE(near_rgb(pixel_at(v3(0, -1, 0)), c.front[0], c.front[1], c.front[2]))
            << int(c.receivelight);
        EXPECT_TRUE(near_rgb(pixel_at(v3(0, 0, 1)), c.top[0], c.top[1], c.top[2]))
            << int(c.receivelight);
        EXPECT_TRUE(near_rgb(pixel(5, 5), 0, 0, 0, 0)); // nothing drawn outside the cube
    }
}

TEST_F(SceneRender, LeavesTheCameraViewAndTheStateItPromises) {
    SceneSpec plan;
    plan.eye = v3(3, -6, 2);
    plan.target = v3(0, 1, 0);
    VXM_MATERIAL m = unlit({1, 1, 1});
    m.alphatest = 0.5f;
    m.depthtest = 1;
    plan.add_object(object_plain(plan.add_material(m)), facing_quad(0, 0, 0));
    VXM_SCENE* s = keep(plan.load("state"));
    glMatrixMode(GL_PROJECTION);
    scene_render(s, 0);
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(get_int(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(get_int(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_FLOAT_EQ(scene_camera_position.x, 3);
    EXPECT_FLOAT_EQ(scene_camera_target.y, 1);
    // The model-view matrix is the look-at view: the target lies on the
    // negative z axis of eye space.
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    float ex = mv[0] * 0 + mv[4] * 1 + mv[8] * 0 + mv[12];
    float ey = mv[1] * 0 + mv[5] * 1 + mv[9] * 0 + mv[13];
    float ez = mv[2] * 0 + mv[6] * 1 + mv[10] * 0 + mv[14];
    EXPECT_NEAR(ex, 0, 1e-4);
    EXPECT_NEAR(ey, 0, 1e-4);
    EXPECT_LT(ez, 0);
    // The 4/3 aspect does not follow the viewport.
    glViewport(0, 0, 400, 400);
    scene_render(s, 0);
    GLfloat pr[16];
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    EXPECT_NEAR(pr[5] / pr[0], 4.0f / 3.0f, 1e-5);
    glViewport(0, 0, 800, 600);
}

// Each code, applied over a known previous state, gives the table's state;
// codes outside the table leave the previous state.
TEST_F(SceneRender, MaterialStateTables) {
    struct Blend {
        uint8_t code;
        bool on;
        GLint src, dst;
    } blends[] = {
        {0, false, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
        {1, true, GL_ONE, GL_ONE},
        {2, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {3, true, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
        {4, true, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {5, true, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
        {255, true, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
    };
    for (const Blend& b : blends) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        scene_apply_blend(b.code);
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), b.on) << int(b.code);
        EXPECT_EQ(get_int(GL_BLEND_SRC), b.src) << int(b.code);
        EXPECT_EQ(get_int(GL_BLEND_DST), b.dst) << int(b.code);
    }
    struct Depth {
        uint8_t code;
        GLint writes;
        bool test;
    } depths[] = {{0, GL_TRUE, true},   {1, GL_FALSE, true}, {2, GL_TRUE, false},
                  {3, GL_FALSE, false}, {4, GL_FALSE, true}, {200, GL_FALSE, true}};
    for (const Depth& d : depths) {
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        scene_apply_depthtest(d.code);
        EXPECT_EQ(get_int(GL_DEPTH_WRITEMASK), d.writes) << int(d.code);
        EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), d.test) << int(d.code);
    }
    const GLint funcs[] = {GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GREATER, GL_GEQUAL, GL_LESS, GL_LESS};
    const uint8_t func_codes[] = {0, 1, 2, 3, 4, 5, 99};
    for (int i = 0; i < 7; i++) {
        glDepthFunc(GL_ALWAYS);
        scene_apply_depthfunc(func_codes[i]);
        EXPECT_EQ(get_int(GL_DEPTH_FUNC), funcs[i]) << int(func_codes[i]);
    }
    struct Alpha {
        float value;
        bool on;
    } alphas[] = {{0.0f, false}, {0.5f, true}, {-0.25f, true}};
    for (const Alpha& a : alphas) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_ALWAYS, 0);
        scene_apply_alphatest(a.value);
        EXPECT_EQ(bool(glIsEnabled(GL_ALPHA_TEST)), a.on) << a.value;
        if (a.on) {
            GLfloat ref = 0;
            glGetFloatv(GL_ALPHA_TEST_REF, &ref);
            EXPECT_EQ(get_int(GL_ALPHA_TEST_FUNC), GL_GREATER);
            EXPECT_FLOAT_EQ(ref, std::max(a.value, 0.0f)); // GL clamps the reference to 0 ... 1
        }
    }
}

// The render applies each object's material in drawing order: after two
// objects the second one's table entries, or the first one's where the second
// has codes outside the tables.
TEST_F(SceneRender, TheRenderAppliesEachMaterialInDrawingOrder) {
    struct Case {
        uint8_t blend, depthtest, depthfunc;
        bool blend_on;
        GLint dst;
        bool depth_on;
        GLint func;
    } cases[] = {
        {2, 2, 4, true, GL_ONE_MINUS_SRC_ALPHA, false, GL_GEQUAL},
        {9, 9, 9, true, GL_ONE, true, GL_LESS},
        {0, 0, 3, false, GL_ONE, true, GL_GREATER},
    };
    for (const Case& c : cases) {
        SceneSpec plan;
        VXM_MATERIAL first = unlit({1, 0, 0});
        first.blend = 1;
        first.depthtest = 0;
        VXM_MATERIAL second = unlit({0, 1, 0});
        second.blend = c.blend;
        second.depthtest = c.depthtest;
        second.depthfunc = c.depthfunc;
        plan.add_object(object_plain(plan.add_material(first)), facing_quad(-1, 0, 0, 0.5f));
        plan.add_object(object_plain(plan.add_material(second)), facing_quad(1, 0, 0, 0.5f));
        VXM_SCENE* s = keep(plan.load("tables"));
        scene_render(s, 0);
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.blend_on) << int(c.blend);
        if (c.blend_on) {
            EXPECT_EQ(get_int(GL_BLEND_DST), c.dst) << int(c.blend);
        }
        EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), c.depth_on) << int(c.depthtest);
        EXPECT_EQ(get_int(GL_DEPTH_FUNC), c.func) << int(c.depthfunc);
        EXPECT_EQ(get_int(GL_DEPTH_WRITEMASK), GL_TRUE);
    }
}

// Three quads at the same place with GL_LEQUAL: the one drawn last shows.
// Pass number first, then index; negative passes and hidden objects never
// draw.
TEST_F(SceneRender, PassOrder) {
    struct Case {
        int32_t pass[3];
        uint8_t visible[3];
        int shown; // object index whose colour shows
    } cases[] = {
        {{1, 0, 1}, {1, 1, 1}, 2},
        {{1, 0, 0}, {1, 1, 1}, 0},
        {{0, 0, -1}, {1, 1, 1}, 1},
        {{0, 1, 0}, {1, 0, 1}, 2},
        {{2, 2, 2}, {1, 1, 1}, 2},
        {{0, 0, 0}, {1, 1, 1}, 2},
        // The largest pass numbers draw last, after every smaller one, and end.
        {{INT32_MAX, 0, 7}, {1, 1, 1}, 0},
        {{INT32_MAX, INT32_MAX - 1, -1}, {1, 1, 1}, 0},
        {{INT32_MAX, INT32_MAX, 3}, {1, 1, 1}, 1},
    };
    const VXM_RGB colours[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        for (int i = 0; i < 3; i++) {
            VXM_MATERIAL m = unlit(colours[i]);
            m.depthfunc = 1;
            VXM_OBJECT o = object_plain(plan.add_material(m));
            o.passno = c.pass[i];
            o.visible = c.visible[i];
            plan.add_object(o, facing_quad(0, 0, 0));
        }
        VXM_SCENE* s = keep(plan.load("passes"));
        scene_render(s, 0);
        const VXM_RGB& want = colours[c.shown];
        EXPECT_TRUE(
            near_rgb(pixel(400, 300), int(want.r * 255), int(want.g * 255), int(want.b * 255), 0))
            << c.pass[0] << " " << c.pass[1] << " " << c.pass[2];
    }
}

// The camera stands 6 units from the pivot.
TEST_F(SceneRender, DistanceCulling) {
    struct Case {
        uint8_t distancecull;
        float culldistance;
        bool drawn;
    } cases[] = {
        {1, 6.0f, true}, {1, 5.99f, false}, {1, 100.0f, true}, {0, 0.0f, true}, {2, 100.0f, false}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        plan.culldistance = c.culldistance;
        VXM_OBJECT o = object_plain(plan.add_material(unlit({1, 1, 1})));
        o.distancecull = c.distancecull;
        plan.add_object(o, facing_quad(0, 0, 0));
        VXM_SCENE* s = keep(plan.load("cull"));
        scene_render(s, 0);
        EXPECT_EQ(pixel(400, 300).r, c.drawn ? 255 : 0)
            << int(c.distancecull) << " " << c.culldistance;
        EXPECT_EQ(get_int(GL_MODELVIEW_STACK_DEPTH), 1);
    }
}

// A white quad 26 units away under each fog setting; fog is off after the draw.
TEST_F(SceneRender, FogColoursADistantObject) {
    struct Case {
        uint8_t fog, mode;
        VXM_FOGPARAM param;
        int want[3];
    } cases[] = {
        {0, 0, {0, 1, 10}, {255, 255, 255}},
        {1, 0, {0, 1, 10}, {0, 128, 255}},   // linear, beyond the end
        {1, 0, {0, 1, 51}, {128, 191, 255}}, // linear, halfway: (51 - 26) / 50
        {1, 1, {1.0f, 0, 0}, {0, 128, 255}}, // exp
        {1, 2, {1.0f, 0, 0}, {0, 128, 255}}, // exp2
    };
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        VXM_OBJECT o = object_plain(plan.add_material(unlit({1, 1, 1})));
        o.fog = c.fog;
        o.fogmode = c.mode;
        o.fogparam = c.param;
        o.fogcolor = {0, 0.5f, 1, 1};
        plan.add_object(o, facing_quad(0, 20, 0, 4));
        VXM_SCENE* s = keep(plan.load("fog"));
        scene_render(s, 0);
        EXPECT_TRUE(near_rgb(pixel(400, 300), c.want[0], c.want[1], c.want[2], 4))
            << int(c.fog) << int(c.mode);
        EXPECT_FALSE(glIsEnabled(GL_FOG));
    }
}

TEST_F(SceneRender, DrawFractionCounts) {
    struct Case {
        int32_t faces;
        float fraction;
        int64_t indices;
    } cases[] = {{7, 0.5f, 9}, {7, -1.0f, 21}, {7, 1.0f, 21}, {7, 2.5f, 21},
                 {7, 0.0f, 0}, {0, 0.5f, 0},   {7, 1e30f, 21}};
    for (const Case& c : cases)
        EXPECT_EQ(scene_draw_index_count(c.faces, c.fraction), c.indices) << c.fraction;
}

// Two rows of seven triangles side by side: a fraction of 0.5 draws the
// first three of every object while no object is named, and of the named
// object alone once one is; the other object draws all seven.
TEST_F(SceneRender, DrawFractionCutsTheNamedObjectOrEveryObject) {
    SceneSpec plan;
    int32_t white = plan.add_material(unlit({1, 1, 1}));
    const float rows[2] = {0.8f, -0.8f};
    for (float z : rows)
        plan.add_object(object_plain(white), mesh_strip(7, 0.6f, 1.0f), {{0, 0, 0, z}});
    VXM_SCENE* s = keep(plan.load("fraction"));
    struct Case {
        int named; // -1: none
        int shown[2];
    } cases[] = {{-1, {3, 3}}, {0, {3, 7}}, {1, {7, 3}}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_draw_fraction = 0.5f;
        scene_draw_fraction_object = c.named < 0 ? nullptr : &s->objects[c.named];
        scene_render(s, 0);
        for (int row = 0; row < 2; row++)
            for (int i = 0; i < 7; i++) {
                float x = -7 * 0.6f / 2 + (i + 0.5f) * 0.6f;
                EXPECT_EQ(pixel_at(v3(x, 0, rows[row] - 0.2f)).r, i < c.shown[row] ? 255 : 0)
                    << "named " << c.named << " row " << row << " face " << i;
            }
    }
}

// Lights that a scene leaves disabled are switched off; enabled ones get
// their colours and a position from their track when they have one.
TEST_F(SceneRender, LightsAreSwitchedPerScene) {
    glEnable(GL_LIGHT0 + 3);
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0));
    plan.lights[1] = light_at(v3(1, 2, 3), {0.5f, 0.25f, 1});
    VXM_SCENE* s = keep(plan.load("lights"));
    scene_render(s, 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(bool(glIsEnabled(GLenum(GL_LIGHT0 + i))), i == 1) << i;
}

// Shadow-base colours with lighting off: a receiver shows its undimmed
// diffuse colour, another object its per-vertex colours; the standard draw
// shows the ambient colour for both.
TEST_F(SceneRender, ShadowBaseColours) {
    SceneSpec plan;
    VXM_MATERIAL m = unlit({0.2f, 0.2f, 0.2f});
    m.diffuse = {0.8f, 0.4f, 0};
    int32_t mat = plan.add_material(m);
    VXM_OBJECT receiver = object_plain(mat);
    receiver.receiveshadow = 1;
    plan.add_object(receiver, facing_quad(-1.2f, 0, 0));
    Mesh coloured = facing_quad(1.2f, 0, 0);
    coloured.colors.assign(4, {0, 0.6f, 1.0f});
    plan.add_object(object_plain(mat), coloured);
    VXM_SCENE* s = keep(plan.load("base"));
    scene_render_shadow_base(s, 0);
    EXPECT_TRUE(near_rgb(pixel_at(v3(-1.2f, 0, 0)), 204, 102, 0));
    EXPECT_TRUE(near_rgb(pixel_at(v3(1.2f, 0, 0)), 0, 153, 255));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_render(s, 0);
    EXPECT_TRUE(near_rgb(pixel_at(v3(-1.2f, 0, 0)), 51, 51, 51));
    EXPECT_TRUE(near_rgb(pixel_at(v3(1.2f, 0, 0)), 51, 51, 51));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
}

// The environment pass adds the sphere-mapped texture (white here) times
// the ambient colour with (GL_ONE, GL_ONE) where the base pass left its
// depth; with a draw fraction of 0 the base pass draws nothing and the pass,
// depth function GL_EQUAL, finds no matching depth.
TEST_F(SceneRender, EnvironmentPassAddsWhereTheBaseDrew) {
    const uint8_t white[4] = {255, 255, 255, 255};
    GLuint env = 0;
    glGenTextures(1, &env);
    glBindTexture(GL_TEXTURE_2D, env);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    struct Case {
        float fraction;
        int want;
    } cases[] = {{-1.0f, 102}, {0.0f, 0}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        VXM_MATERIAL m = unlit({0.2f, 0.2f, 0.2f});
        m.envmap = 1;
        plan.add_object(object_plain(plan.add_material(m)), facing_quad(0, 0, 0));
        VXM_SCENE* s = keep(plan.load("envmap"));
        s->materials[0].envmapid = int32_t(env);
        scene_draw_fraction = c.fraction;
        scene_render(s, 0);
        EXPECT_TRUE(near_rgb(pixel(400, 300), c.want, c.want, c.want, 2)) << c.fraction;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_LEQUAL);
    }
    glDeleteTextures(1, &env);
    glDisable(GL_TEXTURE_2D);
}

// Without camera keys the render says so on every call and draws from the
// camera the previous render left.
TEST_F(SceneRender, SceneWithoutCameraKeysIsReportedAndStillDrawn) {
    SceneSpec plan;
    plan.camera_keys = false;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0));
    VXM_SCENE* s = keep(plan.load("nocamera"));
    scene_camera_position = v3(0, -6, 0);
    scene_camera_target = v3(0, 0, 0);
    std::string mark = test_log_text();
    scene_render(s, 0);
    scene_render(s, 0);
    EXPECT_EQ(test_log_text().substr(mark.size()),
              "VOXMERE: Scene not renderable without camera animation target and position track\n"
              "VOXMERE: Scene not renderable without camera animation target and position track\n");
    EXPECT_EQ(pixel(400, 300).r, 255);
}

// Values GL refuses (shininess beyond 0 ... 128, a negative fog density)
// are brought into range: no GL error, and the object still draws.
TEST_F(SceneRender, OutOfRangeShininessAndFogDensityRaiseNoError) {
    struct Case {
        int32_t shine;
        float density;
    } cases[] = {{500, -1.0f}, {-3, 0.5f}, {64, 0.0f}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        VXM_MATERIAL m = material_plain({0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f});
        m.shine = c.shine;
        VXM_OBJECT o = object_plain(plan.add_material(m));
        o.fog = 1;
        o.fogmode = 1;
        o.fogparam = {c.density, 0, 1};
        plan.add_object(o, facing_quad(0, 0, 0));
        plan.lights[0] = light_at(v3(0, -100, 0), {1, 1, 1});
        VXM_SCENE* s = keep(plan.load("ranges"));
        scene_render(s, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.shine << " " << c.density;
        EXPECT_GT(pixel(400, 300).r, 0);
    }
}

} // namespace
