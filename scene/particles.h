// Particle systems, the CPU half: the pool, emission and the step of every
// live particle. The renderer (render/) draws each live particle between its
// emission and its step through scene_particles_step; a caller without GL
// runs the same frame with no drawing.
#pragma once
#include "scene/records.h"

// Pool size the project loader gives every scene.
constexpr int32_t SCENE_PARTICLE_POOL = 5000;
// Allocates `count` free slots (tag: scene name + " particle info "); no
// memory ends the program with exit code 1.
void scene_particles_create(VXM_SCENE* scene, int32_t count);
// Billboard axes of the current camera; false when the view runs along the
// world Y axis (nothing is emitted, drawn or advanced then).
bool scene_particle_axes(VXM_VECTOR position, VXM_VECTOR target, VXM_VECTOR* right, VXM_VECTOR* up);
// Velocity offset of a spread `s` on one axis: steps of 0.0001 from about
// -s/2 up to just below +s/2; draws one number from the program generator
// unless the step count rounds to 0.
float scene_particle_spread(float s);
// Emission of one frame: every enabled emitter, in ascending object order,
// puts `newparticle` particles into the pool. The work is bounded by the pool,
// whatever `newparticle` says: once the pool is full every further particle
// of the frame would overwrite the last slot, so only the last of them is
// made there and the random numbers of the others are skipped, which leaves
// the pool and the generator exactly as emitting them one by one would.
void scene_particles_emit(VXM_SCENE* scene, float t);
// Draws one live particle (owner checked) for scene_particles_step.
using SceneParticleDraw = void (*)(const VXM_SCENE* scene, const VXM_PARTICLE& particle,
                                   void* context);
// One frame of the pool: emission, then every live slot in ascending order is
// drawn by `draw` (when given) and advanced one step (power, position; freed
// when its power is spent). A slot whose owner is no object of the scene is
// freed unseen.
void scene_particles_step(VXM_SCENE* scene, float t, SceneParticleDraw draw, void* context);
