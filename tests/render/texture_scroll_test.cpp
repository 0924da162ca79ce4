// Texture scrolling: the standard object draw tiles the texture coordinates
// and then moves them by the scene time times the object's scroll vector;
// the shadow-base draw tiles only.
#include "tests/render/render_fixture.h"

#include "platform/gl.h"
#include "render/render_settings.h"

#include <array>
#include <string>

namespace {

class TextureScroll : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // One row of two texels: red on the left half of s, blue on the right.
        const uint8_t texels[6] = {255, 0, 0, 0, 0, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
        glBindTexture(GL_TEXTURE_2D, 0);
        scene_anisotropic = false;
    }
    void TearDown() override {
        glDeleteTextures(1, &texture);
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        RenderTest::TearDown();
    }
    // A 4 × 4 quad facing the camera, u from 0 at x = -2 to 1 at x = 2.
    VXM_SCENE* scroll_scene(float utile, float vtile, VXM_VECTOR scroll) {
        SceneSpec plan;
        VXM_MATERIAL m = unlit({1, 1, 1});
        m.textured = 1;
        m.texturename = "scroll.png";
        m.utile = utile;
        m.vtile = vtile;
        VXM_OBJECT o = object_plain(plan.add_material(m));
        o.texturescroll = scroll;
        plan.add_object(o, mesh_quad(v3(-2, 0, -2), v3(2, 0, -2), v3(2, 0, 2), v3(-2, 0, 2)));
        VXM_SCENE* s = keep(plan.load("scroll"));
        s->materials[0].textureid = int32_t(texture);
        return s;
    }
    // 'r' or 'b' for the texel shown at u on the quad.
    char shown(float u) {
        Rgba p = pixel_at(v3(-2 + 4 * u, 0, 0));
        if (near_rgb(p, 255, 0, 0, 0)) return 'r';
        if (near_rgb(p, 0, 0, 255, 0)) return 'b';
        return '?';
    }
    GLuint texture = 0;
};

// s = utile · (u + t · scroll.x), repeated: red where frac(s) < 0.5. Tiling
// first and scrolling second would give utile · u + t · scroll.x instead,
// which the tiled case tells apart. The shadow base shows s = utile · u.
TEST_F(TextureScroll, StandardDrawScrollsByTimeAfterTilingAndShadowBaseDoesNot) {
    struct Case {
        float utile, scroll, t;
        const char* standard; // at u = 0.1, 0.35, 0.6
        const char* shadow_base;
    } cases[] = {
        {1, 0, 5, "rrb", "rrb"},      {1, 0.25f, 0, "rrb", "rrb"},
        {1, 0.25f, 2, "bbr", "rrb"},  // s = u + 0.5
        {1, 0.25f, 4, "rrb", "rrb"},  // a whole turn
        {1, 0.25f, -2, "bbr", "rrb"}, // s = u - 0.5
        {2, 0.125f, 2, "brb", "rbr"}, // s = 2u + 0.5
        {2, 0, 3, "rbr", "rbr"},
    };
    for (const Case& c : cases) {
        VXM_SCENE* s = scroll_scene(c.utile, 1, v3(c.scroll, 0, 0));
        for (bool shadow_base : {false, true}) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (shadow_base)
                scene_render_shadow_base(s, c.t);
            else
                scene_render(s, c.t);
            std::string got = {shown(0.1f), shown(0.35f), shown(0.6f)};
            EXPECT_EQ(got, shadow_base ? c.shadow_base : c.standard)
                << "utile " << c.utile << " scroll " << c.scroll << " t " << c.t
                << (shadow_base ? " shadow base" : "");
        }
    }
}

// The texture matrix the draws leave: scale by the tiling, then translate by
// t times the scroll vector (all three components) in the standard draw;
// the scale alone in the shadow-base draw.
TEST_F(TextureScroll, TextureMatrixHoldsTilingThenScroll) {
    VXM_SCENE* s = scroll_scene(2, 3, v3(0.25f, -0.5f, 0.75f));
    struct Case {
        float t;
        bool shadow_base;
        std::array<float, 3> translation;
    } cases[] = {{4, false, {2 * 1.0f, 3 * -2.0f, 3.0f}},
                 {0, false, {0, 0, 0}},
                 {-2, false, {2 * -0.5f, 3 * 1.0f, -1.5f}},
                 {4, true, {0, 0, 0}}};
    for (const Case& c : cases) {
        if (c.shadow_base)
            scene_render_shadow_base(s, c.t);
        else
            scene_render(s, c.t);
        GLfloat m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        std::string what = "t " + std::to_string(c.t) + (c.shadow_base ? " shadow base" : "");
        EXPECT_FLOAT_EQ(m[0], 2) << what;
        EXPECT_FLOAT_EQ(m[5], 3) << what;
        EXPECT_FLOAT_EQ(m[10], 1) << what;
        EXPECT_FLOAT_EQ(m[12], c.translation[0]) << what;
        EXPECT_FLOAT_EQ(m[13], c.translation[1]) << what;
        EXPECT_FLOAT_EQ(m[14], c.translation[2]) << what;
    }
}

} // namespace
