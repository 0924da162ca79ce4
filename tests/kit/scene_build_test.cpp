// Scene sources through `scene build` and `scene dump`: counts that disagree
// with their arrays are refused with the field named and nothing written,
// names of any bytes dump and build back to the same file, and sources that
// once broke the build are refused or built cleanly.
#include "scene/scene_write.h"
#include "tests/harness/harness.h"
#include "tools/scene_json.h"

#include <fstream>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs the tool; its exit code, with what it printed on stdout and stderr.
int tool(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {test_tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv, {"ORVATH_LOG=/dev/null"}, 60, output);
}

// A tetrahedron with every per-vertex array, keys of each kind, a strip, a
// keyed light and a camera.
const char* counted_source = R"({
 "name": "counts", "camerafov": 0.9, "cameranear": 0.5, "camerafar": 100,
 "materials": [{"name": "m"}],
 "objects": [{"name": "tet",
   "vertices": [[0,0,0],[1,0,0],[0,1,0],[0,0,1]],
   "faces": [[0,1,2],[0,3,1],[1,3,2],[2,3,0]],
   "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]],
   "colors": [[1,0,0],[0,1,0],[0,0,1],[1,1,1]],
   "uvs": [[0,0],[1,0],[0,1],[1,1]],
   "strip": [0, 1, 2],
   "poskeys": [{"time": 0, "x": 0, "y": 0, "z": 0}, {"time": 10, "x": 1, "y": 0, "z": 0}],
   "rotkeys": [{"time": 0, "x": 0, "y": 0, "z": 0, "w": 1}],
   "scalekeys": [{"time": 0, "x": 1, "y": 1, "z": 1}]}],
 "lights": [{"name": "sun", "poskeys": [{"time": 0, "x": 0, "y": 0, "z": 9}]}],
 "cameraposkeys": [{"time": 0, "x": 0, "y": -9, "z": 0}, {"time": 5, "x": 0, "y": -8, "z": 0}],
 "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}]
})";

} // namespace

TEST(KitSceneBuild, CountsThatDisagreeWithTheirArraysAreRefused) {
    std::string dir = test_temp_dir("kit-scene-counts");
    struct Case {
        const char* pointer; // where the source is changed
        json value;
        std::string message;
    };
    const std::string tet = "objects[0] (\"tet\").";
    const Case cases[] = {
        {"/objects/0/vertexcount", 100000,
         tet + "vertexcount: 100000 does not match the 4 entries of \"vertices\""},
        {"/objects/0/vertexcount", 3, tet + "vertexcount: 3 does not match the 4 entries"},
        {"/objects/0/facecount", 5, tet + "facecount: 5 does not match the 4 entries of \"faces\""},
        {"/objects/0/poskeycount", 3,
         tet + "poskeycount: 3 does not match the 2 entries of \"poskeys\""},
        {"/objects/0/rotkeycount", 1000, tet + "rotkeycount: 1000 does not match the 1 entries"},
        {"/objects/0/scalekeycount", 2, tet + "scalekeycount: 2 does not match the 1 entries"},
        {"/objects/0/stripcount", 4,
         tet + "stripcount: 4 does not match the 3 entries of \"strip\""},
        {"/objects/0/stripcount", -1, tet + "stripcount: -1 does not match"},
        {"/objects/0/uvs", json::parse("[[0,0],[1,0],[0,1]]"),
         tet + "uvs: 3 entries for 4 vertices"},
        {"/objects/0/normals", json::parse("[[0,0,1]]"), tet + "normals: 1 entries for 4 vertices"},
        {"/objects/0/colors", json::parse("[[0,0,1],[0,0,1],[0,0,1],[0,0,1],[0,0,1]]"),
         tet + "colors: 5 entries for 4 vertices"},
        {"/lights/0/poskeycount", 2,
         "lights[0].poskeycount: 2 does not match the 1 entries of \"poskeys\""},
        {"/cameraposcount", 3,
         "scene.cameraposcount: 3 does not match the 2 entries of \"cameraposkeys\""},
        {"/cameratargetcount", 4000, "scene.cameratargetcount: 4000 does not match the 1 entries"},
        {"/materialcount", 2,
         "scene.materialcount: 2 does not match the 1 entries of \"materials\""},
        {"/objectcount", 7, "scene.objectcount: 7 does not match the 1 entries of \"objects\""},
    };
    for (const Case& c : cases) {
        json source = json::parse(counted_source);
        source[json::json_pointer(c.pointer)] = c.value;
        std::ofstream(dir + "/src.json") << source.dump();
        std::remove((dir + "/out.vxm").c_str());
        std::string output;
        int rc = tool({"scene", "build", dir + "/src.json", "-o", dir + "/out.vxm"}, &output);
        EXPECT_TRUE(rc > 0 && rc < 128) << c.pointer << " gave " << rc << ": " << output;
        EXPECT_NE(output.find(dir + "/src.json: " + c.message), std::string::npos)
            << c.pointer << "\n  gave: " << output;
        EXPECT_FALSE(std::ifstream(dir + "/out.vxm").good()) << c.pointer << ": a file was written";
    }
    // A count without its array, and a has-flag without its array.
    const char* missing[][2] = {
        {R"({"materials": [{}], "objects": [{"name": "o", "vertexcount": 4}]})",
         "objects[0] (\"o\").vertexcount: 4 does not match the 0 entries of \"vertices\" (not "
         "given)"},
        {R"({"materials": [{}], "objects": [{"vertices": [[0,0,0]], "hasuv": 1}]})",
         "objects[0].hasuv: set, but \"uvs\" is not given"},
        {R"({"cameraposcount": 2})", "scene.cameraposcount: 2 does not match the 0 entries"},
    };
    for (const auto& m : missing) {
        std::ofstream(dir + "/src.json") << m[0];
        std::string output;
        int rc = tool({"scene", "build", dir + "/src.json", "-o", dir + "/out.vxm"}, &output);
        EXPECT_TRUE(rc > 0 && rc < 128) << m[0] << " gave " << rc;
        EXPECT_NE(output.find(m[1]), std::string::npos) << m[0] << "\n  gave: " << output;
        EXPECT_FALSE(std::ifstream(dir + "/out.vxm").good()) << m[0];
    }
    // Counts that agree are accepted.
    json agreed = json::parse(counted_source);
    agreed["objects"][0]["vertexcount"] = 4;
    agreed["objects"][0]["poskeycount"] = 2;
    agreed["cameraposcount"] = 2;
    agreed["materialcount"] = 1;
    std::ofstream(dir + "/src.json") << agreed.dump();
    std::string output;
    EXPECT_EQ(tool({"scene", "build", dir + "/src.json", "-o", dir + "/out.vxm"}, &output), 0)
        << output;
}

namespace {

// The UTF-8 text of Latin-1 bytes, written out here so the test does not
// lean on the tool's own conversion.
std::string as_characters(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Bytes `from` ... `to` in order, each once.
std::string byte_run(int from, int to) {
    std::string s;
    for (int b = from; b <= to; b++)
        s += char(b);
    return s;
}

} // namespace

TEST(KitSceneBuild, NamesOfEveryByteDumpAndBuildBackToTheSameFile) {
    std::string dir = test_temp_dir("kit-scene-names");
    // Every byte 1 ... 255 in the scene's name, and in runs over the other names.
    const std::string all = byte_run(1, 255);
    std::vector<VXM_VECTOR> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<VXM_FACE> faces = {{{0, 1, 2}}};
    VXM_MATERIAL materials[2] = {};
    VXM_OBJECT object{};
    VXM_SCENE s{};
    s.name = Str255(all);
    materials[0].name = Str255(byte_run(0x80, 0xFF));
    materials[0].texturename = Str255(byte_run(1, 0x7F) + ".png");
    materials[0].envmaptexture = Str255(byte_run(0xC0, 0xFF));
    materials[1].name = Str255("\xE9t\xE9");
    for (VXM_MATERIAL& m : materials)
        m.texturebits = 24; // as loading leaves it
    object.name = Str255(byte_run(0xA0, 0xFF) + byte_run(1, 0x1F));
    object.particledata.particletexture = Str255("\xFF\x01\x7F\x80");
    object.vertices = vertices.data();
    object.vertexcount = 3;
    object.faces = faces.data();
    object.facecount = 1;
    object.visible = 1;
    // A camera the player can draw with: `scene build` refuses a scene without one.
    VXM_KEYVECTOR eye = {0, 0, -5, 2}, target = {0, 0, 0, 0};
    s.cameraposkeys = &eye;
    s.cameraposcount = 1;
    s.cameratargetkeys = &target;
    s.cameratargetcount = 1;
    s.camerafov = 0.9f;
    s.cameranear = 0.5f;
    s.camerafar = 100;
    s.lights[0].name = Str255(byte_run(0x7F, 0xA0));
    s.lights[7].name = Str255("\x85\xA0");
    s.materials = materials;
    s.materialcount = 2;
    s.objects = &object;
    s.objectcount = 1;
    std::string error;
    ASSERT_TRUE(scene_write(&s, dir + "/names.vxm", SceneWriteOptions{}, &error)) << error;

    std::string dump;
    ASSERT_EQ(tool({"scene", "dump", dir + "/names.vxm", "--geometry"}, &dump), 0) << dump;
    json j = json::parse(dump);
    EXPECT_EQ(j["name"], as_characters(all));
    EXPECT_EQ(j["materials"][1]["name"], "\xC3\xA9t\xC3\xA9"); // "été"
    EXPECT_EQ(j["materials"][0]["texturename"], as_characters(materials[0].texturename.str()));
    EXPECT_EQ(j["objects"][0]["name"], as_characters(object.name.str()));
    EXPECT_EQ(j["objects"][0]["particledata"]["particletexture"], "\xC3\xBF\x01\x7F\xC2\x80");
    EXPECT_EQ(j["lights"][0]["name"], as_characters(s.lights[0].name.str()));
    std::ofstream(dir + "/dump.json") << dump;
    std::string output;
    ASSERT_EQ(tool({"scene", "build", dir + "/dump.json", "-o", dir + "/back.vxm"}, &output), 0)
        << output;
    std::vector<uint8_t> original = read_bytes(dir + "/names.vxm");
    std::vector<uint8_t> back = read_bytes(dir + "/back.vxm");
    ASSERT_EQ(back.size(), original.size());
    for (size_t i = 0; i < back.size(); i++)
        ASSERT_EQ(back[i], original[i]) << "first difference at byte " << i;

    // A file name that is not UTF-8 prints as Latin-1 characters.
    ASSERT_EQ(tool({"scene", "build", dir + "/dump.json", "-o", dir + "/caf\xE9.vxm"}, &output), 0)
        << output;
    EXPECT_NE(output.find("caf\xC3\xA9.vxm"), std::string::npos) << output;
    ASSERT_EQ(tool({"scene", "dump", dir + "/caf\xE9.vxm"}, &output), 0) << output;
    EXPECT_NE(output.find("caf\xC3\xA9.vxm"), std::string::npos) << output;

    // A character with no Latin-1 byte is refused with its field named.
    std::ofstream(dir + "/wide.json")
        << R"({"materials": [{"name": "ok"}, {"name": "\u0100"}], "objects": []})";
    EXPECT_NE(tool({"scene", "build", dir + "/wide.json", "-o", dir + "/wide.vxm"}, &output), 0);
    EXPECT_NE(output.find("materials[1].name: U+0100 is above U+00FF"), std::string::npos)
        << output;
    EXPECT_FALSE(std::ifstream(dir + "/wide.vxm").good());
}

// Sources that once broke the build path: each is refused with a message
// naming the field, in the process, without reading outside a block.
TEST(KitSceneBuild, MalformedSourcesAreRefusedWithTheFieldNamed) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        // A face index far past the vertices, with no topology given: the
        // welded topology is made from the faces first.
        {R"({"materials": [{}], "objects": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]],
             "faces": [[0,1,2000000000]]}]})",
         "face 0 corner 2 is 2000000000, not below vertexcount 3"},
        {R"({"materials": [{}], "objects": [{"vertices": [[0,0,0],[1,0,0],[0,1]],
             "faces": [[0,1,2]]}]})",
         "objects[0].vertices[2]: 3 numbers are needed"},
        {R"({"materials": [{}], "objects": [{"vertices": [[0,0,1e39]]}]})",
         "objects[0].vertices[0]: 1e+39 is beyond the range of a float"},
        {R"({"materials": [{}], "objects": [3]})", "objects[0]: an object is needed"},
        {R"({"materials": [{}], "objects": [{"particledata": 1}]})",
         "objects[0].particledata: an object is needed"},
        {R"({"materials": [{}], "objects": [{"primitive": "box", "instances": [{}, {}, {}]}]})",
         "the expansion would generate more vertices and keys than its limit allows"},
    };
    for (const Case& c : cases) {
        json source = json::parse(c.source);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(
            scene_build_image(source, ".", SceneWriteOptions{}, "case.vxm", image, error, 60))
            << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << "\n  gave: " << error;
    }
}

// Numbers a whole-number field cannot hold: once cut to 32 bits (2^32 + 1
// became 1) or converted out of range, now refused with the field named.
// Inputs found against the scene-source fuzz target under the
// undefined-behaviour sanitizer.
TEST(KitSceneBuild, WholeNumbersOutOfRangeAreRefused) {
    struct Case {
        const char* object; // JSON of objects[0]
        const char* extra;  // more source fields
        const char* message;
    };
    const Case cases[] = {
        {R"({"primitive": "box", "scatter": {"count": 4294967297}})", "",
         "\"scatter\": \"count\" must be 1 to 8000"},
        {R"({"primitive": "box", "scatter": {"count": 1e10}})", "",
         "\"scatter\": \"count\" must be 1 to 8000"},
        {R"({"primitive": "box", "scatter": {"count": 2, "seed": 4294967297}})", "",
         "\"scatter\": \"seed\" must be a whole number from 0 to 4294967295"},
        {R"({"primitive": "terrain", "segments": 2, "octaves": 4294967297})", "",
         "\"octaves\" must be a whole number from 1 to 16"},
        {R"({"primitive": "terrain", "segments": 2, "octaves": 1e10})", "",
         "\"octaves\" must be a whole number from 1 to 16"},
        {R"({"primitive": "terrain", "segments": 2, "seed": -1})", "",
         "\"seed\" must be a whole number from 0 to 4294967295"},
        {R"({"primitive": "terrain", "segments": 2, "noise_scale": 1e300})", "",
         "\"noise_scale\" must be from -10000 to 10000"},
        {R"({"primitive": "sphere", "segments": 4294967300})", "",
         "\"segments\" must be 3 to 4096"},
        {R"({"primitive": "box"})", R"(, "overrides": [{"index": 4294967296, "passno": 3}])",
         "overrides: no object 4294967296"},
        {R"({"primitive": "box"})", R"(, "overrides": [{"index": 1e300}])", "overrides: no object"},
        {R"({"primitive": "box"})", R"(, "cameraposkeys": {"orbit": {"keys": 4294967298}})",
         "\"orbit\" needs 2 to 100000 keys"},
        {R"({"primitive": "box"})", R"(, "cameraposkeys": {"orbit": {"from": 0, "to": 1e300}})",
         "\"orbit\": \"from\" and \"to\" are milliseconds within 32 bits"},
    };
    for (const Case& c : cases) {
        std::string text =
            std::string(R"({"materials": [{}], "objects": [)") + c.object + "]" + c.extra + "}";
        json source = json::parse(text);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(scene_build_image(source, ".", SceneWriteOptions{}, "case.vxm", image, error))
            << text;
        EXPECT_NE(error.find(c.message), std::string::npos) << text << "\n  gave: " << error;
    }
    // Knot windings of any size are only factors of an angle.
    json knot = json::parse(R"({"materials": [{}], "objects": [{"primitive": "torus_knot",
        "segments": 8, "sides": 3, "p": 1e300, "q": -7.5}]})");
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(scene_build_image(knot, ".", SceneWriteOptions{}, "knot.vxm", image, error))
        << error;
}

// The build reads vectors with the check's own reader: a form it does not
// take is refused there too, never left at its default (a box at the origin).
TEST(KitSceneBuild, VectorFormsTheBuildDoesNotReadAreRefusedByTheBuild) {
    const char* cases[] = {
        R"({"primitive": "box", "size": {"x": 4, "y": 4, "z": 4}})",
        R"({"primitive": "box", "position": {"x": 100, "y": 0, "z": 0}})",
        R"({"primitive": "sphere", "scale": {"x": 2}})",
        R"({"primitive": "box", "instances": [{"position": {"x": 9, "y": 0, "z": 0}}]})",
        R"({"primitive": "box", "scatter": {"count": 2, "centre": {"x": 9}}})",
        R"({"primitive": "plane", "size": [10, "20"]})",
    };
    for (const char* object : cases) {
        json source = json::parse(R"({"materials": [{"name": "m"}], "objects": [)" +
                                  std::string(object) + "]}");
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(scene_build_image(source, ".", SceneWriteOptions{}, "case.vxm", image, error))
            << object;
        EXPECT_NE(error.find("a number, [x, y] or [x, y, z] is needed"), std::string::npos)
            << object << ": " << error;
    }
}
