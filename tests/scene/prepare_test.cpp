// Preprocessing: face normals and centres, maxima, texture bits, the
// neighbour lists of old files and the shadow-volume index pattern.
#include "scene/scene.h"
#include "platform/base.h"
#include "tests/harness/harness.h"
#include "tests/scene/scene_fixture.h"

#include <vector>

TEST(FacePreprocessing, NormalsAndCentres) {
    struct Case {
        VXM_VECTOR a, b, c, normal, centre;
    } cases[] = {
        // (A - B) x (C - B) = (-1, 0, 0) x (-1, 1, 0) = (0, 0, -1): out of the back.
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1.0f / 3, 1.0f / 3, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1.0f / 3, 1.0f / 3, 0}},
        {{0, 0, 5},
         {0, 0, 5},
         {1, 2, 3},
         {0, 0, 0},
         {1.0f / 3, 2.0f / 3, 13.0f / 3}},                       // two equal corners
        {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0}, {2, 2, 2}}, // collinear
        {{0, 0, 0}, {0, 2, 0}, {0, 0, 2}, {-1, 0, 0}, {0, 2.0f / 3, 2.0f / 3}},
    };
    for (const Case& c : cases) {
        expect_vec(scene_face_normal(c.a, c.b, c.c), c.normal.x, c.normal.y, c.normal.z);
        expect_vec(scene_face_center(c.a, c.b, c.c), c.centre.x, c.centre.y, c.centre.z);
    }
    // The centre is summed in double precision before the division.
    VXM_VECTOR big = scene_face_center({16777216, 0, 0}, {1, 0, 0}, {1, 0, 0});
    EXPECT_EQ(big.x, (float)((16777216.0 + 2.0) / 3.0));
}

static ChunkBytes prepared_fixture(uint8_t minor) {
    ChunkBytes c;
    c.header(minor, 2, 3);
    c.field<uint8_t>(1, 29, 32, 0);
    c.field<uint8_t>(13, 25, 1, 1);
    c.field<uint8_t>(1, 29, 8, 1);
    // Object 0: two triangles sharing an edge, inconsistent lists in chunk 86.
    std::vector<VXM_VECTOR> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::vector<VXM_FACE> f = {{{0, 1, 2}}, {{2, 1, 3}}};
    c.field<int32_t>(3, 34, 4, 0);
    c.field<int32_t>(3, 35, 2, 0);
    c.field<int32_t>(3, 41, -3, 0);
    c.array(6, 51, v, 0);
    c.array(9, 52, f, 0);
    c.array(9, 99, f, 0);
    c.array(9, 86, std::vector<VXM_FACE>{{{1, 1, 1}}, {{0, 0, 0}}}, 0);
    // Object 1: no faces. Object 2: one triangle in pass 4.
    c.field<int32_t>(3, 41, 4, 2);
    c.object(2, triangle_vertices(), triangle_faces());
    return c;
}

TEST(ScenePrepare, MaximaTextureBitsAndPerFaceData) {
    ChunkBytes c = prepared_fixture(2);
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "prep.vxm").ok);
    scene_finish_cpu(&s);
    EXPECT_EQ(s.materials[0].texturebits, 24);
    EXPECT_EQ(s.materials[1].texturebits, 24);
    EXPECT_EQ(s.maxpass, 4);
    EXPECT_EQ(s.maxfaces, 2);
    EXPECT_EQ(s.volumeextrude, 1000.0f);
    const VXM_OBJECT& o = s.objects[0];
    expect_vec(o.facenormals[0], 0, 0, -1);
    expect_vec(o.facenormals[1], 0, 0, -1);
    expect_vec(o.facecenters[1], 2.0f / 3, 2.0f / 3, 0);
    expect_vec(o.rotation, 0, 0, 0);
    ASSERT_NE(s.objects[1].facenormals, nullptr); // empty blocks for an object without faces
    // Version 1.2 keeps its lists even when inconsistent.
    EXPECT_EQ(o.neighbours[0][0], 1);
    EXPECT_EQ(o.neighbours[1][2], 0);
    scene_free(&s);
}

TEST(ScenePrepare, OldVersionsComputeTheirNeighbours) {
    for (uint8_t minor : {0, 1}) {
        ChunkBytes c = prepared_fixture(minor);
        VXM_SCENE s;
        ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "old.vxm").ok);
        scene_finish_cpu(&s);
        const VXM_FACE* n = s.objects[0].neighbours;
        int32_t expected[2][3] = {{-1, 1, -1}, {0, -1, -1}};
        for (int f = 0; f < 2; f++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(n[f][k], expected[f][k]) << (int)minor;
        scene_free(&s);
    }
}

TEST(ScenePrepare, VersionTwoIsTreatedLikeOnePointTwo) {
    ChunkBytes c = prepared_fixture(0);
    c.bytes[VXM_CHUNK_HEADER] = 2; // the payload of chunk 1: major version 2
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "v2.vxm").ok);
    EXPECT_EQ(s.versionmajor, 2);
    scene_finish_cpu(&s);
    EXPECT_EQ(s.objects[0].neighbours[0][0], 1); // chunk 86 kept
    scene_free(&s);
}

TEST(ScenePrepare, ShadowVolumeIndexPattern) {
    ChunkBytes c = prepared_fixture(2);
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "vol.vxm").ok);
    scene_finish_cpu(&s);
    int quads = 3 * 3; // three faces in the scene
    for (int q = 0; q < quads; q++) {
        const VXM_FACE& a = s.volumeindices[2 * q];
        const VXM_FACE& b = s.volumeindices[2 * q + 1];
        EXPECT_EQ(a[0], 4 * q);
        EXPECT_EQ(a[1], 4 * q + 1);
        EXPECT_EQ(a[2], 4 * q + 2);
        EXPECT_EQ(b[0], 4 * q + 2);
        EXPECT_EQ(b[1], 4 * q + 3);
        EXPECT_EQ(b[2], 4 * q);
    }
    uint64_t blocks = 0, bytes = 0;
    SYS_MemTagStat("vxm shadow volume vertices", &blocks, &bytes);
    EXPECT_EQ(bytes, 12u * 3 * 12);
    scene_free(&s);
}

TEST(ScenePrepare, EmptySceneAndNegativePasses) {
    ChunkBytes c;
    c.header(2, 1, 2);
    c.field<int32_t>(3, 41, -1, 0);
    c.field<int32_t>(3, 41, -7, 1);
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "empty.vxm").ok);
    scene_finish_cpu(&s);
    EXPECT_EQ(s.maxpass, 0);
    EXPECT_EQ(s.maxfaces, 0);
    EXPECT_NE(s.volumeindices, nullptr);
    scene_free(&s);
}

// The passes walked are the numbers objects hold, ascending and each once,
// however large; negative numbers are never walked.
TEST(ScenePrepare, PassWalkVisitsTheHeldNumbersInOrder) {
    ChunkBytes c;
    c.header(2, 1, 5);
    const int32_t passes[5] = {5, -1, INT32_MAX, 5, 0};
    for (int32_t i = 0; i < 5; i++)
        c.field<int32_t>(3, 41, passes[i], i);
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "passes.vxm").ok);
    scene_finish_cpu(&s);
    std::vector<int32_t> walked;
    for (int32_t pass = -1; scene_next_pass(&s, pass);)
        walked.push_back(pass);
    EXPECT_EQ(walked, (std::vector<int32_t>{0, 5, INT32_MAX}));
    scene_free(&s);
}
