// Small models written by code for the authoring-kit tests: a cube whose six
// sides have vertices of their own (so every edge is a texture seam), as a
// glTF file with a .bin buffer and as an OBJ file with a material.
#pragma once
#include "scene/scene.h"

#include <string>
#include <vector>

// The cube of half-size 1 about the origin: 24 vertices (four per side),
// outward unit normals, texture coordinates and 12 counter-clockwise faces.
struct KitCube {
    std::vector<VXM_VECTOR> positions;
    std::vector<VXM_VECTOR> normals;
    std::vector<VXM_TEXTCOORD> uvs;
    std::vector<VXM_FACE> faces;
};
KitCube kit_cube();

// dir/cube.gltf (+ cube.bin, bricks.png): mesh "cube" with base colour
// (0.5, 0.25, 1) and texture "bricks.png", used by two nodes: "moved"
// (translation (10, 0, 0)) and "grown" (scale 2) whose child "lifted"
// (translation (0, 0, 5)) draws it. Returns the .gltf path.
std::string kit_write_gltf(const std::string& dir);

// dir/model.obj + model.mtl: object "box" (the cube as six quads with v/vt/vn,
// material "brick": Kd 0.2 0.4 0.6, map_Kd bricks.png) and object "tri" (one
// triangle without normals, material "red"). Returns the .obj path.
std::string kit_write_obj(const std::string& dir);

// Shared edges of the welded topology: the neighbour lists of `topo` with
// faces that collapse (two corners the same) left out; true when every edge
// of every other face has a neighbour.
bool kit_closed(const std::vector<VXM_FACE>& topo, std::string* why = nullptr);
