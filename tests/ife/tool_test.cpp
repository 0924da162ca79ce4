// orvath-tool ife dump: the records of a layer file as JSON, in record field
// order; a bad file is refused with a clear message and a non-zero code.
#include "tests/harness/harness.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace {

// Returns the tool's exit code and collects what it prints, the JSON or the refusal message. The
// log is sent to /dev/null so that log lines can't mix with the JSON that the tests parse.
int dump(const std::string& file, std::string& output) {
    return test_run({test_tool_path(), "ife", "dump", file}, {"ORVATH_LOG=/dev/null"}, 60, &output);
}

} // namespace

TEST(IfeTool, DumpsTheRecordsInFieldOrder) {
    std::string dir = test_temp_dir("ife-tool");
    // The line starting with # is skipped, so the layer count is the 1 below it. The key's values
    // mostly differ, so that a value read from the wrong column shows.
    std::ofstream(dir + "/a.ife") << "# set\n1\n4\nBUF3.JPG\nsecond\nthird\n1\n2\n"
                                     "250 512 384 1 45 200 100 255 255 255 128\n";
    std::string output;
    ASSERT_EQ(dump(dir + "/a.ife", output), 0) << output;
    // ordered_json keeps the members in the order they were printed. Plain json would sort them by
    // name and the order check below would mean nothing.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(output);
    EXPECT_EQ(j["layer_count"], 1);
    EXPECT_EQ(j["reserved_count"], 4);
    const auto& layer = j["layers"][0];
    EXPECT_EQ(layer["name"], "BUF3.JPG");
    EXPECT_EQ(layer["text3"], "third");
    EXPECT_EQ(layer["blend"], 2);
    const auto& key = layer["keys"][0];
    std::vector<std::string> fields;
    for (const auto& [name, value] : key.items())
        fields.push_back(name);
    EXPECT_EQ(fields, (std::vector<std::string>{"time", "x", "y", "easing", "rotation", "width",
                                                "height", "red", "green", "blue", "alpha"}));
    EXPECT_EQ(key["time"], 250);
    EXPECT_EQ(key["easing"], 1);
    EXPECT_EQ(key["alpha"], 128.0);
}

// Layer texts are Latin-1 bytes: every byte a text line can hold prints as
// the character of its value.
TEST(IfeTool, DumpsTextsOfEveryByte) {
    std::string dir = test_temp_dir("ife-tool-latin1");
    std::string high, low;
    for (int b = 0x80; b <= 0xFF; b++)
        high += char(b);
    // Starts at 1 to leave out the zero byte, and skips tab, newline and carriage return, which
    // leaves 124 characters.
    for (int b = 1; b < 0x80; b++)
        if (b != '\t' && b != '\n' && b != '\r') low += char(b);
    // Binary mode keeps the bytes as they are. The third text is three Latin-1 bytes, and the
    // layer has no keys.
    std::ofstream(dir + "/l.ife", std::ios::binary) << "1\n0\n"
                                                    << high << "\n"
                                                    << low << "\n\xE9t\xE9\n0\n0\n";
    std::string output;
    ASSERT_EQ(dump(dir + "/l.ife", output), 0) << output;
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(output);
    const auto& layer = j["layers"][0];
    std::string name = layer["name"].get<std::string>();
    ASSERT_EQ(name.size(), 256u) << name; // two UTF-8 bytes for each of the 128
    for (size_t i = 0; i < 128; i++) {
        // A value from 0x80 to 0xFF becomes a lead byte 0xC2 or 0xC3 and one continuation byte.
        // For 0xE9: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
        unsigned b = 0x80 + unsigned(i);
        EXPECT_EQ(uint8_t(name[2 * i]), 0xC0 | (b >> 6)) << i;
        EXPECT_EQ(uint8_t(name[2 * i + 1]), 0x80 | (b & 0x3F)) << i;
    }
    // Values below 0x80 are the same single byte in UTF-8, and JSON escapes for control characters
    // are undone by the parser, so the text comes back unchanged.
    EXPECT_EQ(layer["text2"], low);
    EXPECT_EQ(layer["text3"], "\xC3\xA9t\xC3\xA9"); // "été"
}

TEST(IfeTool, RefusesMissingAndMalformedFiles) {
    std::string dir = test_temp_dir("ife-tool-bad");
    std::ofstream(dir + "/neg.ife") << "1\n0\na\nb\nc\n-3\n0\n";
    std::string output;
    EXPECT_EQ(dump(dir + "/none.ife", output), 2);
    EXPECT_NE(output.find("none.ife: file not found"), std::string::npos) << output;
    EXPECT_EQ(dump(dir + "/neg.ife", output), 2);
    EXPECT_NE(output.find("neg.ife: line 6: key count -3 is negative"), std::string::npos)
        << output;
}
