// Procedural primitives: every kind builds a sound mesh whose faces point
// outwards, closed solids stay closed once welded, bad parameters are refused.
#include "tests/harness/harness.h"
#include "tests/kit/kit_fixtures.h"
#include "tools/primitives.h"

#include <cmath>

using nlohmann::json;

namespace {

VXM_VECTOR sub(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The order of the operands sets the sign: for corners a, b, c that run counter-clockwise as seen
// by the viewer, (b - a) x (c - a) points at the viewer. With edges (1, 0, 0) and (0, 1, 0), z is
// 1 * 1 - 0 * 0 = 1.
VXM_VECTOR cross(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The first factor of each product is widened, so products and sum are formed in double and the
// small tolerances below are not lost to float rounding.
double dot(VXM_VECTOR a, VXM_VECTOR b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

} // namespace

// Runs three independent checks on each mesh: winding against the stored normals, facing away from
// the centre for convex solids, and shared edges after welding.
TEST(KitPrimitives, EveryKindBuildsFacingOutwards) {
    struct Case {
        const char* plan;
        bool closed; // every edge shared once welded
        // Stays false for a ring: the faces around its hole rightly look towards the centre.
        bool convex; // faces face away from "position"
    };
    // The rows with one negative scale factor mirror the shape, which reverses the winding of its
    // faces. They pass only if the winding and the normals still agree after the mirroring.
    const Case cases[] = {
        {R"({"primitive": "plane", "size": [40, 20], "segments": 3})", false, false},
        {R"({"primitive": "box", "size": [4, 6, 8]})", true, true},
        {R"({"primitive": "box", "size": 2, "rotation": [30, 45, 60], "position": [5, -3, 2]})",
         true, true},
        {R"({"primitive": "box", "size": 2, "scale": [-1, 2, 1]})", true, true},
        {R"({"primitive": "sphere", "radius": 5, "segments": 16, "rings": 8})", true, true},
        {R"({"primitive": "sphere", "radius": 3, "segments": 7, "rings": 5, "scale": [1, -1, 2], "position": [1, 2, 3]})",
         true, true},
        {R"({"primitive": "cylinder", "radius": 4, "height": 10, "segments": 12})", true, false},
        {R"({"primitive": "cylinder", "radius": 4, "height": 10, "caps": false})", false, false},
        {R"({"primitive": "torus", "radius": 10, "tube": 2, "segments": 16, "sides": 8})", true,
         false},
        {R"({"primitive": "torus_knot", "radius": 10, "tube": 1, "segments": 64, "sides": 6})",
         true, false},
        {R"({"primitive": "terrain", "size": [100, 100], "segments": 8, "height": 20, "seed": 3})",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        json plan = json::parse(c.plan);
        Mesh m;
        std::string error;
        ASSERT_TRUE(primitive_mesh(plan, m, error)) << error;
        ASSERT_FALSE(m.faces.empty());
        // Normals are read below with the face indices that were checked against positions, so the
        // arrays must be equally long.
        ASSERT_EQ(m.normals.size(), m.positions.size());
        ASSERT_EQ(m.uvs.size(), m.positions.size());
        VXM_VECTOR centre = {0, 0, 0};
        if (plan.contains("position"))
            centre = {plan["position"][0].get<float>(), plan["position"][1].get<float>(),
                      plan["position"][2].get<float>()};
        int wrong = 0, outward_wrong = 0;
        for (const VXM_FACE& f : m.faces) {
            // Must come before the corners are read. The cast turns a negative index into a huge
            // value, so one comparison covers both ends of the range.
            for (int k = 0; k < 3; k++)
                ASSERT_LT(size_t(f[k]), m.positions.size());
            VXM_VECTOR a = m.positions[size_t(f[0])], b = m.positions[size_t(f[1])],
                       cc = m.positions[size_t(f[2])];
            // The length of this vector is twice the triangle's area: two perpendicular edges of
            // length 2 give 4 for an area of 2.
            VXM_VECTOR fn = cross(sub(b, a), sub(cc, a));
            double area = std::sqrt(dot(fn, fn));
            if (area < 1e-6) continue; // a collapsed face at a pole has no side
            // The three corner normals are added without scaling to unit length, since just the
            // sign of the product with the face normal is used.
            VXM_VECTOR vn = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const VXM_VECTOR& n = m.normals[size_t(f[k])];
                vn = {vn.x + n.x, vn.y + n.y, vn.z + n.z};
            }
            // Zero counts as wrong too: normals lying in the plane of the face, or cancelling out,
            // name no side.
            if (dot(fn, vn) <= 0) wrong++;
            // The face's midpoint as seen from the centre. On the +x side of the 4 x 6 x 8 box its
            // x is 2, so an outward face normal gives a positive product.
            VXM_VECTOR mid = {(a.x + b.x + cc.x) / 3 - centre.x, (a.y + b.y + cc.y) / 3 - centre.y,
                              (a.z + b.z + cc.z) / 3 - centre.z};
            if (c.convex && dot(fn, mid) <= 0) outward_wrong++;
        }
        EXPECT_EQ(wrong, 0) << "faces whose winding disagrees with their normals";
        EXPECT_EQ(outward_wrong, 0) << "faces turned towards the centre";
        for (const VXM_VECTOR& n : m.normals)
            EXPECT_NEAR(std::sqrt(dot(n, n)), 1.0, 1e-5);
        // Compared for equality, so an open shape reported as closed fails as well.
        std::string why;
        EXPECT_EQ(kit_closed(mesh_welded_topology(m.positions, m.faces), &why), c.closed) << why;
    }
}

TEST(KitPrimitives, ColourAndPlacement) {
    Mesh m;
    std::string error;
    ASSERT_TRUE(primitive_mesh(
        json::parse(
            R"({"primitive": "box", "size": 2, "position": [10, 20, 30], "color": [1, 0.5, 0]})"),
        m, error))
        << error;
    // Asserted before colour 5 is read. Green is 0.5 while red is 1 and blue 0, so swapped
    // channels would show.
    ASSERT_EQ(m.colors.size(), m.positions.size());
    EXPECT_FLOAT_EQ(m.colors[5].g, 0.5f);
    for (const VXM_VECTOR& p : m.positions) {
        // Size 2 reaches 1 to each side of the position: 10 - 1 = 9 and 10 + 1 = 11. Such small
        // whole numbers are exact in a float, so == is enough.
        EXPECT_TRUE(p.x == 9 || p.x == 11);
        EXPECT_TRUE(p.y == 19 || p.y == 21);
        EXPECT_TRUE(p.z == 29 || p.z == 31);
    }
}

TEST(KitPrimitives, BadParametersAreRefused) {
    struct Case {
        const char* plan;
        const char* message;
    };
    // Several rows sit right at a limit, such as 2 segments where 3 are the least. One bad
    // component is enough to refuse a whole size, and a plan without a kind is treated as an empty
    // name.
    const Case cases[] = {
        {R"({"primitive": "teapot"})", "unknown primitive \"teapot\""},
        {R"({})", "unknown primitive \"\""},
        {R"({"primitive": "sphere", "radius": 0})", "\"radius\" must be above 0"},
        {R"({"primitive": "sphere", "segments": 2})", "\"segments\" must be 3 to 4096"},
        {R"({"primitive": "sphere", "rings": 5000})", "\"rings\" must be 2 to 4096"},
        {R"({"primitive": "box", "size": [1, -1, 1]})", "\"size\" must be above 0"},
        {R"({"primitive": "plane", "size": [0, 5]})", "\"size\" must be above 0"},
        {R"({"primitive": "cylinder", "height": -2})", "\"height\" must be above 0"},
        {R"({"primitive": "torus", "tube": 0})", "\"tube\" must be above 0"},
        {R"({"primitive": "torus_knot", "sides": 1})", "\"sides\" must be 3 to 4096"},
        {R"({"primitive": "terrain", "segments": 0})", "\"segments\" must be 1 to 4096"},
        {R"({"primitive": "sphere", "radius": "big"})", "a value of the wrong kind"},
        {R"({"primitive": "box", "size": [1, "2", 3]})",
         "\"size\": a number, [x, y] or [x, y, z] is needed"},
    };
    for (const Case& c : cases) {
        Mesh m;
        std::string error;
        EXPECT_FALSE(primitive_mesh(json::parse(c.plan), m, error)) << c.plan;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.plan << ": " << error;
    }
}
