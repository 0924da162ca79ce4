// Particle systems, the drawing half: each call of scene_particles_run is one
// frame of a scene's pool (scene/particles.h): emission, then every live
// particle drawn as an additive camera-facing square and advanced by one
// step, in ascending slot order.
//
// Costs: each live particle costs one texture bind and one immediate-mode
// strip of four vertices; the pool's size bounds them.
#include "render/render.h"

#include "platform/gl.h"

namespace {

struct Axes {
    VXM_VECTOR right, up;
};

void corner(VXM_VECTOR p, VXM_VECTOR axis, float s, float u, float v) {
    glTexCoord2f(u, v);
    glVertex3f(p.x + s * axis.x, p.y + s * axis.y, p.z + s * axis.z);
}

void draw_particle(const VXM_SCENE* scene, const VXM_PARTICLE& p, void* context) {
    const Axes& a = *static_cast<const Axes*>(context);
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
    corner(p.pos, a.right, -s, 0, 0);
    corner(p.pos, a.up, -s, 1, 0);
    corner(p.pos, a.up, s, 0, 1);
    corner(p.pos, a.right, s, 1, 1);
    glEnd();
}

} // namespace

void scene_particles_run(VXM_SCENE* scene, float t) {
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    Axes axes;
    if (scene->particles && scene->particlecount > 0 &&
        scene_particle_axes(scene_camera_position, scene_camera_target, &axes.right, &axes.up))
        scene_particles_step(scene, t, draw_particle, &axes);
    glDepthMask(GL_TRUE);
}
