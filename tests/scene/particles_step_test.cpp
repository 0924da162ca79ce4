// The particles' CPU half: emission bounded by the pool whatever an emitter
// asks for, with the pool and the random generator left exactly as emitting
// every particle one by one would leave them; and the generator's jump.
#include "core/random.h"
#include "platform/base.h"
#include "scene/scene.h"
#include "tests/harness/harness.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A scene of `emitters` objects, each asking for `count` particles a frame
// with a spread on two axes, and a pool of `pool` slots.
struct EmitterScene {
    std::vector<VXM_OBJECT> objects;
    VXM_SCENE scene{};
    EmitterScene(int emitters, int32_t count, int32_t pool) : objects(size_t(emitters)) {
        for (int i = 0; i < emitters; i++) {
            VXM_PARTICLEDATA& e = objects[size_t(i)].particledata;
            e.particleenabled = 1;
            e.newparticle = count;
            e.power = 10.0f + float(i);
            e.deltapower = 1.0f;
            e.deltavectorspread = {1.0f, 0.0f, 0.25f};
            objects[size_t(i)].pivot = {float(i), 0, 0};
        }
        scene.objects = objects.data();
        scene.objectcount = emitters;
        scene.name = Str255("emitters");
        scene_particles_create(&scene, pool);
    }
    ~EmitterScene() {
        void* pool = scene.particles;
        SYS_MemFree(&pool);
    }
};

// Emission as the particle systems define it: every particle takes the first
// free slot scanning from slot 0, or the last slot when none is free.
void emit_one_by_one(VXM_SCENE* s) {
    for (int32_t i = 0; i < s->objectcount; i++) {
        const VXM_PARTICLEDATA& e = s->objects[i].particledata;
        if (!e.particleenabled) continue;
        for (int32_t k = 0; k < e.newparticle; k++) {
            int32_t slot = s->particlecount - 1;
            for (int32_t j = 0; j < s->particlecount; j++)
                if (s->particles[j].free) {
                    slot = j;
                    break;
                }
            VXM_PARTICLE& p = s->particles[slot];
            p = VXM_PARTICLE{0,       s->objects[i].pivot, e.color, {}, e.colorattrib,
                             e.power, e.deltapower,        i};
            p.velocity = {e.deltavector.x + scene_particle_spread(e.deltavectorspread.x),
                          e.deltavector.y + scene_particle_spread(e.deltavectorspread.y),
                          e.deltavector.z + scene_particle_spread(e.deltavectorspread.z)};
        }
    }
}

bool same_pools(const VXM_SCENE& a, const VXM_SCENE& b) {
    for (int32_t i = 0; i < a.particlecount; i++) {
        const VXM_PARTICLE &p = a.particles[i], &q = b.particles[i];
        if (p.free != q.free) return false;
        if (p.free) continue;
        if (memcmp(&p.pos, &q.pos, sizeof p.pos) ||
            memcmp(&p.velocity, &q.velocity, sizeof p.velocity) || p.power != q.power ||
            p.owner != q.owner)
            return false;
    }
    return true;
}

} // namespace

TEST(RandomSkip, EqualsDrawingEveryNumber) {
    for (uint64_t n : {0ull, 1ull, 63ull, 64ull, 1000ull, 123457ull}) {
        random_reset();
        for (uint64_t i = 0; i < n; i++)
            random_int(7);
        int32_t drawn = random_int(1 << 30);
        random_reset();
        random_skip(n);
        EXPECT_EQ(random_int(1 << 30), drawn) << n << " numbers skipped";
    }
}

// Frames of emitters asking for more than the pool holds (pools filling up,
// particles dying, emitters past a full pool): the bounded emission leaves
// the pool and the generator as the one-by-one emission does.
TEST(ParticleEmission, BoundedEmissionMatchesOneByOne) {
    struct Case {
        int emitters;
        int32_t count, pool;
    } cases[] = {{1, 3, 10}, {1, 10, 10}, {1, 11, 10}, {3, 7, 16}, {2, 500, 64}, {4, 1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.emitters << " emitters of " << c.count << " particles, pool " << c.pool);
        EmitterScene bounded(c.emitters, c.count, c.pool), reference(c.emitters, c.count, c.pool);
        for (int frame = 0; frame < 12; frame++) {
            random_reset();
            random_skip(uint64_t(frame) * 977u);
            scene_particles_step(&bounded.scene, 0.0f, nullptr, nullptr);
            int32_t next = random_int(1 << 30);
            random_reset();
            random_skip(uint64_t(frame) * 977u);
            emit_one_by_one(&reference.scene);
            int32_t expected = random_int(1 << 30);
            // The step's motion, for the reference.
            for (int32_t i = 0; i < reference.scene.particlecount; i++) {
                VXM_PARTICLE& p = reference.scene.particles[i];
                if (p.free) continue;
                p.power -= p.deltapower;
                p.pos = {p.pos.x + p.velocity.x, p.pos.y + p.velocity.y, p.pos.z + p.velocity.z};
                if (p.power <= 0.0f) p.free = 1;
            }
            ASSERT_EQ(next, expected) << "the generator after frame " << frame;
            ASSERT_TRUE(same_pools(bounded.scene, reference.scene))
                << "the pool after frame " << frame;
        }
    }
}

// Two billion particles a frame: the frame ends, the pool is full, its last
// slot holds the last particle and the generator stands where two billion
// emissions with two drawn axes leave it.
TEST(ParticleEmission, TwoBillionParticlesAFrameFillThePoolOnce) {
    EmitterScene s(1, 2000000000, SCENE_PARTICLE_POOL);
    random_reset();
    scene_particles_emit(&s.scene, 0.0f);
    int32_t next = random_int(1 << 30);
    for (int32_t i = 0; i < s.scene.particlecount; i++)
        ASSERT_FALSE(s.scene.particles[i].free) << "slot " << i;
    random_reset();
    random_skip(2ull * 2000000000ull);
    EXPECT_EQ(random_int(1 << 30), next);
}
