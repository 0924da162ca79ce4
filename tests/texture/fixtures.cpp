// Image fixtures made by code (see fixtures.h).
#include "tests/texture/fixtures.h"
#include "formats/dds.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <squish.h>
#include <stb_image_write.h>

// Makes test pictures from a Pattern callback and the reference pixels to check them against. A
// picture begins as packed rows, top row first; the PNG and TGA writers pass these to
// stb_image_write, while make_dds samples, compresses and stores one set per level. It keeps the
// compressed blocks beside the finished file, so a test can compare their sizes or decode them
// again with squish_rgba.
std::vector<uint8_t> pattern_pixels(uint32_t w, uint32_t h, int comps, const Pattern& pattern,
                                    uint32_t level) {
    std::vector<uint8_t> out(size_t(w) * h * comps);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            Colour c = pattern(x, y, level);
            // Copies the first `comps` bytes of a four-byte Colour, so 3 drops alpha and more than
            // 4 would read past it.
            memcpy(&out[(size_t(y) * w + x) * comps], c.data(), comps);
        }
    return out;
}

void write_png(const std::string& path, uint32_t w, uint32_t h, int comps, const Pattern& p) {
    auto px = pattern_pixels(w, h, comps, p);
    stbi_write_png(path.c_str(), int(w), int(h), comps, px.data(), int(w) * comps);
}

void write_tga(const std::string& path, uint32_t w, uint32_t h, int comps, const Pattern& p) {
    auto px = pattern_pixels(w, h, comps, p);
    stbi_write_tga(path.c_str(), int(w), int(h), comps, px.data());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

DdsImage make_dds(uint32_t w, uint32_t h, uint32_t levels, int squish_flag, const Pattern& pattern,
                  uint32_t declared_levels) {
    DdsImage img;
    for (uint32_t i = 0; i < levels; i++) {
        // A side that reaches 1 stays there: 256 × 64 at level 7 is 2 × 1, since 64 >> 7 is 0.
        uint32_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
        // Each level is sampled afresh with its own number, not shrunk from the one above, so a
        // swapped level shows up.
        auto rgba = pattern_pixels(lw, lh, 4, pattern, i);
        img.blocks.push_back(
            dds_compress(rgba.data(), int(lw), int(lh), squish_flag | squish::kColourRangeFit));
    }
    img.file = dds_file(w, h, squish_flag, img.blocks, declared_levels);
    return img;
}

std::vector<uint8_t> squish_rgba(const std::vector<uint8_t>& blocks, uint32_t w, uint32_t h,
                                 int squish_flag) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    squish::DecompressImage(rgba.data(), int(w), int(h), blocks.data(), squish_flag);
    return rgba;
}

std::vector<uint8_t> rgba_to_rgb(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    return rgb;
}

std::vector<uint8_t> flipped(const std::vector<uint8_t>& rows, uint32_t row_bytes) {
    std::vector<uint8_t> out(rows.size());
    // `row_bytes` must not be zero; bytes after the last whole row stay zero in the result.
    size_t n = rows.size() / row_bytes;
    for (size_t y = 0; y < n; y++)
        memcpy(&out[y * row_bytes], &rows[(n - 1 - y) * row_bytes], row_bytes);
    return out;
}

Colour quadrants(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? Colour{0, 255, 0, 255} : Colour{255, 0, 0, 255};
    return right ? Colour{255, 255, 255, 255} : Colour{0, 0, 255, 255};
}

Colour busy(uint32_t x, uint32_t y, uint32_t level) {
    // The casts wrap at 256: at x = 7, level 0, red is 259 and becomes 3.
    return Colour{uint8_t(x * 37 + level * 50), uint8_t(y * 53 + x * 7),
                  uint8_t((x ^ y) * 29 + level), uint8_t(255 - y * 17 - x * 3)};
}
