// Subsystem registry and logging. Each binding of a sibling library announces
// its start and stop procedure under a fixed slot at module start-up; every
// call is announced in the log.
#include "platform/subsys.h"
#include "core/exit_codes.h"
#include "platform/base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
SYS_TExitListEntry init_table[SUBSYS_SLOTS];
SYS_TExitListEntry exit_table[SUBSYS_SLOTS];
// Set to false before any constructor of a static object runs, so bindings may register from such
// constructors in whatever order the modules start.
bool init_cleared = false;
bool exit_cleared = false;

void store(SYS_TExitListEntry* table, bool& cleared, const Str255& name, int32_t slot,
           subsys_proc proc) {
    // A slot outside 0 to 31 is dropped without a word: registering at 32 changes nothing.
    if (slot < 0 || slot >= SUBSYS_SLOTS) return;
    if (!cleared) {
        memset(table, 0, sizeof(SYS_TExitListEntry) * SUBSYS_SLOTS);
        cleared = true;
    }
    // A second registration under the same slot replaces the first.
    SYS_TExitListEntry& e = table[slot];
    e.used = 1;
    // A name of 40 characters keeps its first 32. No NUL is stored, so name_len is the only end of
    // the name, and bytes of a longer earlier name may remain behind it.
    e.name_len = name.len > SUBSYS_NAME_MAX ? SUBSYS_NAME_MAX : name.len;
    memcpy(e.name, name.text, e.name_len);
    e.proc = proc;
}

Str255 slot_name(const SYS_TExitListEntry& e) {
    return Str255(std::string_view(e.name, e.name_len));
}
} // namespace

void subsys_register_init(const Str255& name, int32_t slot, subsys_proc proc) {
    store(init_table, init_cleared, name, slot, proc);
}

void subsys_register_exit(const Str255& name, int32_t slot, subsys_proc proc) {
    store(exit_table, exit_cleared, name, slot, proc);
}

const SYS_TExitListEntry& subsys_slot(bool exit, int32_t slot) {
    // Unlike store, this does not check the range: the caller must pass 0 to 31.
    return exit ? exit_table[slot] : init_table[slot];
}

void subsys_run_inits() {
    log_line("[init] --- subsystems");
    for (int slot = 0; slot < SUBSYS_SLOTS; slot++) {
        const SYS_TExitListEntry& e = init_table[slot];
        if (!e.used) continue;
        log_line("[init] -------------------------");
        log_line(Str255("[init] call : ") + slot_name(e).view());
        // A start procedure may never return: tl_open ends the process through subsys_fatal when
        // its library is missing, and the later slots are then not started.
        if (e.proc) e.proc();
    }
    log_line("[init] --- end");
}

void subsys_run_exits(uint8_t code) {
    log_line("[exit] --- subsystems");
    // Descending, so that a library stops before those in lower slots, which were started ahead of
    // it.
    for (int slot = SUBSYS_SLOTS - 1; slot >= 0; slot--) {
        const SYS_TExitListEntry& e = exit_table[slot];
        if (!e.used) continue;
        log_line(Str255("[exit] call : ") + slot_name(e).view());
        // Runs for every registered slot, even one whose start procedure failed or was never
        // reached. An exit procedure must therefore cope with having nothing to close, as tl_close
        // does.
        if (e.proc) e.proc();
    }
    log_line("[exit]");
    exit(code);
}

std::string subsys_export;

void subsys_designed_stop(const std::string& what) {
    // subsys_run_exits does not return, so everything below is for an export only.
    if (subsys_export.empty()) subsys_run_exits(EXIT_DESIGNED_STOP);
    std::string line =
        "orvath: " + what + ": the export stops and nothing was written to " + subsys_export;
    log_line(Str255(line));
    // stderr gets the whole line, while the log's copy is cut at 255 characters.
    fprintf(stderr, "%s\n", line.c_str());
    subsys_run_exits(EXIT_STARTUP);
}

void subsys_fatal(const Str255& message, const std::string& what) {
    log_line(message);
    subsys_designed_stop(what.empty() ? std::string(message.view()) : what);
}

// The text is at most 255 characters; the line feed comes on top, so every
// line stays terminated however long its text was.
void log_line(const Str255& text) {
    if (SYS_DbgLog) SYS_DbgLog((std::string(text.view()) + "\n").c_str());
}

void log_text(const Str255& text) {
    // No line feed is added, so a caller can build one log line from several pieces.
    if (SYS_DbgLog) SYS_DbgLog(base_cstr(text));
}
