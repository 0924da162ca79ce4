// orvath-tool fex: dump and build give a project file back byte for byte,
// and bad input ends with a clear message and a non-zero exit code.
#include "fex/project.h"
#include "tests/fex/fex_fixtures.h"
#include "tests/harness/harness.h"

#include <fstream>
#include <sstream>

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int tool(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {test_tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv, {}, 60, output);
}

TEST(FexTool, DumpThenBuildGivesTheSameBytes) {
    std::string dir = test_temp_dir("fex-tool");
    FEX_ProjectImage image = fixture_image({"data\\hall.vxm", "c:\\x\\Caf\xe9.vxm"}, {"data\\layers.ife"});
    image.header.name.text[100] = 1;           // a byte past the length
    image.header.reserved2 = -9;
    image.operators[1].stored_keys = 0x01020304;
    image.operators[1].keys[0].padding[2] = 0xFF;
    image.operators[0].keys[0].easing = 200;
    image.trailing = {0, 7};
    std::vector<uint8_t> original = fex_write_project(image);
    write_bytes(dir + "/in.fex", original);

    std::string json;
    ASSERT_EQ(tool({"fex", "dump", dir + "/in.fex"}, &json), 0) << json;
    for (const char* field : {"\"name\"", "\"start_ms\": 20000", "\"end_ms\": 40000", "\"reserved1\"",
                              "\"reserved2\": -9", "\"scene_count\": 2", "\"interface_count\": 1",
                              "\"operator_count\": 2", "\"scenes\"", "\"interfaces\"", "\"operators\"",
                              "\"type\": 1000", "\"target\"", "\"params\"", "\"keys_stored\": 16909060",
                              "\"key_count\": 2", "\"value_start\"", "\"value_mid\"", "\"value_end\"",
                              "\"easing\": 200", "\"padding\"", "\"trailing\": \"0007\"", "Caf\xc3\xa9.vxm"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
    std::ofstream(dir + "/dump.json") << json;

    std::string output;
    ASSERT_EQ(tool({"fex", "build", dir + "/dump.json", "-o", dir + "/out.fex"}, &output), 0) << output;
    EXPECT_EQ(read_bytes(dir + "/out.fex"), original);
}

TEST(FexTool, BadInputEndsWithAClearMessage) {
    std::string dir = test_temp_dir("fex-tool-bad");
    std::vector<uint8_t> negative = fex_write_project(fixture_image({}, {}));
    int32_t minus = -4;
    memcpy(&negative[280], &minus, 4);
    write_bytes(dir + "/negative.fex", negative);
    std::vector<uint8_t> cut = fex_write_project(fixture_image({}, {}));
    cut.resize(300);
    write_bytes(dir + "/cut.fex", cut);
    std::ofstream(dir + "/mismatch.json")
        << R"({"start_ms": 0, "end_ms": 1, "scene_count": 2, "scenes": ["a.vxm"]})";
    std::ofstream(dir + "/params.json")
        << R"({"start_ms": 0, "end_ms": 1, "operators": [{"type": 1, "target": 0, "params": [1, 2], "keys": []}]})";
    std::ofstream(dir + "/syntax.json") << "{";

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"fex", "dump", dir + "/negative.fex"}, "bad value: operator_count = -4"},
        {{"fex", "dump", dir + "/cut.fex"}, "cut short at offset 300 (reading 2 operator records"},
        {{"fex", "dump", dir + "/missing.fex"}, "missing.fex: No such file or directory"},
        {{"fex", "build", dir + "/mismatch.json", "-o", dir + "/x.fex"}, "scene_count does not match its list (1)"},
        {{"fex", "build", dir + "/params.json", "-o", dir + "/x.fex"}, "operator 0: params: expected 32 bytes"},
        {{"fex", "build", dir + "/syntax.json", "-o", dir + "/x.fex"}, "syntax.json: "},
        {{"fex", "frobnicate"}, "usage: fex dump FILE"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_NE(tool(c.args, &output), 0) << c.args[1];
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

} // namespace
