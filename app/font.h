// Bitmap font text: a 4 × 6 pixel font for the character codes 32 … 127 in a
// 64 × 64 luminance texture, and small text drawn as textured quads in
// normalized device coordinates (identity matrices, font texture bound by
// the caller). The show does not draw text; the debug overlay does.
#pragma once
#include "platform/str255.h"

#include <array>
#include <cstdint>

constexpr int FONT_TABLE_SIZE = 288;
// The font's pixel bits: byte i covers texture row i / 8, columns
// 8 · (i mod 8) … 8 · (i mod 8) + 7, leftmost pixel in the lowest bit.
extern const std::array<uint8_t, FONT_TABLE_SIZE> font_bits;
extern uint32_t font_texture;

// The 64 × 64 texture image: 255 for set pixels, 0 elsewhere (rows 36 … 63 empty).
void font_image(uint8_t out[4096]);
// Builds `font_texture`; needs a current GL context.
void font_build_texture();

// Draws one glyph with its top-left corner at (x, y): glyph cells when
// `ndc` is false (column x, row y from the top-left), else normalized device
// coordinates. Codes outside 32 … 127 draw the blank.
void text_draw_glyph(uint8_t code, bool ndc, float x, float y);
void text_draw(const Str255& text, bool ndc, float x, float y);
Str255 text_from_int(int32_t value);
