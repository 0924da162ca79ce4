// Binding of the texture-loader library (see tl.h).
#include "platform/tl.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/subsys.h"

int32_t (*txGetResult)() = nullptr;
int32_t (*txGetVersion)() = nullptr;
void (*txFree)(txBitmap**) = nullptr;
int32_t (*txGetDepth)(const txBitmap*) = nullptr;
void* txDup = nullptr;
void* tx24to32 = nullptr;
void* tx24to8 = nullptr;
void* txIntensity = nullptr;
void* txScale = nullptr;
void (*txOptions)(int32_t, int32_t) = nullptr;
void* txBGR2RGB = nullptr;
uint8_t* (*txGetImage)(const txBitmap*, int32_t) = nullptr;
int32_t (*txGetImageSize)(const txBitmap*, int32_t) = nullptr;
void (*txInit)(int32_t) = nullptr;
txBitmap* (*txLoad)(const char*) = nullptr;
void* txSave = nullptr;

namespace {
void* tl_handle = nullptr;
constexpr const char* TL_MISSING = "Zelph imagora loader not found. Please reinstall this software.";

template <typename F> void lookup(F& var, const char* name) {
    var = reinterpret_cast<F>(SYS_DlGetProc(tl_handle, name));
}
} // namespace

void tl_open() {
    SYS_DbgPrintf("[tl] lib: TL...\n");
    tl_handle = SYS_DlOpen(SYS_PathGet(3, "libtl.so"));
    if (!tl_handle) {
        SYS_DbgPrintf("[tl] ...failed.\n");
        subsys_fatal(TL_MISSING);
    }
    SYS_DbgPrintf("[tl] ...loaded.\n");
    lookup(txGetResult, "txGetResult");
    lookup(txGetVersion, "txGetVersion");
    lookup(txFree, "txFree");
    lookup(txGetDepth, "txGetDepth");
    lookup(txDup, "txDup");
    lookup(tx24to32, "tx24to32");
    lookup(tx24to8, "tx24to8");
    lookup(txIntensity, "txIntensity");
    lookup(txScale, "txScale");
    lookup(txOptions, "txOptions");
    lookup(txBGR2RGB, "txBGR2RGB");
    lookup(txGetImage, "txGetImage");
    lookup(txGetImageSize, "txGetImageSize");
    lookup(txInit, "txInit");
    lookup(txLoad, "txLoad");
    lookup(txSave, "txSave");
    // A library without the four entry points the program calls is no loader.
    if (!txInit || !txLoad || !txFree || !txOptions) subsys_fatal(TL_MISSING);
    txInit(0);
}

void tl_close() {
    if (!tl_handle) return;
    SYS_DlClose(tl_handle);
    tl_handle = nullptr;
}

void tl_register() {
    subsys_register_init("Texture loader ...", 4, tl_open);
    subsys_register_exit("Uninit texture loader ...", 4, tl_close);
}

txBitmap* tl_load_image(const Str255& name) {
    if (!txLoad) return nullptr;
    return txLoad(base_cstr(Str255(file_native_path(name.view()))));
}
