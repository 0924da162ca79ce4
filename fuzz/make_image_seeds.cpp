// Writes the seed corpus of fuzz_image: tiny PNG, TGA, BMP and JPEG files and
// DDS files with DXT1, DXT3 and DXT5 mip chains, each behind the switch byte
// that fuzz_image reads first. Usage: make_image_seeds OUTDIR
#include "formats/dds.h"

#include <squish.h>
#include <stb_image_write.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string out_dir;

// Each file gets one extra byte in front; fuzz_image strips it and takes bits 1, 2 and 4 as the
// DXT1, DXT3 and DXT5 switches and bit 8 as bottom-up rows.
void save(const std::string& name, uint8_t switches, const std::vector<uint8_t>& file) {
    std::ofstream f(out_dir + "/" + name, std::ios::binary);
    f.put(char(switches));
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// stb_image_write may hand over one picture in several pieces, so each call appends to the vector
// behind ctx.
void sink(void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::vector<uint8_t> pixels(int w, int h, int comps) {
    std::vector<uint8_t> p(size_t(w * h * comps));
    // The conversion keeps the low eight bits, so index 10 gives 370 + 1 = 371, stored as 115.
    for (size_t i = 0; i < p.size(); i++)
        p[i] = uint8_t(i * 37 + i / 7);
    return p;
}

std::vector<uint8_t> dds(uint32_t w, uint32_t h, uint32_t levels, int flag) {
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t i = 0; i < levels; i++) {
        // Sides halve per level but stop at 1: 8 by 6 with four levels gives 8x6, 4x3, 2x1 and
        // 1x1.
        int lw = int(w >> i) > 0 ? int(w >> i) : 1, lh = int(h >> i) > 0 ? int(h >> i) : 1;
        auto rgba = pixels(lw, lh, 4);
        blocks.push_back(dds_compress(rgba.data(), lw, lh, flag | squish::kColourRangeFit));
    }
    return dds_file(w, h, flag, blocks);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    out_dir = argv[1];
    for (int comps : {3, 4}) {
        auto p = pixels(5, 3, comps);
        std::vector<uint8_t> png, tga, bmp, jpg;
        stbi_write_png_to_func(sink, &png, 5, 3, comps, p.data(), 5 * comps);
        stbi_write_tga_to_func(sink, &tga, 5, 3, comps, p.data());
        stbi_write_bmp_to_func(sink, &bmp, 5, 3, comps, p.data());
        stbi_write_jpg_to_func(sink, &jpg, 5, 3, comps, p.data(), 80);
        std::string c = std::to_string(comps);
        save("png" + c, 8, png);
        save("tga" + c, 0, tga);
        save("bmp" + c, 8, bmp);
        save("jpg" + c, 0, jpg);
    }
    // The same DXT1 file is saved twice, with its S3TC switch on and off, to reach both decoding
    // paths.
    save("dxt1-blocks", 1 | 8, dds(8, 6, 4, squish::kDxt1));
    save("dxt1-pixels", 8, dds(8, 6, 4, squish::kDxt1));
    save("dxt3-blocks", 2 | 8, dds(12, 8, 4, squish::kDxt3));
    save("dxt5-blocks", 4 | 8, dds(16, 4, 5, squish::kDxt5));
    // 5 by 9 is no multiple of the 4-pixel block, so edge blocks are only partly filled.
    save("dxt5-pixels", 0, dds(5, 9, 4, squish::kDxt5));
    return 0;
}
