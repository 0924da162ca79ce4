// scene_release_textures on the real GL context: it drops exactly the
// references that binding a scene takes, judged by the flags and names of the
// records (for sprites by the id binding left, as operators switch emitters
// after it), and leaves the other textures alone.
#include "render/render.h"
#include "scene/config.h"
#include "tests/config/config_fixture.h"
#include "tests/harness/harness.h"
#include "texture/texture.h"

namespace {

class ReleaseTextures : public GLTest {
  protected:
    void SetUp() override {
        GLTest::SetUp();
        tex_init();
    }
    // References held on the texture `gl_name`; 0 when no live slot holds it.
    static int32_t refs(int32_t gl_name) {
        for (int i = 0; i < TEX_SLOTS; i++) {
            const txNode& n = tex_slot(i);
            if (n.uploaded && !n.free && n.gl_name == gl_name) return n.ref_count;
        }
        return 0;
    }
    // A texture of its own with `count` references (the placeholder image:
    // no file is needed).
    static int32_t texture(const char* name, int count) {
        int32_t id = 0;
        for (int i = 0; i < count; i++)
            id = int32_t(tex_load(Str255("textures/") + name, 1));
        return id;
    }
};

TEST_F(ReleaseTextures, DropsTheReferencesOfTheFlaggedRecords) {
    ConfigScene s(false);
    VXM_MATERIAL* m = s.scene.materials;
    VXM_OBJECT* o = s.scene.objects;
    for (int i = 0; i < 4; i++)
        o[i].particledata.particletexture = "spark.tga";

    m[0].textured = 1;
    m[0].textureid = texture("colour0.png", 2);
    m[0].envmap = 1;
    m[0].envmapid = texture("env0.png", 1);
    m[1].textured = 0; // bound by someone else: not the scene's to release
    m[1].textureid = texture("colour1.png", 1);
    m[1].envmap = 0;
    m[1].envmapid = texture("env1.png", 1);
    o[0].particledata.particleenabled = 1;
    o[0].particledata.textureid = texture("spark0.png", 3);
    o[1].particledata.particleenabled = 0; // switched off since it was bound
    o[1].particledata.textureid = texture("spark1.png", 2);
    o[3].particledata.particleenabled = 1; // switched on since: binding took nothing
    o[3].particledata.textureid = 0;
    o[2].particledata.particleenabled = 1;
    o[2].particledata.particletexture = "";
    o[2].particledata.textureid = texture("spark2.png", 1);
    ASSERT_NE(m[0].textureid, 0) << test_log_text();

    scene_release_textures(&s.scene);
    struct Case {
        const char* what;
        int32_t gl_name;
        int32_t refs;
    };
    const Case cases[] = {
        {"textured colour texture", m[0].textureid, 1},
        {"environment map, last reference", m[0].envmapid, 0},
        {"colour texture of an untextured material", m[1].textureid, 1},
        {"environment map of a material without one", m[1].envmapid, 1},
        {"sprite of an emitting object", o[0].particledata.textureid, 2},
        {"sprite of an emitter switched off since", o[1].particledata.textureid, 1},
        {"sprite id of an emitter without a texture name", o[2].particledata.textureid, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refs(c.gl_name), c.refs) << c.what;
}

TEST_F(ReleaseTextures, BindingAndReleaseBalanceWhateverTheEmittersDidBetween) {
    ConfigScene s(false);
    VXM_OBJECT* o = s.scene.objects;
    for (int i = 0; i < 2; i++)
        o[i].particledata.particletexture = "spark.tga";
    o[0].particledata.particleenabled = 1;
    o[1].particledata.particleenabled = 0;
    o[1].particledata.textureid = 77; // whatever the file held
    scene_bind_textures(&s.scene, Str255("textures"));
    int32_t sprite = o[0].particledata.textureid;
    ASSERT_NE(sprite, 0) << test_log_text();
    EXPECT_EQ(o[1].particledata.textureid, 0) << "an emitter switched off gets no sprite";
    EXPECT_EQ(refs(sprite), 1);
    // The operators swap the two emitters before the scene is freed.
    o[0].particledata.particleenabled = 0;
    o[1].particledata.particleenabled = 1;
    scene_release_textures(&s.scene);
    EXPECT_EQ(refs(sprite), 0) << "the sprite binding took is given back";
}

} // namespace
