// Scene texture binding through the texture manager, and textured drawing:
// a quad shows its picture the right way up, repeated or clamped.
#include "tests/render/render_fixture.h"

#include "exchange/txbitmap.h"
#include "platform/gl.h"
#include "platform/tl.h"
#include "texture/texture.h"

#include <stb_image_write.h>

namespace {

class SceneTextures : public RenderTest {
  protected:
    static void SetUpTestSuite() {
        if (!txLoad) tl_open();
        txOptions(TX_OPTION_TOP_FIRST, 1); // as the demo entry sets it
        dir = test_temp_dir("render-textures");
        // 2 x 2, top row red, bottom row blue, as the picture is seen.
        const uint8_t stripes[12] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
        stbi_write_png((dir + "/stripes.png").c_str(), 2, 2, 3, stripes, 6);
        const uint8_t alpha[16] = {255, 255, 255, 128, 255, 255, 255, 128,
                                   255, 255, 255, 128, 255, 255, 255, 128};
        stbi_write_png((dir + "/alpha.png").c_str(), 2, 2, 4, alpha, 8);
    }
    void SetUp() override {
        RenderTest::SetUp();
        tex_init();
    }
    void TearDown() override {
        glDisable(GL_TEXTURE_2D);
        RenderTest::TearDown();
    }
    static int32_t slot_mode(int32_t gl_name) {
        for (int i = 0; i < TEX_SLOTS; i++)
            if (tex_slot(i).uploaded && !tex_slot(i).free && tex_slot(i).gl_name == gl_name)
                return tex_slot(i).filter_mode;
        return -1;
    }
    static std::string dir;
};
std::string SceneTextures::dir;

VXM_MATERIAL textured(const char* name, int32_t magtype) {
    VXM_MATERIAL m = material_plain({1, 1, 1}, {1, 1, 1});
    m.receivelight = 0;
    m.textured = 1;
    m.texturename = name;
    m.magtype = magtype;
    return m;
}

TEST_F(SceneTextures, BindingNamesMaterialsEnvironmentsAndSprites) {
    SceneSpec plan;
    plan.add_material(textured("stripes.png", 0));       // 0
    plan.add_material(textured("stripes.png", 0));       // 1 shares 0
    plan.add_material(textured("stripes.png", 1));       // 2 another mode, another texture
    plan.add_material(textured("$framebuffer$.jpg", 0)); // 3 capture entry 0, no file
    plan.add_material(textured("$FRAMEBUFFER$.JPG", 0)); // 4 an ordinary (missing) file
    VXM_MATERIAL env = material_plain({1, 1, 1}, {1, 1, 1});
    env.envmap = 1;
    env.envmaptexture = "alpha.png";
    env.magtype = 0;
    plan.add_material(env);                      // 5 environment only
    plan.add_material(textured("alpha.png", 1)); // 6 a 32-bit picture
    Mesh tri = mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    VXM_OBJECT sparks = object_plain(0);
    sparks.particledata.particleenabled = 1;
    sparks.particledata.particletexture = "alpha.png";
    plan.add_object(sparks, tri);
    VXM_OBJECT unnamed = object_plain(0);
    unnamed.particledata.particleenabled = 1;
    plan.add_object(unnamed, tri);
    VXM_OBJECT off = object_plain(0);
    off.particledata.particletexture = "stripes.png";
    plan.add_object(off, tri);
    VXM_SCENE* s = keep(plan.load("bind"));
    s->materials[5].textureid = 77;
    s->objects[1].particledata.textureid = 55;
    s->objects[2].particledata.textureid = 56;
    std::string mark = test_log_text();

    scene_bind_textures(s, Str255(dir));

    const VXM_MATERIAL* m = s->materials;
    EXPECT_NE(m[0].textureid, 0);
    EXPECT_EQ(m[1].textureid, m[0].textureid);
    EXPECT_NE(m[2].textureid, m[0].textureid);
    EXPECT_EQ(slot_mode(m[2].textureid), 1);
    EXPECT_EQ(m[0].texturebits, 24);
    EXPECT_EQ(m[3].textureid, 0);
    EXPECT_EQ(m[3].texturebits, 24);
    EXPECT_NE(m[4].textureid, 0); // the placeholder
    EXPECT_EQ(m[5].textureid, 77);
    EXPECT_NE(m[5].envmapid, 0);
    EXPECT_EQ(slot_mode(m[5].envmapid), 3);
    EXPECT_EQ(m[6].texturebits, 32);
    EXPECT_EQ(s->objects[0].particledata.textureid, m[5].envmapid); // same file, mode 3
    // An emitter binding skips holds no sprite id, whatever the record held:
    // the release gives back exactly the sprites with an id.
    EXPECT_EQ(s->objects[1].particledata.textureid, 0);
    EXPECT_EQ(s->objects[2].particledata.textureid, 0);
    std::string log = test_log_text().substr(mark.size());
    EXPECT_EQ(log.find("$framebuffer$"), std::string::npos) << log;
    EXPECT_NE(log.find("( " + dir + "/$FRAMEBUFFER$.JPG )"), std::string::npos) << log;
}

// Texture rows come top first, so a quad with uv (0, 0) at its top left shows
// the picture upright. Tiled twice: repeat shows blue, red, blue, red from the
// bottom; clamp shows the picture once in the upper left quarter and its
// bottom edge (blue) beyond.
TEST_F(SceneTextures, TexturedQuadUprightWithRepeatAndClamp) {
    struct Case {
        float tile;
        uint8_t wrap;
        char rows[4]; // at heights 1/8, 3/8, 5/8, 7/8 of the quad, left column
    } cases[] = {
        {1, 0, {'b', 'b', 'r', 'r'}},
        {2, 0, {'b', 'r', 'b', 'r'}},
        {2, 1, {'b', 'b', 'b', 'r'}},
    };
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SceneSpec plan;
        VXM_MATERIAL m = textured("stripes.png", 0);
        m.utile = c.tile;
        m.vtile = c.tile;
        m.texturewrap = c.wrap;
        plan.add_object(object_plain(plan.add_material(m)),
                        mesh_quad(v3(-2, 0, 2), v3(2, 0, 2), v3(2, 0, -2), v3(-2, 0, -2)));
        VXM_SCENE* s = keep(plan.load("quad"));
        scene_bind_textures(s, Str255(dir));
        scene_anisotropic = false;
        scene_render(s, 0);
        for (int k = 0; k < 4; k++) {
            Rgba p = pixel_at(v3(-1.9f, 0, -2 + 4 * (2 * k + 1) / 8.0f));
            if (c.rows[k] == 'r')
                EXPECT_TRUE(near_rgb(p, 255, 0, 0, 0))
                    << c.tile << " " << int(c.wrap) << " row " << k;
            else
                EXPECT_TRUE(near_rgb(p, 0, 0, 255, 0))
                    << c.tile << " " << int(c.wrap) << " row " << k;
        }
        GLint wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(wrap, c.wrap == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    }
    save_png(test_temp_dir("render-quad") + "/quad.png");
    // With the anisotropy switch on the draw raises the texture to the
    // driver's largest anisotropy (llvmpipe then filters even a nearest
    // texture, hence the switch off above).
    scene_anisotropic = true;
    scene_render(&scenes.back(), 0);
    GLfloat largest = 0;
    GLint set = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &set);
    EXPECT_EQ(set, has_anisotropic_filter ? GLint(largest) : 1);
}

} // namespace
