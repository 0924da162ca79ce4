// Particle systems, the CPU half: one fixed pool per scene shared by all of
// its emitters.
//
// Each frame every enabled emitter puts `newparticle` particles at its pivot
// (moved by its position track), then every live particle is drawn (by the
// renderer's callback) and advanced by one step. Rates are per frame; the
// scene time only places the emitters.
//
// Capacity: the pool never grows. Each new particle takes the first free slot
// scanning from slot 0; with no slot free it overwrites the last slot, so a
// full pool keeps only the newest particle of the frame there. Within one
// frame's emission slots only fill, so the first free slot never moves back:
// one cursor finds it for every emitter, and the emission of a frame costs
// the pool's size plus one particle per emitter at most, whatever the
// emitters ask for.
#include "scene/particles.h"

#include "core/exit_codes.h"
#include "core/random.h"
#include "core/vecmath.h"
#include "platform/base.h"
#include "platform/subsys.h"
#include "scene/anim.h"

#include <cmath>
#include <cstdlib>
#include <string>

static_assert(sizeof(VXM_PARTICLE) == 56, "a particle slot is 56 bytes");

void scene_particles_create(VXM_SCENE* scene, int32_t count) {
    if (count < 1) count = 1;
    std::string tag = scene->name.str() + " particle info ";
    auto* pool =
        static_cast<VXM_PARTICLE*>(SYS_MemGet(uint64_t(count) * sizeof(VXM_PARTICLE), tag.c_str()));
    if (!pool) {
        log_line(Str255("[vxm] no memory for the particle pool of ") + scene->name.view());
        exit(EXIT_NO_MEMORY);
    }
    for (int32_t i = 0; i < count; i++)
        pool[i] = VXM_PARTICLE{1, {}, {}, {}, 0, 0.0f, 0.0f, -1};
    scene->particles = pool;
    scene->particlecount = count;
}

bool scene_particle_axes(VXM_VECTOR position, VXM_VECTOR target, VXM_VECTOR* right,
                         VXM_VECTOR* up) {
    double dx = double(position.x) - target.x, dy = double(position.y) - target.y,
           dz = double(position.z) - target.z;
    double h = std::sqrt(dx * dx + dz * dz);
    double wx = -dx * dy, wy = dx * dx + dz * dz, wz = -dz * dy;
    double wl = std::sqrt(wx * wx + wy * wy + wz * wz);
    if (h == 0.0 || wl == 0.0) return false;
    *right = {float(-dz / h), 0.0f, float(dx / h)};
    *up = {float(wx / wl), float(wy / wl), float(wz / wl)};
    return true;
}

// ---------------------------------------------------------------------------
// Emission
// ---------------------------------------------------------------------------

// The step count of a spread; a number is drawn when it is not 0 (a spread
// that is not a number draws too).
static double spread_steps(float s) {
    return std::nearbyint(double(s) * 10000.0); // ties to even
}

float scene_particle_spread(float s) {
    double n = spread_steps(s);
    double half = std::nearbyint(double(s) * 5000.0);
    double r = 0.0;
    if (n != 0.0)
        r = random_int(int32_t(std::fabs(n) < 2147483647.0 ? std::fabs(n) : 2147483647.0));
    return float((r - half) / 10000.0);
}

// Random numbers one particle of this emitter draws.
static uint64_t draws_per_particle(const VXM_PARTICLEDATA& e) {
    const VXM_VECTOR& s = e.deltavectorspread;
    return uint64_t(spread_steps(s.x) != 0.0) + uint64_t(spread_steps(s.y) != 0.0) +
           uint64_t(spread_steps(s.z) != 0.0);
}

static void place(VXM_PARTICLE& p, const VXM_PARTICLEDATA& e, int32_t owner, VXM_VECTOR origin) {
    p.free = 0;
    p.colorattrib = e.colorattrib;
    p.power = e.power;
    p.deltapower = e.deltapower;
    p.color = e.color;
    p.owner = owner;
    p.pos = origin;
    p.velocity.x = e.deltavector.x + scene_particle_spread(e.deltavectorspread.x);
    p.velocity.y = e.deltavector.y + scene_particle_spread(e.deltavectorspread.y);
    p.velocity.z = e.deltavector.z + scene_particle_spread(e.deltavectorspread.z);
}

// `cursor`: no slot below it is free (slots only fill during emission).
static void emit(VXM_SCENE* scene, int32_t index, float t, int32_t& cursor) {
    const VXM_OBJECT& o = scene->objects[index];
    const VXM_PARTICLEDATA& e = o.particledata;
    if (e.newparticle <= 0) return;
    VXM_VECTOR origin = o.pivot;
    if (o.poskeycount != 0 && o.poskeys)
        origin = vec_add(origin, scene_object_position_eval(scene, index, t));
    int32_t count = scene->particlecount;
    int64_t left = e.newparticle;
    for (; left > 0; left--) {
        while (cursor < count && !scene->particles[cursor].free)
            cursor++;
        if (cursor == count) break;
        place(scene->particles[cursor], e, index, origin);
    }
    if (left == 0) return;
    // The pool is full: the remaining particles would each overwrite the last
    // slot in turn. Only the last of them stays; the others' numbers are
    // skipped.
    random_skip(uint64_t(left - 1) * draws_per_particle(e));
    place(scene->particles[count - 1], e, index, origin);
}

void scene_particles_emit(VXM_SCENE* scene, float t) {
    if (!scene->particles || scene->particlecount < 1 || !scene->objects) return;
    int32_t cursor = 0;
    for (int32_t i = 0; i < scene->objectcount; i++)
        if (scene->objects[i].particledata.particleenabled) emit(scene, i, t, cursor);
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

void scene_particles_step(VXM_SCENE* scene, float t, SceneParticleDraw draw, void* context) {
    if (!scene->particles || scene->particlecount < 1) return;
    scene_particles_emit(scene, t);
    for (int32_t i = 0; i < scene->particlecount; i++) {
        VXM_PARTICLE& p = scene->particles[i];
        if (p.free) continue;
        if (p.owner < 0 || p.owner >= scene->objectcount || !scene->objects) {
            p.free = 1; // not from this scene's emitters
            continue;
        }
        if (draw) draw(scene, p, context);
        p.power -= p.deltapower;
        p.pos = {p.pos.x + p.velocity.x, p.pos.y + p.velocity.y, p.pos.z + p.velocity.z};
        if (p.power <= 0.0f) p.free = 1;
    }
}
