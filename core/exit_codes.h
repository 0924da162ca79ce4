// Every way the player and the tool end, and the exit status each gives. The
// values of the file faults are the system's error numbers of the fault
// (2 = ENOENT, 5 = EIO, ...), so scripts that knew them keep working; any
// other error number a file can give is reported as EXIT_UNREADABLE.
// The README lists this table; a test holds the two together.
#pragma once

enum ExitCode : int {
    EXIT_SHOW_ENDED = 0,    // the show ended: its end, Escape, the window closed
    EXIT_DESIGNED_STOP = 0, // a designed stop: a library missing, a sound layer of another version
    EXIT_STARTUP = 1,    // the player cannot start: base library, ORVATH_HOME, no display, window,
                         // GL; an export that cannot be written or that a designed stop ends
    EXIT_USAGE = 2,      // a wrong command line
    EXIT_MISSING = 2,    // a data file missing
    EXIT_UNREADABLE = 5, // a data file cut short or that cannot be read to its end
    EXIT_NO_MEMORY = 12, // out of memory while loading
    EXIT_NO_ACCESS = 13, // a data file without permission to read
    EXIT_FOLDER = 21,    // a folder where a data file belongs
    EXIT_BAD_VALUE = 22, // a data file holding a bad value
    EXIT_TOO_LARGE = 27, // a data file larger than its reader takes (a shader of 64 KiB or more)
    EXIT_INTERRUPTED = 130, // an export stopped by SIGINT (128 + 2): what was done is kept
    EXIT_TERMINATED = 143,  // an export stopped by SIGTERM (128 + 15): what was done is kept
    EXIT_TOOL_DONE = 0,     // orvath-tool did what it was asked
    EXIT_TOOL_FAILED = 2, // orvath-tool: a wrong command line or bad input (the problem on stderr)
    EXIT_TOOL_FINDINGS = 1,     // orvath-tool check: the show has errors (each on its own line)
    EXIT_TOOL_CANNOT_WRITE = 3, // orvath-tool: an output that cannot be written
};

// An export stopped by a signal ends with the shell's code for it.
constexpr int EXIT_SIGNAL_BASE = 128;

// One row of the table as the README and `--help` show it.
struct ExitCodeRow {
    int code;
    const char* meaning;
};
extern const ExitCodeRow exit_code_rows[];
extern const int exit_code_row_count;

// The tool's own table: every way orvath-tool ends. Its `--help` and the
// README print it; a test holds the three together.
extern const ExitCodeRow tool_exit_code_rows[];
extern const int tool_exit_code_row_count;

// The exit status for a file fault with system error number `err`.
ExitCode exit_code_for_errno(int err);
