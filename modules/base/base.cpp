// The base library: the log, tagged memory, dynamic loading and the program's
// paths. The program opens it by name at start-up and reaches everything here
// through the SYS_ entry points; nothing else in it is visible.
//
// Tagged memory keeps, per tag text, the number of live blocks and bytes, so a
// leak or a runaway allocation can be named by its tag (SYS_MemTagStat,
// SYS_MemReport). Every block carries a small header with its size and tag.
#include "exchange/files.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

#define SYS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TagAccount {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    uint64_t peak_bytes = 0;
};

// Header in front of every block; 16 bytes keep the payload aligned for any type.
struct alignas(16) BlockHeader {
    uint64_t size;
    TagAccount* account;
};
static_assert(sizeof(BlockHeader) == 16);

std::mutex mem_lock;
std::map<std::string, TagAccount>& tag_table() {
    static std::map<std::string, TagAccount> table;
    return table;
}

std::mutex log_lock;
FILE* log_file = nullptr;
std::string path_result;
std::string log_path_used;

std::string with_slash(std::string s) {
    if (s.empty()) return "./";
    if (s.back() != '/') s += '/';
    return s;
}

std::string work_path() {
    const char* home = getenv("ORVATH_HOME");
    if (home && *home) return with_slash(home);
    return executable_folder();
}

void log_write(const char* text, size_t len) {
    std::lock_guard<std::mutex> g(log_lock);
    if (!log_file) return;
    fwrite(text, 1, len, log_file);
    fflush(log_file);
}

} // namespace

// Opens the log. Each run starts a fresh log; every later call appends to it.
SYS_EXPORT void SYS_BaseInit(void* /*handle*/, int /*argc*/, char** /*argv*/, uint32_t* word) {
    if (word) *word = 0;
    std::lock_guard<std::mutex> g(log_lock);
    if (log_file) return;
    const char* env = getenv("ORVATH_LOG");
    log_path_used = (env && *env) ? std::string(env) : work_path() + "orvath.log";
    log_file = fopen(log_path_used.c_str(), "w");
}

// Finishes the library's work. The log stays writable so that the last lines
// of an orderly stop still reach it; the process end closes it.
SYS_EXPORT void SYS_BaseDone() {
    std::lock_guard<std::mutex> g(log_lock);
    if (log_file) fflush(log_file);
}

SYS_EXPORT void* SYS_DlOpen(const char* name) {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

SYS_EXPORT void* SYS_DlGetProc(void* handle, const char* name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

SYS_EXPORT void SYS_DlClose(void* handle) {
    if (handle) dlclose(handle);
}

SYS_EXPORT void SYS_DbgLog(const char* text) {
    if (text) log_write(text, strlen(text));
}

SYS_EXPORT void SYS_DbgPrintf(const char* format, ...) {
    if (!format) return;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    log_write(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

// A zeroed block of `size` bytes, accounted under `tag`. Returns null only when
// the system has no memory left.
SYS_EXPORT void* SYS_MemGet(uint64_t size, const char* tag) {
    if (size > (UINT64_MAX - sizeof(BlockHeader))) return nullptr;
    // An empty block still gets one byte after its header, so the pointer
    // handed out lies inside the allocation (a leak checker, and anything
    // that follows pointers, sees the block as referenced).
    auto* h = static_cast<BlockHeader*>(calloc(1, sizeof(BlockHeader) + (size ? size : 1)));
    if (!h) return nullptr;
    std::lock_guard<std::mutex> g(mem_lock);
    TagAccount& acc = tag_table()[tag ? tag : ""];
    acc.blocks++;
    acc.bytes += size;
    if (acc.bytes > acc.peak_bytes) acc.peak_bytes = acc.bytes;
    h->size = size;
    h->account = &acc;
    return h + 1;
}

// Releases the block held by *p and sets *p to null; a null *p is ignored.
SYS_EXPORT void SYS_MemFree(void** p) {
    if (!p || !*p) return;
    BlockHeader* h = static_cast<BlockHeader*>(*p) - 1;
    {
        std::lock_guard<std::mutex> g(mem_lock);
        h->account->blocks--;
        h->account->bytes -= h->size;
    }
    free(h);
    *p = nullptr;
}

// Live blocks and bytes under one tag; returns 0 when the tag was never used.
// A null tag asks for the totals over every tag (result 1).
SYS_EXPORT int SYS_MemTagStat(const char* tag, uint64_t* blocks, uint64_t* bytes) {
    std::lock_guard<std::mutex> g(mem_lock);
    if (!tag) {
        uint64_t all_blocks = 0, all_bytes = 0;
        for (auto& [name, acc] : tag_table()) {
            all_blocks += acc.blocks;
            all_bytes += acc.bytes;
        }
        if (blocks) *blocks = all_blocks;
        if (bytes) *bytes = all_bytes;
        return 1;
    }
    auto it = tag_table().find(tag ? tag : "");
    if (it == tag_table().end()) {
        if (blocks) *blocks = 0;
        if (bytes) *bytes = 0;
        return 0;
    }
    if (blocks) *blocks = it->second.blocks;
    if (bytes) *bytes = it->second.bytes;
    return 1;
}

// Writes one log line per tag with live blocks: "[mem] TAG : N blocks, B bytes (peak P)".
SYS_EXPORT void SYS_MemReport() {
    std::string out;
    {
        std::lock_guard<std::mutex> g(mem_lock);
        for (auto& [tag, acc] : tag_table()) {
            if (!acc.blocks) continue;
            char line[512];
            snprintf(line, sizeof line, "[mem] %s : %llu blocks, %llu bytes (peak %llu)\n",
                     tag.c_str(), (unsigned long long)acc.blocks, (unsigned long long)acc.bytes,
                     (unsigned long long)acc.peak_bytes);
            out += line;
        }
    }
    log_write(out.data(), out.size());
}

// Paths: kind 1 the work path (ORVATH_HOME, else the executable's folder),
// kind 2 the user's home (HOME, else /tmp), kind 3 the folder of the sibling
// libraries (ORVATH_MODULES, else modules/ beside the executable), kind 4 the
// log file in use. The name, when not empty, is appended. The text stays
// readable until the next call.
SYS_EXPORT const char* SYS_PathGet(int kind, const char* name) {
    std::string base;
    switch (kind) {
    case 1:
        base = work_path();
        break;
    case 2: {
        const char* h = getenv("HOME");
        base = with_slash((h && *h) ? h : "/tmp");
        break;
    }
    case 3: {
        const char* m = getenv("ORVATH_MODULES");
        base = (m && *m) ? with_slash(m) : executable_folder() + "modules/";
        break;
    }
    case 4:
        base = log_path_used;
        break;
    default:
        base = "./";
        break;
    }
    if (name) base += name;
    std::lock_guard<std::mutex> g(log_lock);
    path_result = base;
    return path_result.c_str();
}
