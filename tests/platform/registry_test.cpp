// The subsystem registry and its log lines, and the log operations.
#include "platform/subsys.h"
#include "tests/harness/harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;

// The log written after `mark` (the text of the log when the test began).
std::string log_since(const std::string& mark) {
    return test_log_text().substr(mark.size());
}

// The init table is program-wide and never emptied, so this runs in a fresh
// copy of the test program (the threadsafe death-test style starts one),
// where nothing has registered an init slot yet, whatever ran before.
TEST(RegistryDeathTest, RunsInitSlotsInAscendingOrderWithTheirLogLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto in_fresh_program = [] {
        std::string problems;
        auto expect_log = [&](const std::string& mark, const std::string& want) {
            std::string got = log_since(mark);
            if (got != want) problems += "log:\n" + got + "wanted:\n" + want;
        };
        // Nothing registered yet in the init table: only the two frame lines.
        std::string mark = test_log_text();
        subsys_run_inits();
        expect_log(mark, "[init] --- subsystems\n[init] --- end\n");

        calls.clear();
        subsys_register_init("Third ...", 9, [] { calls.push_back("9"); });
        subsys_register_init("First ...", 2, [] { calls.push_back("2a"); });
        subsys_register_init("First again ...", 2, [] { calls.push_back("2"); }); // overwrites
        subsys_register_init("Second ...", 5, [] { calls.push_back("5"); });
        mark = test_log_text();
        subsys_run_inits();
        if (calls != std::vector<std::string>{"2", "5", "9"}) problems += "calls out of order\n";
        const std::string hy = "[init] -------------------------\n";
        expect_log(mark, "[init] --- subsystems\n" + hy + "[init] call : First again ...\n" + hy +
                             "[init] call : Second ...\n" + hy +
                             "[init] call : Third ...\n[init] --- end\n");
        fprintf(stderr, "%s", problems.c_str());
        std::exit(problems.empty() ? 0 : 1);
    };
    EXPECT_EXIT(in_fresh_program(), ::testing::ExitedWithCode(0), "");
}

TEST(Registry, NamesAreCutAtThirtyTwoCharacters) {
    std::string forty(40, 'x');
    for (int i = 0; i < 40; i++)
        forty[i] = char('a' + i % 26);
    subsys_register_init(forty, 30, [] {});
    const SYS_TExitListEntry& e = subsys_slot(false, 30);
    EXPECT_EQ(std::string(e.name, e.name_len), forty.substr(0, 32));
    std::string mark = test_log_text();
    subsys_run_inits();
    EXPECT_NE(log_since(mark).find("[init] call : " + forty.substr(0, 32) + "\n"),
              std::string::npos);
    EXPECT_EQ(log_since(mark).find(forty.substr(0, 33)), std::string::npos);
}

TEST(RegistryDeathTest, ExitSlotsRunInDescendingOrderThenTheProcessEnds) {
    // Slot 0 holds the base library's stop procedure (registered at start-up).
    subsys_register_exit("Slot seven ...", 7, [] { log_line("seven ran"); });
    subsys_register_exit("Slot three ...", 3, [] { log_line("three ran"); });
    std::string mark = test_log_text();
    EXPECT_EXIT(subsys_run_exits(3), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(log_since(mark), "[exit] --- subsystems\n"
                               "[exit] call : Slot seven ...\nseven ran\n"
                               "[exit] call : Slot three ...\nthree ran\n"
                               "[exit] call : Release base lib ...\n"
                               "[exit]\n");
}

TEST(RegistryDeathTest, FatalLogsTheMessageAndEndsWithCodeZero) {
    std::string mark = test_log_text();
    EXPECT_EXIT(subsys_fatal("Something is missing."), ::testing::ExitedWithCode(0), "");
    std::string log = log_since(mark);
    EXPECT_EQ(log.rfind("Something is missing.\n[exit] --- subsystems\n", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 7), "[exit]\n");
}

TEST(Log, LineAppendsALineFeedAndTextDoesNot) {
    std::string mark = test_log_text();
    log_line("");
    log_text("half ");
    log_text("and ");
    log_line("whole");
    // A longer text is cut at 255 characters; its line feed is kept, so the
    // next line starts on a line of its own.
    log_line(std::string(300, 'z'));
    log_line(std::string(255, 'x'));
    log_line(std::string(254, 'y'));
    std::string expect = "\nhalf and whole\n" + std::string(255, 'z') + "\n" +
                         std::string(255, 'x') + "\n" + std::string(254, 'y') + "\n";
    EXPECT_EQ(log_since(mark), expect);
}

} // namespace
