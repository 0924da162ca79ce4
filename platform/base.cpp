// Binding of the base library. Opened with the system loader before anything
// else runs; every other part of the program logs, allocates and loads
// libraries through the entry points bound here.
#include "platform/base.h"
#include "platform/subsys.h"
#include "core/exit_codes.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Loads the base library, resolves its entry points into these pointers and uses them for paths
// and memory. They are null until base_open has run, so it must come before base_init_paths,
// base_cstr and the typed memory helpers. Start-up faults and exhausted memory end the process
// with their own exit codes, except that a living MemoryFailureThrows turns the latter into an
// exception.
void (*SYS_BaseInit)(void*, int, char**, uint32_t*) = nullptr;
void (*SYS_BaseDone)() = nullptr;
void* (*SYS_DlOpen)(const char*) = nullptr;
void* (*SYS_DlGetProc)(void*, const char*) = nullptr;
void (*SYS_DlClose)(void*) = nullptr;
void (*SYS_DbgLog)(const char*) = nullptr;
void (*SYS_DbgPrintf)(const char*, ...) = nullptr;
void* (*SYS_MemGet)(uint64_t, const char*) = nullptr;
void (*SYS_MemFree)(void**) = nullptr;
int (*SYS_MemTagStat)(const char*, uint64_t*, uint64_t*) = nullptr;
void (*SYS_MemReport)() = nullptr;
const char* (*SYS_PathGet)(int, const char*) = nullptr;

std::string base_home_path;
std::string base_work_path;

// Also the mark that base_open has run; it is never reset, so later calls return at once.
static void* base_handle = nullptr;
static char* cstr_buffer = nullptr;
// Longest text the buffer can take, not its size in bytes.
static uint32_t cstr_capacity = 0;

// An empty ORVATH_MODULES counts as unset. The result ends in a slash because the file name is
// appended directly: "/opt/m" becomes "/opt/m/".
static std::string module_folder() {
    const char* m = getenv("ORVATH_MODULES");
    if (m && *m) {
        std::string s(m);
        if (s.back() != '/') s += '/';
        return s;
    }
    return executable_folder() + "modules/";
}

// Reports through stderr and SDL because the library's own logging may not be bound yet.
[[noreturn]] static void base_missing(const std::string& path) {
    std::string text = path + " not found ...";
    fprintf(stderr, "%s\n", text.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "error...", text.c_str(), nullptr);
    exit(EXIT_STARTUP);
}

// The pointer type comes from the variable, so the cast always matches its declaration. A missing
// entry ends the process, so after base_open no bound pointer is null.
template <typename F> static void bind(F& var, const char* name, const std::string& path) {
    var = reinterpret_cast<F>(dlsym(base_handle, name));
    if (!var) base_missing(path + " (entry " + name + ")");
}

void base_open(int argc, char** argv) {
    if (base_handle) return;
    std::string path = module_folder() + "libbase.so";
    // RTLD_NOW makes unresolved symbols fail here and not at a first call; RTLD_LOCAL keeps the
    // library's symbols from serving libraries loaded later.
    base_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!base_handle) base_missing(path);
    bind(SYS_BaseInit, "SYS_BaseInit", path);
    bind(SYS_BaseDone, "SYS_BaseDone", path);
    bind(SYS_DlOpen, "SYS_DlOpen", path);
    bind(SYS_DlGetProc, "SYS_DlGetProc", path);
    bind(SYS_DlClose, "SYS_DlClose", path);
    bind(SYS_DbgLog, "SYS_DbgLog", path);
    bind(SYS_DbgPrintf, "SYS_DbgPrintf", path);
    bind(SYS_MemGet, "SYS_MemGet", path);
    bind(SYS_MemFree, "SYS_MemFree", path);
    bind(SYS_MemTagStat, "SYS_MemTagStat", path);
    bind(SYS_MemReport, "SYS_MemReport", path);
    bind(SYS_PathGet, "SYS_PathGet", path);
    uint32_t word = 0;
    SYS_BaseInit(base_handle, argc, argv, &word);
    // Registered only after initialisation, so base_close never finishes a library that was not
    // started.
    subsys_register_exit("Release base lib ...", 0, base_close);
}

// A work folder the player cannot enter is a start-up fault, not a fault of
// a data file: ORVATH_HOME named wrongly, or a folder without permission.
[[noreturn]] static void work_folder_fault(const std::string& what) {
    std::string line = "orvath: " + what;
    log_line(Str255(line));
    fprintf(stderr, "%s\n", line.c_str());
    exit(EXIT_STARTUP);
}

void base_init_paths() {
    base_home_path = SYS_PathGet(2, "");
    base_work_path = SYS_PathGet(1, "");
    const char* home = getenv("ORVATH_HOME");
    struct stat st;
    if (home && *home) {
        if (stat(home, &st) != 0) {
            // Saved at once, since building the message could change errno.
            int err = errno;
            work_folder_fault(std::string("ORVATH_HOME=") + home +
                              (err == ENOENT ? ": does not exist"
                                             : std::string(": cannot be read: ") + strerror(err)));
        }
        if (!S_ISDIR(st.st_mode))
            work_folder_fault(std::string("ORVATH_HOME=") + home + ": not a folder");
    }
    // From here on relative file names resolve against the work folder.
    if (chdir(base_work_path.c_str()) != 0) {
        int err = errno;
        work_folder_fault("cannot enter the work folder " + base_work_path + ": " + strerror(err));
    }
}

static bool failure_throws = false;

// Remembering the old value lets guards nest: when an inner one ends, the flag returns to true and
// the outer one still holds. The flag is shared by all threads.
MemoryFailureThrows::MemoryFailureThrows() : previous_(failure_throws) {
    failure_throws = true;
}

MemoryFailureThrows::~MemoryFailureThrows() {
    failure_throws = previous_;
}

bool mem_failure_throws() {
    return failure_throws;
}

void mem_exhausted(uint64_t bytes, const char* tag) {
    // Tested first, so a caught failure leaves no log line.
    if (failure_throws) throw std::bad_alloc();
    std::string line =
        "orvath: out of memory: " + std::to_string(bytes) + " bytes for " + (tag ? tag : "?");
    log_line(Str255(line));
    fprintf(stderr, "%s\n", line.c_str());
    exit(EXIT_NO_MEMORY);
}

void base_close() {
    if (base_handle && SYS_BaseDone) SYS_BaseDone();
}

const char* base_cstr(const Str255& s) {
    // The buffer only grows: after a text of 10, one of 8 reuses it and one of 12 replaces it. The
    // old content is not carried over, as the copy below overwrites it.
    if (!cstr_buffer || s.len > cstr_capacity) {
        void* old = cstr_buffer;
        SYS_MemFree(&old);
        cstr_buffer = static_cast<char*>(SYS_MemGet(uint64_t(s.len) + 5, "PasStr"));
        cstr_capacity = s.len;
    }
    memcpy(cstr_buffer, s.text, s.len);
    cstr_buffer[s.len] = 0;
    return cstr_buffer;
}
