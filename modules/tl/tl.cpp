// The texture-loader library (modules/libtl.so): txLoad reads an image file
// and hands back a txBitmap with every mip level; txOptions sets how later
// loads deliver S3TC images and in which row order; txFree releases a record.
// The decoding itself is tl_decode.cpp. Entry points use the C convention.
#include "modules/tl/tl_decode.h"
#include "exchange/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int32_t TL_VERSION = 0x0100;
tl_settings settings;
int32_t last_result = 0; // 0 success, 1 file not readable, 2 not a valid image

} // namespace

// Resets the options: S3TC formats decoded to pixels, rows top first.
TL_EXPORT void txInit(int32_t) {
    settings = tl_settings{};
    last_result = 0;
}

TL_EXPORT int32_t txGetVersion() {
    return TL_VERSION;
}
TL_EXPORT int32_t txGetResult() {
    return last_result;
}

// 0x83F0 / 0x83F2 / 0x83F3: value 1 when the caller's GL takes DXT1 / DXT3 /
// DXT5 blocks, 0 to have them decoded. 3: value 1 hands rows back top first,
// 0 bottom first (GL's texture origin). Other options are ignored.
TL_EXPORT void txOptions(int32_t option, int32_t value) {
    switch (option) {
    case TX_OPTION_DXT1:
        settings.dxt1 = value != 0;
        break;
    case TX_OPTION_DXT3:
        settings.dxt3 = value != 0;
        break;
    case TX_OPTION_DXT5:
        settings.dxt5 = value != 0;
        break;
    case TX_OPTION_TOP_FIRST:
        settings.bottom_up = value == 0;
        break;
    default:
        break;
    }
}

// The decoded file, or null when it cannot be read or is no valid image.
TL_EXPORT txBitmap* txLoad(const char* name) {
    std::vector<uint8_t> bytes;
    if (!name || !read_whole_file(name, bytes, nullptr)) {
        last_result = 1;
        return nullptr;
    }
    txBitmap* b = tl_decode(bytes.data(), bytes.size(), settings, nullptr);
    if (!b) {
        last_result = 2;
        return nullptr;
    }
    b->name = strdup(name);
    last_result = 0;
    return b;
}

// Releases the record held in *image and sets the variable to null.
TL_EXPORT void txFree(txBitmap** image) {
    if (image) tl_free(*image);
}

TL_EXPORT int32_t txGetDepth(const txBitmap* image) {
    return image ? image->bpp : 0;
}
TL_EXPORT uint8_t* txGetImage(const txBitmap* image, int32_t level) {
    return image && level >= 0 && level < image->levels ? image->level_data[level] : nullptr;
}
TL_EXPORT int32_t txGetImageSize(const txBitmap* image, int32_t level) {
    return image && level >= 0 && level < image->levels ? image->level_size[level] : 0;
}
