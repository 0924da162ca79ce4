/*
 * Builds the models that the import tests read and decides whether a triangle list forms a closed
 * surface. The cube made in memory is both the data written to the glTF file and the reference its
 * import is compared with, so the two can't drift apart. The OBJ model is written out separately
 * as text, with its own indices and a second object. Both writers put their companion files into
 * the given directory and return the path of the model. The closedness check works on vertex
 * indices, so a mesh cut apart at its sides has to be welded first.
 */
#include "tests/kit/kit_fixtures.h"

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

// The cube spans -1 to 1 and has four vertices of its own per side, 24 in all, so that each side
// can have flat normals and full texture coordinates. The order of the sides matters: the import
// test expects the first eight vertices to cover the eight corners.
KitCube kit_cube() {
    // For each side u cross v equals n. That makes the corner order below counter-clockwise seen
    // from outside; swapping u and v would turn the faces inward.
    struct Side {
        VXM_VECTOR n, u, v;
    };
    const Side sides[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                           {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                           {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}};
    KitCube c;
    for (const Side& s : sides) {
        // Index of this side's first vertex: 0, 4, 8 and so on up to 20.
        int32_t base = int32_t(c.positions.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& k : corners) {
            // Starts at the side's centre n and steps along u and v. On the +x side the corner
            // (-1, -1) gives (1, -1, -1).
            c.positions.push_back({s.n.x + s.u.x * k[0] + s.v.x * k[1],
                                   s.n.y + s.u.y * k[0] + s.v.y * k[1],
                                   s.n.z + s.u.z * k[0] + s.v.z * k[1]});
            c.normals.push_back(s.n);
            // Maps -1 and 1 to 0 and 1, so each side covers the whole texture.
            c.uvs.push_back({(k[0] + 1) / 2, (k[1] + 1) / 2});
        }
        // Both triangles share the diagonal from corner 0 to corner 2 and keep the winding of the
        // quad.
        c.faces.push_back({{base, base + 1, base + 2}});
        c.faces.push_back({{base, base + 2, base + 3}});
    }
    return c;
}

std::string kit_write_gltf(const std::string& dir) {
    KitCube c = kit_cube();
    std::vector<uint8_t> bin;
    auto put = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bin.insert(bin.end(), b, b + n);
    };
    // The order and sizes here must match the buffer views below. Positions and normals are three
    // floats of 4 bytes each and texture coordinates two, so the blocks start at 0, 288 and 576.
    put(c.positions.data(), c.positions.size() * 12);
    put(c.normals.data(), c.normals.size() * 12);
    put(c.uvs.data(), c.uvs.size() * 8);
    // 576 + 24 × 8 = 768, where the indices begin.
    size_t index_at = bin.size();
    for (const VXM_FACE& f : c.faces)
        for (int k = 0; k < 3; k++) {
            // Narrowed to 16 bits to match component type 5123, unsigned short. The largest index
            // is 23, and the 36 indices add 72 bytes for a buffer of 840.
            uint16_t i = uint16_t(f.corner[k]);
            put(&i, 2);
        }
    std::ofstream(dir + "/cube.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    // The content is no image. The tests compare the texture's file name and not its pixels.
    std::ofstream(dir + "/bricks.png") << "not decoded";
    using nlohmann::json;
    // The scene's roots are nodes 0 and 1. Node 2 hangs under node 1, so its place comes out right
    // only if the parent's scale is applied to its translation. Both mesh nodes use mesh 0, which
    // gives two objects from one set of vertices.
    json g = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0, 1}}}}},
        {"nodes",
         {{{"name", "moved"}, {"mesh", 0}, {"translation", {10, 0, 0}}},
          {{"name", "grown"}, {"scale", {2, 2, 2}}, {"children", {2}}},
          {{"name", "lifted"}, {"mesh", 0}, {"translation", {0, 0, 5}}}}},
        {"meshes",
         {{{"name", "cube"},
           {"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
              {"indices", 3},
              {"material", 0}}}}}}},
        {"materials",
         {{{"pbrMetallicRoughness",
            {{"baseColorFactor", {0.5, 0.25, 1.0, 1.0}}, {"baseColorTexture", {{"index", 0}}}}}}}},
        {"textures", {{{"source", 0}}}},
        {"images", {{{"uri", "bricks.png"}}}},
        {"buffers", {{{"uri", "cube.bin"}, {"byteLength", bin.size()}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 24 * 12}},
          {{"buffer", 0}, {"byteOffset", 24 * 12}, {"byteLength", 24 * 12}},
          {{"buffer", 0}, {"byteOffset", 24 * 24}, {"byteLength", 24 * 8}},
          {{"buffer", 0}, {"byteOffset", index_at}, {"byteLength", bin.size() - index_at}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 24},
           {"type", "VEC3"},
           {"min", {-1, -1, -1}},
           {"max", {1, 1, 1}}},
          {{"bufferView", 1}, {"componentType", 5126}, {"count", 24}, {"type", "VEC3"}},
          {{"bufferView", 2}, {"componentType", 5126}, {"count", 24}, {"type", "VEC2"}},
          {{"bufferView", 3}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}}},
    };
    std::string path = dir + "/cube.gltf";
    std::ofstream(path) << g.dump(1);
    return path;
}

std::string kit_write_obj(const std::string& dir) {
    std::ofstream(dir + "/model.mtl") << "newmtl brick\nKd 0.2 0.4 0.6\nmap_Kd bricks.png\n"
                                         "newmtl red\nKd 1 0 0\n";
    // The cube's eight corners, shared by the quads; texture coordinates per
    // side, so every side is cut apart in texture space.
    std::string path = dir + "/model.obj";
    std::ofstream f(path);
    // Each corner is vertex/texture/normal, counted from 1. Vertex numbers run on across objects,
    // so the triangle uses 9, 10 and 11, and its corners name no normal, which leaves that to the
    // importer.
    f << "mtllib model.mtl\no box\n"
         "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
         "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
         "vn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 0 0 -1\n"
         "usemtl brick\n"
         "f 2/1/1 3/2/1 7/3/1 6/4/1\n"
         "f 4/1/2 1/2/2 5/3/2 8/4/2\n"
         "f 3/1/3 4/2/3 8/3/3 7/4/3\n"
         "f 1/1/4 2/2/4 6/3/4 5/4/4\n"
         "f 5/1/5 6/2/5 7/3/5 8/5/5\n"
         "f 4/1/6 3/2/6 2/3/6 1/5/6\n"
         "o tri\nv 0 0 3\nv 2 0 3\nv 0 2 3\nusemtl red\nf 9 10 11\n";
    return path;
}

// Returns true if each edge of each remaining face has a neighbour. The pointer why may be null;
// it is filled for an open edge but not when no faces are left.
bool kit_closed(const std::vector<VXM_FACE>& topo, std::string* why) {
    std::vector<VXM_FACE> kept;
    // A face with two equal corners has no area, which welding can cause, and is left out so that
    // its collapsed edge isn't taken for a gap. Face numbers in the message count the kept faces,
    // not those of topo.
    for (const VXM_FACE& f : topo)
        if (f[0] != f[1] && f[1] != f[2] && f[2] != f[0]) kept.push_back(f);
    // One entry per kept face, with slot e for the neighbour across edge e. A negative value means
    // there is none.
    std::vector<VXM_FACE> n(kept.size());
    scene_neighbours(kept.data(), int32_t(kept.size()), n.data());
    for (size_t f = 0; f < kept.size(); f++)
        for (int e = 0; e < 3; e++)
            if (n[f][e] < 0) {
                if (why)
                    *why = "face " + std::to_string(f) + " edge " + std::to_string(e) + " (" +
                           std::to_string(kept[f][e]) + ", " +
                           std::to_string(kept[f][(e + 1) % 3]) + ") has no neighbour";
                return false;
            }
    // With no faces left the loop finds no open edge, so an empty list has to be turned down here.
    return !kept.empty();
}
