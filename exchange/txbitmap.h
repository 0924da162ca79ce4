// The image record of the texture loader (modules/libtl.so) as the program
// and the library share it: one decoded picture with every mipmap level,
// ready for GL. Also the option numbers that txOptions understands and the
// limits every decoded file is checked against.
#pragma once
#include <cstdint>

constexpr int TX_MAX_LEVELS = 13;         // TImageSizeArray / TImageArray length
constexpr int32_t TX_KIND_COMPRESSED = 5; // levels hold S3TC blocks
constexpr int32_t TX_KIND_PIXELS = 1;     // levels hold 8-bit RGB or RGBA rows
// Largest accepted width or height; 8192 × 8192 is also far inside every
// GL driver's limit and keeps one RGBA level under 256 MiB.
constexpr uint32_t TX_MAX_DIMENSION = 8192;

// txOptions numbers. The three S3TC switches say whether the caller's GL
// takes that compressed format (1) or wants it decoded to pixels (0).
constexpr int32_t TX_OPTION_DXT1 = 0x83F0;
constexpr int32_t TX_OPTION_DXT3 = 0x83F2;
constexpr int32_t TX_OPTION_DXT5 = 0x83F3;
// Option 3, value 1 (the default): rows top first, as the picture is seen, so
// t = 0 is its upper edge, which is what interface layers and imported
// models expect; value 0: rows bottom first (GL's texture origin).
constexpr int32_t TX_OPTION_TOP_FIRST = 3;

typedef int32_t TImageSizeArray[TX_MAX_LEVELS];
typedef uint8_t* TImageArray[TX_MAX_LEVELS];

struct txBitmap {
    int32_t kind;      // TX_KIND_COMPRESSED or TX_KIND_PIXELS
    int32_t format;    // compressed: GL internal format; else non-zero for RGBA
    int32_t reserved1; // file kind code (not read by the program)
    int32_t reserved2; // not read by the program
    int32_t width;
    int32_t height;
    int32_t bpp;      // 24 or 32: bits per pixel of the decoded picture
    int32_t levels;   // 1 = base image only
    const char* name; // not read by the program
    TImageSizeArray level_size;
    TImageArray level_data; // level 0 is the full-size image
};
