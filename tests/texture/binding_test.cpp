// The texture-loader binding in registry slot 4: its log lines and its fatal
// path when the library is missing.
#include "platform/base.h"
#include "platform/subsys.h"
#include "platform/tl.h"
#include "tests/harness/harness.h"

#include <cstdlib>

namespace {

TEST(TextureLoaderBindingDeathTest, OpensTheLibraryWithItsLogLines) {
    // The log already holds earlier output, so its length is kept and only what the child process
    // adds is compared.
    std::string mark = test_log_text();
    // The library is opened in the child process of the death test. Exit code 7 means all four
    // entry points were set, and cannot be confused with an ordinary exit of 0.
    EXPECT_EXIT(
        {
            tl_open();
            exit(txLoad && txFree && txOptions && txInit ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(test_log_text().substr(mark.size()), "[tl] lib: TL...\n[tl] ...loaded.\n");
}

TEST(TextureLoaderBindingDeathTest, AMissingLibraryEndsTheProgramThroughTheExitSlots) {
    std::string empty = test_temp_dir("no-modules");
    std::string mark = test_log_text();
    // The variable is set inside the child, so later tests keep their module directory. The
    // program ends with code 0 even here, which leaves the log as the evidence of the failure.
    EXPECT_EXIT(
        {
            setenv("ORVATH_MODULES", empty.c_str(), 1);
            tl_register();
            subsys_run_inits();
        },
        ::testing::ExitedWithCode(0), "");
    std::string log = test_log_text().substr(mark.size());
    EXPECT_NE(log.find("[init] call : Texture loader ...\n[tl] lib: TL...\n[tl] ...failed.\n"
                       "Zelph imagora loader not found. Please reinstall this software.\n"
                       "[exit] --- subsystems\n[exit] call : Uninit texture loader ...\n"),
              std::string::npos)
        << log;
}

} // namespace
