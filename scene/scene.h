// The CPU scene library: the records that hold a scene in memory
// (scene/records.h), the scene file loader (scene/loader.h), the load-time
// preprocessing (scene/prepare.h) and the scene's camera and tracks
// (scene/anim.h); the value types, vector maths and keyframe tracks are in
// core/. Nothing here needs GL: the renderer (render/) builds on it.
//
// A scene is filled in three steps:
//   1. scene_load_cpu reads every chunk of the file into the record, checks
//      every count and index against the blocks that hold them, prepares the
//      camera ease values and runs scene_prepare (per-face data, neighbours of
//      old files, shadow-volume index pattern). No GL is needed.
//   2. scene_upload (render/render.h) creates the GL vertex buffer objects
//      (needs a current context with GL_ARB_vertex_buffer_object bound).
//   3. scene_load (render/render.h) does 1, then 2 when a GL context is
//      current.
// Texture binding and the particle pool follow, called by the project loader
// (the pool and the particles' CPU half: scene/particles.h).
//
// Scenes live until the program ends; scene_free exists for the tool, the
// tests and the benchmarks that load many.
#pragma once
#include "core/vecmath.h"
#include "scene/anim.h"
#include "scene/loader.h"
#include "scene/particles.h"
#include "scene/prepare.h"
#include "scene/records.h"
