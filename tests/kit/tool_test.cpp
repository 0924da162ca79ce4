// The kit through orvath-tool: a model imported into a scene file and a scene
// source with a primitive and a scatter built, both read back with the dump.
#include "tests/harness/harness.h"
#include "tests/kit/kit_fixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Runs the tool; the exit code, with the JSON it printed in `out`.
int run_tool(const std::vector<std::string>& args, json& out) {
    // The program path goes first, so callers pass just the subcommand and its options.
    std::vector<std::string> argv = {test_tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string text;
    int rc = test_run(argv, {"ORVATH_LOG=/dev/null"}, 60, &text);
    // Cuts from the first opening brace to the last closing one, so other text printed around the
    // JSON does not reach the parser.
    size_t a = text.find('{'), b = text.rfind('}');
    // Without braces `out` becomes null, which does not count as discarded, so a command that
    // prints no JSON is judged by its exit code alone. The false makes bad JSON come back as a
    // discarded value instead of an exception.
    out = a == std::string::npos || b < a ? json()
                                          : json::parse(text.substr(a, b - a + 1), nullptr, false);
    if (rc != 0 || out.is_discarded()) ADD_FAILURE() << "orvath-tool gave " << rc << ":\n" << text;
    return rc;
}

} // namespace

TEST(KitTool, ImportAnObjModel) {
    std::string dir = test_temp_dir("kit-tool-import");
    std::string obj = kit_write_obj(dir);
    json out;
    // The dump reads the file this step writes, so a failed import has to end the test here.
    ASSERT_EQ(run_tool({"scene", "import", obj, "-o", dir + "/model.vxm"}, out), 0);
    ASSERT_EQ(run_tool({"scene", "dump", dir + "/model.vxm", "--geometry"}, out), 0);
    // The sizes are asserted before indexing because a non-const json array grows with nulls when
    // indexed past its end.
    ASSERT_EQ(out["objects"].size(), 2u) << out.dump(1);
    ASSERT_EQ(out["materials"].size(), 2u);
    EXPECT_EQ(out["materials"][0]["texturename"], "bricks.png");
    EXPECT_EQ(out["objects"][0]["name"], "box");
    // Six sides of two triangles make 12 faces, and 12 × 3 corners make 36 vertices, so no two
    // faces share one.
    EXPECT_EQ(out["objects"][0]["vertexcount"], 36);
    EXPECT_EQ(out["objects"][0]["facecount"], 12);
    EXPECT_EQ(out["objects"][1]["facecount"], 1);
    // The sides' corners are apart in the file, joined in the topology.
    for (const json& n : out["objects"][0]["neighbours"])
        for (const json& e : n)
            EXPECT_GE(e.get<int>(), 0) << out["objects"][0]["neighbours"].dump();
}

TEST(KitTool, BuildAPrimitiveAndAScatter) {
    std::string dir = test_temp_dir("kit-tool-build");
    json source = json::parse(R"({
      "name": "field", "camerafov": 0.9, "cameranear": 1, "camerafar": 2000,
      "materials": [{"name": "grass"}],
      "objects": [
        {"name": "ground", "primitive": "plane", "size": [200, 200], "segments": 2},
        {"name": "rock", "primitive": "sphere", "radius": 3, "segments": 6, "rings": 4,
         "scatter": {"count": 5, "area": [100, 100], "seed": 7, "scale_min": 0.5, "scale_max": 2}}
      ],
      "lights": [{"name": "sun", "pos": [0, 0, 100]}],
      "cameraposkeys": [{"time": 0, "x": 0, "y": -200, "z": 50}],
      "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}]
    })");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool opens it.
    std::ofstream(dir + "/field.json") << source.dump();
    json out;
    ASSERT_EQ(run_tool({"scene", "build", dir + "/field.json", "-o", dir + "/field.vxm"}, out), 0);
    ASSERT_EQ(run_tool({"scene", "dump", dir + "/field.vxm", "--geometry"}, out), 0);
    const json& objects = out["objects"];
    // One ground and five scattered rocks; the loop below reads indices 1 to 5 through a const
    // reference, which does no bounds check.
    ASSERT_EQ(objects.size(), 6u) << out.dump(1);
    EXPECT_EQ(objects[0]["name"], "ground");
    // Two segments each way give 2 × 2 cells of two triangles, so 8 faces.
    EXPECT_EQ(objects[0]["facecount"], 8);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(objects[size_t(i + 1)]["name"], "rock." + std::to_string(i));
        // Two faces per cell, less the empty one of each cell at the poles.
        EXPECT_EQ(objects[size_t(i + 1)]["facecount"], 6 * 4 * 2 - 2 * 6);
        // Inside the 100 × 100 area, give or take a rock's largest radius.
        for (const json& v : objects[size_t(i + 1)]["vertices"]) {
            // Half the area is 50, and radius 3 at the largest scale of 2 adds 6, hence 56.
            EXPECT_LE(std::fabs(v[0].get<double>()), 56.0) << v.dump();
            EXPECT_LE(std::fabs(v[1].get<double>()), 56.0) << v.dump();
        }
    }
    // The ground is 200 wide.
    double far = 0;
    for (const json& v : objects[0]["vertices"])
        far = std::max(far, v[0].get<double>());
    EXPECT_DOUBLE_EQ(far, 100.0);
}

TEST(KitTool, SourcesOfTheWrongKindAreRefused) {
    std::string dir = test_temp_dir("kit-tool-bad");
    const char* sources[] = {
        R"({"materials": [{}], "objects": [{"primitive": "sphere", "radius": "big"}]})",
        R"({"materials": [{}], "objects": [{"mesh": 3}]})",
        R"({"materials": [{}], "objects": [{"primitive": "teapot"}]})"};
    for (const char* source : sources) {
        std::ofstream(dir + "/bad.json") << source;
        std::string text;
        // Calls the tool directly because `run_tool` would report the expected non-zero exit as a
        // failure.
        int rc = test_run(
            {test_tool_path(), "scene", "build", dir + "/bad.json", "-o", dir + "/bad.vxm"},
            {"ORVATH_LOG=/dev/null"}, 60, &text);
        // Shells by convention report death by a signal as 128 and up, so such a code does not
        // pass for a refusal.
        EXPECT_TRUE(rc > 0 && rc < 128) << source << " gave " << rc << ": " << text;
        EXPECT_NE(text.find(dir + "/bad.json: "), std::string::npos) << text;
        // The output path is shared by all the cases, so a file left by one would fail the later
        // ones too.
        EXPECT_FALSE(std::ifstream(dir + "/bad.vxm").good()) << source;
    }
}

// --help names every command and option, and ends with 0.
TEST(KitTool, HelpListsEveryCommandAndOption) {
    std::string text;
    ASSERT_EQ(test_run({test_tool_path(), "--help"}, {}, 60, &text), 0) << text;
    // Each item must appear letter for letter, spaces included, but in any order; a missing one
    // does not stop the loop, so one run names them all.
    for (const char* item :
         {"scene build", "scene import", "scene dump", "scene camera", "fex build", "fex dump",
          "ife dump", "config write", "config read", "check DIR", "show init DIR", "--version",
          "--pack", "--geometry", "--readable", "--no-decode", "-o FILE", "docs/authoring.md"})
        EXPECT_NE(text.find(item), std::string::npos) << item << " is not in:\n" << text;
}
