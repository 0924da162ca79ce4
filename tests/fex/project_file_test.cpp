// The project file image: parse and write give the same bytes back, counts
// and cut-short files are refused with the field or the offset, and the
// loader ends the program with the file error.
#include "fex/project.h"
#include "tests/harness/harness.h"
#include "tests/fex/fex_fixtures.h"

#include <cerrno>
#include <fstream>

namespace {

// The image is given values in places a parser could drop or tidy up: reserved words, key padding,
// text beyond a string's length and bytes after the last key. Comparing the rewritten bytes at the
// end shows that they all survive.
TEST(ProjectFile, WriteThenParseGivesTheSameRecordsAndBytes) {
    FEX_ProjectImage image = fixture_image({"data\\a.vxm", "x/y\\b.vxm"}, {"data\\layers.ife"});
    image.header.reserved1 = -7;
    image.header.reserved2 = 123456;
    // view() stops at the string's length, so only the comparison of bytes can notice this one.
    image.scene_paths[0].text[200] = 'z'; // a byte past the length
    image.operators[0].stored_keys = 0xDEADBEEF;
    image.operators[0].keys[0].padding[1] = 9;
    image.trailing = {1, 2, 3};
    std::vector<uint8_t> bytes = fex_write_project(image);
    // Three paths are two scenes and one interface, three keys are one plus two, and the last 3
    // are the trailing bytes.
    ASSERT_EQ(bytes.size(),
              FEX_HEADER_SIZE + 3 * FEX_PATH_SIZE + 2 * FEX_OPERATOR_SIZE + 3 * FEX_KEY_SIZE + 3);

    FEX_ProjectImage back;
    std::string error;
    int code = 0;
    ASSERT_TRUE(fex_parse_project(bytes.data(), bytes.size(), back, error, code)) << error;
    EXPECT_EQ(back.header.name.view(), "fixture");
    EXPECT_EQ(back.header.start_ms, 20000);
    EXPECT_EQ(back.header.end_ms, 40000);
    EXPECT_EQ(back.header.scene_count, 2);
    EXPECT_EQ(back.header.interface_count, 1);
    EXPECT_EQ(back.header.operator_count, 2);
    EXPECT_EQ(back.scene_paths[1].view(), "x/y\\b.vxm");
    EXPECT_EQ(back.operators[1].record.type, 1000);
    EXPECT_EQ(back.operators[1].record.params[3], 1);
    EXPECT_EQ(back.operators[1].keys[1].value_end, 1000);
    EXPECT_EQ(back.operators[0].stored_keys, 0xDEADBEEFu);
    EXPECT_EQ(fex_write_project(back), bytes);
}

// Offsets of the file's fields in the fixture: header, 2 scene paths,
// 1 interface path, operator 0 (1 key) and operator 1 (2 keys).
constexpr size_t PATHS = FEX_HEADER_SIZE;
// These offsets hold only for a fixture with three paths and two operators. The keys follow after
// the last operator record and are not mixed in between the records.
constexpr size_t OPERATORS = PATHS + 3 * FEX_PATH_SIZE;
constexpr size_t KEYS = OPERATORS + 2 * FEX_OPERATOR_SIZE;

TEST(ProjectFile, NegativeCountsAreRefusedNamingTheFieldAndValue) {
    struct Case {
        size_t offset;
        int32_t value;
        const char* message;
    };
    // The header's three counts lie at 272, 276 and 280, and key_count lies 44 bytes into an
    // operator record. The last case therefore damages operator 1, and the message has to say so.
    const Case cases[] = {
        {272, -1, "bad value: scene_count = -1"},
        {276, -2, "bad value: interface_count = -2"},
        {280, INT32_MIN, "bad value: operator_count = -2147483648"},
        {OPERATORS + FEX_OPERATOR_SIZE + 44, -5, "bad value: operator 1 key_count = -5"},
    };
    for (const Case& c : cases) {
        // The bytes are written afresh for each case, so exactly one count is bad at a time.
        std::vector<uint8_t> bytes =
            fex_write_project(fixture_image({"a.vxm", "b.vxm"}, {"c.ife"}));
        memcpy(&bytes[c.offset], &c.value, 4);
        FEX_ProjectImage image;
        std::string error;
        int code = 0;
        EXPECT_FALSE(fex_parse_project(bytes.data(), bytes.size(), image, error, code));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(code, EINVAL);
    }
}

TEST(ProjectFile, CutShortFilesNameTheOffsetWhereTheyEnd) {
    std::vector<uint8_t> whole = fex_write_project(fixture_image({"a.vxm", "b.vxm"}, {"c.ife"}));
    struct Case {
        size_t size;
        const char* reading;
    };
    // A section is read as a group, and the message gives the number of records in the whole
    // group. A file that ends 300 bytes into the paths still reports 2 scene paths, and one that
    // ends exactly at KEYS reports all 3 keys of both operators.
    const Case cases[] = {
        {0, "the header"},
        {283, "the header"},
        {PATHS + 300, "2 scene paths"},
        {PATHS + 2 * FEX_PATH_SIZE + 255, "1 interface paths"},
        {OPERATORS + 303, "2 operator records"},
        {KEYS, "3 key records"},
        {whole.size() - 1, "3 key records"},
    };
    for (const Case& c : cases) {
        FEX_ProjectImage image;
        std::string error;
        int code = 0;
        EXPECT_FALSE(fex_parse_project(whole.data(), c.size, image, error, code)) << c.size;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the text and leaves its ending open.
        EXPECT_EQ(
            error.rfind("cut short at offset " + std::to_string(c.size) + " (reading " + c.reading,
                        0),
            0u)
            << error;
        EXPECT_EQ(code, EIO);
    }
}

// A huge positive count is a legal value, so the error is EIO for missing bytes and not EINVAL.
// INT32_MAX times a record size goes far beyond 32 bits; a total worked out in 32 bits could wrap
// round and pass as small.
TEST(ProjectFile, HugeCountsAreCheckedAgainstTheBytesBeforeAnythingIsReserved) {
    for (size_t offset : {size_t(272), size_t(276), size_t(280), OPERATORS + 44}) {
        std::vector<uint8_t> bytes =
            fex_write_project(fixture_image({"a.vxm", "b.vxm"}, {"c.ife"}));
        int32_t huge = INT32_MAX;
        memcpy(&bytes[offset], &huge, 4);
        FEX_ProjectImage image;
        std::string error;
        int code = 0;
        EXPECT_FALSE(fex_parse_project(bytes.data(), bytes.size(), image, error, code));
        EXPECT_EQ(code, EIO) << error;
    }
}

// Either separator counts and the last one wins, whichever kind it is. Without a separator the
// whole text is the name, and a path that ends in one gives an empty name. Letter case is kept,
// which the scene cache relies on to tell names apart.
TEST(ProjectFile, FileNamePartIsTheTextAfterTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"data\\scene.vxm", "scene.vxm"},
        {"c:\\show\\data\\Scene.VXM", "Scene.VXM"},
        {"x/y\\z.vxm", "z.vxm"},
        {"x\\y/z.vxm", "z.vxm"},
        {"plain.vxm", "plain.vxm"},
        {"folder\\", ""},
        {"", ""},
    };
    for (const auto& [path, part] : cases)
        EXPECT_EQ(fex_file_name_part(Str255(path)).view(), part) << path;
}

// ---- The loader ends the program on a bad file, before anything loads ----

class ProjectFileDeath : public ::testing::Test {
  protected:
    // In this style the child process starts the test program again and runs the test from its
    // beginning up to the expected exit, so files written before that point are written in the
    // child as well.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // The stream is closed at the end of its statement, so the file is complete before the path
    // goes to the loader.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = test_temp_dir("fex-death") + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

TEST_F(ProjectFileDeath, MissingFileExitsWithItsErrorNumber) {
    FEX_Project project;
    EXPECT_EXIT(fex_load_project(project, Str255("no-such-folder\\part9.fex")),
                ::testing::ExitedWithCode(ENOENT), "no-such-folder/part9.fex: file not found");
}

// A file a project names is missing: the message names the project and the
// place in it that asks for the file.
TEST_F(ProjectFileDeath, AMissingFileNamesTheProjectThatAsksForIt) {
    // The folder c:\x is dropped and the name is looked up in data/, as the message shows. The
    // brackets are escaped because the expected text is a regular expression, and .* stands for
    // the temporary folder.
    std::string scene =
        write("scene.fex", fex_write_project(fixture_image({"c:\\x\\gone-scene.vxm"}, {})));
    FEX_Project project;
    EXPECT_EXIT(fex_load_project(project, Str255(scene)), ::testing::ExitedWithCode(ENOENT),
                "data/gone-scene.vxm: file not found \\(asked for by scene 0 of .*/scene.fex\\)");
    std::string layers =
        write("layers.fex", fex_write_project(fixture_image({}, {"data\\gone.ife"})));
    EXPECT_EXIT(fex_load_project(project, Str255(layers)), ::testing::ExitedWithCode(ENOENT),
                "data/gone.ife: file not found \\(asked for by interface 0 of .*/layers.fex\\)");
}

TEST_F(ProjectFileDeath, NegativeCountStopsTheProgram) {
    // Without paths the header keeps its layout, so interface_count is still at 276.
    std::vector<uint8_t> bytes = fex_write_project(fixture_image({}, {}));
    int32_t negative = -3;
    memcpy(&bytes[276], &negative, 4);
    std::string path = write("negative.fex", bytes);
    FEX_Project project;
    EXPECT_EXIT(fex_load_project(project, Str255(path)), ::testing::ExitedWithCode(EINVAL),
                "negative.fex: bad value: interface_count = -3");
}

TEST_F(ProjectFileDeath, CutShortFileStopsTheProgram) {
    std::vector<uint8_t> bytes = fex_write_project(fixture_image({}, {}));
    // The fixture ends with the keys of its two default operators, so losing 10 bytes cuts into
    // the last key. The offset in the message is the new length of the file.
    bytes.resize(bytes.size() - 10);
    std::string path = write("short.fex", bytes);
    FEX_Project project;
    EXPECT_EXIT(fex_load_project(project, Str255(path)), ::testing::ExitedWithCode(EIO),
                "short.fex: cut short at offset " + std::to_string(bytes.size()));
}

} // namespace
