// orvath-tool fex: dump and build give a project file back byte for byte,
// and bad input ends with a clear message and a non-zero exit code.
#include "fex/player.h"
#include "fex/project.h"
#include "tests/fex/fex_fixtures.h"
#include "tests/harness/harness.h"

#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty vector, not an exception, so a build that wrote
// nothing shows up as a failed comparison with the original bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the tool is started on the file.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs the tool with a limit of 60 seconds and an unchanged environment. The output takes stdout
// and stderr together, since test_start sends both to one file, and the result is the exit code,
// or 128 plus the signal number if the process was killed.
int tool(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {test_tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv, {}, 60, output);
}

// The image is first given values that a tidy writer would not produce. A dump that dropped or
// normalised one of them would still look plausible as JSON, but the rebuilt file would differ
// from the original.
TEST(FexTool, DumpThenBuildGivesTheSameBytes) {
    std::string dir = test_temp_dir("fex-tool");
    FEX_ProjectImage image =
        fixture_image({"data\\hall.vxm", "c:\\x\\Caf\xe9.vxm"}, {"data\\layers.ife"});
    image.header.name.text[100] = 1; // a byte past the length
    image.header.reserved2 = -9;
    // In decimal this is 16909060, the number expected under "keys_stored" below. It disagrees
    // with the number of keys that follow, which the dump gives separately as "key_count".
    image.operators[1].stored_keys = 0x01020304;
    image.operators[1].keys[0].padding[2] = 0xFF;
    image.operators[0].keys[0].easing = 200;
    // Trailing bytes are dumped as two hex digits each, so 0 and 7 become "0007", leading zeros
    // included.
    image.trailing = {0, 7};
    std::vector<uint8_t> original = fex_write_project(image);
    write_bytes(dir + "/in.fex", original);

    std::string json;
    ASSERT_EQ(tool({"fex", "dump", dir + "/in.fex"}, &json), 0) << json;
    // These are plain substring searches, so they show that a field or value is printed somewhere,
    // not where. The last one checks the path's single byte E9, which has to come out as the two
    // UTF-8 bytes C3 A9.
    for (const char* field : {"\"name\"",
                              "\"start_ms\": 20000",
                              "\"end_ms\": 40000",
                              "\"reserved1\"",
                              "\"reserved2\": -9",
                              "\"scene_count\": 2",
                              "\"interface_count\": 1",
                              "\"operator_count\": 2",
                              "\"scenes\"",
                              "\"interfaces\"",
                              "\"operators\"",
                              "\"type\": 1000",
                              "\"target\"",
                              "\"params\"",
                              "\"keys_stored\": 16909060",
                              "\"key_count\": 2",
                              "\"value_start\"",
                              "\"value_mid\"",
                              "\"value_end\"",
                              "\"easing\": 200",
                              "\"padding\"",
                              "\"trailing\": \"0007\"",
                              "Caf\xc3\xa9.vxm"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
    // The captured output is the build's input as it stands, so a stray message on stderr during
    // the dump would end up in the JSON as well.
    std::ofstream(dir + "/dump.json") << json;

    std::string output;
    ASSERT_EQ(tool({"fex", "build", dir + "/dump.json", "-o", dir + "/out.fex"}, &output), 0)
        << output;
    EXPECT_EQ(read_bytes(dir + "/out.fex"), original);
}

// Every byte 1 ... 255 in names and paths: both JSON forms print them as the
// characters of those bytes and build back to the same file.
TEST(FexTool, NamesOfEveryByteRoundTripThroughBothForms) {
    std::string dir = test_temp_dir("fex-tool-names");
    std::string all;
    // The counter is an int because a byte-sized one would wrap at 255 and the loop would not end.
    // Byte b lands at index b - 1.
    for (int b = 1; b <= 255; b++)
        all += char(b);
    // The paths take slices of the 255 bytes: 1 to 200 after the five characters of the folder, 61
    // to 255 without a folder, and 101 to 250 for the interface. Only the project name below holds
    // all 255 at once.
    FEX_ProjectImage image = fixture_image({"data\\" + all.substr(0, 200), all.substr(60)},
                                           {"data\\" + all.substr(100, 150)});
    image.header.name = Str255(all);
    image.operators[0].record.name = Str255(all.substr(127));
    image.operators[1].record.name = Str255("\xE9t\xE9");
    std::vector<uint8_t> original = fex_write_project(image);
    write_bytes(dir + "/names.fex", original);
    for (const char* form : {"--records", "--readable"}) {
        bool readable = std::string(form) == "--readable";
        std::string json;
        std::vector<std::string> args = {"fex", "dump", dir + "/names.fex"};
        // The "--records" entry is just a label for messages: that pass runs dump without a flag
        // and so tests the default form.
        if (readable) args.push_back("--readable");
        ASSERT_EQ(tool(args, &json), 0) << form << json;
        EXPECT_NE(json.find("\xC3\xA9t\xC3\xA9"), std::string::npos) << form; // "été"
        // Bytes FE and FF are the last two of the full set, so they stand side by side in the
        // names that run to its end.
        EXPECT_NE(json.find("\xC3\xBE\xC3\xBF"), std::string::npos) << form;  // "þÿ"
        std::ofstream(dir + "/dump.json") << json;
        std::string output;
        ASSERT_EQ(tool({"fex", "build", dir + "/dump.json", "-o", dir + "/back.fex"}, &output), 0)
            << form << output;
        EXPECT_EQ(read_bytes(dir + "/back.fex"), original) << form;
    }
    // A file name that is not UTF-8 prints as Latin-1 characters too.
    std::string output;
    // dump.json still holds the readable form from the last pass of the loop.
    ASSERT_EQ(tool({"fex", "build", dir + "/dump.json", "-o", dir + "/caf\xE9.fex"}, &output), 0)
        << output;
    EXPECT_NE(output.find("caf\xC3\xA9.fex"), std::string::npos) << output;
}

// The readable form holds every project file the dump reads: types without a
// name, parameter bytes without a name, values the names do not cover, keys
// whose times are no milliseconds, and the bytes no field reads.
TEST(FexTool, ReadableFormRoundTripsEveryProject) {
    std::string dir = test_temp_dir("fex-tool-readable");
    // Returns a fresh list for each case, so the edits made to one image do not reach the next.
    auto odd_operators = [] {
        std::vector<FEX_OperatorImage> ops = {
            // Types without a name, one with every parameter byte set.
            fixture_operator(777, 3,
                             {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                             {fixture_key(0, 1000, 1, 2, 3, 9)}),
            fixture_operator(-5, -1, {}, {}),
            // Named types with bytes their names leave out, and values they cannot name.
            fixture_operator(FEX_OP_CLEAR, 0, {1, 2, 3, 2, 0, 7, 1, 0, 0, 44},
                             {fixture_key(10, 5, 0, 0, 0), fixture_key(-20, 3000, 1, 1, 1, 2)}),
            fixture_operator(FEX_OP_SCENE, 1, {200, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99},
                             {fixture_key(333, 334, -303, 5, 5)}),
            fixture_operator(FEX_OP_OVERLAY, 0, {1, 2, 3, 4, 9}, {}),
            fixture_operator(FEX_OP_OBJECT_ROTATION, 0, {5, 0, 7, 3}, {}),
            fixture_operator(FEX_OP_NOISE, 4, {}, {fixture_key(0, 999, 1, 1, 1)}),
            // Targets past the project's lists ("target_unchecked").
            fixture_operator(FEX_OP_INTERFACE, 5, {}, {}),
            fixture_operator(FEX_OP_SCENE, -1, {}, {}),
        };
        // The indexes follow the order of the list above: 2 is the clear operator, 3 the first
        // scene, 4 the overlay, 5 the object rotation. An operator inserted before them moves
        // these edits to another type, and keys[0] needs an operator that has a key.
        ops[2].keys[0].padding[1] = 0xAB;
        // This operator has one key, so the stored number has to survive on its own and cannot be
        // recomputed from the list.
        ops[3].stored_keys = 0xDEADBEEF;
        ops[4].record.name = Str255("");  // a named type without its name
        ops[5].record.name.text[200] = 7; // a byte past the name
        return ops;
    };
    struct Case {
        const char* what;
        int32_t start_ms, end_ms;
    };
    // The windows are 20000, 3, 0 and -18000 ms long. The operators and their keys stay the same,
    // so a failure in one case alone points to how the window is handled.
    const Case cases[] = {{"a window", 20000, 40000},
                          {"an odd window", 1, 4},
                          {"a window that ends where it starts", 5000, 5000},
                          {"a window backwards", 9000, -9000}};
    for (const Case& c : cases) {
        FEX_ProjectImage image =
            fixture_image({"data\\hall.vxm", "c:\\x\\Caf\xe9.vxm", "nofolder.vxm"}, {"data\\a.ife"},
                          odd_operators());
        image.header.start_ms = c.start_ms;
        image.header.end_ms = c.end_ms;
        image.header.reserved1 = 17;
        image.header.reserved2 = -2;
        // The path has 13 characters, so byte 250 lies far behind its end and is kept only if the
        // readable form records such leftovers.
        image.scene_paths[0].text[250] = 1;
        image.trailing = {0, 1, 2};
        std::vector<uint8_t> original = fex_write_project(image);
        write_bytes(dir + "/in.fex", original);
        std::string json;
        ASSERT_EQ(tool({"fex", "dump", "--readable", dir + "/in.fex"}, &json), 0) << c.what << json;
        std::ofstream(dir + "/readable.json") << json;
        std::string output;
        ASSERT_EQ(tool({"fex", "build", dir + "/readable.json", "-o", dir + "/out.fex"}, &output),
                  0)
            << c.what << ": " << output << "\n"
            << json;
        EXPECT_EQ(read_bytes(dir + "/out.fex"), original) << c.what << "\n" << json;
    }
}

// Each bad file breaks one thing, so that the message can be tied to one cause.
TEST(FexTool, BadInputEndsWithAClearMessage) {
    std::string dir = test_temp_dir("fex-tool-bad");
    std::vector<uint8_t> negative = fex_write_project(fixture_image({}, {}));
    int32_t minus = -4;
    // Overwrites operator_count in the finished file, because the value has to be wrong in the
    // bytes themselves. The offset depends on the header's layout and must move with it.
    memcpy(&negative[280], &minus, 4);
    write_bytes(dir + "/negative.fex", negative);
    std::vector<uint8_t> cut = fex_write_project(fixture_image({}, {}));
    // The cut falls where the two operator records are being read, as the expected message says.
    // The file must be longer than 300 bytes, since resize would otherwise pad it with zeros.
    cut.resize(300);
    write_bytes(dir + "/cut.fex", cut);
    // The count says 2 but the list has one scene; the message quotes the list's length.
    std::ofstream(dir + "/mismatch.json")
        << R"({"start_ms": 0, "end_ms": 1, "scene_count": 2, "scenes": ["a.vxm"]})";
    std::ofstream(dir + "/params.json")
        << R"({"start_ms": 0, "end_ms": 1, "operators": [{"type": 1, "target": 0, "params": [1, 2], "keys": []}]})";
    std::ofstream(dir + "/syntax.json") << "{";

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // test_temp_dir empties the folder first, so missing.fex cannot be left over from an earlier
    // run.
    const Case cases[] = {
        {{"fex", "dump", dir + "/negative.fex"}, "bad value: operator_count = -4"},
        {{"fex", "dump", dir + "/cut.fex"}, "cut short at offset 300 (reading 2 operator records"},
        {{"fex", "dump", dir + "/missing.fex"}, "missing.fex: file not found"},
        {{"fex", "build", dir + "/mismatch.json", "-o", dir + "/x.fex"},
         "scene_count does not match its list (1)"},
        {{"fex", "build", dir + "/params.json", "-o", dir + "/x.fex"},
         "operator 0: params: expected 32 bytes"},
        {{"fex", "build", dir + "/syntax.json", "-o", dir + "/x.fex"},
         "syntax.json:1:2: not valid JSON"},
        {{"fex", "frobnicate"}, "usage: fex dump FILE"},
    };
    for (const Case& c : cases) {
        std::string output;
        // A crash or a failed exec gives a non-zero code too; the message check that follows tells
        // a proper refusal from those. args[1] labels the failure, so a case needs at least two
        // arguments.
        EXPECT_NE(tool(c.args, &output), 0) << c.args[1];
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

} // namespace
