// The player's command line.
#include "app/options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Holds everything one parse gives back, so a test can check either the options or the error text.
// The tables compare option values only for command lines that were accepted.
struct Parsed {
    bool ok;
    PlayerOptions options;
    std::string error;
};

// Builds the argc and argv that a real start would give. The program name goes in front, so the
// first string a test passes becomes argv[1]. The list is taken by value because argv needs
// writable characters.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "orvath");
    std::vector<char*> argv;
    // The pointers are taken only after the insert, which may move the strings. They point into
    // args, so args must not change before options_parse returns, and they end with this function.
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv closes with a null pointer that argc does not count: for {"-debug"} argc is 2 and argv
    // has 3 entries.
    argv.push_back(nullptr);
    Parsed p;
    p.ok = options_parse(int(args.size()), argv.data(), p.options, p.error);
    return p;
}

// "-debug" turns the seek keys on only as the exact first argument; in
// another letter case or place it is no option at all and the show plays.
TEST(Options, DebugCountsOnlyExactlyAndFirst) {
    // A misplaced or differently cased "-debug" must still parse without error, unlike an unknown
    // option that starts with two dashes.
    struct Case {
        std::vector<std::string> args;
        bool debug;
        bool windowed;
    } cases[] = {
        {{"-debug"}, true, false},
        {{"-debug", "--windowed"}, true, true},
        {{"-DEBUG"}, false, false},
        {{"-Debug", "--windowed"}, false, true},
        {{"--windowed", "-debug"}, false, true},
        {{"--windowed", "-DeBuG"}, false, true},
        {{"-debug", "-debug"}, true, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // The row without arguments has no args[0] to use as a label.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_TRUE(p.ok) << shown << ": " << p.error;
        EXPECT_EQ(p.options.debug, c.debug) << shown;
        EXPECT_EQ(p.options.windowed, c.windowed) << shown;
    }
}

TEST(Options, UnknownOptionsAndBadValuesAreRefused) {
    // The whole message is compared, so a change of wording in the parser has to be repeated here.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-debug", "--DEBUG"}, "unknown option: --DEBUG"},
        {{"--fps", "0"}, "--fps: not a valid number: 0"},
        {{"--fps"}, "--fps needs a number"},
        {{"--from", "-5"}, "--from: not a valid number: -5"},
        {{"--preroll", "2s"}, "--preroll: not a valid number: 2s"},
        {{"--capture"}, "--capture needs a folder"},
        {{"--size", "1600x1200"},
         "--size needs --capture or --video (the window keeps its 800 x 600)"},
        {{"--windowed", "--size", "1600x1200"},
         "--size needs --capture or --video (the window keeps its 800 x 600)"},
        {{"--capture", "d", "--size"}, "--size needs a size, WIDTHxHEIGHT"},
        {{"--video", "v.mp4", "--size", "1921x1080"},
         "--size: a video needs an even width and height, not 1921x1080"},
        {{"--video", "v.mp4", "--size", "1920x1081"},
         "--size: a video needs an even width and height, not 1920x1081"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.args[0];
        EXPECT_EQ(p.error, c.error) << c.args[0];
    }
}

// --size WxH (x, X or the multiplication sign), each side 16 to 8192 plain
// decimal digits; anything else is refused with the bounds named.
TEST(Options, SizeTakesWidthByHeightWithinTheBounds) {
    // Kept apart from the digits because a hex escape takes in every hex digit after it: written
    // in one literal, the 1080 would become part of the second escape.
    const std::string times = "\xC3\x97"; // the multiplication sign in UTF-8
    // The bounds are tried from both sides: 16 and 8192 pass, 15 and 8193 fail. "0800x0600" gives
    // 800 and 600, so a leading zero does not mean octal. The twenty nines exceed 64 bits and must
    // be refused, not wrapped into range.
    struct Case {
        std::string size;
        bool ok;
        uint32_t width, height;
    } cases[] = {
        {"1600x1200", true, 1600, 1200}, {"1920" + times + "1080", true, 1920, 1080},
        {"3840X2160", true, 3840, 2160}, {"16x16", true, 16, 16},
        {"8192x8192", true, 8192, 8192}, {"0800x0600", true, 800, 600},
        {"15x600", false, 0, 0},         {"800x15", false, 0, 0},
        {"8193x600", false, 0, 0},       {"800x99999999999999999999", false, 0, 0},
        {"1600", false, 0, 0},           {"x600", false, 0, 0},
        {"1600x", false, 0, 0},          {"-1600x1200", false, 0, 0},
        {"+1600x1200", false, 0, 0},     {"1600x1200x2", false, 0, 0},
        {"1600 x 1200", false, 0, 0},    {"1e3x600", false, 0, 0},
        {"1600*1200", false, 0, 0},      {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // An export option goes along because --size without one is refused with a different
        // message.
        Parsed p = parse({"--capture", "frames", "--size", c.size});
        EXPECT_EQ(p.ok, c.ok) << c.size << ": " << p.error;
        if (!c.ok) {
            EXPECT_EQ(p.error, "--size: not a valid size: " + c.size +
                                   " (WIDTHxHEIGHT, each side 16 to 8192)");
            continue;
        }
        EXPECT_EQ(p.options.size_width, c.width) << c.size;
        EXPECT_EQ(p.options.size_height, c.height) << c.size;
    }
    // Without --size the frames are the window's.
    Parsed plain = parse({"--capture", "frames"});
    ASSERT_TRUE(plain.ok);
    // Zero stands for "no size given"; it cannot be mistaken for a parsed size, whose sides start
    // at 16.
    EXPECT_EQ(plain.options.size_width, 0u);
    EXPECT_EQ(plain.options.size_height, 0u);
    // With --video, and anywhere on the line.
    Parsed video = parse({"--size", "1920x1080", "--video", "show.mp4"});
    // Here --size comes before --video, so whether an export was asked for can be judged only once
    // the whole line is read.
    ASSERT_TRUE(video.ok) << video.error;
    EXPECT_EQ(video.options.size_width, 1920u);
}

// --aa off|lines|2|4 for an export, the window and a bench run alike; without it
// the rule decides (OPTIONS_AA_DEFAULT).
TEST(Options, AntialiasingTakesOffTwoOrFour) {
    // A repeated option takes its last value: "2" followed by "off" gives 0. Although off is
    // stored as 0, the text "0" is refused.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int aa;
    } cases[] = {
        {{"--capture", "f", "--aa", "off"}, true, 0},
        {{"--capture", "f", "--aa", "2"}, true, 2},
        {{"--capture", "f", "--aa", "lines"}, true, OPTIONS_AA_LINES},
        {{"-debug", "--aa", "lines"}, true, OPTIONS_AA_LINES},
        {{"--video", "v.mkv", "--aa", "4"}, true, 4},
        {{"--aa", "2", "--windowed"}, true, 2},
        {{"--bench", "b.csv", "--aa", "2"}, true, 2},
        {{"--capture", "f", "--aa", "2", "--aa", "off"}, true, 0},
        {{"--capture", "f"}, true, OPTIONS_AA_DEFAULT},
        {{"--aa", "3"}, false, 0},
        {{"--aa", "8"}, false, 0},
        {{"--aa", "0"}, false, 0},
        {{"--aa", "1"}, false, 0},
        {{"--aa", "02"}, false, 0},
        {{"--aa", "2x"}, false, 0},
        {{"--aa", "-2"}, false, 0},
        {{"--aa", "on"}, false, 0},
        {{"--aa", "OFF"}, false, 0},
        {{"--aa", "line"}, false, 0},
        {{"--aa", ""}, false, 0},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        std::string shown;
        // The label joins all arguments, since many rows differ only in the last one.
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(p.ok, c.ok) << shown << p.error;
        // The expected message quotes the last argument, so a refused row must end with its bad
        // value.
        if (c.ok)
            EXPECT_EQ(p.options.aa, c.aa) << shown;
        else
            EXPECT_EQ(p.error,
                      "--aa: not a valid anti-aliasing: " + c.args.back() + " (off, lines, 2 or 4)")
                << shown;
    }
    // Stands outside the table because the last argument here is the option itself, and the
    // message has no value to quote.
    Parsed missing = parse({"--capture", "f", "--aa"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "--aa needs off, lines, 2 or 4");
}

} // namespace
