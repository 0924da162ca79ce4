// Layer-file loader, CPU half: line, comment, word and number rules, the
// counts, and the refusals of malformed files.
#include "ife/ife.h"
#include "platform/base.h"
#include "tests/harness/harness.h"

#include <cerrno>
#include <cmath>
#include <fstream>

namespace {

// Parses `text`, expecting success.
ife_interface parse_ok(const std::string& text) {
    ife_interface ifc{};
    std::string error;
    // EXPECT rather than ASSERT, because an ASSERT can't return from a function that yields a
    // value; after a failure the caller still gets `ifc`, so tests that index the lists check the
    // counts first. The caller owns the lists and ends with ife_free.
    EXPECT_TRUE(ife_parse(text.data(), text.size(), ifc, error)) << error << "\n--\n" << text;
    return ifc;
}

// In order: time, x, y, easing, rotation, width, height, red, green, blue, alpha.
const char* const ONE_LAYER_KEY = "250 512 384 1 45 200 100 255 255 255 128";

} // namespace

// Words count from 1 and each single space between them ends one, so "1  3" has an empty word 2
// and "3" is word 3. A tab doesn't separate: "1\t2" stays one word. A leading space makes no empty
// first word, and a number past the last word gives "".
TEST(IfeWord, SplitsAtSingleSpacesAndStripsEachWord) {
    struct Case {
        const char* line;
        int n;
        const char* word;
    } cases[] = {
        {"1 2 3", 1, "1"}, {"1 2 3", 2, "2"}, {"1 2 3", 3, "3"},     {"1 2 3", 4, ""},
        {"1  3", 2, ""},   {"1  3", 3, "3"},  {"1\t2 3", 1, "1\t2"}, {"a\tb c", 2, "c"},
        {"", 1, ""},       {"x", 1, "x"},     {"x", 2, ""},          {"12.5 -3e2", 2, "-3e2"},
        {" 7", 1, "7"},    {" 7", 2, ""},     {"7 ", 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ife_word(Str255(c.line), c.n).str(), c.word)
            << "\"" << c.line << "\" word " << c.n;
}

// The whole word must be a decimal number, or the result is 0: "12abc" doesn't give 12. Hex,
// "inf", "nan" and the overflowing "1e999" are also 0, though the C library's strtof would accept
// them, so it can't simply replace this reader.
TEST(IfeWord, ReadsDecimalNumbersAndZeroForAnythingElse) {
    struct Case {
        const char* word;
        float value;
    } cases[] = {
        {"12", 12}, {"-3.5", -3.5f}, {"+2", 2},    {"1e2", 100}, {"2.5E-1", 0.25f}, {".5", 0.5f},
        {"5.", 5},  {"abc", 0},      {"12abc", 0}, {"0x10", 0},  {"inf", 0},        {"nan", 0},
        {"", 0},    {"--1", 0},      {"1,5", 0},   {"1e999", 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ife_word_float(Str255(c.word), 1), c.value) << "\"" << c.word << "\"";
}

// Halves go to the even neighbour: time 12.5 gives 12 and 13.5 gives 14, easing 2.5 gives 2 and
// 3.5 gives 4. Easing 258 becomes 258 - 256 = 2, while a time too large for 32 bits stops at the
// maximum. In the line with two spaces, x is the empty word and reads 0, so easing takes the 3,
// rotation the 1 and width the 45, and the twelfth word is ignored.
TEST(IfeKey, ReadsElevenNumbersRoundingTimeAndEasingToEven) {
    struct Case {
        const char* line;
        int32_t time;
        uint8_t easing;
        float rotation, width, blue, alpha;
    } cases[] = {
        {ONE_LAYER_KEY, 250, 1, 45, 200, 255, 128},
        {"12.5 0 0 0 0 0 0 0 0 0 0", 12, 0, 0, 0, 0, 0},
        {"13.5 0 0 2.5 0 0 0 0 0 0 0", 14, 2, 0, 0, 0, 0},
        {"-0.5 0 0 3.5 0 0 0 0 0 0 0", 0, 4, 0, 0, 0, 0},
        {"1 0 0 258 0 0 0 0 0 0 0", 1, 2, 0, 0, 0, 0},       // easing keeps the low 8 bits
        {"1 2 3 1 45 200 100 255 255", 1, 1, 45, 200, 0, 0}, // nine numbers: blue and alpha 0
        {"1  2 3 1 45 200 100 255 255 255 9", 1, 3, 1, 45, 255, 255}, // empty word shifts
        {"1 x 3 1 45 200 100 255 255 255 9", 1, 1, 45, 200, 255, 9},
        {"1e20 0 0 0 0 0 0 0 0 0 0", 2147483647, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ife_keys k = ife_parse_key(Str255(c.line));
        EXPECT_EQ(k.time, c.time) << c.line;
        EXPECT_EQ(k.easing, c.easing) << c.line;
        EXPECT_FLOAT_EQ(k.rotation, c.rotation) << c.line;
        EXPECT_FLOAT_EQ(k.width, c.width) << c.line;
        EXPECT_FLOAT_EQ(k.blue, c.blue) << c.line;
        EXPECT_FLOAT_EQ(k.alpha, c.alpha) << c.line;
    }
    // The fields the table has no column for, read from a key where x, y and height differ, so
    // that a swap would show.
    ife_keys k = ife_parse_key(Str255(ONE_LAYER_KEY));
    EXPECT_FLOAT_EQ(k.x, 512);
    EXPECT_FLOAT_EQ(k.y, 384);
    EXPECT_FLOAT_EQ(k.height, 100);
    EXPECT_FLOAT_EQ(k.red, 255);
    EXPECT_FLOAT_EQ(k.green, 255);
}

// Only a # in the first column starts a comment; after spaces it is part of the value. Comments
// may stand between any two values, even between a key count and its blend, but an empty line is a
// value and uses up its place.
TEST(IfeParse, SkipsCommentsAndStripsValueLines) {
    ife_interface ifc = parse_ok("# a layer file\n"
                                 "#\n"
                                 "  2\t\r\n"
                                 "7\n"
                                 "#first layer\n"
                                 "  white.tga  \n"
                                 "  # not a comment\n"
                                 "\n"
                                 "2\n"
                                 "# blend next\n"
                                 "2\n"
                                 "0 1 2 0 0 10 10 255 255 255 255\n"
                                 "# between keys\n"
                                 "  100 3 4 1 0 10 10 255 255 255 255  \r\n"
                                 "BUF3.JPG\n"
                                 "t2\n"
                                 "t3\n"
                                 "1\n"
                                 "-1\n"
                                 "5 6 7 0 0 1 1 0 0 0 0"); // last line without a line feed
    // ASSERT stops here if the count is wrong, since the lines below index the list.
    ASSERT_EQ(ifc.layer_count, 2);
    EXPECT_EQ(ifc.reserved_count, 7);
    const ife_layer& a = ifc.layers[0];
    EXPECT_EQ(a.name.str(), "white.tga");
    EXPECT_EQ(a.text2.str(), "# not a comment");
    EXPECT_EQ(a.text3.str(), "") << "an empty line is an empty value";
    ASSERT_EQ(a.key_count, 2);
    EXPECT_EQ(a.blend, 2);
    EXPECT_EQ(a.keys[1].time, 100);
    EXPECT_FLOAT_EQ(a.keys[1].x, 3);
    EXPECT_EQ(a.keys[1].easing, 1);
    const ife_layer& b = ifc.layers[1];
    EXPECT_EQ(b.name.str(), "BUF3.JPG");
    EXPECT_EQ(b.blend, 255) << "blend keeps the low 8 bits";
    ASSERT_EQ(b.key_count, 1);
    EXPECT_EQ(b.keys[0].time, 5);
    EXPECT_FLOAT_EQ(b.keys[0].height, 1);
    ife_free(ifc);
}

// Of the 300 characters 255 are kept and 45 dropped. If those 45 were left in the stream, they
// would become text2 and shift every later value by one line.
TEST(IfeParse, KeepsOnlyTheFirst255CharactersOfALine) {
    std::string name(300, 'n');
    ife_interface ifc = parse_ok("1\n0\n" + name + "\nb\nc\n0\n0\n");
    ASSERT_EQ(ifc.layer_count, 1);
    EXPECT_EQ(ifc.layers[0].name.str(), name.substr(0, 255));
    EXPECT_EQ(ifc.layers[0].text2.str(), "b") << "the rest of a long line is skipped";
    EXPECT_EQ(ifc.layers[0].key_count, 0);
    ife_free(ifc);
}

// Counts are compared as differences, so what the process already holds under a tag doesn't
// matter. Two layers raise the layer count by one, as they share a single list, and only the first
// layer has a key list.
TEST(IfeParse, ListsLiveInTaggedMemory) {
    uint64_t layers0, keys0, bytes;
    SYS_MemTagStat("Interface layers", &layers0, &bytes);
    SYS_MemTagStat("Animation keys for interface", &keys0, &bytes);
    ife_interface ifc = parse_ok("2\n0\na\nb\nc\n1\n0\n1 1 1 0 0 1 1 1 1 1 1\nd\ne\nf\n0\n0\n");
    uint64_t layers1, keys1;
    SYS_MemTagStat("Interface layers", &layers1, &bytes);
    SYS_MemTagStat("Animation keys for interface", &keys1, &bytes);
    EXPECT_EQ(layers1 - layers0, 1u);
    EXPECT_EQ(keys1 - keys0, 1u) << "a layer without keys allocates no key list";
    ife_free(ifc);
    SYS_MemTagStat("Interface layers", &layers1, &bytes);
    EXPECT_EQ(layers1, layers0);
}

// Counts are checked against the lines left, so a huge count is refused by message. Comment lines
// count as left: with "# the key is missing" one key passes that check, and the refusal comes only
// when the key is read.
TEST(IfeParse, RefusesMalformedFilesWithAClearMessage) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "file ends early at offset 0"},
        {"-1\n0\n", "layer count -1 is negative"},
        {"1\n0\na\nb\nc\n-2\n0\n", "key count -2 is negative"},
        {"x\n0\n", "layer count \"x\" is not a whole number"},
        {"\n0\n", "layer count \"\" is not a whole number"},
        {"1.5\n0\n", "is not a whole number"},
        {"99999999999\n0\n", "is not a whole number"},
        {"1\n0\na\nb\nc\n1\nadd\n", "blend \"add\" is not a whole number"},
        {"1\n0\na\nb\nc\n3\n0\n1 1\n", "layer 1 has 3 keys but 1 lines are left"},
        {"2147483647\n0\n", "layer count 2147483647 is more than the 0 lines left can hold"},
        {"1\n0\na\nb\nc\n2147483647\n0\n", "2147483647 keys"},
        {"1\n0\n#\n#\n", "layer count 1 is more than the 2 lines left can hold"},
        {"1\n0\na\nb\nc\n1\n0\n# the key is missing\n", "file ends early"},
    };
    for (const Case& c : cases) {
        ife_interface ifc{};
        std::string error;
        int code = 0;
        EXPECT_FALSE(ife_parse(c.text, strlen(c.text), ifc, error, &code)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
        EXPECT_NE(code, 0);
        // A refused file leaves the set empty, so the caller has nothing to free.
        EXPECT_EQ(ifc.layers, nullptr);
        EXPECT_EQ(ifc.layer_count, 0);
    }
}

TEST(IfeParse, AMalformedFileAfterGoodLayersLeavesNothingAllocated) {
    uint64_t keys0, keys1, bytes;
    SYS_MemTagStat("Animation keys for interface", &keys0, &bytes);
    const char text[] = "3\n0\na\nb\nc\n1\n0\n1 1 1 0 0 1 1 1 1 1 1\nd\ne\nf\nnone\n";
    ife_interface ifc{};
    std::string error;
    // The length leaves out the array's closing zero, which is not part of the file.
    EXPECT_FALSE(ife_parse(text, sizeof text - 1, ifc, error));
    SYS_MemTagStat("Animation keys for interface", &keys1, &bytes);
    EXPECT_EQ(keys1, keys0);
}

TEST(IfeLoadDeathTest, MissingOrMalformedFileEndsTheProgramWithAClearMessage) {
    // A fresh process for each case: forking one that holds a GL context hangs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child process runs this test again from the top, so the folder
    // and file must be possible to set up repeatedly.
    std::string dir = test_temp_dir("ife-death");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ife_load reads it.
    std::ofstream(dir + "/neg.ife") << "1\n0\na\nb\nc\n-5\n0\n";
    ife_interface ifc{};
    // Exit code 2 is ENOENT on Linux; the text is matched against the child's standard error.
    EXPECT_EXIT(ife_load(ifc, Str255(dir + "/none.ife"), "data"), ::testing::ExitedWithCode(2),
                "none.ife: file not found");
    // The key count is the sixth line of the file, after the two counts and the layer's three
    // texts.
    EXPECT_EXIT(ife_load(ifc, Str255(dir + "/neg.ife"), "data"), ::testing::ExitedWithCode(EINVAL),
                "neg.ife: line 6: key count -5 is negative");
}
