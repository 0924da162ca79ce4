// Procedural meshes for scene sources: plane, box, sphere, cylinder, torus,
// torus knot and noise terrain, with positions, normals, texture coordinates
// and counter-clockwise front faces; and the welded topology that lets faces
// share edges across texture seams.
//
// The world is Z-up. A primitive is made around the origin, then scaled,
// rotated (degrees about x, then y, then z) and moved by its "scale",
// "rotation" and "position"; the vertices are stored in that final place.
#pragma once
#include "scene/scene.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct Mesh {
    std::vector<VXM_VECTOR> positions;
    std::vector<VXM_VECTOR> normals;
    std::vector<VXM_TEXTCOORD> uvs;
    std::vector<VXM_RGB> colors; // empty when the mesh has none
    std::vector<VXM_FACE> faces;
};

// Makes the mesh that `plan` describes ({"primitive": "sphere", "radius": 20,
// ...}). False with `error` on an unknown primitive or a bad parameter.
bool primitive_mesh(const nlohmann::json& plan, Mesh& mesh, std::string& error);
// Scales, rotates (degrees, x then y then z) and moves the mesh.
void mesh_transform(Mesh& mesh, VXM_VECTOR scale, VXM_VECTOR rotation_deg, VXM_VECTOR position);
// Appends `b` to `a`.
void mesh_append(Mesh& a, const Mesh& b);
// Topology faces: the faces with every vertex replaced by the first vertex of
// the same position, so faces that meet at a seam still share their edge.
std::vector<VXM_FACE> mesh_welded_topology(const std::vector<VXM_VECTOR>& positions,
                                           const std::vector<VXM_FACE>& faces);
