// The exit-code table: what each file fault gives, and the README's list,
// which must be the table itself.
#include "core/exit_codes.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

// EPERM, ELOOP and 0 expect 5, the same code as EIO: a fault without a code of its own, even an
// unset errno, still gives a nonzero exit code.
TEST(ExitCodes, FileFaultsMapToTheirRows) {
    struct Case {
        int err;
        int code;
    } cases[] = {{ENOENT, 2},  {EIO, 5},    {ENOMEM, 12}, {EACCES, 13}, {EISDIR, 21},
                 {EINVAL, 22}, {EFBIG, 27}, {EPERM, 5},   {ELOOP, 5},   {0, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(exit_code_for_errno(c.err), c.code) << "errno " << c.err;
}

TEST(ExitCodes, EveryCodeAFaultGivesHasARow) {
    // Goes through plain numbers, not just the named faults above, so a code returned for any
    // errno in this range but left out of the table fails here.
    for (int err = 0; err < 134; err++) {
        int code = exit_code_for_errno(err);
        bool listed = false;
        for (int i = 0; i < exit_code_row_count; i++)
            listed = listed || exit_code_rows[i].code == code;
        EXPECT_TRUE(listed) << "errno " << err << " gives " << code;
    }
}

TEST(ExitCodes, TheReadmeListsTheTable) {
    std::string path = ORVATH_SOURCE_DIR;
    path += "/README.md";
    std::ifstream in(path);
    std::stringstream text;
    // A README that cannot be opened leaves the text empty, so the search below fails instead of
    // passing unnoticed.
    text << in.rdbuf();
    std::string readme = text.str();
    std::string table = "| code | meaning |\n|---|---|\n";
    for (int i = 0; i < exit_code_row_count; i++)
        table += "| " + std::to_string(exit_code_rows[i].code) + " | " + exit_code_rows[i].meaning +
                 " |\n";
    // The table is sought as one block, so row order, spacing and wording must match exactly.
    EXPECT_NE(readme.find(table), std::string::npos)
        << "README.md should hold this table of exit codes:\n"
        << table;
}
