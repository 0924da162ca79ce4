// Scene sources as authors write them, turned into the build form that `scene
// build` writes: objects may be procedural primitives ({"primitive": ...}),
// meshes imported from glTF 2.0 or OBJ files ({"mesh": "model.gltf"}), and
// templates repeated into many objects ("instances" or "scatter"). Every
// object without "topofaces" gets the welded topology of its positions.
#pragma once
#include "tools/primitives.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One object of an imported model: its mesh with node transforms baked, and
// the base colour and base-colour texture of its material.
struct ImportedObject {
    std::string name;
    Mesh mesh;
    VXM_RGB color = {1, 1, 1};
    std::string texture; // file name of the base-colour image; empty for none
};

// Reads a .gltf, .glb or .obj model. False with `error` on failure.
bool scene_import_model(const std::string& path, std::vector<ImportedObject>& objects,
                        std::string& error);

// Expands the source in place; files named by "mesh" are found relative to
// `base_dir`. False with `error` naming the object and the problem; a source
// whose expansion would generate more than `max_generated` vertices and track
// keys in all is refused before they are made.
bool scene_source_expand(nlohmann::json& source, const std::string& base_dir, std::string& error,
                         size_t max_generated = SIZE_MAX);

// The build form of one mesh as object fields (vertices, normals, uvs,
// colors, faces, topofaces).
void scene_source_mesh_fields(const Mesh& mesh, nlohmann::json& object);
