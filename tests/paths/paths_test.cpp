// The tool render paths on the real context: picking, lookup and visibility
// by name, flare occlusion, the black and wire draws, the clear, the capture
// and glow textures, the particle pool release and the render settings.
#include "paths/paths.h"
#include "tests/render/render_fixture.h"

#include "platform/gl.h"

#include <vector>

namespace {

VXM_OBJECT named(int32_t material, const char* name) {
    VXM_OBJECT o = object_plain(material);
    o.name = name;
    return o;
}

class Paths : public RenderTest {
  protected:
    void clear_to(float r, float g, float b) {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
};

// Left quad (object 1) at x = -2, a near quad (object 3) in front of a far
// one (object 2) at x = +2; the nearest hit wins, background gives 0.
TEST_F(Paths, PickReturnsTheNearestObjectUnderThePointerAndZeroOverBackground) {
    SceneSpec plan;
    int32_t red = plan.add_material(unlit({1, 0, 0}));
    int32_t green = plan.add_material(unlit({0, 1, 0}));
    int32_t blue = plan.add_material(unlit({0, 0, 1}));
    plan.add_object(object_plain(red), facing_quad(-2, 0, 0, 0.8f));
    plan.add_object(object_plain(green), facing_quad(2, 3, 0, 1.5f)); // far
    plan.add_object(object_plain(blue), facing_quad(2, 0, 0, 0.8f));  // near, drawn after
    VXM_SCENE* s = keep(plan.load("pick"));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_render(s, 0);
    struct Case {
        VXM_VECTOR world;
        int32_t expected;
        int want[3]; // what the standard render shows there
    } cases[] = {
        {v3(-2, 0, 0), 1, {255, 0, 0}},   {v3(2, 0, 0), 3, {0, 0, 255}},
        {v3(2, 3, 1.4f), 2, {0, 255, 0}}, // the far quad where the near one does not reach
        {v3(0, 0, 0), 0, {0, 0, 0}},      {v3(-2, 0, 2), 0, {0, 0, 0}},
    };
    Px left = screen_of(v3(-2, 0, 0));
    for (const Case& c : cases) {
        scene_render(s, 0);
        Px p = screen_of(c.world);
        EXPECT_TRUE(near_rgb(pixel(p.x, p.y), c.want[0], c.want[1], c.want[2]))
            << p.x << "," << p.y;
        scene_set_pointer(p.x, p.y);
        EXPECT_EQ(scene_pick(s, 0), c.expected) << p.x << "," << p.y;
    }
    // Picking drew nothing: the image is the last standard render.
    EXPECT_TRUE(near_rgb(pixel(left.x, left.y), 255, 0, 0));
}

TEST_F(Paths, FindReturnsTheLastMatchAndShowHideSwitchEveryMatch) {
    SceneSpec plan;
    int32_t m = plan.add_material(unlit({1, 1, 1}));
    const char* names[] = {"lamp", "wall", "lamp", "lamp.001"};
    for (const char* n : names)
        plan.add_object(named(m, n), facing_quad(0, 0, 0, 0.1f));
    VXM_SCENE* s = keep(plan.load("names"));
    struct Case {
        const char* name;
        int32_t index;
    } cases[] = {{"lamp", 2},    {"wall", 1}, {"lamp.001", 3},
                 {"lam", 65535}, {"", 65535}, {"LAMP", 65535}};
    for (const Case& c : cases)
        EXPECT_EQ(scene_find_object(s, c.name), c.index) << c.name;

    scene_hide_objects(s, "lamp");
    int hidden[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s->objects[i].visible, hidden[i]) << i;
    scene_show_objects(s, "lamp");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s->objects[i].visible, 1) << i;
}

// A flare point in plain view reads its ambient colour; behind a box or off
// screen it reads black. Either way the flare object leaves the normal render.
TEST_F(Paths, FlareOcclusionReadsTheLitColourAndBlackWhenHidden) {
    struct Case {
        bool occluder;
        VXM_VECTOR pivot;
        int want[3];
    } cases[] = {
        {false, v3(0, 0, 0), {255, 128, 64}},
        {true, v3(0, 0, 0), {0, 0, 0}},
        {false, v3(0, -10, 0), {0, 0, 0}}, // behind the eye
        {false, v3(40, 0, 0), {0, 0, 0}},  // outside the picture
    };
    for (const Case& c : cases) {
        clear_to(0.3f, 0.3f, 0.3f);
        SceneSpec plan;
        VXM_MATERIAL fm = unlit({1.0f, 0.5f, 0.25f});
        fm.flaresize = 1.0f;
        VXM_OBJECT flare = object_plain(plan.add_material(fm));
        flare.pivot = c.pivot;
        plan.add_object(flare, facing_quad(0, 50, 30, 0.1f));
        if (c.occluder)
            plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))),
                            mesh_box(v3(-1, -3, -1), v3(1, -2, 1)));
        VXM_SCENE* s = keep(plan.load("flare"));
        scene_flare_occlusion(s, 0);
        const VXM_RGB& got = s->objects[0].flarecolor;
        Rgba as_pixel = {uint8_t(got.r * 255 + 0.5f), uint8_t(got.g * 255 + 0.5f),
                         uint8_t(got.b * 255 + 0.5f), 255};
        EXPECT_TRUE(near_rgb(as_pixel, c.want[0], c.want[1], c.want[2])) << c.pivot.x;
        EXPECT_EQ(s->objects[0].visible, 0);
        if (c.occluder) {
            EXPECT_EQ(s->objects[1].visible, 1);
            // The occluder is drawn black.
            EXPECT_TRUE(near_rgb(pixel(400, 300), 0, 0, 0));
        }
    }
}

// The flare sprite adds its read colour at the flare's place.
TEST_F(Paths, FlaresDrawTheReadColourAdditively) {
    SceneSpec plan;
    plan.eye = v3(1, -6, 0.5f); // billboards need a view off the world Y axis
    VXM_MATERIAL fm = unlit({0.0f, 0.6f, 0.0f});
    fm.flaresize = 0.5f;
    VXM_OBJECT flare = object_plain(plan.add_material(fm));
    flare.pivot = v3(0, 0, 0);
    plan.add_object(flare, facing_quad(0, 50, 30, 0.1f));
    VXM_SCENE* s = keep(plan.load("sprites"));
    clear_to(0, 0, 0);
    scene_flare_occlusion(s, 0);
    clear_to(0.4f, 0, 0);
    scene_setup_camera(s, 0);
    scene_draw_flares(s, 0);
    EXPECT_TRUE(near_rgb(pixel(400, 300), 102, 153, 0));
    Px far = screen_of(v3(2, 0, 0));
    EXPECT_TRUE(near_rgb(pixel(far.x, far.y), 102, 0, 0));
}

// The strip of the black draw skips indices at or past vertexcount; a face
// list draws as triangles.
TEST_F(Paths, BlackDrawCoversTheObjectAndSkipsStripIndicesOutOfRange) {
    SceneSpec plan;
    int32_t m = plan.add_material(unlit({1, 1, 1}));
    plan.add_object(object_plain(m), facing_quad(0, 0, 0));
    VXM_SCENE* s = keep(plan.load("black"));
    VXM_OBJECT& o = s->objects[0];
    uint16_t* loaded_strip = o.strip;
    int32_t loaded_stripcount = o.stripcount;
    uint16_t strip[] = {0, 1, 60000, 3, 2, 4, 65535};
    struct Case {
        uint8_t rendermode;
        bool strip;
    } cases[] = {{0, false}, {1, true}, {1, false}};
    for (const Case& c : cases) {
        clear_to(1, 1, 1);
        o.rendermode = c.rendermode;
        o.strip = c.strip ? strip : nullptr;
        o.stripcount = c.strip ? 7 : 0;
        scene_setup_camera(s, 0);
        scene_draw_object_black(s, 0, 0);
        bool drawn = c.rendermode == 0 || c.strip;
        int centre = drawn ? 0 : 255;
        for (VXM_VECTOR w : {v3(-0.7f, 0, -0.7f), v3(0.7f, 0, 0.7f), v3(0, 0, 0)}) {
            Px p = screen_of(w);
            EXPECT_TRUE(near_rgb(pixel(p.x, p.y), centre, centre, centre))
                << int(c.rendermode) << " " << c.strip;
        }
        EXPECT_TRUE(near_rgb(pixel(5, 5), 255, 255, 255));
    }
    o.strip = loaded_strip;
    o.stripcount = loaded_stripcount;
}

// The wire draw lines the edges in the grey given and leaves the inside.
TEST_F(Paths, WireDrawShowsTheEdgesInGrey) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0));
    VXM_SCENE* s = keep(plan.load("wire"));
    clear_to(0, 0, 0);
    scene_setup_camera(s, 0);
    scene_draw_object_wire(s, 0, 0, 0.5f);
    Px c = screen_of(v3(0.3f, 0, -0.5f));
    EXPECT_TRUE(near_rgb(pixel(c.x, c.y), 0, 0, 0));
    // Some pixel of the row through the centre is on the left edge.
    Px l = screen_of(v3(-1, 0, -0.5f));
    int grey = 0;
    for (int x = l.x - 2; x <= l.x + 2; x++)
        grey = std::max<int>(grey, pixel(x, l.y).r);
    EXPECT_NEAR(grey, 128, 3);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(Paths, ClearEmptiesColourDepthAndStencil) {
    glClearColor(1, 0.5f, 0.2f, 1);
    glClearDepth(0.25);
    glClearStencil(7);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearDepth(1.0);
    glClearStencil(0);
    scene_clear();
    EXPECT_TRUE(near_rgb(pixel(10, 10), 0, 0, 0, 0));
    GLfloat depth = 0;
    GLint stencil = -1;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glReadPixels(10, 10, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_EQ(stencil, 0);
}

TEST_F(Paths, CaptureAndGlowTexturesCopyTheFrame) {
    clear_to(0, 0, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 4);
    clear_to(1, 0, 0);
    glDisable(GL_SCISSOR_TEST);
    scene_capture_create();
    for (int32_t id : scene_framebuffer_textures)
        EXPECT_TRUE(glIsTexture(GLuint(id)));
    scene_capture_colour(3);
    std::vector<uint8_t> img(800 * 600 * 4);
    glBindTexture(GL_TEXTURE_2D, GLuint(scene_framebuffer_textures[3]));
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    EXPECT_EQ(img[0], 255); // lower-left: red
    EXPECT_EQ(img[2], 0);
    size_t mid = (300 * 800 + 400) * 4;
    EXPECT_EQ(img[mid], 0);
    EXPECT_EQ(img[mid + 2], 255);

    scene_capture_depth(5);
    glBindTexture(GL_TEXTURE_2D, GLuint(scene_framebuffer_textures[5]));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    scene_glow_size = 8;
    scene_glow_create();
    scene_glow_capture();
    glBindTexture(GL_TEXTURE_2D, GLuint(scene_glow_texture));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 8);
    std::vector<uint8_t> glow(8 * 8 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, glow.data());
    EXPECT_EQ(glow[0], 255);                   // (0, 0) red
    EXPECT_EQ(glow[(7 * 8 + 7) * 4 + 2], 255); // (7, 7) blue

    GLuint ids[8];
    for (int i = 0; i < 8; i++)
        ids[i] = GLuint(scene_framebuffer_textures[i]), scene_framebuffer_textures[i] = 0;
    glDeleteTextures(8, ids);
    GLuint g = GLuint(scene_glow_texture);
    glDeleteTextures(1, &g);
    scene_glow_texture = 0;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Paths, ParticlePoolReleaseLeavesNoPool) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0));
    VXM_SCENE* s = keep(plan.load("pool"));
    if (!s->particles) scene_particles_create(s, 10);
    scene_particles_free(s);
    EXPECT_EQ(s->particles, nullptr);
    EXPECT_EQ(s->particlecount, 0);
    scene_particles_free(s); // twice is harmless
    scene_particles_run(s, 0);
}

// The settings at their places: the offset and scale move and size the
// standard draw, the clip plane cuts the standard render, the projection
// scale stretches the depth range of the scaled render, and the clip render
// takes the objects at their own time.
TEST_F(Paths, RenderSettingsApplyWhereTheyBelong) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(0, 0, 0),
                    {{0, 0, 0, 0}, {100, 3, 0, 0}});
    VXM_SCENE* s = keep(plan.load("settings"));
    auto white_at = [&](VXM_VECTOR w) { return pixel_at(w).r > 200; };

    clear_to(0, 0, 0);
    scene_render(s, 0);
    EXPECT_TRUE(white_at(v3(0, 0, 0)));
    EXPECT_FALSE(white_at(v3(2, 0, 0)));

    scene_set_object_offset(2, 0, 0);
    clear_to(0, 0, 0);
    scene_render(s, 0);
    EXPECT_FALSE(white_at(v3(0, 0, 0)));
    EXPECT_TRUE(white_at(v3(2, 0, 0)));
    scene_set_object_offset(0, 0, 0);

    scene_object_scale = {2, 1, 2};
    clear_to(0, 0, 0);
    scene_render(s, 0);
    EXPECT_TRUE(white_at(v3(1.5f, 0, 1.5f)));
    scene_object_scale = {1, 1, 1};
    clear_to(0, 0, 0);
    scene_render(s, 0);
    EXPECT_FALSE(white_at(v3(1.5f, 0, 1.5f)));

    scene_clip_enabled = true;
    scene_clip_plane = {1, 0, 0, 0}; // keeps x >= 0
    clear_to(0, 0, 0);
    scene_render(s, 0);
    EXPECT_FALSE(white_at(v3(-0.5f, 0, 0)));
    EXPECT_TRUE(white_at(v3(0.5f, 0, 0)));
    scene_clip_enabled = false;
    clear_to(0, 0, 0);
    scene_render(s, 0);
    EXPECT_TRUE(white_at(v3(-0.5f, 0, 0)));

    // A uniform scale after the perspective scales eye space: the picture
    // keeps its size and the depth range stretches by 1 / scale, so a quad
    // 6 units away shows under a far plane at 4 once the scale is 0.5.
    SceneSpec near_spec;
    near_spec.farplane = 4.0f;
    near_spec.add_object(object_plain(near_spec.add_material(unlit({1, 1, 1}))),
                         facing_quad(0, 0, 0));
    VXM_SCENE* n = keep(near_spec.load("farplane"));
    for (float scale : {1.0f, 0.5f}) {
        scene_projection_scale = scale;
        clear_to(0, 0, 0);
        scene_render_scaled(n, 0);
        EXPECT_EQ(pixel(400, 300).r, scale == 1.0f ? 0 : 255) << scale;
        clear_to(0, 0, 0);
        scene_render(n, 0); // the standard render ignores the setting
        EXPECT_EQ(pixel(400, 300).r, 0) << scale;
    }
    scene_projection_scale = 1.0f;

    // Camera at time 0, objects at time 100 (moved 3 along x).
    clear_to(0, 0, 0);
    scene_render_clip(s, 0, 100);
    EXPECT_FALSE(white_at(v3(0, 0, 0)));
    EXPECT_TRUE(white_at(v3(3, 0, 0)));
}

} // namespace

namespace {

class PathsCamera : public RenderTest {};

// Picking counts the pointer's row from the top of the current viewport.
TEST_F(PathsCamera, PickFollowsTheViewport) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(-2, 0, 0, 0.8f));
    VXM_SCENE* s = keep(plan.load("viewport"));
    glViewport(0, 0, 400, 300); // the lower-left quarter of the window
    scene_render(s, 0);
    Px p = screen_of(v3(-2, 0, 0)); // window row from the top
    int row_in_viewport = p.y - 300;
    scene_set_pointer(p.x, row_in_viewport);
    EXPECT_EQ(scene_pick(s, 0), 1);
    scene_set_pointer(p.x, row_in_viewport - 60);
    EXPECT_EQ(scene_pick(s, 0), 0);
    glViewport(0, 0, 800, 600);
}

// The camera set-up at explicit points looks from the eye to the centre and
// becomes the current camera.
TEST_F(PathsCamera, SetupCameraAtLooksFromEyeToCentre) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), facing_quad(3, 0, 0, 0.3f));
    VXM_SCENE* s = keep(plan.load("camera_at"));
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    scene_setup_camera_at(s, v3(3, -6, 0.5f), v3(3, 0, 0));
    scene_draw_object_black(s, 0, 0);
    EXPECT_TRUE(near_rgb(pixel(400, 300), 0, 0, 0));
    EXPECT_TRUE(near_rgb(pixel(100, 300), 255, 255, 255));
    EXPECT_EQ(scene_camera_position.x, 3.0f);
    EXPECT_EQ(scene_camera_target.y, 0.0f);
}

// The preview draws the others under the stretched projection and again
// under the plain one, and the chosen object once, additively.
TEST_F(PathsCamera, PreviewDrawsTheOthersTwiceAndTheObjectAdditively) {
    SceneSpec plan;
    plan.add_object(object_plain(plan.add_material(unlit({1, 0, 0}))),
                    facing_quad(-1.5f, 0, 0, 0.4f));
    plan.add_object(object_plain(plan.add_material(unlit({0, 0.5f, 0}))),
                    facing_quad(2, 0, 0, 0.4f));
    VXM_SCENE* s = keep(plan.load("preview"));
    glClearColor(0, 0, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    scene_preview_object(s, 1, 0, 2, 1, 1, 1);
    EXPECT_TRUE(near_rgb(pixel_at(v3(-1.5f, 0, 0)), 255, 0, 0)); // plain projection
    EXPECT_TRUE(near_rgb(pixel_at(v3(-3, 0, 0)), 255, 0, 0));    // stretched along x
    EXPECT_TRUE(near_rgb(pixel_at(v3(2, 0, 0)), 0, 128, 102));   // added to the background
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 0, 1.5f)), 0, 0, 102));  // background
}

} // namespace
