// Binding of the texture-loader library (see tl.h).
#include "platform/tl.h"
#include "platform/base.h"
#include "platform/fileio.h" // Required for: file_native_path
#include "platform/subsys.h"

#include <string>

// Null until tl_open has bound the library; tl_load_image relies on that for txLoad.
void (*txFree)(txBitmap**) = nullptr;
void (*txOptions)(int32_t, int32_t) = nullptr;
void (*txInit)(int32_t) = nullptr;
txBitmap* (*txLoad)(const char*) = nullptr;

namespace {
void* tl_handle = nullptr;
constexpr const char* TL_MISSING =
    "Zelph imagora loader not found. Please reinstall this software.";

template <typename F> void lookup(F& var, const char* name) {
    // Nothing is tested here. tl_open checks the four pointers together once all the lookups are
    // done.
    var = reinterpret_cast<F>(SYS_DlGetProc(tl_handle, name));
}
} // namespace

void tl_open() {
    SYS_DbgPrintf("[tl] lib: TL...\n");
    std::string path = SYS_PathGet(3, "libtl.so");
    tl_handle = SYS_DlOpen(path.c_str());
    if (!tl_handle) {
        SYS_DbgPrintf("[tl] ...failed.\n");
        // Does not return, so the lookups below always have a handle.
        subsys_fatal(TL_MISSING,
                     path + ": the texture-loader library is missing or cannot be loaded");
    }
    SYS_DbgPrintf("[tl] ...loaded.\n");
    lookup(txFree, "txFree");
    lookup(txOptions, "txOptions");
    lookup(txInit, "txInit");
    lookup(txLoad, "txLoad");
    // A library without the four entry points the program calls is no loader.
    if (!txInit || !txLoad || !txFree || !txOptions)
        subsys_fatal(TL_MISSING, path + ": not a texture-loader library (an entry point missing)");
    // Called only once all four entry points are known to be there, so no half-bound library is
    // started.
    txInit(0);
}

void tl_close() {
    // The exit slots also run after a failed start, when no library was opened.
    if (!tl_handle) return;
    SYS_DlClose(tl_handle);
    tl_handle = nullptr;
}

void tl_register() {
    // Slot 4 starts after slots 0 to 3 and, on the way out, stops before them.
    subsys_register_init("Texture loader ...", 4, tl_open);
    subsys_register_exit("Uninit texture loader ...", 4, tl_close);
}

txBitmap* tl_load_image(const Str255& name) {
    // Before the library is bound the caller sees the same null as for an unreadable image.
    if (!txLoad) return nullptr;
    // The native path passes through a Str255, so at most its first 255 characters reach the
    // loader.
    return txLoad(base_cstr(Str255(file_native_path(name.view()))));
}
