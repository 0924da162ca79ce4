// The studio's edits written into a timeline's own text: what changes is the
// keys that changed, on their own lines, and the rest of the text (comments,
// layout, other keys) stays byte for byte.
#include "tests/harness/harness.h"
#include "tools/studio_source.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

// A source as the show keeps its timelines: one key per line.
const char* lined = R"({
  "format": "timeline",
  "name": "pulse",
  "tempo": {"bpm": 125, "offset_ms": 0},
  "window": [0, "52b"],
  "operators": [
    {"type": "clear", "colour": [14, 9, 8], "clear": ["colour", "depth"],
     "keys": [
      {"from": "0b", "to": "52b", "value": 1000}
     ]},
    {"type": "overlay", "name": "glow", "colour": [255, 190, 140], "slot": 6, "blend": "add",
     "keys": [
      {"from": "8b", "to": "9b", "values": [900, 575, 250], "easing": "sine"},
      // the second bar
      {"from": "9b", "to": "10b", "values": [900, 575, 250], "easing": "sine"},
      {"from": "10b", "to": "11b", "values": [900, 575, 250], "easing": "sine"}
     ]},
    {"type": "noise"}
  ]
}
)";

// A source as an author writes it by hand: keys inline, comments between.
const char* inline_keys = R"(// The skeleton's timeline.
{
  "format": "timeline",
  "window": [0, 125000],
  "operators": [
    // The whole screen.
    {"type": "viewport", "x": 0, "y": 0, "width": 1024, "height": 768,
     "keys": [{"from": 0, "to": 125000, "value": 1000}]},
    /* the title */ {"type": "interface", "target": 0,
     "keys": [{"to": 125000, "from": 0, "values": [0, 500, 1000]}]}
  ]
}
)";

// The lines of `after` that differ from `before`, for texts of as many lines.
std::vector<std::string> changed_lines(const std::string& before, const std::string& after) {
    // Lines are compared by position, so this suits edits that keep the number of lines; the test
    // of added and deleted keys searches the text instead. The size check is an EXPECT because
    // GoogleTest's ASSERT macros need a function returning void.
    std::vector<std::string> a = test_lines(before), b = test_lines(after), out;
    EXPECT_EQ(a.size(), b.size()) << after;
    // The shorter text bounds the loop, since a failed size check above does not stop the
    // function.
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        if (a[i] != b[i]) out.push_back(b[i]);
    return out;
}

// Passes the operator's whole new key list, not a patch of one key. ordered_json keeps the fields
// as the test typed them, where plain json would sort them by name; the test of an added key
// expects "from", "to", "value", "easing" in that order.
std::string edited(const char* text, size_t op, const char* keys) {
    std::string out, error;
    EXPECT_TRUE(studio_apply_key_edits(text, {{op, ordered_json::parse(keys)}}, out, error))
        << error;
    return out;
}

// The first case moves the middle key from 9b..10b to 10b..11b, which makes it equal to the key
// after it; still one line differs, so the twin does not draw the edit to itself. In the second,
// 999.0 arrives as a floating-point number and is written 999. The third gives "from" before "to",
// but the source has "to" first and that order wins.
TEST(StudioSource, AKeyMovedByABeatChangesItsOwnLineAlone) {
    struct Case {
        const char* text;
        // Counts from 0 in the source's "operators" list: in `lined`, 0 is the clear, 1 the
        // overlay and 2 the noise.
        size_t op;
        const char* keys;
        const char* line; // the one line that changes
    } cases[] = {
        {lined, 1,
         R"([{"from": "8b", "to": "9b", "values": [900, 575, 250], "easing": "sine"},
             {"from": "10b", "to": "11b", "values": [900, 575, 250], "easing": "sine"},
             {"from": "10b", "to": "11b", "values": [900, 575, 250], "easing": "sine"}])",
         R"(      {"from": "10b", "to": "11b", "values": [900, 575, 250], "easing": "sine"},)"},
        {lined, 0, R"([{"from": "0b", "to": "52b", "value": 999.0}])",
         R"(      {"from": "0b", "to": "52b", "value": 999})"},
        // Inline keys stay inline, and the key keeps its fields' order.
        {inline_keys, 1, R"([{"from": 480, "to": 125000, "values": [0, 500, 1000]}])",
         R"(     "keys": [{"to": 125000, "from": 480, "values": [0, 500, 1000]}]})"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> changed = changed_lines(c.text, edited(c.text, c.op, c.keys));
        // Fatal, because changed[0] below would read past the end of an empty list if the edit had
        // changed nothing.
        ASSERT_EQ(changed.size(), 1u) << c.keys;
        EXPECT_EQ(changed[0], c.line);
    }
}

// These edits change the length of a key list, so the expected pieces spell out commas, line
// breaks and indentation: an added or dropped key must also leave the separators around it right.
TEST(StudioSource, KeysAddedAndDeletedKeepTheOthersAndTheirComments) {
    // A key added after the last takes the array's own line layout.
    std::string added = edited(lined, 0,
                               R"([{"from": "0b", "to": "52b", "value": 1000},
                                   {"from": "52b", "to": "53b", "value": 1000, "easing": "sine"}])");
    // The old last key gains a comma, the new one starts its own line at the same six spaces, and
    // the closing bracket stays on the line below at its five.
    EXPECT_NE(added.find("      {\"from\": \"0b\", \"to\": \"52b\", \"value\": 1000},\n"
                         "      {\"from\": \"52b\", \"to\": \"53b\", \"value\": 1000, "
                         "\"easing\": \"sine\"}\n     ]}"),
              std::string::npos)
        << added;
    // The first key deleted: the comment above the second stays with it.
    std::string dropped =
        edited(lined, 1,
               R"([{"from": "9b", "to": "10b", "values": [900, 575, 250], "easing": "sine"},
                                     {"from": "10b", "to": "11b", "values": [900, 575, 250], "easing": "sine"}])");
    // "8b" occurs in the source just once, as the first key's "from", so its absence shows that
    // the key is gone.
    EXPECT_EQ(dropped.find("\"8b\""), std::string::npos);
    EXPECT_NE(dropped.find("      // the second bar\n      {\"from\": \"9b\""), std::string::npos)
        << dropped;
    // A key between two others: the keys around it keep their text.
    std::string between = edited(
        inline_keys, 0,
        R"([{"from": 0, "to": 1000, "value": 1000}, {"from": 0, "to": 125000, "value": 1000}])");
    // The new first key shares "from" and "value" with the old one and differs in "to", 1000
    // against 125000. It must go in before the old key, on the same line and parted by a comma and
    // a space, as this list is written inline.
    EXPECT_NE(between.find(R"("keys": [{"from": 0, "to": 1000, "value": 1000}, )"
                           R"({"from": 0, "to": 125000, "value": 1000}]})"),
              std::string::npos)
        << between;
    // Comments outside the edited list must survive too: one above the whole document, and one in
    // front of an operator that was not edited.
    EXPECT_NE(between.find("// The skeleton's timeline.\n"), std::string::npos);
    EXPECT_NE(between.find("/* the title */ {"), std::string::npos);
    // Every key deleted, and an operator that had none given one.
    EXPECT_NE(edited(lined, 0, "[]").find(R"("clear": ["colour", "depth"],
     "keys": []},)"),
              std::string::npos);
    // Operator 2 has no "keys" member at all, so a comma and the whole member go in before its
    // closing brace, on the operator's single line.
    EXPECT_NE(edited(lined, 2, R"([{"from": 0, "to": 100, "value": 5}])")
                  .find(R"({"type": "noise", "keys": [{"from": 0, "to": 100, "value": 5}]})"),
              std::string::npos);
}

// A refusal returns false with a message that starts with the operator's index and, for a bad key,
// the key's index within the new list. The source has operators 0 to 2, so 3 is the first index
// past the end.
TEST(StudioSource, EditsThatCannotBePlacedAreRefused) {
    struct Case {
        size_t op;
        const char* keys;
        const char* error;
    } cases[] = {
        {3, "[]", "operator 3: no such operator in the source"},
        {1, R"({"from": 0})", "operator 1: the keys must be a list"},
        {1, "[5]", "operator 1: key 0: a key is an object"},
    };
    for (const Case& c : cases) {
        std::string out = "untouched", error;
        EXPECT_FALSE(
            studio_apply_key_edits(lined, {{c.op, ordered_json::parse(c.keys)}}, out, error));
        // Compared whole, not searched for, so a change of wording in studio_apply_key_edits has
        // to be made here as well.
        EXPECT_EQ(error, c.error);
    }
    std::string out, error;
    // Two edits of one operator are refused even when they agree, as these two empty lists do; a
    // caller has to merge its edits per operator first.
    EXPECT_FALSE(studio_apply_key_edits(
        lined, {{1, ordered_json::parse("[]")}, {1, ordered_json::parse("[]")}}, out, error));
    EXPECT_EQ(error, "operator 1: edited twice in one save");
    // A source without an "operators" list is refused even when there is nothing to edit. The
    // message is left open here.
    EXPECT_FALSE(studio_apply_key_edits(R"({"format": "timeline"})", {}, out, error));
}

// The edits come in the order 1, 0, against the order of the text, so the caller need not sort
// them; the index decides where each one lands.
TEST(StudioSource, EditsOfSeveralOperatorsLandEachInItsPlace) {
    std::string out, error;
    ASSERT_TRUE(studio_apply_key_edits(
        lined,
        {{1, ordered_json::parse(
                 R"([{"from": "8b", "to": "9b", "values": [900, 575, 250], "easing": "sine"},
                                     {"from": "9b", "to": "10b", "values": [900, 575, 250], "easing": "sine"},
                                     {"from": "10b", "to": "12b", "values": [900, 575, 250], "easing": "sine"}])")},
         {0, ordered_json::parse(R"([{"from": "1b", "to": "52b", "value": 1000}])")}},
        out, error))
        << error;
    std::vector<std::string> changed = changed_lines(lined, out);
    // changed_lines walks from top to bottom, so the clear's line comes first although its edit
    // was given second. The overlay's two other keys were passed unchanged and must not show up.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0], R"(      {"from": "1b", "to": "52b", "value": 1000})");
    EXPECT_EQ(changed[1],
              R"(      {"from": "10b", "to": "12b", "values": [900, 575, 250], "easing": "sine"})");
}

// The field is the first quoted word after the operator and key, so "easing" is taken and not
// "linear", and "to" rather than "from". An unknown field is named without quotes before its
// colon: "frm" counts, not the suggested "from". A fault of the operator itself has no "key", and
// a JSON syntax fault gives an empty object, its 3:5 not taken for an operator or key.
TEST(StudioSource, TheFaultOfABuildMessageIsPlacedAtItsOperatorKeyAndField) {
    struct Case {
        const char* message;
        const char* place;
    } cases[] = {
        {R"(part1.json: operator 2: key 0: "easing" must be "linear", "sine" or "cosine")",
         R"({"field":"easing","key":0,"operator":2})"},
        {R"(part1.json: operator 2: key 1: a key's "to" must come after its "from")",
         R"({"field":"to","key":1,"operator":2})"},
        {R"(part1.json: operator 2: key 0: frm: unknown field; did you mean "from"?)",
         R"({"field":"frm","key":0,"operator":2})"},
        {R"(part1.json: operator 12: "slot" must be 0 to 7)", R"({"field":"slot","operator":12})"},
        {"part1.json: 3:5: not valid JSON: unexpected end", "{}"},
    };
    // The place is compared as dumped text, so the order "field", "key", "operator" and the lack
    // of spaces count as well.
    for (const Case& c : cases)
        EXPECT_EQ(studio_error_place(c.message).dump(), c.place) << c.message;
}

// Equal text gives an equal revision whichever object holds it, and a single space added at the
// end gives another. Even empty text yields the full 16 characters.
TEST(StudioSource, TheRevisionFollowsEveryByte) {
    EXPECT_EQ(studio_revision(lined), studio_revision(std::string(lined)));
    EXPECT_NE(studio_revision(lined), studio_revision(std::string(lined) + " "));
    EXPECT_EQ(studio_revision("").size(), 16u);
}

} // namespace
