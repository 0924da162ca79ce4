// Scenes for the renderer tests, built in code: meshes (quads, boxes,
// triangles), materials, objects, lights and a fixed camera, written with the
// scene writer and loaded through the real loader (preparation, neighbours
// and GL buffers included).
#pragma once
#include "render/render.h"
#include "scene/scene.h"
#include "tests/harness/harness.h"

#include <deque>
#include <string>
#include <vector>

struct Mesh {
    std::vector<VXM_VECTOR> vertices;
    std::vector<VXM_VECTOR> normals;
    std::vector<VXM_TEXTCOORD> uvs;
    std::vector<VXM_RGB> colors;
    std::vector<VXM_FACE> faces;
    std::vector<VXM_FACE> topo; // shared-corner topology; empty: the faces
};

// Quad a, b, c, d (counter-clockwise seen from its front), uv (0,0) at a,
// (1,0) at b, (1,1) at c, (0,1) at d.
Mesh mesh_quad(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c, VXM_VECTOR d);
// A quad facing the default camera (which looks along +y), centred at
// (x, y, z), half size h.
Mesh facing_quad(float x, float y, float z, float h = 1.0f);
inline VXM_VECTOR v3(float x, float y, float z) {
    return {x, y, z};
}
// Closed box from `lo` to `hi` with outward faces, flat normals (4 vertices
// per side) and a topology over its 8 corners.
Mesh mesh_box(VXM_VECTOR lo, VXM_VECTOR hi);
// One open triangle.
Mesh mesh_triangle(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c);
// A strip of `count` triangles side by side along x (for face counts).
Mesh mesh_strip(int count, float width, float height);

// Untextured, lit, opaque material.
VXM_MATERIAL material_plain(VXM_RGB ambient, VXM_RGB diffuse);
// The same with lighting off: drawn in its ambient colour.
VXM_MATERIAL unlit(VXM_RGB ambient);
// Visible object in pass 0 with everything else off.
VXM_OBJECT object_plain(int32_t material);
// Enabled light with only a diffuse colour.
VXM_LIGHT light_at(VXM_VECTOR pos, VXM_RGB diffuse);

struct SceneSpec {
    std::vector<VXM_MATERIAL> materials;
    std::vector<VXM_OBJECT> objects;
    std::vector<Mesh> meshes;                       // one per object
    std::vector<std::vector<VXM_KEYVECTOR>> tracks; // position keys, one list per object
    VXM_LIGHT lights[VXM_LIGHTS] = {};
    VXM_VECTOR eye = {0, -6, 0};
    VXM_VECTOR target = {0, 0, 0};
    float fov = 0.8f; // radians
    float nearplane = 0.5f;
    float farplane = 200.0f;
    float culldistance = 0.0f;
    float shadowdim = 0.5f;
    bool camera_keys = true; // false: both camera tracks without keys

    int32_t add_material(const VXM_MATERIAL& m);
    // Adds the object with its mesh; flags hasnormals/hasuv/hascolors from it.
    int32_t add_object(const VXM_OBJECT& o, const Mesh& mesh,
                       std::vector<VXM_KEYVECTOR> track = {});
    // Writes the scene file and loads it with GL buffers.
    VXM_SCENE load(const std::string& name);
};

// Base for the renderer tests: the shared context with lights and texture
// environment reset, and the screen position of a world point under the
// matrices the last render left.
class RenderTest : public GLTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    struct Px {
        int x, y; // y from the top
    };
    Px screen_of(VXM_VECTOR world);
    Rgba pixel_at(VXM_VECTOR world);
    std::deque<VXM_SCENE> scenes; // freed after the test
    VXM_SCENE* keep(VXM_SCENE s);
};

// |a - b| <= tol on each of r, g, b.
::testing::AssertionResult near_rgb(Rgba got, int r, int g, int b, int tol = 3);
