// Writes the seed corpus of fuzz_image: tiny PNG, TGA, BMP and JPEG files and
// DDS files with DXT1, DXT3 and DXT5 mip chains, each behind the switch byte
// that fuzz_image reads first. Usage: make_image_seeds OUTDIR
#include <squish.h>
#include <stb_image_write.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string out_dir;

void save(const std::string& name, uint8_t switches, const std::vector<uint8_t>& file) {
    std::ofstream f(out_dir + "/" + name, std::ios::binary);
    f.put(char(switches));
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

void sink(void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::vector<uint8_t> pixels(int w, int h, int comps) {
    std::vector<uint8_t> p(size_t(w * h * comps));
    for (size_t i = 0; i < p.size(); i++) p[i] = uint8_t(i * 37 + i / 7);
    return p;
}

void put32(std::vector<uint8_t>& f, uint32_t v) {
    for (int i = 0; i < 4; i++) f.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> dds(uint32_t w, uint32_t h, uint32_t levels, int flag, uint32_t fourcc) {
    std::vector<uint8_t> f = {'D', 'D', 'S', ' '};
    put32(f, 124);
    put32(f, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    put32(f, h);
    put32(f, w);
    put32(f, 0);
    put32(f, 0);
    put32(f, levels);
    for (int i = 0; i < 11; i++) put32(f, 0);
    put32(f, 32);
    put32(f, 0x4);
    put32(f, fourcc);
    for (int i = 0; i < 5; i++) put32(f, 0);
    put32(f, 0x1000 | 0x400000 | 0x8);
    for (int i = 0; i < 4; i++) put32(f, 0);
    for (uint32_t i = 0; i < levels; i++) {
        int lw = int(w >> i) > 0 ? int(w >> i) : 1, lh = int(h >> i) > 0 ? int(h >> i) : 1;
        auto rgba = pixels(lw, lh, 4);
        std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(lw, lh, flag)));
        squish::CompressImage(rgba.data(), lw, lh, blocks.data(), flag | squish::kColourRangeFit);
        f.insert(f.end(), blocks.begin(), blocks.end());
    }
    return f;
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
    save("dxt1-blocks", 1 | 8, dds(8, 6, 4, squish::kDxt1, 0x31545844));
    save("dxt1-pixels", 8, dds(8, 6, 4, squish::kDxt1, 0x31545844));
    save("dxt3-blocks", 2 | 8, dds(12, 8, 4, squish::kDxt3, 0x33545844));
    save("dxt5-blocks", 4 | 8, dds(16, 4, 5, squish::kDxt5, 0x35545844));
    save("dxt5-pixels", 0, dds(5, 9, 4, squish::kDxt5, 0x35545844));
    return 0;
}
