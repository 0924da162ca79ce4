// orvath-tool scene build, dump and camera, end to end through the program.
#include "tests/harness/harness.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

using nlohmann::json;

// Runs the tool; returns its exit code and fills `out` with its stdout.
static int run_tool(const std::string& args, std::string& out) {
    // The shell splits `args` on spaces, so a path containing one would arrive as two arguments.
    // Dropping stderr leaves stdout alone in `out`, which the callers parse as JSON.
    std::string cmd =
        "ORVATH_LOG=/dev/null " + test_build_dir() + "/orvath-tool " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[4096];
    size_t n;
    // Reading to end of file before pclose matters: closing the pipe early could stop the tool
    // with SIGPIPE and change its status.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static const char* tetrahedron = R"({
 "name": "tool", "camerafov": 0.5, "cameranear": 0.1, "camerafar": 100,
 "materials": [{"name": "m", "diffuse": {"r": 1, "g": 0.5, "b": 0.25}}],
 "objects": [{"name": "tet", "passno": 3,
   "vertices": [[0,0,0],[1,0,0],[0,1,0],[0,0,1]],
   "faces": [[0,1,2],[0,3,1],[1,3,2],[2,3,0]]}],
 "lights": [{"name": "sun", "pos": [1, 2, 3]}],
 "cameraposkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}, {"time": 10, "x": 10, "y": 20, "z": 0}],
 "cameratargetkeys": [{"time": 0, "x": 5, "y": 5, "z": 5}]
})";

TEST(SceneTool, BuildDumpAndCamera) {
    std::string dir = test_temp_dir("scene-tool");
    // The temporary stream is destroyed at the end of the statement, so the source is on disk
    // before the tool runs.
    std::ofstream(dir + "/src.json") << tetrahedron;
    // Both passes write the same t.vxm, and apart from the minor version they must dump the same
    // values, so packing may not alter the scene.
    for (const char* options : {"", "--version 1.1 --pack"}) {
        std::string out;
        ASSERT_EQ(run_tool("scene build " + dir + "/src.json -o " + dir + "/t.vxm " + options, out),
                  0)
            << options;
        ASSERT_EQ(run_tool("scene dump " + dir + "/t.vxm --geometry", out), 0);
        json d = json::parse(out);
        EXPECT_EQ(d["versionminor"], options[0] ? 1 : 2);
        EXPECT_EQ(d["maxpass"], 3);
        EXPECT_EQ(d["materials"][0]["diffuse"]["g"], 0.5);
        EXPECT_EQ(d["lights"][0]["pos"]["z"], 3.0);
        const json& o = d["objects"][0];
        // Entry k is the face across the edge from corner k to the next one. Face 0 is 0,1,2: edge
        // 0-1 lies on face 1, 1-2 on face 2 and 2-0 on face 3, giving [1,2,3].
        EXPECT_EQ(o["neighbours"], json::parse("[[1,2,3],[3,2,0],[1,3,0],[2,1,0]]"));
        // For face 0, (v0 - v1) × (v2 - v1) = (-1,0,0) × (-1,1,0) = (0,0,-1).
        EXPECT_EQ(o["facenormals"][0], json::parse("[0.0, 0.0, -1.0]"));
        EXPECT_EQ(o["facecenters"][3][0], 0.0);
        EXPECT_NEAR(d["cameraposease"][0][0].get<double>(), 10.0 / 6, 1e-6);
        // Time 5 is halfway between the position keys at 0 and 10, hence (5, 10). The target has
        // one key, so it stays at 5,5,5.
        ASSERT_EQ(run_tool("scene camera " + dir + "/t.vxm 5", out), 0);
        json c = json::parse(out);
        EXPECT_EQ(c["position"]["x"], 5.0);
        EXPECT_EQ(c["position"]["y"], 10.0);
        EXPECT_EQ(c["target"]["z"], 5.0);
    }
}

TEST(SceneTool, BadSourcesAndFilesFailWithNonZeroCodes) {
    std::string dir = test_temp_dir("scene-tool-bad");
    // The object has vertex 0 only, but its face names 1 and 2.
    std::ofstream(dir + "/bad.json")
        << R"({"materials": [{}], "objects": [{"vertices": [[0,0,0]], "faces": [[0,1,2]]}]})";
    std::string out;
    EXPECT_NE(run_tool("scene build " + dir + "/bad.json -o " + dir + "/b.vxm", out), 0);
    EXPECT_FALSE(std::ifstream(dir + "/b.vxm").good())
        << "nothing is written for a scene that would not load";
    EXPECT_EQ(run_tool("scene dump " + dir + "/missing.vxm", out), 2);
    // These are the two marker bytes that start a chunk, with no header after them.
    std::ofstream(dir + "/short.vxm") << "F!";
    EXPECT_NE(run_tool("scene dump " + dir + "/short.vxm", out), 0);
}
