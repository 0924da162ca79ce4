// Writer to reader: every field and block comes back, in the chunk order of
// the format, plain and packed, for version 1.2 and 1.1 files.
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "tests/harness/harness.h"

#include <vector>

namespace {

struct SourceScene {
    VXM_SCENE scene{};
    VXM_MATERIAL materials[2]{};
    VXM_OBJECT objects[2]{};
    std::vector<VXM_VECTOR> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
    std::vector<VXM_FACE> faces = {{{0, 1, 2}}, {{2, 1, 3}}};
    std::vector<VXM_FACE> topo = {{{0, 1, 2}}, {{2, 1, 3}}};
    std::vector<VXM_VECTOR> normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}};
    std::vector<VXM_TEXTCOORD> uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<VXM_RGB> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    std::vector<uint16_t> strip = {0, 1, 2, 3};
    std::vector<VXM_KEYVECTOR> poskeys = {{0, 0, 0, 0}, {100, 5, 5, 5}};
    std::vector<VXM_KEYQUAT> rotkeys = {{0, 0, 0, 0, 1}};
    std::vector<VXM_KEYVECTOR> cam = {{0, 10, 0, 0}, {50, 0, 10, 0}, {100, -10, 0, 0}};
    std::vector<VXM_KEYVECTOR> target = {{0, 0, 0, 0}};
    std::vector<VXM_KEYVECTOR> lightkeys = {{0, 1, 2, 3}, {10, 4, 5, 6}};

    SourceScene() {
        VXM_SCENE& s = scene;
        s.name = "round";
        s.reserved1 = 77;
        s.camerafov = 0.9f;
        s.cameranear = 1;
        s.camerafar = 1000;
        s.culldistance = 300;
        s.shadowdim = 0.4f;
        s.materialcount = 2;
        s.materials = materials;
        materials[1].name = "steel";
        materials[1].texturename = "steel.jpg";
        materials[1].textured = 1;
        materials[1].blend = 2;
        materials[1].magtype = 3;
        materials[1].diffuse = {0.5f, 0.25f, 0.125f};
        materials[1].envcolor = {1, 2, 3};
        materials[1].depthfunc = 4;
        materials[1].texturebits = 32;
        s.objectcount = 2;
        s.objects = objects;
        VXM_OBJECT& o = objects[1];
        o.name = "quad";
        o.material = 1;
        o.vertexcount = 4;
        o.facecount = 2;
        o.vertices = vertices.data();
        o.faces = faces.data();
        o.topofaces = topo.data();
        o.hasnormals = o.hasuv = o.hascolors = 1;
        o.normals = normals.data();
        o.uvs = uvs.data();
        o.colors = colors.data();
        o.stripcount = 4;
        o.strip = strip.data();
        o.poskeycount = 2;
        o.poskeys = poskeys.data();
        o.rotkeycount = 1;
        o.rotkeys = rotkeys.data();
        o.passno = 2;
        o.visible = 1;
        o.castshadow = 1;
        o.fogparam = {0.1f, 2, 3};
        o.fogcolor = {0.1f, 0.2f, 0.3f, 0.4f};
        o.matrix.m[3][1] = 7;
        o.pivot = {1, 2, 3};
        o.particledata.particleenabled = 1;
        o.particledata.newparticle = 12;
        o.particledata.particletexture = "spark.jpg";
        o.particledata.size = 2.5f;
        s.cameraposcount = 3;
        s.cameraposkeys = cam.data();
        s.cameratargetcount = 1;
        s.cameratargetkeys = target.data();
        s.lights[3].name = "sun";
        s.lights[3].enabled = 1;
        s.lights[3].poskeycount = 2;
        s.lights[3].poskeys = lightkeys.data();
        s.lights[3].diffuse = {1, 0.5f, 0};
    }
};

// Chunk ids of an image in file order.
std::vector<int> chunk_ids(const std::vector<uint8_t>& b) {
    std::vector<int> ids;
    size_t at = 0;
    while (at + 20 <= b.size()) {
        int32_t size, packed;
        memcpy(&size, &b[at + 8], 4);
        memcpy(&packed, &b[at + 12], 4);
        ids.push_back(b[at + 3]);
        at += 20 + (size_t)(packed ? packed : size);
    }
    return ids;
}

std::vector<int> expected_order(bool old) {
    std::vector<int> ids = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90};
    for (int m = 0; m < 2; m++)
        for (int id : {12, 13, 14, 15, 16, 17, 18, 19, 20, 92, 93, 94, 21,
                       22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32})
            ids.push_back(id);
    for (int o = 0; o < 2; o++) {
        for (int id :
             {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 88, 89, 83, 47, 48, 49,
              91, 95, 96, 97, 98, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 50, 51, 52, 99})
            ids.push_back(id);
        if (!old) ids.push_back(86);
        if (o == 1)
            for (int id : {53, 54, 55, 56, 57})
                ids.push_back(id);
    }
    ids.push_back(70);
    ids.push_back(71);
    for (int l = 0; l < 8; l++) {
        for (int id : {72, 73, 74, 75, 76, 77, 78})
            ids.push_back(id);
        if (l == 3) ids.push_back(79);
    }
    return ids;
}

} // namespace

TEST(SceneRoundTrip, WriterOutputLoadsBackCompletely) {
    SourceScene src;
    for (uint8_t minor : {2, 1})
        for (bool pack : {false, true}) {
            SceneWriteOptions opt;
            opt.versionminor = minor;
            opt.pack = pack;
            std::vector<uint8_t> bytes = scene_write_bytes(&src.scene, opt);
            std::vector<int> ids = chunk_ids(bytes);
            EXPECT_EQ(ids, expected_order(minor < 2)) << (int)minor << pack;
            VXM_SCENE s;
            size_t before = test_log_text().size();
            SceneParseResult r = scene_parse(&s, bytes.data(), bytes.size(), "round");
            ASSERT_TRUE(r.ok) << r.problem;
            EXPECT_EQ(test_log_text().substr(before), "") << "nothing to complain about";
            scene_finish_cpu(&s);
            EXPECT_EQ(s.chunkcount, (int32_t)ids.size());
            EXPECT_EQ(s.versionminor, minor);
            EXPECT_EQ(s.name.str(), "round");
            EXPECT_EQ(s.reserved1, 77);
            EXPECT_EQ(s.shadowdim, 0.4f);
            EXPECT_EQ(s.culldistance, 300.0f);
            EXPECT_EQ(s.materials[1].texturename.str(), "steel.jpg");
            EXPECT_EQ(s.materials[1].diffuse.b, 0.125f);
            EXPECT_EQ(s.materials[1].envcolor.b, 3.0f);
            EXPECT_EQ(s.materials[1].depthfunc, 4);
            EXPECT_EQ(s.materials[1].texturebits, 24) << "replaced at load";
            const VXM_OBJECT& o = s.objects[1];
            EXPECT_EQ(o.name.str(), "quad");
            EXPECT_EQ(o.vertices[3].z, 0.5f);
            EXPECT_EQ(o.faces[1][2], 3);
            EXPECT_EQ(o.topofaces[1][0], 2);
            EXPECT_EQ(o.normals[3].y, 0.6f);
            EXPECT_EQ(o.uvs[3].u, 1.0f);
            EXPECT_EQ(o.colors[1].g, 1.0f);
            EXPECT_EQ(o.strip[3], 3);
            EXPECT_EQ(o.poskeys[1].time, 100);
            EXPECT_EQ(o.rotkeys[0].w, 1.0f);
            EXPECT_EQ(o.fogcolor.a, 0.4f);
            EXPECT_EQ(o.fogparam.end, 3.0f);
            EXPECT_EQ(o.matrix.m[3][1], 7.0f);
            EXPECT_EQ(o.particledata.particletexture.str(), "spark.jpg");
            EXPECT_EQ(o.particledata.size, 2.5f);
            EXPECT_EQ(o.particledata.newparticle, 12);
            EXPECT_EQ(s.maxpass, 2);
            // Chunk 86 (written) or the computed lists (old file): the same.
            EXPECT_EQ(o.neighbours[0][1], 1);
            EXPECT_EQ(o.neighbours[1][0], 0);
            EXPECT_EQ(o.neighbours[0][0], -1);
            EXPECT_EQ(s.lights[3].name.str(), "sun");
            EXPECT_EQ(s.lights[3].poskeys[1].z, 6.0f);
            EXPECT_EQ(s.lights[3].diffuse.g, 0.5f);
            EXPECT_EQ(s.cameraposkeys[2].x, -10.0f);
            EXPECT_EQ(s.cameraposease[1].x, (float)(-20.0 / 6.0));
            EXPECT_EQ(s.objects[0].facecount, 0);
            scene_free(&s);
        }
}
