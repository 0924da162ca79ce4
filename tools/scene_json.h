// Scene records as JSON and back: the dump form that `scene dump` prints and
// the build form that `scene build` reads. The JSON field names are the
// record field names. Small value types are objects with their member names
// ({"x": .., "y": .., "z": ..}); geometry arrays are arrays of arrays ([[x, y,
// z], ...]); keys are objects with "time". Names and texture names are
// Latin-1 characters (tools/latin1.h).
//
// The build form is the dump form. Counts and the has-flags may be left out
// and then follow from the arrays given; a count that is given must equal
// the length of its array (0 when the array is left out), and every
// per-vertex array (normals, colors, uvs) must hold one entry per vertex.
// Fields that only the loading makes (maxpass, face normals and centres,
// neighbours, camera ease) are ignored.
#pragma once
#include "scene/scene.h"
#include "scene/scene_write.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The JSON of a loaded scene; with `geometry` every block of every object too.
nlohmann::json scene_to_json(VXM_SCENE& scene, bool geometry);

// A float as the double that prints as its shortest single-precision text.
double scene_json_float(float f);

// The file image of a scene source, as `scene build` writes it: primitives,
// imported meshes (files named by "mesh" are found relative to `base_dir`),
// instances and tracks are expanded in place, the build form is read, the
// image written with `options` and checked with the loader's own checks
// (`name` stands for the file in its log lines). False with `error` naming
// the field at fault. An expansion that would generate more than
// `max_generated` vertices and keys in all is refused.
bool scene_build_image(nlohmann::json& source, const std::string& base_dir,
                       const SceneWriteOptions& options, const std::string& name,
                       std::vector<uint8_t>& image, std::string& error,
                       size_t max_generated = SIZE_MAX);
