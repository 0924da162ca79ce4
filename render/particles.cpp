// Particle systems: one fixed pool per scene shared by all of its emitters.
//
// Each call of scene_particles_run is one frame: every enabled emitter puts
// `newparticle` particles at its pivot (moved by its position track), then
// every live particle is drawn as an additive camera-facing square and
// advanced by one step. Rates are per call; the scene time only places the
// emitters.
//
// Capacity: the pool never grows. Each new particle takes the first free slot
// scanning from slot 0; with no slot free it overwrites the last slot, so a
// full pool keeps only the newest particle of the frame there. A scene with
// no pool emits and draws nothing.
//
// Costs: each emission scans the pool from the start (O(pool) per particle in
// the worst case), each call visits every slot, and each live particle costs
// one texture bind and one immediate-mode strip of four vertices.
#include "render/render.h"

#include "platform/base.h"
#include "platform/gl.h"
#include "core/random.h"
#include "platform/subsys.h"
#include "core/exit_codes.h"

#include <cmath>
#include <cstdlib>
#include <string>

static_assert(sizeof(VXM_PARTICLE) == 56, "a particle slot is 56 bytes");

// ---------------------------------------------------------------------------
// Pool
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Emission
// ---------------------------------------------------------------------------

float scene_particle_spread(float s) {
    double n = std::nearbyint(double(s) * 10000.0); // ties to even
    double half = std::nearbyint(double(s) * 5000.0);
    double r = 0.0;
    if (n != 0.0)
        r = random_int(int32_t(std::fabs(n) < 2147483647.0 ? std::fabs(n) : 2147483647.0));
    return float((r - half) / 10000.0);
}

static VXM_PARTICLE* free_slot(VXM_SCENE* scene) {
    for (int32_t i = 0; i < scene->particlecount; i++)
        if (scene->particles[i].free) return &scene->particles[i];
    return &scene->particles[scene->particlecount - 1];
}

static void emit(VXM_SCENE* scene, int32_t index, float t) {
    const VXM_OBJECT& o = scene->objects[index];
    const VXM_PARTICLEDATA& e = o.particledata;
    VXM_VECTOR origin = o.pivot;
    if (o.poskeycount != 0 && o.poskeys)
        origin = vec_add(origin, scene_object_position_eval(scene, index, t));
    for (int32_t k = 0; k < e.newparticle; k++) {
        VXM_PARTICLE* p = free_slot(scene);
        p->free = 0;
        p->colorattrib = e.colorattrib;
        p->power = e.power;
        p->deltapower = e.deltapower;
        p->color = e.color;
        p->owner = index;
        p->pos = origin;
        p->velocity.x = e.deltavector.x + scene_particle_spread(e.deltavectorspread.x);
        p->velocity.y = e.deltavector.y + scene_particle_spread(e.deltavectorspread.y);
        p->velocity.z = e.deltavector.z + scene_particle_spread(e.deltavectorspread.z);
    }
}

// ---------------------------------------------------------------------------
// Drawing and advancing
// ---------------------------------------------------------------------------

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

static void corner(VXM_VECTOR p, VXM_VECTOR axis, float s, float u, float v) {
    glTexCoord2f(u, v);
    glVertex3f(p.x + s * axis.x, p.y + s * axis.y, p.z + s * axis.z);
}

static void draw_and_advance(VXM_SCENE* scene, VXM_PARTICLE& p, VXM_VECTOR r, VXM_VECTOR u) {
    if (p.owner < 0 || p.owner >= scene->objectcount) { // not from this scene's emitters
        p.free = 1;
        return;
    }
    const VXM_PARTICLEDATA& e = scene->objects[p.owner].particledata;
    glBindTexture(GL_TEXTURE_2D, GLuint(e.textureid));
    float s = e.size;
    VXM_RGB c = p.color;
    float f = e.power != 0.0f ? p.power / e.power : 0.0f;
    if (p.colorattrib & 1) c = {f * p.color.r, f * p.color.g, f * p.color.b};
    if (p.colorattrib & 2) s = f * e.size;
    if (p.colorattrib & 4) c = {(1 - f) * p.color.r, (1 - f) * p.color.g, (1 - f) * p.color.b};
    if (p.colorattrib & 8) s = (1 - f) * e.size;
    glColor3f(c.r, c.g, c.b);
    glBegin(GL_TRIANGLE_STRIP);
    corner(p.pos, r, -s, 0, 0);
    corner(p.pos, u, -s, 1, 0);
    corner(p.pos, u, s, 0, 1);
    corner(p.pos, r, s, 1, 1);
    glEnd();
    p.power -= p.deltapower;
    p.pos = {p.pos.x + p.velocity.x, p.pos.y + p.velocity.y, p.pos.z + p.velocity.z};
    if (p.power <= 0.0f) p.free = 1;
}

void scene_particles_run(VXM_SCENE* scene, float t) {
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    VXM_VECTOR r, u;
    if (scene->particles && scene->particlecount > 0 &&
        scene_particle_axes(scene_camera_position, scene_camera_target, &r, &u)) {
        for (int32_t i = 0; i < scene->objectcount; i++)
            if (scene->objects[i].particledata.particleenabled) emit(scene, i, t);
        for (int32_t i = 0; i < scene->particlecount; i++)
            if (!scene->particles[i].free) draw_and_advance(scene, scene->particles[i], r, u);
    }
    glDepthMask(GL_TRUE);
}
