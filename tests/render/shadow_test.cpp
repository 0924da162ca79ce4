// Stencil shadow volumes: the CPU steps on small meshes, and the shadowed
// scene operator on the real context (a floor, a box above it, light 0 above
// the box; an open triangle turned towards and away from the light).
#include "tests/render/render_fixture.h"

#include "fex/player.h"
#include "fex/project.h"
#include "platform/gl.h"

namespace {

// Floor at z = 0 (front up), 20 x 20, a shadow receiver; light 0 at (0, 0, 10).
SceneSpec floor_scene() {
    SceneSpec plan;
    plan.eye = v3(0, -8, 12);
    plan.target = v3(0, 0, 0);
    plan.shadowdim = 0.5f;
    VXM_OBJECT floor =
        object_plain(plan.add_material(material_plain({0, 0, 0}, {0.8f, 0.8f, 0.8f})));
    floor.receiveshadow = 1;
    plan.add_object(floor,
                    mesh_quad(v3(-10, -10, 0), v3(10, -10, 0), v3(10, 10, 0), v3(-10, 10, 0)));
    plan.lights[0] = light_at(v3(0, 0, 10), {1, 1, 1});
    return plan;
}

int32_t add_caster(SceneSpec& plan, const Mesh& mesh) {
    VXM_OBJECT o = object_plain(plan.add_material(material_plain({0, 0, 0}, {0.2f, 0.6f, 0.9f})));
    o.castshadow = 1;
    o.receiveshadow = 1;
    return plan.add_object(o, mesh);
}

// One project with one shadowed scene operator (p2 = 1) keyed over the whole
// window at scene time 0.
struct ShadowProject {
    FEX_Key key{0, 999, 0, {}, 0, 0, 0};
    FEX_Operator op{};
    FEX_Project project;
    explicit ShadowProject(VXM_SCENE* scene, bool shadowed = true) {
        op.type = 1001;
        op.target = 0;
        op.params[2] = shadowed ? 1 : 0;
        op.keys = &key;
        op.key_count = 1;
        project.name = "shadow";
        project.end_ms = 1000;
        project.scene_count = 1;
        project.scenes = scene;
        project.operator_count = 1;
        project.operators = &op;
    }
    // The action in the camera the render before it left (the lights of the
    // base image are placed in it), as after a scene operator of its project.
    void play() { fex_action(op.type)(project, op, float(key.value_mid)); }
};

class ShadowVolumes : public RenderTest {
  protected:
    void clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); }
};

TEST_F(ShadowVolumes, QuadsOfTheSilhouetteOnly) {
    struct Case {
        const char* what;
        VXM_VECTOR light;
        uint8_t castshadow, visible;
        int32_t casters;
        int64_t quads;
    } cases[] = {
        {"light above the box: the top's four outer edges", {0, 0, 10}, 1, 1, 1, 4},
        {"light above one side: top and that side lit", {10, 0, 10}, 1, 1, 1, 6},
        {"light inside the closed box: no lit face", {0, 0, 2.5f}, 1, 1, 1, 0},
        {"not a caster", {0, 0, 10}, 0, 1, 0, 0},
        {"not visible", {0, 0, 10}, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SceneSpec plan = floor_scene();
        int32_t box = add_caster(plan, mesh_box(v3(-1, -1, 2), v3(1, 1, 3)));
        plan.objects[box].castshadow = c.castshadow;
        plan.objects[box].visible = c.visible;
        VXM_SCENE* s = keep(plan.load("silhouette"));
        scene_render(s, 0);
        scene_shadow_volumes(s, c.light, 0);
        EXPECT_EQ(scene_shadow_stats.casters, c.casters) << c.what;
        EXPECT_EQ(scene_shadow_stats.quads, c.quads) << c.what;
        glDisable(GL_STENCIL_TEST);
    }
}

// Quads are built on the lit face's edges in corner order and extruded away
// from the light by volumeextrude; an object on a position track casts from
// its moved vertices.
TEST_F(ShadowVolumes, ExtrusionOfAnOpenTriangleOnItsTrack) {
    SceneSpec plan;
    add_caster(plan, mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)));
    plan.tracks[0] = {{0, 0, 0, 2}};
    VXM_SCENE* s = keep(plan.load("extrude"));
    VXM_OBJECT* o = &s->objects[0];
    scene_render(s, 0);
    scene_shadow_volumes(s, v3(0, 0, 3), 0);
    glDisable(GL_STENCIL_TEST);
    EXPECT_EQ(o->lightvisible[0], 1);
    for (int e = 0; e < 3; e++)
        EXPECT_EQ(o->contour[e], 1);
    ASSERT_EQ(s->volumequads, 3);
    const VXM_VECTOR* q = s->volumevertices;
    // Edge 0 runs from corner 0, now (0, 0, 2), to corner 1, now (1, 0, 2).
    EXPECT_FLOAT_EQ(q[0].z, 2);
    EXPECT_FLOAT_EQ(q[3].x, 1);
    EXPECT_FLOAT_EQ(q[1].z, 2 + (2 - 3) * 1000.0f);
    EXPECT_FLOAT_EQ(q[2].x, 1 + 1 * 1000.0f);
    // Edge-on to the light: not lit, no silhouette.
    scene_shadow_facing(o, v3(5, 5, 2), v3(0, 0, 2));
    EXPECT_EQ(o->lightvisible[0], 0);
    scene_shadow_silhouette(o);
    for (int e = 0; e < 3; e++)
        EXPECT_EQ(o->contour[e], 0);
}

// The floor under the box keeps the dimmed base image (shadowdim 0.5 of the
// lit floor); the floor beside it and the box's top show the lit render. From
// the low camera the ray to the floor behind the box crosses the volume below
// the box (in through a front face, out through a back face) and stays lit.
TEST_F(ShadowVolumes, BoxShadowsTheFloorByTheBaseDimming) {
    struct Case {
        VXM_VECTOR eye;
        VXM_VECTOR lit_floor; // outside the shadow
        bool top_visible;
    } cases[] = {{v3(0, -8, 12), v3(0, -3, 0), true}, {v3(0, -12, 3), v3(0, 4, 0), false}};
    for (const Case& c : cases) {
        SceneSpec plan = floor_scene();
        plan.eye = c.eye;
        add_caster(plan, mesh_box(v3(-1, -1, 2), v3(1, 1, 3)));
        VXM_SCENE* s = keep(plan.load("boxshadow"));
        const VXM_VECTOR under = v3(0, -1.2f, 0), top = v3(0.3f, 0.3f, 3);

        clear();
        ShadowProject(s, false).play();
        Rgba plain_under = pixel_at(under), plain_lit = pixel_at(c.lit_floor),
             plain_top = pixel_at(top);

        clear();
        ShadowProject(s, true).play();
        if (c.top_visible) save_png(test_temp_dir("render-shadow") + "/box.png");
        Rgba shadow_under = pixel_at(under), shadow_lit = pixel_at(c.lit_floor),
             shadow_top = pixel_at(top);

        EXPECT_GT(plain_under.r, 100);
        EXPECT_TRUE(
            near_rgb(shadow_under, plain_under.r / 2, plain_under.g / 2, plain_under.b / 2, 2));
        EXPECT_TRUE(near_rgb(shadow_lit, plain_lit.r, plain_lit.g, plain_lit.b, 1)) << c.eye.z;
        if (c.top_visible) {
            EXPECT_TRUE(near_rgb(shadow_top, plain_top.r, plain_top.g, plain_top.b, 1));
            EXPECT_TRUE(near_rgb(shadow_top, 50, 150, 225, 3)); // lit at its corners at 0.98
        }
        EXPECT_EQ(scene_shadow_stats.quads, 4);
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    }
}

TEST_F(ShadowVolumes, OpenTriangleShadowsOnlyWhenItsFrontFacesTheLight) {
    struct Case {
        bool front_up;
        int64_t quads;
        bool shadow;
    } cases[] = {{true, 3, true}, {false, 0, false}};
    for (const Case& c : cases) {
        SceneSpec plan = floor_scene();
        VXM_VECTOR a = v3(-0.5f, -0.5f, 2), b = v3(0.5f, -0.5f, 2), d = v3(0, 0.5f, 2);
        add_caster(plan, c.front_up ? mesh_triangle(a, b, d) : mesh_triangle(a, d, b));
        VXM_SCENE* s = keep(plan.load("triangle"));
        clear();
        ShadowProject(s, false).play();
        Rgba plain = pixel_at(v3(0, 0, 0));
        clear();
        ShadowProject(s, true).play();
        Rgba shadowed = pixel_at(v3(0, 0, 0));
        EXPECT_EQ(scene_shadow_stats.quads, c.quads);
        if (c.shadow)
            EXPECT_TRUE(near_rgb(shadowed, plain.r / 2, plain.g / 2, plain.b / 2, 2));
        else
            EXPECT_TRUE(near_rgb(shadowed, plain.r, plain.g, plain.b, 1));
    }
}

// Light 0 on a track: the shadowed scene operator casts from the light's
// position at the scene time, not from its stored one (above the box). Moved
// to the side, the light throws the shadow beside the box and lights the
// floor under it.
TEST_F(ShadowVolumes, ShadowFollowsTheTrackOfLightZero) {
    std::vector<VXM_KEYVECTOR> track = {{0, 0, 0, 10}, {10, 8, 0, 10}};
    struct Case {
        float t;
        VXM_VECTOR shadowed, lit;
    } cases[] = {{0, v3(0, -1.2f, 0), v3(-3, 0, 0)}, {10, v3(-3, 0, 0), v3(0, -1.2f, 0)}};
    for (const Case& c : cases) {
        SceneSpec plan = floor_scene();
        plan.lights[0].poskeycount = 2;
        plan.lights[0].poskeys = track.data();
        add_caster(plan, mesh_box(v3(-1, -1, 2), v3(1, 1, 3)));
        VXM_SCENE* s = keep(plan.load("trackshadow"));
        Rgba plain[2], shadowed[2];
        for (bool shadows : {false, true}) {
            clear();
            ShadowProject p(s, shadows);
            p.key.value_start = p.key.value_mid = p.key.value_end = int32_t(c.t);
            p.play();
            (shadows ? shadowed : plain)[0] = pixel_at(c.shadowed);
            (shadows ? shadowed : plain)[1] = pixel_at(c.lit);
        }
        EXPECT_GT(plain[0].r, 100) << c.t;
        EXPECT_GT(plain[1].r, 100) << c.t;
        EXPECT_TRUE(near_rgb(shadowed[0], plain[0].r / 2, plain[0].g / 2, plain[0].b / 2, 2))
            << c.t;
        EXPECT_TRUE(near_rgb(shadowed[1], plain[1].r, plain[1].g, plain[1].b, 1)) << c.t;
    }
}

// A ridge of two faces sloping down to +x (A) and -x (B) from z = 2 to 1,
// with smooth normals straight up, as a curved surface has them. With light
// 0 at (10, 0, 6), A faces the light and B turns away from it (so B lies in
// A's volume) but is lit by its vertices; from (-5.66, 0, 9.38) the light
// grazes A, 7 degrees above its plane. The caster's dark side and the faces
// the light grazes show the lit render, not the volume's edge; a face that
// does face the light keeps the shadow another caster throws on it, unless
// the caster receives no shadows.
TEST_F(ShadowVolumes, CasterDarkSideShowsItsShadingNotItsVolume) {
    const VXM_VECTOR side = v3(10, 0, 6), grazing = v3(-5.66f, 0, 9.38f);
    struct Case {
        const char* what;
        VXM_VECTOR light;
        bool blocker; // a box between the light and A's centre
        uint8_t receiveshadow;
        VXM_VECTOR sample;
        bool dimmed;
    } cases[] = {
        {"B, turned away from the light", side, false, 1, v3(-0.5f, 0, 1.5f), false},
        {"A, lit, nothing between it and the light", side, false, 1, v3(0.5f, 0, 1.5f), false},
        {"A, lit, in the box's shadow", side, true, 1, v3(0.5f, 0, 1.5f), true},
        {"A, grazed by the light, in the box's shadow", grazing, true, 1, v3(0.5f, 0, 1.5f), false},
        {"A, lit, in the box's shadow, receiving none", side, true, 0, v3(0.5f, 0, 1.5f), false},
    };
    for (const Case& c : cases) {
        SceneSpec plan;
        plan.eye = v3(0, -5, 8);
        plan.target = v3(0, 0, 1.5f);
        plan.lights[0] = light_at(c.light, {1, 1, 1});
        Mesh ridge;
        ridge.vertices = {v3(0, -1, 2), v3(0, 1, 2),  v3(1, -1, 1),
                          v3(1, 1, 1),  v3(-1, 1, 1), v3(-1, -1, 1)};
        ridge.normals.assign(6, v3(0, 0, 1));
        ridge.uvs.assign(6, {0, 0});
        ridge.faces = {{{0, 2, 3}}, {{0, 3, 1}}, {{0, 1, 4}}, {{0, 4, 5}}};
        plan.objects[add_caster(plan, ridge)].receiveshadow = c.receiveshadow;
        if (c.blocker) {
            // 40 % of the way from A's centre to the light.
            VXM_VECTOR m =
                v3(0.5f + 0.4f * (c.light.x - 0.5f), 0, 1.5f + 0.4f * (c.light.z - 1.5f));
            add_caster(plan, mesh_box(v3(m.x - 0.4f, -0.4f, m.z - 0.4f),
                                      v3(m.x + 0.4f, 0.4f, m.z + 0.4f)));
        }
        VXM_SCENE* s = keep(plan.load("darkside"));
        clear();
        ShadowProject(s, false).play();
        Rgba plain = pixel_at(c.sample);
        clear();
        ShadowProject(s, true).play();
        Rgba shadowed = pixel_at(c.sample);
        // The stencil as the volumes left it: 0 where the pixel is not shadowed.
        Px at = screen_of(c.sample);
        GLint view[4] = {};
        glGetIntegerv(GL_VIEWPORT, view);
        GLubyte count = 0;
        glReadPixels(at.x, view[3] - 1 - at.y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &count);
        EXPECT_EQ(count != 0, c.dimmed) << c.what;
        EXPECT_GT(plain.b, 60) << c.what;
        if (c.dimmed)
            EXPECT_TRUE(near_rgb(shadowed, plain.r / 2, plain.g / 2, plain.b / 2, 2)) << c.what;
        else
            EXPECT_TRUE(near_rgb(shadowed, plain.r, plain.g, plain.b, 1)) << c.what;
        glDisable(GL_STENCIL_TEST);
    }
}

TEST_F(ShadowVolumes, LeavesTheStateTheLitPassNeeds) {
    SceneSpec plan = floor_scene();
    add_caster(plan, mesh_box(v3(-1, -1, 2), v3(1, 1, 3)));
    VXM_SCENE* s = keep(plan.load("state"));
    scene_render_shadow_base(s, 0);
    scene_shadow_volumes(s, v3(0, 0, 10), 0);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean m : mask)
        EXPECT_TRUE(m);
    GLint v = 0;
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &v);
    EXPECT_EQ(v, GL_KEEP);
    glGetIntegerv(GL_CULL_FACE_MODE, &v);
    EXPECT_EQ(v, GL_BACK);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &v);
    EXPECT_EQ(v, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_TEXTURE_2D);
}

} // namespace
