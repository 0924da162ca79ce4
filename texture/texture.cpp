// The texture manager (see texture.h).
#include "texture/texture.h"

namespace {
txNode slots[TEX_SLOTS];
}

void tex_init() {
    for (txNode& n : slots) {
        n.name = "empty";
        n.gl_name = 0;
        n.uploaded = false;
        n.free = true;
        n.filter_mode = 3;
        n.ref_count = 0;
    }
}

uint32_t tex_load(const Str255&, int32_t) { return 0; }
void tex_release(uint32_t) {}
int32_t tex_depth(uint32_t) { return 0; }
void tex_upload(const txBitmap&, bool) {}
const txNode& tex_slot(int i) { return slots[i]; }
