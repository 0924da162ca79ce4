// Particle pools on the real context: emission at the pivot and track
// position with additive sprites, a full pool, the fade and size attribute
// bits, a view along the world Y axis, and the velocity spread.
#include "tests/render/render_fixture.h"

#include "fex/player.h"
#include "fex/project.h"
#include "platform/base.h"
#include "platform/gl.h"
#include "core/random.h"

#include <cmath>

namespace {

VXM_OBJECT emitter(int32_t material, VXM_VECTOR pivot, VXM_RGB colour, float power,
                   float deltapower, int32_t count, uint8_t attrib = 0, float size = 0.3f) {
    VXM_OBJECT o = object_plain(material);
    o.visible = 0; // emits anyway
    o.pivot = pivot;
    VXM_PARTICLEDATA& p = o.particledata;
    p.particleenabled = 1;
    p.color = colour;
    p.power = power;
    p.deltapower = deltapower;
    p.newparticle = count;
    p.colorattrib = attrib;
    p.size = size;
    return o;
}

class Particles : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                   255, 255, 255, 255, 255, 255, 255, 255};
        glGenTextures(1, &sprite);
        glBindTexture(GL_TEXTURE_2D, sprite);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    }
    void TearDown() override {
        glDeleteTextures(1, &sprite);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        RenderTest::TearDown();
    }
    // Camera on the x axis looking at the origin; every emitter gets the
    // white sprite and the scene a pool of `pool` slots.
    VXM_SCENE* load(SceneSpec& plan, const char* name, int32_t pool = SCENE_PARTICLE_POOL) {
        plan.eye = v3(6, 0, 0);
        VXM_SCENE* s = keep(plan.load(name));
        for (int32_t i = 0; i < s->objectcount; i++)
            s->objects[i].particledata.textureid = int32_t(sprite);
        scene_particles_create(s, pool);
        scene_render(s, 0); // current camera and view
        return s;
    }
    void frame(VXM_SCENE* s, float t) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_particles_run(s, t);
    }
    int live(const VXM_SCENE* s) {
        int n = 0;
        for (int32_t i = 0; i < s->particlecount; i++)
            n += !s->particles[i].free;
        return n;
    }
    GLuint sprite = 0;
};

TEST_F(Particles, PoolStartsFreeWithItsTag) {
    SceneSpec plan;
    plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
    plan.add_object(object_plain(0), mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)));
    VXM_SCENE* s = keep(plan.load("pooltag"));
    scene_particles_create(s, SCENE_PARTICLE_POOL);
    EXPECT_EQ(s->particlecount, 5000);
    EXPECT_EQ(live(s), 0);
    uint64_t blocks = 0, bytes = 0;
    ASSERT_TRUE(SYS_MemTagStat("pooltag particle info ", &blocks, &bytes));
    EXPECT_EQ(bytes, 5000u * 56u);
}

// Origin = pivot + track position; the sprite is additive, so two particles
// at one place show twice the colour.
TEST_F(Particles, EmitterDrawsAdditiveSpritesAtPivotPlusTrack) {
    SceneSpec plan;
    int32_t m = plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
    plan.add_object(emitter(m, v3(0, 1, 0), {0.25f, 0.5f, 0.25f}, 10, 1, 1),
                    mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)), {{0, 0, 0, 1}});
    VXM_SCENE* s = load(plan, "emit");
    frame(s, 0);
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 1, 1)), 64, 128, 64, 2));
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 0, 0)), 0, 0, 0, 0)); // not at the bare pivot or origin
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 1, 0)), 0, 0, 0, 0));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_particles_run(s, 0);
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 1, 1)), 128, 255, 128, 2));
    EXPECT_EQ(live(s), 2);
    EXPECT_EQ(s->particles[0].owner, 0);
    EXPECT_FLOAT_EQ(s->particles[0].power, 8);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint writes = 0;
    glGetIntegerv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_TRUE);
}

// Pool of 3: emitter 0 fills it, emitter 1's two particles both land in the
// last slot, so only the last one emitted survives there.
TEST_F(Particles, FullPoolOverwritesTheLastSlot) {
    SceneSpec plan;
    int32_t m = plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
    Mesh tri = mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    plan.add_object(emitter(m, v3(0, 0, 0), {1, 0, 0}, 10, 1, 3), tri);
    plan.add_object(emitter(m, v3(0, 2, 0), {0, 0, 1}, 10, 1, 2), tri);
    VXM_SCENE* s = load(plan, "full", 3);
    s->objects[1].particledata.deltavector = {0, 0, 0.5f};
    frame(s, 0);
    ASSERT_EQ(live(s), 3);
    EXPECT_EQ(s->particles[0].owner, 0);
    EXPECT_EQ(s->particles[1].owner, 0);
    EXPECT_EQ(s->particles[2].owner, 1);
    EXPECT_FLOAT_EQ(s->particles[2].pos.z, 0.5f); // drawn at birth, then moved one step
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 2, 0)), 0, 0, 255, 2)); // one blue sprite, not two
}

// Power 4, loss 1 per frame: f = 1, 0.75, 0.5, 0.25, then the slot is free.
// Bits 3 fade out and shrink; bits 12 fade in and grow. The size shows at a
// point 0.6 along the sprite's vertical diagonal (half-diagonal 1 at f = 1).
TEST_F(Particles, AttributeBitsFadeAndResize) {
    struct Case {
        uint8_t attrib;
        int centre[4];
        bool edge[4];
    } cases[] = {
        {3, {255, 191, 128, 64}, {true, true, false, false}},
        {12, {0, 64, 128, 191}, {false, false, false, true}},
        {0, {255, 255, 255, 255}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SceneSpec plan;
        int32_t m = plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
        plan.add_object(emitter(m, v3(0, 0, 0), {1, 1, 1}, 4, 1, 1, c.attrib, 1.0f),
                        mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)));
        VXM_SCENE* s = load(plan, "attrib");
        for (int k = 0; k < 4; k++) {
            frame(s, 0);
            s->objects[0].particledata.newparticle = 0;
            EXPECT_TRUE(near_rgb(pixel_at(v3(0, 0, 0)), c.centre[k], c.centre[k], c.centre[k], 2))
                << int(c.attrib) << " frame " << k;
            EXPECT_EQ(pixel_at(v3(0, 0, 0.6f)).r > 0, c.edge[k]) << int(c.attrib) << " frame " << k;
        }
        EXPECT_EQ(live(s), 0);
        frame(s, 0);
        EXPECT_TRUE(near_rgb(pixel_at(v3(0, 0, 0)), 0, 0, 0, 0));
    }
}

TEST_F(Particles, ViewAlongWorldYDrawsNothingThatFrame) {
    SceneSpec plan;
    int32_t m = plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
    VXM_OBJECT o = emitter(m, v3(0, 0, 0), {1, 1, 1}, 10, 1, 1);
    o.particledata.deltavector = {0, 0, 0.1f};
    plan.add_object(o, mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)));
    VXM_SCENE* s = load(plan, "alongy");
    frame(s, 0);
    VXM_PARTICLE before = s->particles[0];
    scene_camera_position = v3(0, -6, 0);
    scene_camera_target = v3(0, 3, 0);
    frame(s, 0);
    EXPECT_EQ(live(s), 1);
    EXPECT_FLOAT_EQ(s->particles[0].pos.z, before.pos.z);
    EXPECT_FLOAT_EQ(s->particles[0].power, before.power);
    std::vector<uint8_t> image = read_rgb();
    int lit = 0;
    for (uint8_t b : image)
        lit += b != 0;
    EXPECT_EQ(lit, 0);
    GLint writes = 0;
    glGetIntegerv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_TRUE);
    VXM_VECTOR r, u;
    EXPECT_FALSE(scene_particle_axes(v3(1, 5, 1), v3(1, -2, 1), &r, &u));
    ASSERT_TRUE(scene_particle_axes(v3(6, 0, 0), v3(0, 0, 0), &r, &u));
    EXPECT_FLOAT_EQ(r.z, 1);
    EXPECT_FLOAT_EQ(u.y, 1);
}

TEST_F(Particles, VelocitySpreadSteps) {
    random_reset();
    int32_t first = random_int(1000);
    random_reset();
    EXPECT_EQ(scene_particle_spread(0.0f), 0.0f);
    EXPECT_EQ(scene_particle_spread(0.00004f), 0.0f);
    EXPECT_EQ(random_int(1000), first); // neither drew a number
    float lo = 1, hi = -1;
    for (int i = 0; i < 20000; i++) {
        float v = scene_particle_spread(1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        EXPECT_NEAR(v * 10000.0f, std::round(v * 10000.0f), 1e-2);
    }
    EXPECT_GE(lo, -0.5f);
    EXPECT_LE(hi, 0.4999f + 1e-6f);
    EXPECT_LT(lo, -0.49f);
    EXPECT_GT(hi, 0.49f);
}

// The scene operator with p1 = 1 runs the particles after the render, with
// the texture matrix reset and lighting off.
TEST_F(Particles, SceneOperatorRunsParticlesAfterTheRender) {
    SceneSpec plan;
    int32_t m = plan.add_material(material_plain({0, 0, 0}, {1, 1, 1}));
    plan.add_object(emitter(m, v3(0, 0, 0), {1, 1, 1}, 10, 1, 2),
                    mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)));
    VXM_SCENE* s = load(plan, "operator");
    FEX_Key key{0, 999, 0, {}, 0, 0, 0};
    FEX_Operator op{};
    op.type = 1001;
    op.params[1] = 1;
    op.keys = &key;
    op.key_count = 1;
    FEX_Project project;
    project.scene_count = 1;
    project.scenes = s;
    project.operator_count = 1;
    project.operators = &op;
    glMatrixMode(GL_TEXTURE);
    glScalef(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    fex_play_project(project, 100.0f);
    EXPECT_EQ(live(s), 2);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    GLfloat tm[16];
    glGetFloatv(GL_TEXTURE_MATRIX, tm);
    EXPECT_FLOAT_EQ(tm[0], 1);
    EXPECT_TRUE(near_rgb(pixel_at(v3(0, 0, 0)), 255, 255, 255, 0));
    op.params[1] = 0;
    fex_play_project(project, 100.0f);
    EXPECT_EQ(live(s), 2); // no run: nothing emitted or advanced
    EXPECT_FLOAT_EQ(s->particles[0].power, 9);
}

} // namespace
