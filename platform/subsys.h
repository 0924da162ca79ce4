// The subsystem registry: start and stop procedures of the sibling-library
// bindings in 32 numbered slots, run in ascending order at start-up and in
// descending order on the fatal paths. Also the two log operations every part
// of the program uses.
#pragma once
#include "platform/str255.h"
#include <cstdint>
#include <string>

using subsys_proc = void (*)();

constexpr int SUBSYS_SLOTS = 32;
constexpr int SUBSYS_NAME_MAX = 32;

struct SYS_TExitListEntry {
    int32_t used;
    uint8_t name_len;
    char name[SUBSYS_NAME_MAX];
    subsys_proc proc;
};

void subsys_register_init(const Str255& name, int32_t slot, subsys_proc proc);
void subsys_register_exit(const Str255& name, int32_t slot, subsys_proc proc);
void subsys_run_inits();
// Runs the exit slots from 31 down to 0 and ends the process with `code`.
[[noreturn]] void subsys_run_exits(uint8_t code);
// Set by an export (--capture, --video, --bench) to what it writes. A
// designed stop (a sibling library missing, the windowing system not
// starting), which ends the player quietly with 0, would leave the export
// unwritten: in an export it ends with 1 and says on stderr what stopped it
// and that nothing was written.
extern std::string subsys_export;
// A designed stop: the exit slots, then 0; in an export `what` goes to
// stderr and the log first ("orvath: WHAT: the export stops and nothing was
// written to FILE") and the code is 1.
[[noreturn]] void subsys_designed_stop(const std::string& what);
// Logs the message, then stops as designed; `what` names what is missing for
// an export's message (the message itself when empty).
[[noreturn]] void subsys_fatal(const Str255& message, const std::string& what = "");

// The stored slot (for inspection).
const SYS_TExitListEntry& subsys_slot(bool exit_table, int32_t slot);

void log_line(const Str255& text);
void log_text(const Str255& text);
