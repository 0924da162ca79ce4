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
#include <string>
#include <unistd.h>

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

static void* base_handle = nullptr;
static char* cstr_buffer = nullptr;
static uint32_t cstr_capacity = 0;

static std::string module_folder() {
    const char* m = getenv("ORVATH_MODULES");
    if (m && *m) {
        std::string s(m);
        if (s.back() != '/') s += '/';
        return s;
    }
    return executable_folder() + "modules/";
}

[[noreturn]] static void base_missing(const std::string& path) {
    std::string text = path + " not found ...";
    fprintf(stderr, "%s\n", text.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "error...", text.c_str(), nullptr);
    exit(EXIT_STARTUP);
}

template <typename F> static void bind(F& var, const char* name, const std::string& path) {
    var = reinterpret_cast<F>(dlsym(base_handle, name));
    if (!var) base_missing(path + " (entry " + name + ")");
}

void base_open(int argc, char** argv) {
    if (base_handle) return;
    std::string path = module_folder() + "libbase.so";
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
    subsys_register_exit("Release base lib ...", 0, base_close);
}

void base_init_paths() {
    base_home_path = SYS_PathGet(2, "");
    base_work_path = SYS_PathGet(1, "");
    if (chdir(base_work_path.c_str()) != 0) {
        int err = errno;
        fprintf(stderr, "orvath: cannot enter the work folder %s: %s\n", base_work_path.c_str(),
                strerror(err));
        exit(exit_code_for_errno(err));
    }
}

void base_close() {
    if (base_handle && SYS_BaseDone) SYS_BaseDone();
}

const char* base_cstr(const Str255& s) {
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
