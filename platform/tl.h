// Binding of the texture-loader library (modules/libtl.so), registry slot 4:
// its entry points, the start and stop procedures and the one load call the
// program makes. The image record is modules/tl/txbitmap.h.
#pragma once
#include "exchange/txbitmap.h"
#include "platform/str255.h"
#include <cstdint>

// The entry points the program calls; the library's others are not looked up.
extern void (*txFree)(txBitmap** image);
extern void (*txOptions)(int32_t option, int32_t value);
extern void (*txInit)(int32_t value);
extern txBitmap* (*txLoad)(const char* name);

// Init slot 4 ("Texture loader ..."): opens the library, binds it, calls
// txInit(0). A missing library (or a missing called entry point) ends the
// program through subsys_fatal.
void tl_open();
// Exit slot 4 ("Uninit texture loader ..."): closes the library when open.
void tl_close();
// Registers slot 4's init and exit procedures.
void tl_register();
// The decoded image of a file (stored backslashes turned into "/"), or null
// when it is not readable. Release it with txFree.
txBitmap* tl_load_image(const Str255& name);
