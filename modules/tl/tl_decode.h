// The CPU half of the texture loader: turns the bytes of an image file into a
// txBitmap. No GL and no file system here, so the library, the tests and the
// fuzzers share it. Every size comes from outside and is checked before use.
#pragma once
#include "exchange/txbitmap.h"
#include <cstddef>
#include <cstdint>

struct tl_settings {
    // The caller's GL takes DXT1 / DXT3 / DXT5 blocks as they are; when false
    // the loader decodes that format to pixels.
    bool dxt1 = false;
    bool dxt3 = false;
    bool dxt5 = false;
    // Rows bottom first (txOptions 3).
    bool bottom_up = false;
    // Largest accepted width × height (the fuzz target lowers it to stay fast).
    uint64_t max_pixels = uint64_t(TX_MAX_DIMENSION) * TX_MAX_DIMENSION;
};

// File kinds, stored in txBitmap::reserved1.
enum tl_file_kind : int32_t { TL_JPEG = 1, TL_PNG = 2, TL_TGA = 3, TL_BMP = 4, TL_DDS = 5 };

// The decoded picture, or null with `why` (when given) set to a short reason.
// Images are JPEG, PNG, TGA, BMP (stb_image) or DDS with DXT1/3/5 blocks.
txBitmap* tl_decode(const uint8_t* data, size_t size, const tl_settings& settings,
                    const char** why);
// Releases the record and its levels; sets the pointer to null.
void tl_free(txBitmap*& image);

// Bytes of one S3TC level: max(1, (w+3)/4) × max(1, (h+3)/4) blocks.
uint64_t tl_dxt_level_bytes(uint32_t width, uint32_t height, uint32_t block_bytes);
