/*
 * Holds the exit statuses as two constant tables of code and meaning, one for the player and one
 * for the tool, and turns a system error number into a player status. The tables are plain data
 * for printing; the mapping is a separate switch that doesn't consult them, so a new file fault
 * needs both a case and a row.
 */
#include "core/exit_codes.h"

#include <cerrno> // Required for: ENOENT, EIO, ENOMEM, EACCES, EISDIR, EINVAL, EFBIG

// One row per number, in ascending order. Enumerators that share a value share a row: 2 stands for
// both EXIT_USAGE and EXIT_MISSING, so its text covers both.
const ExitCodeRow exit_code_rows[] = {
    {EXIT_SHOW_ENDED, "the show ended (its end, Escape, the window closed, also while loading); "
                      "also the designed stops: the window-manager or texture-loader library "
                      "missing (a log line, the exit slots), a sound layer of another version "
                      "(an export ends with 1 there)"},
    {EXIT_STARTUP, "the player cannot start: the base library missing (a message box or stderr "
                   "naming its path), `ORVATH_HOME` not a folder (`orvath: ORVATH_HOME=PATH: not "
                   "a folder` or `does not exist`), no display to play on, the window cannot be "
                   "opened, a GL entry point missing; a capture, video or bench file that cannot "
                   "be written (the file named), an export a designed stop ends (`orvath: WHAT: "
                   "the export stops and nothing was written to FILE`)"},
    {EXIT_USAGE, "a data file missing (`orvath: FILE: file not found`), or a wrong command line "
                 "(the usage text)"},
    {EXIT_UNREADABLE, "a data file cut short (`orvath: FILE: cut short at offset N (...)`) or "
                      "that cannot be read to its end"},
    {EXIT_NO_MEMORY, "out of memory while loading"},
    {EXIT_NO_ACCESS, "a data file that cannot be read (permission)"},
    {EXIT_FOLDER, "a folder where a data file belongs"},
    {EXIT_BAD_VALUE, "a data file holding a bad value (the file, the field and the value named)"},
    {EXIT_TOO_LARGE, "a shader file of 64 KiB or more"},
    {EXIT_INTERRUPTED, "an export (`--capture`, `--video`, `--bench`) stopped by SIGINT (Ctrl-C): "
                       "the frame it was on is finished and what was done is kept as a valid "
                       "file (`interrupted at frame N of M`)"},
    {EXIT_TERMINATED, "an export stopped by SIGTERM, as for SIGINT"},
};
// Counted here because the header declares the array without a size, so sizeof works only where
// the rows are visible.
const int exit_code_row_count = int(sizeof exit_code_rows / sizeof exit_code_rows[0]);

// The numbers overlap the player's with other meanings: 1 is findings here but a failed start
// there, so a status must be looked up in its own program's table.
const ExitCodeRow tool_exit_code_rows[] = {
    {EXIT_TOOL_DONE, "done"},
    {EXIT_TOOL_FINDINGS, "`check` found errors in the show (one line each)"},
    {EXIT_TOOL_FAILED,
     "a wrong command line, or bad input: a file missing, a folder or other non-regular file, "
     "unreadable, cut short or holding a bad value (`orvath-tool: FILE: WHY`)"},
    {EXIT_TOOL_CANNOT_WRITE, "an output that cannot be written (`orvath-tool: FILE: cannot be "
                             "written: WHY`); a file already there is left as it was"},
};
const int tool_exit_code_row_count =
    int(sizeof tool_exit_code_rows / sizeof tool_exit_code_rows[0]);

// Cases go by errno name, so the returned status stays fixed even where a system numbers its
// errors differently.
ExitCode exit_code_for_errno(int err) {
    switch (err) {
    case ENOENT:
        return EXIT_MISSING;
    case ENOMEM:
        return EXIT_NO_MEMORY;
    case EACCES:
        return EXIT_NO_ACCESS;
    case EISDIR:
        return EXIT_FOLDER;
    case EINVAL:
        return EXIT_BAD_VALUE;
    case EFBIG:
        return EXIT_TOO_LARGE;
    // EIO has no case of its own and lands here, giving 5. So does 0, which means the result is
    // never a success status.
    default:
        return EXIT_UNREADABLE;
    }
}
