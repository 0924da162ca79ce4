// Image files for the texture tests, made by code: PNG and TGA through
// stb_image_write, DDS through the DDS writer of formats/.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Colour = std::array<uint8_t, 4>;
// Colour of pixel (x, y) of a level, y counted from the top of the picture.
using Pattern = std::function<Colour(uint32_t x, uint32_t y, uint32_t level)>;

// w × h pixels of `pattern` at level 0 with `comps` (3 or 4) bytes each.
std::vector<uint8_t> pattern_pixels(uint32_t w, uint32_t h, int comps, const Pattern& pattern,
                                    uint32_t level = 0);
void write_png(const std::string& path, uint32_t w, uint32_t h, int comps, const Pattern& p);
void write_tga(const std::string& path, uint32_t w, uint32_t h, int comps, const Pattern& p);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

struct DdsImage {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> blocks; // compressed levels as stored
};
// A DDS of `levels` levels of `pattern` compressed with `squish_flag`
// (squish::kDxt1/3/5). `declared_levels` (when non-zero) is written as the
// header's mip count instead.
DdsImage make_dds(uint32_t w, uint32_t h, uint32_t levels, int squish_flag, const Pattern& pattern,
                  uint32_t declared_levels = 0);
// libsquish's decode of one level, RGBA rows from the top.
std::vector<uint8_t> squish_rgba(const std::vector<uint8_t>& blocks, uint32_t w, uint32_t h,
                                 int squish_flag);
// RGBA to RGB, and rows turned upside down.
std::vector<uint8_t> rgba_to_rgb(const std::vector<uint8_t>& rgba);
std::vector<uint8_t> flipped(const std::vector<uint8_t>& rows, uint32_t row_bytes);

// A pattern with four flat quadrants: top-left red, top-right green,
// bottom-left blue, bottom-right white (exact in every format).
Colour quadrants(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// A busy pattern that differs in every row, column and level.
Colour busy(uint32_t x, uint32_t y, uint32_t level);
