// Readable timelines: the exact project image they stand for, the way back
// from an image, beats to thousandths of the window, and messages that name
// the operator and key at fault.
#include "fex/player.h"
#include "tests/harness/harness.h"
#include "tools/fex_timeline.h"

using nlohmann::json;

namespace {

// The three operators between them use beats and plain milliseconds, one "value" and three
// "values", a key with no easing, sine and cosine, a random key, and names given and left out.
// arrival_image() repeats all of it by hand, so a change here needs the same change there.
const char* arrival = R"({
  "format": "timeline", "name": "arrival",
  "tempo": {"bpm": 125, "offset_ms": 0},
  "window": [0, "52b"],
  "scenes": ["stars.vxm"], "interfaces": ["title.ife"],
  "operators": [
    {"type": "clear", "colour": [20, 10, 40], "clear": ["colour", "depth"],
     "keys": [{"from": 0, "to": "52b", "value": 1000}]},
    {"type": "scene", "target": 0, "shadows": true, "particles": true,
     "keys": [{"from": "13b", "to": "26b", "values": [0, 500, 1000], "easing": "sine"}]},
    {"type": "overlay", "name": "flash", "colour": [255, 255, 255], "slot": 2, "blend": "add",
     "keys": [{"from": 1000, "to": 2000, "value": 5, "random": true, "easing": "cosine"}]}
  ]
})";

// Start and end are thousandths of the window, both inclusive. The braces zero whatever is not set
// here, which matters because images are compared byte by byte once written.
FEX_Key key(int32_t start, int32_t end, uint8_t easing, int32_t a, int32_t b, int32_t c) {
    FEX_Key k{};
    k.start = start;
    k.end = end;
    k.easing = easing;
    k.value_start = a;
    k.value_mid = b;
    k.value_end = c;
    return k;
}

// Parameters stay zero until the caller fills them in, so a parameter the timeline leaves out is
// expected as 0.
FEX_OperatorImage op(int32_t type, const char* name, int32_t target, std::vector<FEX_Key> keys) {
    FEX_OperatorImage o{};
    o.record.type = type;
    o.record.target = target;
    o.record.name = Str255(name);
    // Taken before the move below, which would leave `keys` with nothing reliable to count.
    o.record.key_count = int32_t(keys.size());
    o.keys = std::move(keys);
    return o;
}

// The image "arrival" stands for, field by field. 125 bpm: a beat is 480 ms,
// the window 24960 ms; 13b..26b is 6240..12480 ms, thousandths 250 through
// 499; 1000..2000 ms is 40.06..80.13, so thousandths 41 through 80.
FEX_ProjectImage arrival_image() {
    FEX_ProjectImage img;
    img.header.name = Str255("arrival");
    img.header.start_ms = 0;
    // 52 beats of 480 ms each.
    img.header.end_ms = 24960;
    // The timeline names the bare file; the image holds it under the data folder with a backslash.
    img.scene_paths.push_back(Str255("data\\stars.vxm"));
    img.interface_paths.push_back(Str255("data\\title.ife"));
    // The timeline gives this operator no name, so its type stands in for one. The single value
    // 1000 fills start, middle and end alike, and a key without easing gets 0.
    FEX_OperatorImage clear = op(FEX_OP_CLEAR, "clear", 0, {key(0, 999, 0, 1000, 1000, 1000)});
    clear.record.params[0] = 20;
    clear.record.params[1] = 10;
    clear.record.params[2] = 40;
    clear.record.params[3] = 1; // colour
    clear.record.params[4] = 1; // depth
    // Three values go to start, middle and end in their order, and sine is easing 1.
    FEX_OperatorImage scene = op(FEX_OP_SCENE, "scene", 0, {key(250, 499, 1, 0, 500, 1000)});
    scene.record.params[1] = 1; // particles
    scene.record.params[2] = 1; // shadows
    // Random has no field of its own: -303 in the start value marks it, while the key's value 5
    // fills middle and end. Cosine is easing 2.
    FEX_OperatorImage overlay = op(FEX_OP_OVERLAY, "flash", 0, {key(41, 80, 2, -303, 5, 5)});
    overlay.record.params[0] = overlay.record.params[1] = overlay.record.params[2] = 255;
    overlay.record.params[3] = 2; // slot
    overlay.record.params[4] = 1; // add
    img.operators = {clear, scene, overlay};
    // The counts are set by hand and must match the lists above, one scene, one interface and
    // three operators.
    img.header.scene_count = img.header.interface_count = 1;
    img.header.operator_count = 3;
    return img;
}

} // namespace

// Both images go through fex_write_project, so the comparison covers what ends up in the file, not
// a chosen set of fields.
TEST(KitTimeline, BuildsExactlyTheHandWrittenImage) {
    FEX_ProjectImage built;
    std::string error;
    ASSERT_TRUE(fex_timeline_to_image(json::parse(arrival), built, error)) << error;
    std::vector<uint8_t> want = fex_write_project(arrival_image());
    std::vector<uint8_t> got = fex_write_project(built);
    // Fatal, because the loop below indexes both buffers by the size of one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << "first difference at byte " << i;
}

// The image keeps neither beats nor the times as typed, so the timeline's text cannot come back;
// what must come back is the same image. The overlay's 1000 ms, for example, became thousandth 41,
// which is 1023.36 ms.
TEST(KitTimeline, ImageToTimelineAndBack) {
    FEX_ProjectImage img = arrival_image();
    nlohmann::ordered_json readable = fex_image_to_timeline(img);
    EXPECT_EQ(readable["operators"][2]["name"], "flash");
    EXPECT_EQ(readable["operators"][2]["blend"], "add");
    // Thousandth 250 of a 24960 ms window is 250 × 24.96 = 6240 ms, given in milliseconds although
    // the source said "13b".
    EXPECT_EQ(readable["operators"][1]["keys"][0]["from"], 6240.0);
    EXPECT_EQ(readable["operators"][2]["keys"][0]["random"], true);
    FEX_ProjectImage back;
    std::string error;
    // The timeline is dumped and parsed again, so numbers and names pass through JSON text as they
    // would in a file.
    ASSERT_TRUE(fex_timeline_to_image(json::parse(readable.dump()), back, error))
        << error << readable.dump(1);
    EXPECT_EQ(fex_write_project(back), fex_write_project(img)) << readable.dump(1);
}

// A time in beats is the offset plus beats × 60000 / bpm: "2b" at 124 bpm with offset 500 is 500 +
// 967.74 ms. A bare number is already in milliseconds and works with a bpm of 0.
TEST(KitTimeline, BeatsToMilliseconds) {
    struct Case {
        double bpm, offset;
        const char* time; // JSON
        double ms;
    };
    const Case cases[] = {
        {120, 0, R"("4b")", 2000},
        {125, 0, R"("13b")", 6240},
        {125, 0, R"("52b")", 24960},
        {100, 0, R"("0.5b")", 300},
        {124, 500, R"("2b")", 500 + 120000.0 / 124},
        {120, 250, R"("0b")", 250},
        {0, 0, "1500", 1500},
        {90, 0, "12.5", 12.5},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that returned true without setting the time would be
        // caught.
        double ms = -1;
        std::string error;
        ASSERT_TRUE(fex_timeline_ms(json::parse(c.time), c.bpm, c.offset, ms, error))
            << c.time << error;
        EXPECT_DOUBLE_EQ(ms, c.ms) << c.time << " at " << c.bpm << " bpm";
    }
    // A string must be a number followed by b: "4" lacks the letter, "b" the number, and "4x" has
    // the wrong one. Lists and booleans are no times at all.
    for (const char* bad : {R"("4")", R"("b")", R"("4x")", R"("fourb")", "[4]", "true"}) {
        double ms = 0;
        std::string error;
        EXPECT_FALSE(fex_timeline_ms(json::parse(bad), 120, 0, ms, error)) << bad;
        // The message has to quote the rejected value as JSON, for example: not "4x".
        EXPECT_NE(error.find("not " + json::parse(bad).dump()), std::string::npos) << error;
    }
}

// A key covers the thousandths whose moment lies at or after "from" and before "to", so both ends
// round up and the last one is one less. In [0, 3000], 1000 ms is 333.3 and gives 334, while 2000
// ms is 666.7, rounds up to 667 and gives 666. In [1000, 3000] a thousandth is 2 ms: 1001 to 1003
// is 0.5 to 1.5, which leaves thousandth 1 alone.
TEST(KitTimeline, KeysLandOnThousandths) {
    struct Case {
        const char* tempo; // JSON or ""
        const char* window;
        const char* from;
        const char* to;
        int32_t start, end;
    };
    const Case cases[] = {
        {R"({"bpm": 125})", R"([0, "52b"])", R"("13b")", R"("26b")", 250, 499},
        {R"({"bpm": 125})", R"([0, "52b"])", "0", R"("52b")", 0, 999},
        {R"({"bpm": 120, "offset_ms": 100})", R"(["0b", "10b"])", R"("5b")", R"("10b")", 500, 999},
        {"", "[1000, 3000]", "1000", "1002", 0, 0},
        {"", "[1000, 3000]", "1001", "1003", 1, 1},
        {"", "[0, 3000]", "1000", "2000", 334, 666},
    };
    for (const Case& c : cases) {
        // An empty tempo leaves the whole member out of the text, since the cases in milliseconds
        // must build without one.
        std::string text = std::string(R"({"format": "timeline", )") +
                           (c.tempo[0] ? std::string(R"("tempo": )") + c.tempo + ", " : "") +
                           R"("window": )" + c.window +
                           R"(, "operators": [{"type": "noise", "keys": [{"from": )" + c.from +
                           R"(, "to": )" + c.to + R"(, "value": 1}]}]})";
        FEX_ProjectImage img;
        std::string error;
        ASSERT_TRUE(fex_timeline_to_image(json::parse(text), img, error)) << text << error;
        // Fatal, as is the check below, so that a missing operator or key is not indexed.
        ASSERT_EQ(img.operators.size(), 1u);
        ASSERT_EQ(img.operators[0].keys.size(), 1u);
        EXPECT_EQ(img.operators[0].keys[0].start, c.start) << text;
        EXPECT_EQ(img.operators[0].keys[0].end, c.end) << text;
    }
}

// The faulty operator is put second, after a good one, so the messages must say operator 1; an
// index that was fixed at 0 would show.
TEST(KitTimeline, ErrorsNameTheOperatorAndKey) {
    struct Case {
        const char* operators;
        const char* tempo;
        const char* message;
    };
    // Valid in the 0 to 10000 window used below and free of beats, so it cannot cause a fault of
    // its own, with or without a tempo.
    const char* good = R"({"type": "noise", "keys": [{"from": 0, "to": 100, "value": 1}]})";
    const Case cases[] = {
        {R"({"type": "sparkle", "keys": []})", "", "operator 1: unknown operator type \"sparkle\""},
        {R"({"type": "clear", "glow": 3, "keys": []})", "",
         "operator 1: \"clear\" has no parameter \"glow\""},
        {R"({"type": "scene", "slot": 1, "keys": []})", "",
         "operator 1: \"scene\" has no parameter \"slot\""},
        {R"({"type": "noise", "keys": [{"from": 0, "to": 10, "value": 1}, {"from": 0, "to": "4b", "value": 1}]})",
         "", "operator 1: key 1: a time in beats needs \"tempo\""},
        {R"({"type": "noise", "keys": [{"from": 500, "to": 500, "value": 1}]})", "",
         "operator 1: key 0: a key's \"to\" must come after its \"from\""},
        {R"({"type": "noise", "keys": [{"from": "8b", "to": "4b", "value": 1}]})",
         R"({"bpm": 120})", "operator 1: key 0: a key's \"to\" must come after its \"from\""},
        {R"({"type": "noise", "keys": [{"from": 0, "to": 10, "value": 1, "easing": "bounce"}]})",
         "", "operator 1: key 0: \"easing\" must be"},
        {R"({"type": "noise", "keys": [{"from": 0, "to": 10}]})", "",
         "operator 1: key 0: a key needs \"value\" or \"values\""},
        {R"({"type": "overlay", "blend": "multiply", "keys": []})", "", "operator 1: \"blend\":"},
        {R"({"type": "clear", "colour": [1, 2, 300], "keys": []})", "", "operator 1: \"colour\":"},
        {R"({"type": "clear"})", "", "operator 1: an operator needs a list of \"keys\""},
    };
    for (const Case& c : cases) {
        std::string text = std::string(R"({"format": "timeline", )") +
                           (c.tempo[0] ? std::string(R"("tempo": )") + c.tempo + ", " : "") +
                           R"("window": [0, 10000], "operators": [)" + good + ", " + c.operators +
                           "]}";
        FEX_ProjectImage img;
        std::string error;
        EXPECT_FALSE(fex_timeline_to_image(json::parse(text), img, error)) << text;
        // Searched for, not compared whole, so a case may give just the start of a message, such
        // as "operator 1: \"blend\":".
        EXPECT_NE(error.find(c.message), std::string::npos) << c.operators << "\n  gave: " << error;
    }
    // Faults outside the operators carry no operator index. An empty window is the exception:
    // [1000, 1000] is reported at the first key in milliseconds, whose place in a window of no
    // length cannot be worked out.
    struct Window {
        const char* text;
        const char* message;
    };
    const Window windows[] = {
        {R"({"window": [1000, 1000], "operators": [{"type": "noise", "keys": [{"from": 0, "to": 5, "value": 1}]}]})",
         "operator 0: key 0: a key in milliseconds needs a \"window\" that ends after it starts"},
        {R"({"window": [0]})", "\"window\" must be [start, end]"},
        {R"({"window": [0, "8b"]})", "a time in beats needs \"tempo\""},
        {R"({"window": [0, 100], "scenes": [3]})", "\"scenes\" holds file names"},
        {R"({"tempo": {"bpm": "fast"}, "window": [0, 100]})", "tempo.bpm: a number is needed"},
    };
    for (const Window& w : windows) {
        FEX_ProjectImage img;
        std::string error;
        EXPECT_FALSE(fex_timeline_to_image(json::parse(w.text), img, error)) << w.text;
        EXPECT_NE(error.find(w.message), std::string::npos) << w.text << "\n  gave: " << error;
    }
}
