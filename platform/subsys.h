// The subsystem registry: start and stop procedures of the sibling-library
// bindings in 32 numbered slots, run in ascending order at start-up and in
// descending order on the fatal paths. Also the two log operations every part
// of the program uses.
#pragma once
#include "platform/str255.h"
#include <cstdint>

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
// Logs the message, then runs the exit slots with code 0.
[[noreturn]] void subsys_fatal(const Str255& message);

// The stored slot (for inspection).
const SYS_TExitListEntry& subsys_slot(bool exit_table, int32_t slot);

void log_line(const Str255& text);
void log_text(const Str255& text);
