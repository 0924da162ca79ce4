// The reader of outside JSON text (sources, dumps, the studio's requests and
// files): lists and objects nested deeper than the bound and values beyond
// its memory are refused with their place before anything is made, keys
// given twice are found in objects of any size, and the reading is linear in
// the text.
#include "tests/harness/harness.h"
#include "tools/source_check.h"

#include <fstream>
#include <unistd.h>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::string lists(size_t n) {
    return std::string(n, '[') + std::string(n, ']');
}

std::string objects(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += "{\"a\": ";
    return s + "1" + std::string(n, '}');
}

// The message of reading `text` both ways (the same for both), or "" when
// it reads.
std::string refusal(const std::string& text, const SourceLimits& limits = {}) {
    std::string plain, ordered;
    try {
        source_parse(text, limits);
    } catch (const SourceError& e) {
        plain = e.message;
    }
    try {
        source_parse_ordered(text, limits);
    } catch (const SourceError& e) {
        ordered = e.message;
    }
    EXPECT_EQ(plain, ordered) << text.substr(0, 200);
    return plain;
}

} // namespace

TEST(KitSourceLimits, NestingDeeperThanTheBoundIsRefusedWithItsPlace) {
    struct Case {
        std::string text;
        std::string message; // the start of the refusal, empty when it reads
    };
    const std::string deep = "nested more than 256 deep";
    const Case cases[] = {
        {lists(256), ""},
        {lists(257), "1:257: " + deep},
        {lists(100000), "1:257: " + deep},
        {objects(256), ""},
        {objects(257), "1:1537: " + deep},
        {objects(100000), "1:1537: " + deep},
        {"{\"format\": \"timeline\",\n \"keys\": " + lists(300) + "}", "2:265: " + deep},
    };
    for (const Case& c : cases) {
        std::string why = refusal(c.text);
        if (c.message.empty())
            EXPECT_EQ(why, "") << c.text.substr(0, 80);
        else
            EXPECT_EQ(why.substr(0, c.message.size()), c.message) << why;
    }
    // A bound of the caller's own.
    EXPECT_EQ(refusal(lists(9), {8, SOURCE_MEMORY_LIMIT, true}).substr(0, 28),
              "1:9: nested more than 8 deep");
}

TEST(KitSourceLimits, ValuesBeyondTheMemoryBoundAreRefused) {
    std::string small = "[", large = "[";
    for (int i = 0; i < 1000; i++)
        small += (i ? ",0" : "0");
    for (int i = 0; i < 100000; i++)
        large += (i ? ",\"abcdefgh\"" : "\"abcdefgh\"");
    small += "]";
    large += "]";
    SourceLimits one_mib{SOURCE_DEPTH_LIMIT, size_t(1) << 20, true};
    EXPECT_EQ(refusal(small, one_mib), "");
    std::string why = refusal(large, one_mib);
    EXPECT_NE(why.find("the text holds more than the reader takes"), std::string::npos) << why;
    EXPECT_NE(why.find("1 MiB"), std::string::npos) << why;
    EXPECT_EQ(refusal(large), "");
}

TEST(KitSourceLimits, KeysGivenTwiceAreFoundInObjectsOfAnySize) {
    for (size_t members : {2u, 15u, 16u, 17u, 5000u}) {
        // Members k0 … k(n-1), one a line, then k(n/2) again: its first
        // place is line n/2 + 2, the second line n + 2.
        std::string text = "{\n";
        for (size_t i = 0; i < members; i++)
            text += "  \"k" + std::to_string(i) + "\": [1, {\"k0\": 2}],\n";
        text += "  \"k" + std::to_string(members / 2) + "\": 3}";
        std::string why = refusal(text);
        std::string expected = std::to_string(members + 2) + ":3: \"k" +
                               std::to_string(members / 2) +
                               "\" is given twice in one object "
                               "(first at " +
                               std::to_string(members / 2 + 2) + ":3;";
        EXPECT_EQ(why.substr(0, expected.size()), expected) << members << " members: " << why;
    }
    // The ordered reading keeps the order of the text and the values.
    std::string text = R"({"z": 1, "a": [2, {"y": null, "b": "t"}], "m": {"q": true}})";
    ordered_json o = source_parse_ordered(text);
    EXPECT_EQ(o.dump(), R"({"z":1,"a":[2,{"y":null,"b":"t"}],"m":{"q":true}})");
    EXPECT_EQ(source_parse(text), json::parse(text));
}

// A reader that walks its open list at every item's end (the library's
// callback reader does), or looks a new name up among all the others (its
// ordered objects do), needs hours for these; a linear one well under a
// second. The child stops itself after a minute.
TEST(KitSourceLimits, ReadingIsLinearInTheText) {
    std::string items = "[", members = "{";
    for (int i = 0; i < 1000000; i++) {
        items += i ? ",{}" : "{}";
        members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
    }
    items += "]";
    members += "}";
    EXPECT_EXIT(
        {
            alarm(60);
            bool read = source_parse(items).size() == 1000000 &&
                        source_parse_ordered(members).size() == 1000000;
            _exit(read ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The tool ends with 2 and the place on sources nested 100 000 deep, which
// once overflowed its stack while a message printed the value.
TEST(KitSourceLimits, DeepSourcesEndTheToolWithTwoAndThePlace) {
    std::string dir = test_temp_dir("kit-deep");
    struct Case {
        const char* command;
        std::string text;
    };
    const Case cases[] = {
        {"fex", R"({"format": "timeline", "name": "d", "window": [0, 1000], "operators": [)"
                R"({"type": "clear", "keys": [{"from": )" +
                    lists(100000) + R"(, "to": 1, "value": 1}]}]})"},
        {"fex",
         R"({"name": "d", "start_ms": 0, "end_ms": 1000, "operators": )" + lists(100000) + "}"},
        {"scene", R"({"name": "d", "objects": [{"name": )" + objects(100000) + "}]}"},
    };
    for (const Case& c : cases) {
        std::string source = dir + "/deep.json", output;
        std::ofstream(source) << c.text;
        int rc = test_run({test_tool_path(), c.command, "build", source, "-o", dir + "/out"},
                          {"ORVATH_LOG=/dev/null"}, 60, &output);
        EXPECT_EQ(rc, 2) << c.command << ": " << output;
        EXPECT_NE(output.find("deep.json:1:"), std::string::npos) << output;
        EXPECT_NE(output.find("nested more than 256 deep"), std::string::npos) << output;
    }
}
