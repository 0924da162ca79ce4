// Binding of the base library (modules/libbase.so): its entry points, the
// program's paths and the shared C-string buffer for calls into sibling
// libraries.
#pragma once
#include "exchange/files.h" // executable_folder
#include "platform/str255.h"
#include <cstdint>
#include <string>

extern void (*SYS_BaseInit)(void* handle, int argc, char** argv, uint32_t* word);
extern void (*SYS_BaseDone)();
extern void* (*SYS_DlOpen)(const char* name);
extern void* (*SYS_DlGetProc)(void* handle, const char* name);
extern void (*SYS_DlClose)(void* handle);
extern void (*SYS_DbgLog)(const char* text);
extern void (*SYS_DbgPrintf)(const char* format, ...);
extern void* (*SYS_MemGet)(uint64_t size, const char* tag);
extern void (*SYS_MemFree)(void** p);
// Live blocks and bytes of one tag (0 when the tag was never used); a null
// tag gives the totals over every tag.
extern int (*SYS_MemTagStat)(const char* tag, uint64_t* blocks, uint64_t* bytes);
extern void (*SYS_MemReport)();
extern const char* (*SYS_PathGet)(int kind, const char* name);

// Platform paths are whole paths of any length, not counted strings.
extern std::string base_home_path;
extern std::string base_work_path;

// Loads the base library from the modules folder (ORVATH_MODULES, else
// modules/ beside the executable), binds its entry points, initialises it and
// registers exit slot 0. A missing library shows a message box naming the path
// and ends the process with exit code 1.
void base_open(int argc, char** argv);
// Reads the home and work paths and changes into the work path.
void base_init_paths();
// Exit slot 0: finishes the base library (it stays loaded).
void base_close();
// The text as a C string in one shared buffer, valid until the next call.
const char* base_cstr(const Str255& s);

// Running out of memory while loading ends the program (EXIT_NO_MEMORY),
// except while a MemoryFailureThrows lives (a live reload): the loaders'
// out-of-memory paths then throw std::bad_alloc, as C++'s own allocation
// does, and the loaders that do not end the program on a bad file (the
// try-loaders) free what they had loaded and fail with "FILE: out of memory",
// so the reload keeps the last good version.
class MemoryFailureThrows {
  public:
    MemoryFailureThrows();
    ~MemoryFailureThrows();
    MemoryFailureThrows(const MemoryFailureThrows&) = delete;
    MemoryFailureThrows& operator=(const MemoryFailureThrows&) = delete;

  private:
    bool previous_;
};
bool mem_failure_throws();
// Where a loader's SYS_MemGet gave null: throws std::bad_alloc while a
// MemoryFailureThrows lives; else logs "out of memory: BYTES bytes for TAG"
// and ends the program with EXIT_NO_MEMORY.
[[noreturn]] void mem_exhausted(uint64_t bytes, const char* tag);

// Typed helpers over SYS_MemGet / SYS_MemFree.
template <typename T> T* mem_get(uint64_t count, const char* tag) {
    return static_cast<T*>(SYS_MemGet(count * sizeof(T), tag));
}
template <typename T> void mem_free(T*& p) {
    void* v = p;
    SYS_MemFree(&v);
    p = nullptr;
}
