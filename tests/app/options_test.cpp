// The player's command line.
#include "app/options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    PlayerOptions options;
    std::string error;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "orvath");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = options_parse(int(args.size()), argv.data(), p.options, p.error);
    return p;
}

// "-debug" turns the seek keys on only as the exact first argument; in
// another letter case or place it is no option at all and the show plays.
TEST(Options, DebugCountsOnlyExactlyAndFirst) {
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
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_TRUE(p.ok) << shown << ": " << p.error;
        EXPECT_EQ(p.options.debug, c.debug) << shown;
        EXPECT_EQ(p.options.windowed, c.windowed) << shown;
    }
}

TEST(Options, UnknownOptionsAndBadValuesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-debug", "--DEBUG"}, "unknown option: --DEBUG"},
        {{"--fps", "0"}, "--fps: not a valid number: 0"},
        {{"--fps"}, "--fps needs a number"},
        {{"--from", "-5"}, "--from: not a valid number: -5"},
        {{"--capture"}, "--capture needs a folder"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.args[0];
        EXPECT_EQ(p.error, c.error) << c.args[0];
    }
}

} // namespace
