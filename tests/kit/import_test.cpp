// Model import: glTF and OBJ fixtures come in with node transforms baked,
// unit outward normals, their material's colour and texture, and a welded
// topology that joins the faces cut apart by texture seams.
#include "tests/harness/harness.h"
#include "tests/kit/kit_fixtures.h"
#include "tools/scene_source.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

VXM_VECTOR sub(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
VXM_VECTOR cross(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(VXM_VECTOR a, VXM_VECTOR b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Every normal has length 1 and every face's winding agrees with the normals
// of its corners.
void expect_sound_mesh(const Mesh& m, const std::string& what) {
    // ASSERT leaves only this function, so the calling test goes on after a failure here. The
    // sizes come first because the loops below index normals by position.
    ASSERT_EQ(m.normals.size(), m.positions.size()) << what;
    ASSERT_EQ(m.uvs.size(), m.positions.size()) << what;
    for (const VXM_VECTOR& n : m.normals)
        EXPECT_NEAR(std::sqrt(dot(n, n)), 1.0f, 1e-5f) << what;
    for (size_t f = 0; f < m.faces.size(); f++) {
        const VXM_FACE& face = m.faces[f];
        // The cast turns a negative index into a huge one, so this one comparison covers both ends
        // of the range before the corners are read.
        for (int k = 0; k < 3; k++)
            ASSERT_LT(size_t(face[k]), m.positions.size()) << what;
        VXM_VECTOR a = m.positions[size_t(face[0])];
        // The cross product points to the side from which the corners run counter-clockwise. Its
        // length doesn't matter, as only the sign of the dot product is used, but a face without
        // area gives zero and fails.
        VXM_VECTOR fn =
            cross(sub(m.positions[size_t(face[1])], a), sub(m.positions[size_t(face[2])], a));
        for (int k = 0; k < 3; k++)
            EXPECT_GT(dot(fn, m.normals[size_t(face[k])]), 0)
                << what << " face " << f << " corner " << k;
    }
}

} // namespace

TEST(KitImport, GltfBakesNodeTransformsAndKeepsTheMaterial) {
    std::string path = kit_write_gltf(test_temp_dir("kit-gltf"));
    std::vector<ImportedObject> objects;
    std::string error;
    ASSERT_TRUE(scene_import_model(path, objects, error)) << error;
    // One mesh drawn by two nodes comes in as two objects, each with its own copy of the vertices.
    ASSERT_EQ(objects.size(), 2u);

    KitCube cube = kit_cube();
    // "moved" adds (10, 0, 0); "grown" scales its child "lifted": 2 (p + (0, 0, 5)).
    struct Case {
        float scale;
        VXM_VECTOR offset;
    };
    // The scale is applied before the offset, so the child's translation is doubled too: a corner
    // at z = 1 under "grown" lands at 2 × (1 + 5) = 12, which is 1 × 2 + 10. The order of the
    // cases must match that of the imported objects.
    const Case cases[2] = {{1, {10, 0, 0}}, {2, {0, 0, 10}}};
    for (size_t o = 0; o < 2; o++) {
        const ImportedObject& obj = objects[o];
        SCOPED_TRACE("object " + std::to_string(o));
        // The name comes from the mesh, not from the nodes "moved" and "lifted".
        EXPECT_EQ(obj.name, "cube");
        EXPECT_EQ(obj.texture, "bricks.png");
        EXPECT_FLOAT_EQ(obj.color.r, 0.5f);
        EXPECT_FLOAT_EQ(obj.color.g, 0.25f);
        EXPECT_FLOAT_EQ(obj.color.b, 1.0f);
        ASSERT_EQ(obj.mesh.positions.size(), 24u);
        ASSERT_EQ(obj.mesh.faces.size(), 12u);
        // Comparing index by index also requires the importer to keep the vertex order of the
        // file.
        for (size_t i = 0; i < 24; i++) {
            const VXM_VECTOR& p = obj.mesh.positions[i];
            const VXM_VECTOR& q = cube.positions[i];
            EXPECT_FLOAT_EQ(p.x, q.x * cases[o].scale + cases[o].offset.x) << i;
            EXPECT_FLOAT_EQ(p.y, q.y * cases[o].scale + cases[o].offset.y) << i;
            EXPECT_FLOAT_EQ(p.z, q.z * cases[o].scale + cases[o].offset.z) << i;
            EXPECT_FLOAT_EQ(obj.mesh.uvs[i].u, cube.uvs[i].u) << i;
            EXPECT_FLOAT_EQ(obj.mesh.uvs[i].v, cube.uvs[i].v) << i;
        }
        EXPECT_TRUE(obj.mesh.colors.empty());
        expect_sound_mesh(obj.mesh, "glTF");

        // Each side has vertices of its own: as stored, no two sides share
        // an edge; welded, the cube is closed.
        std::string why;
        EXPECT_FALSE(kit_closed(obj.mesh.faces));
        // Welding maps each corner to the lowest index at its position. The 24 vertices stand at 8
        // places, and the bound of 8 below holds because the first two sides, vertices 0 to 7,
        // cover all of them between them.
        std::vector<VXM_FACE> topo = mesh_welded_topology(obj.mesh.positions, obj.mesh.faces);
        EXPECT_TRUE(kit_closed(topo, &why)) << why;
        for (const VXM_FACE& f : topo)
            for (int k = 0; k < 3; k++)
                EXPECT_LT(f[k], 8) << "a corner welds to the first of its place";
    }
}

TEST(KitImport, ObjGivesOneVertexPerCornerAndItsMaterials) {
    std::string path = kit_write_obj(test_temp_dir("kit-obj"));
    std::vector<ImportedObject> objects;
    std::string error;
    ASSERT_TRUE(scene_import_model(path, objects, error)) << error;
    ASSERT_EQ(objects.size(), 2u);

    const ImportedObject& box = objects[0];
    EXPECT_EQ(box.name, "box");
    EXPECT_EQ(box.texture, "bricks.png");
    EXPECT_FLOAT_EQ(box.color.r, 0.2f);
    EXPECT_FLOAT_EQ(box.color.g, 0.4f);
    EXPECT_FLOAT_EQ(box.color.b, 0.6f);
    ASSERT_EQ(box.mesh.faces.size(), 12u);
    // 12 triangles × 3 corners: no vertex is shared, even between the two halves of a quad.
    ASSERT_EQ(box.mesh.positions.size(), 36u);
    for (const VXM_VECTOR& p : box.mesh.positions)
        EXPECT_TRUE(std::fabs(p.x) == 1 && std::fabs(p.y) == 1 && std::fabs(p.z) == 1);
    // The +x side's first corner: v 2, vt 1, vn 1.
    EXPECT_FLOAT_EQ(box.mesh.positions[0].x, 1);
    EXPECT_FLOAT_EQ(box.mesh.positions[0].y, -1);
    EXPECT_FLOAT_EQ(box.mesh.positions[0].z, -1);
    EXPECT_FLOAT_EQ(box.mesh.normals[0].x, 1);
    // The +x side's corner (1, 1, 1) is "7/3/1": texture coordinate (1, 1).
    int found = 0;
    // Three sides meet at (1, 1, 1), so the normal picks out the +x one. Its quad is cut into two
    // triangles, and the corner appears once or twice depending on the diagonal, hence at least
    // one match rather than an exact count.
    for (size_t i = 0; i < box.mesh.positions.size(); i++) {
        const VXM_VECTOR& p = box.mesh.positions[i];
        if (box.mesh.normals[i].x != 1 || p.x != 1 || p.y != 1 || p.z != 1) continue;
        found++;
        EXPECT_FLOAT_EQ(box.mesh.uvs[i].u, 1);
        EXPECT_FLOAT_EQ(box.mesh.uvs[i].v, 1);
    }
    // Guards against a loop that matched nothing and so checked nothing.
    EXPECT_GE(found, 1);
    expect_sound_mesh(box.mesh, "OBJ box");
    std::string why;
    EXPECT_FALSE(kit_closed(box.mesh.faces));
    EXPECT_TRUE(kit_closed(mesh_welded_topology(box.mesh.positions, box.mesh.faces), &why)) << why;

    const ImportedObject& tri = objects[1];
    EXPECT_EQ(tri.name, "tri");
    EXPECT_EQ(tri.texture, "");
    EXPECT_FLOAT_EQ(tri.color.r, 1);
    EXPECT_FLOAT_EQ(tri.color.g, 0);
    ASSERT_EQ(tri.mesh.faces.size(), 1u);
    ASSERT_EQ(tri.mesh.positions.size(), 3u);
    EXPECT_FLOAT_EQ(tri.mesh.positions[1].x, 2);
    EXPECT_FLOAT_EQ(tri.mesh.positions[1].z, 3);
    // No normals in the file: the corners get the face's.
    for (const VXM_VECTOR& n : tri.mesh.normals) {
        EXPECT_FLOAT_EQ(n.x, 0);
        EXPECT_FLOAT_EQ(n.y, 0);
        EXPECT_FLOAT_EQ(n.z, 1);
    }
}

TEST(KitImport, RefusesWhatItCannotRead) {
    std::string dir = test_temp_dir("kit-import-bad");
    std::ofstream(dir + "/broken.gltf") << "{ not json";
    // OBJ counts vertices from 1, so with one vertex given, 1 is valid while 2 and 3 are not.
    std::ofstream(dir + "/holes.obj") << "v 0 0 0\nf 1 2 3\n";
    struct Case {
        std::string file, message;
    };
    // model.fbx and missing.obj are never written. The first must still be refused for its kind,
    // not for being absent. For the broken and missing files only the path prefix is checked,
    // which leaves the reader's own wording free.
    const Case cases[] = {
        {dir + "/model.fbx", "not a model this tool reads"},
        {dir + "/broken.gltf", dir + "/broken.gltf: "},
        {dir + "/missing.obj", dir + "/missing.obj: "},
        {dir + "/holes.obj", "holes.obj: a face names a vertex that does not exist"}};
    for (const Case& c : cases) {
        std::vector<ImportedObject> objects;
        std::string error;
        EXPECT_FALSE(scene_import_model(c.file, objects, error)) << c.file;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    }
}

// Models made to stall or crash a reader end with a refusal: values nested
// 100 000 deep (the reader recurses), a buffer or material library that is
// a named pipe (it would be waited on for ever), nodes listed again and
// again as children (each path is a copy: 10^19 of them). The child stops
// itself after a minute.
TEST(KitImport, HostileModelsAreRefusedInBoundedTime) {
    std::string dir = test_temp_dir("kit-import-hostile");
    // Opening a named pipe for reading normally blocks until something opens it for writing, and
    // nothing here does.
    ASSERT_EQ(mkfifo((dir + "/pipe.bin").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.mtl").c_str(), 0644), 0);
    // The 100000 brackets sit inside the outer object, which makes the 100001 levels named in the
    // expected message.
    std::ofstream(dir + "/deep.gltf")
        << R"({"asset": {"version": "2.0"}, "extras": )" << std::string(100000, '[')
        << std::string(100000, ']') << "}";
    std::ofstream(dir + "/piped.gltf")
        << R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "pipe.bin", "byteLength": 4}]})";
    std::string nodes;
    // Nodes 0 to 18 each list the next node ten times, and node 19 has no children. The paths
    // multiply by ten at each of 19 steps, so a file of 20 nodes stands for 10^19 copies of the
    // last one.
    for (int i = 0; i < 20; i++) {
        std::string children;
        // The test on i sits in the loop condition, so the last node gets an empty list instead of
        // naming a node 20.
        for (int k = 0; i < 19 && k < 10; k++)
            children += (k ? "," : "") + std::to_string(i + 1);
        nodes += (i ? "," : "") + std::string("{\"children\": [") + children + "]}";
    }
    std::ofstream(dir + "/copies.gltf") << R"({"asset": {"version": "2.0"}, "scene": 0,
        "scenes": [{"nodes": [0]}], "nodes": [)"
                                        << nodes << "]}";
    // The geometry is complete without the material library, so this model is expected to import
    // as one object even though its library can't be read.
    std::ofstream(dir + "/piped.obj") << "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        std::string file, message; // empty: imported
    };
    const Case cases[] = {
        {dir + "/deep.gltf", "deep.gltf: nested 100001 deep"},
        {dir + "/piped.gltf", "pipe.bin: not a regular file"},
        {dir + "/copies.gltf", "copies.gltf: its nodes stand for more than 100000 placed copies"},
        {dir + "/piped.obj", ""},
    };
    // EXPECT_EXIT runs each import in a child process, so a stack overflow or a hang fails that
    // case without ending the test program. If the alarm fires, its signal kills the child, which
    // then doesn't count as exit code 0. The child gives its verdict through its exit status and
    // prints the error on a mismatch; the empty pattern accepts any output.
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                alarm(60);
                std::vector<ImportedObject> objects;
                std::string error;
                bool imported = scene_import_model(c.file, objects, error);
                bool expected = c.message.empty()
                                    ? imported && objects.size() == 1
                                    : !imported && error.find(c.message) != std::string::npos;
                if (!expected) fprintf(stderr, "%s: %s\n", c.file.c_str(), error.c_str());
                _exit(expected ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.file;
}
