// Binding of the window-manager library (modules/libwm.so), registry slot 1:
// it brings the windowing system up before the window opens and down after
// it closes.
#include "platform/wm.h"
#include "core/exit_codes.h"
#include "platform/base.h"
#include "platform/subsys.h"

#include <string>

namespace {
// Non-null from a successful load until wm_close clears it; wm_close takes it as the sign that
// there is something to shut down.
void* wm_handle = nullptr;
int (*wmInit)() = nullptr;
void (*wmDone)() = nullptr;
} // namespace

void wm_open() {
    std::string path = SYS_PathGet(3, "libwm.so");
    wm_handle = SYS_DlOpen(path.c_str());
    if (!wm_handle)
        subsys_fatal("WM not loaded, please reinstall this software.",
                     path + ": the window-manager library is missing or cannot be loaded");
    wmInit = reinterpret_cast<int (*)()>(SYS_DlGetProc(wm_handle, "wmInit"));
    wmDone = reinterpret_cast<void (*)()>(SYS_DlGetProc(wm_handle, "wmDone"));
    if (!wmInit || !wmDone)
        subsys_fatal("WM not loaded, please reinstall this software.",
                     path + ": not a window-manager library (wmInit or wmDone missing)");
    // Only a return of 1 counts as failure; 0 or a negative value lets startup go on.
    if (wmInit() == 1) {
        SYS_DbgPrintf("WM initialization error.\n");
        subsys_designed_stop("the window manager (" + path + ") does not start");
    }
}

void wm_close() {
    if (!wm_handle) return;
    // Must come before SYS_DlClose, since wmDone's code lives in the library being unloaded.
    if (wmDone) wmDone();
    SYS_DlClose(wm_handle);
    // Makes a repeated call return at once, so the stale wmDone pointer is not called again.
    wm_handle = nullptr;
}

void wm_register() {
    subsys_register_init("Window manager ...", 1, wm_open);
    subsys_register_exit("Uninit window manager ...", 1, wm_close);
}
