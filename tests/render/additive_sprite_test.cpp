// Pictures added onto the frame show nothing where they are clear: sprites
// and glows painted by the texture generator, loaded by the texture manager
// and drawn over black by the particle renderer (an emitter's additive
// sprite) and by the layer renderer (a layer with blend 1). Outside the
// picture's visible disc, inside its quad, the frame stays black.
#include "tests/render/render_fixture.h"

#include "ife/ife.h"
#include "platform/gl.h"
#include "platform/tl.h"
#include "texture/texture.h"

#include <cmath>
#include <fstream>

namespace {

// Pictures as the show's list describes them: each clear beyond the disc
// inscribed in its square (radius 1 across the half side).
const char* const PICTURES = R"({"textures": [
  {"name": "ember.tga", "kind": "sprite", "size": [32, 32], "alpha": true, "shape": "soft",
   "falloff": 3.0, "colour": "#ff9a40", "core": "#fff4d0"},
  {"name": "spark.dds", "kind": "sprite", "size": [64, 64], "dxt": 5, "alpha": true,
   "shape": "spark", "rays": 4, "colour": "#a0d0ff", "core": "#ffffff"},
  {"name": "flare.png", "kind": "sprite", "size": [128, 128], "alpha": true, "shape": "flare",
   "colour": "#c080ff", "core": "#ffffff"},
  {"name": "glow.png", "kind": "gradient", "size": [128, 128], "direction": "radial",
   "alpha": true, "premultiplied": true,
   "ramp": [[0.0, "#fff4e0ff"], [0.25, "#f0a060a0"], [0.6, "#6030a030"], [1.0, "#10082000"]]}
]})";

class AdditiveDraws : public RenderTest {
  public:
    static void SetUpTestSuite() {
        if (!txLoad) tl_open();
        txOptions(TX_OPTION_TOP_FIRST, 1);
        dir = test_temp_dir("additive-pictures");
        std::ofstream(dir + "/list.json") << PICTURES;
        generated =
            test_run({GEN_TEXTURES_PATH, "--list", dir + "/list.json", "--out", dir}, {}, 60) == 0;
    }
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(generated) << "gen_textures failed on the test's list";
        tex_init();
        glClearColor(0, 0, 0, 1);
    }
    void TearDown() override {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        RenderTest::TearDown();
    }

    // The lit pixels of the frame inside the square of half side `half`
    // about (cx, cy) (rotated by 45 degrees when `diamond`) but outside the
    // circle of radius `disc`, keeping clear of both edges by two pixels;
    // and the brightest channel at the centre.
    struct Look {
        int outside = 0, lit = 0, brightest_lit = 0, centre = 0;
        std::string first;
    };
    Look look(float cx, float cy, float half, float disc, bool diamond) {
        std::vector<uint8_t> rgb = read_rgb();
        Look l;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) {
                float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                float edge = diamond ? (std::fabs(dx) + std::fabs(dy)) / std::sqrt(2.0f)
                                     : std::max(std::fabs(dx), std::fabs(dy));
                if (edge > half - 2 || std::hypot(dx, dy) < disc + 2) continue;
                l.outside++;
                const uint8_t* p = &rgb[(size_t(y) * 800 + size_t(x)) * 3];
                int most = std::max({p[0], p[1], p[2]});
                if (most <= 2) continue;
                if (l.lit++ == 0)
                    l.first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                              "): " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                              std::to_string(p[2]);
                l.brightest_lit = std::max(l.brightest_lit, most);
            }
        const uint8_t* c = &rgb[(size_t(cy) * 800 + size_t(cx)) * 3];
        l.centre = std::max({c[0], c[1], c[2]});
        return l;
    }

    static std::string dir;
    static bool generated;
};
std::string AdditiveDraws::dir;
bool AdditiveDraws::generated = false;

void expect_clear_outside(const std::string& what, const AdditiveDraws::Look& l) {
    EXPECT_GT(l.outside, 1000) << "the quad's corners cover few pixels";
    EXPECT_EQ(l.lit, 0) << what << ": " << l.lit << " pixels lit where it is clear, up to "
                        << l.brightest_lit << "; first " << l.first;
    EXPECT_GT(l.centre, 100) << what << ": its middle is not drawn";
}

} // namespace

// One white particle of size 1 at the origin, seen from 6 units along x: the
// renderer's quad is the picture's square turned by 45 degrees on screen.
TEST_F(AdditiveDraws, EmitterSpritesLeaveTheirQuadsCornersBlack) {
    for (const char* name : {"ember.tga", "spark.dds", "flare.png", "glow.png"}) {
        SCOPED_TRACE(name);
        uint32_t sprite = tex_load(dir + "/" + name, 3); // as sprites are bound
        ASSERT_NE(sprite, 0u);
        SceneSpec plan;
        plan.eye = v3(6, 0, 0);
        int32_t m = plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
        VXM_OBJECT o = object_plain(m);
        o.visible = 0;
        VXM_PARTICLEDATA& p = o.particledata;
        p.particleenabled = 1;
        p.color = {1, 1, 1};
        p.power = 10;
        p.deltapower = 1;
        p.newparticle = 1;
        p.size = 1;
        plan.add_object(o, mesh_triangle(v3(0, 0, 0), v3(0, 0.01f, 0), v3(0, 0, 0.01f)),
                        {{0, 0, 0, 0}});
        VXM_SCENE* s = keep(plan.load("additive-sprite"));
        s->objects[0].particledata.textureid = int32_t(sprite);
        scene_particles_create(s, 16);
        scene_render(s, 0); // the camera and its view
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_particles_run(s, 0);
        Px c = screen_of(v3(0, 0, 0)), top = screen_of(v3(0, 0, 1));
        float half_diagonal = float(c.y - top.y); // a corner of the quad, 1 unit above
        float half = half_diagonal / std::sqrt(2.0f);
        Look l = look(c.x + 0.5f, c.y + 0.5f, half, half, true);
        if (l.lit) save_png(dir + "/" + std::string(name) + "-emitter.png");
        expect_clear_outside(std::string(name) + " as an emitter's sprite", l);
        tex_release(sprite);
    }
}

// A layer with blend 1, 600 x 600 in the 1024 x 768 frame at its middle,
// white at full strength.
TEST_F(AdditiveDraws, AdditiveLayersLeaveTheirQuadsCornersBlack) {
    for (const char* name : {"ember.tga", "spark.dds", "flare.png", "glow.png"}) {
        SCOPED_TRACE(name);
        std::string text = std::string("1\n0\n") + name +
                           "\n-\n-\n2\n1\n0 512 384 0 0 600 600 255 255 255 255\n"
                           "1000 512 384 0 0 600 600 255 255 255 255\n";
        ife_interface ifc{};
        std::string error;
        ASSERT_TRUE(ife_parse(text.data(), text.size(), ifc, error)) << error;
        ifc.layers[0].texture = int32_t(tex_load(dir + "/" + name, 1)); // as layers are bound
        ASSERT_NE(ifc.layers[0].texture, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        ife_render(ifc, 500);
        float half = 300.0f * 600.0f / 768.0f; // the 1024 x 768 frame on 800 x 600
        Look l = look(400, 300, half, half, false);
        if (l.lit) save_png(dir + "/" + std::string(name) + "-layer.png");
        expect_clear_outside(std::string(name) + " as an additive layer", l);
        tex_release(uint32_t(ifc.layers[0].texture));
        ife_free(ifc);
    }
}
