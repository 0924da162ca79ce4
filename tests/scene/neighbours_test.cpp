// Neighbour lists: the small cases by hand, and the fast search against the
// pairwise search on random, degenerate and non-manifold meshes.
#include "scene/scene.h"
#include "tests/harness/harness.h"

#include <random>
#include <vector>

using Faces = std::vector<VXM_FACE>;

// Runs one of the two neighbour searches over a whole triangle list and returns one entry per
// face. Slot k of an entry belongs to the edge from corner k to corner (k + 1) % 3 and holds the
// index of the face across it, or -1. The tests compare both searches through this one call, so
// they differ in nothing but the flag.
static Faces neighbours_of(const Faces& topo, bool pairwise = false) {
    Faces out(topo.size());
    if (pairwise)
        scene_neighbours_pairwise(topo.data(), (int32_t)topo.size(), out.data());
    else
        scene_neighbours(topo.data(), (int32_t)topo.size(), out.data());
    return out;
}

static bool same(const Faces& a, const Faces& b) {
    // The size check comes first because the loop indexes b by the length of a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 3; k++)
            if (a[i][k] != b[i][k]) return false;
    return true;
}

TEST(Neighbours, SmallCases) {
    struct Case {
        const char* what;
        Faces topo, expected;
    } cases[] = {
        {"single triangle", {{{0, 1, 2}}}, {{{-1, -1, -1}}}},
        {"shared edge, opposite directions",
         {{{0, 1, 2}}, {{2, 1, 3}}},
         {{{-1, 1, -1}}, {{0, -1, -1}}}},
        {"shared edge, same direction", {{{0, 1, 2}}, {{0, 1, 3}}}, {{{1, -1, -1}}, {{0, -1, -1}}}},
        {"closed tetrahedron",
         {{{0, 1, 2}}, {{0, 3, 1}}, {{1, 3, 2}}, {{2, 3, 0}}},
         {{{1, 2, 3}}, {{3, 2, 0}}, {{1, 3, 0}}, {{2, 1, 0}}}},
        {"three faces on one edge",
         {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}},
         {{{1, -1, -1}}, {{0, -1, -1}}, {{-1, -1, -1}}}},
        // The pairwise order links faces 0-1 and then, afresh, 2-3.
        {"four faces on one edge",
         {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}, {{5, 1, 0}}},
         {{{1, -1, -1}}, {{0, -1, -1}}, {{3, -1, -1}}, {{-1, 2, -1}}}},
        {"faces touching at one corner",
         {{{0, 1, 2}}, {{2, 3, 4}}},
         {{{-1, -1, -1}}, {{-1, -1, -1}}}},
        // A face with two equal corners has two edges with the same pair; both link.
        {"degenerate face", {{{1, 2, 1}}, {{2, 1, 5}}}, {{{1, 1, -1}}, {{0, -1, -1}}}},
        {"empty", {}, {}},
    };
    // Both searches are held to the hand-written lists, not just to each other, so a mistake they
    // share still shows.
    for (const Case& c : cases) {
        Faces fast = neighbours_of(c.topo), slow = neighbours_of(c.topo, true);
        EXPECT_TRUE(same(slow, c.expected)) << c.what << " (pairwise)";
        EXPECT_TRUE(same(fast, c.expected)) << c.what << " (fast)";
    }
}

TEST(Neighbours, TetrahedronIsSymmetric) {
    Faces topo = {{{0, 1, 2}}, {{0, 3, 1}}, {{1, 3, 2}}, {{2, 3, 0}}};
    Faces n = neighbours_of(topo);
    for (int a = 0; a < 4; a++)
        for (int e = 0; e < 3; e++) {
            int b = n[a][e];
            // The assertion has to stop the test here, since a -1 would index n out of bounds
            // below.
            ASSERT_GE(b, 0);
            int back = 0;
            for (int k = 0; k < 3; k++)
                back += n[b][k] == a;
            // Two faces of a tetrahedron share exactly one edge, so the face across must name this
            // one once. The degenerate case above breaks this rule: face 0 names face 1 twice and
            // is named back once.
            EXPECT_EQ(back, 1) << a << " " << e;
        }
}

// Random meshes over few indices give many shared, repeated and degenerate
// edges; grids give well-formed meshes.
TEST(Neighbours, FastSearchMatchesPairwiseSearch) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; round++) {
        int faces = 1 + (int)(rng() % 60);
        int indices = 2 + (int)(rng() % 12);
        // Every third round shifts the indices down by 5, so with 13 indices they run from -5 to 7
        // and negative values are covered too.
        Faces topo((size_t)faces);
        for (VXM_FACE& f : topo)
            for (int k = 0; k < 3; k++)
                f[k] = (int32_t)(rng() % (uint32_t)indices) - (round % 3 == 0 ? 5 : 0);
        ASSERT_TRUE(same(neighbours_of(topo), neighbours_of(topo, true))) << "round " << round;
    }
    int n = 20;
    Faces grid;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Rows hold n + 1 = 21 vertices. Cell (1, 1) has v = 22 and gives {22, 23, 44} and
            // {22, 44, 43}, which share the diagonal 22-44.
            int v = y * (n + 1) + x;
            grid.push_back({{v, v + 1, v + n + 2}});
            grid.push_back({{v, v + n + 2, v + n + 1}});
        }
    // Shuffling separates the two halves of a cell, so links also join faces far apart in the
    // list.
    std::shuffle(grid.begin(), grid.end(), rng);
    EXPECT_TRUE(same(neighbours_of(grid), neighbours_of(grid, true)));
    // Extreme index values must not collide in the pair key.
    Faces extremes = {
        {{INT32_MIN, INT32_MAX, 0}}, {{INT32_MAX, INT32_MIN, -1}}, {{-1, 0, INT32_MAX}}};
    // Faces 0 and 1 share the INT32_MIN-INT32_MAX edge, 0 and 2 share 0-INT32_MAX, and 1 and 2
    // share -1-INT32_MAX.
    EXPECT_TRUE(same(neighbours_of(extremes), neighbours_of(extremes, true)));
}

TEST(Neighbours, AccessorsTakeTheCornerModuloThree) {
    VXM_FACE faces[] = {{{4, 5, 6}}};
    // The values differ from those in faces, so reading the wrong array would show.
    VXM_FACE topo[] = {{{7, 8, 9}}};
    VXM_FACE nb[] = {{{-1, -1, -1}}};
    VXM_OBJECT o{};
    o.faces = faces;
    o.topofaces = topo;
    o.neighbours = nb;
    o.facecount = 1;
    EXPECT_EQ(face_vertex(&o, 0, 3), 4);
    EXPECT_EQ(face_vertex(&o, 0, 2), 6);
    EXPECT_EQ(face_topo_vertex(&o, 0, 1), 8);
    // Edge 3 wraps to slot 0. The value 12 lies past facecount and is still stored as given.
    face_set_neighbour(&o, 0, 3, 12);
    EXPECT_EQ(face_neighbour(&o, 0, 0), 12);
}
