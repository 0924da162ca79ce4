// The texture generator: every texture of the list is built with the size,
// channels and (for DDS) the block format and full mip chain it asks for,
// readable through stb_image or a DDS reader of the test's own; a second run
// writes the same bytes; and the pictures hold what their kind promises.
#include "tests/content/content_fixture.h"

#include <nlohmann/json.hpp>
#include <squish.h>    // Required for: decoding DXT blocks to check pixels
#include <stb_image.h> // Required for: reading the PNG, TGA, JPEG and BMP files

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

std::string built(const std::string& name) {
    return test_build_dir() + "/textures/" + name;
}

std::string extension(const std::string& name) {
    return name.substr(name.rfind('.') + 1);
}

uint32_t le32(const std::string& d, size_t at) {
    uint32_t v;
    memcpy(&v, d.data() + at, 4);
    return v;
}

// The fields of a DDS file this test checks, and its levels decoded to RGBA.
struct Dds {
    uint32_t width = 0, height = 0, levels = 0;
    std::string fourcc;
    size_t expected_size = 0;
    std::vector<std::vector<uint8_t>> rgba;
};

Dds read_dds(const std::string& d) {
    Dds r;
    if (d.size() < 128 || d.compare(0, 4, "DDS ") != 0 || le32(d, 4) != 124) return r;
    r.height = le32(d, 12);
    r.width = le32(d, 16);
    r.levels = le32(d, 28);
    r.fourcc = d.substr(84, 4);
    int flags = r.fourcc == "DXT1" ? squish::kDxt1 : squish::kDxt5;
    size_t block = r.fourcc == "DXT1" ? 8 : 16;
    size_t at = 128;
    for (uint32_t i = 0; i < r.levels; i++) {
        uint32_t w = std::max(1u, r.width >> i), h = std::max(1u, r.height >> i);
        size_t bytes = size_t(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * block;
        if (at + bytes <= d.size()) {
            std::vector<uint8_t> px(size_t(w) * h * 4);
            squish::DecompressImage(px.data(), int(w), int(h), d.data() + at, flags);
            r.rgba.push_back(px);
        }
        at += bytes;
    }
    r.expected_size = at;
    return r;
}

uint32_t full_chain(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    for (uint32_t m = std::max(w, h); m > 1; m >>= 1)
        n++;
    return n;
}

// Level 0 of a built texture as RGBA, whatever its file type.
std::vector<uint8_t> load_rgba(const std::string& name, int& w, int& h) {
    std::string d = read_all(built(name));
    if (extension(name) == "dds") {
        Dds dds = read_dds(d);
        w = int(dds.width), h = int(dds.height);
        return dds.rgba.empty() ? std::vector<uint8_t>{} : dds.rgba[0];
    }
    int comp = 0;
    uint8_t* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(d.data()), int(d.size()),
                                        &w, &h, &comp, 4);
    std::vector<uint8_t> out(px, px + (px ? size_t(w) * h * 4 : 0));
    stbi_image_free(px);
    return out;
}

double luma(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = &px[(size_t(y) * w + x) * 4];
    return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
}

} // namespace

TEST(TextureGenerator, EveryTextureHasItsSizeChannelsAndLevels) {
    json list = texture_list();
    ASSERT_GE(list.size(), 10u);
    for (const auto& e : list) {
        std::string name = e["name"];
        SCOPED_TRACE(name);
        int want_w = e["size"][0], want_h = e["size"][1];
        bool alpha = e.value("alpha", false);
        std::string d = read_all(built(name));
        ASSERT_FALSE(d.empty());
        if (extension(name) == "dds") {
            Dds dds = read_dds(d);
            EXPECT_EQ(dds.width, uint32_t(want_w));
            EXPECT_EQ(dds.height, uint32_t(want_h));
            EXPECT_EQ(dds.fourcc, e.value("dxt", 1) == 5 ? "DXT5" : "DXT1");
            EXPECT_EQ(dds.levels, full_chain(uint32_t(want_w), uint32_t(want_h)));
            EXPECT_EQ(dds.rgba.size(), dds.levels);
            EXPECT_EQ(d.size(), dds.expected_size); // every level whole, nothing after the last
        } else {
            int w = 0, h = 0, comp = 0;
            ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(d.data()),
                                              int(d.size()), &w, &h, &comp))
                << stbi_failure_reason();
            EXPECT_EQ(w, want_w);
            EXPECT_EQ(h, want_h);
            bool rgb_only = extension(name) == "jpg" || extension(name) == "bmp";
            EXPECT_EQ(comp, alpha && !rgb_only ? 4 : 3);
        }
    }
}

TEST(TextureGenerator, EveryLoaderPathIsUsed) {
    std::set<std::string> kinds;
    for (const auto& e : texture_list()) {
        std::string ext = extension(e["name"]);
        kinds.insert(ext == "dds" ? "dds" + std::to_string(e.value("dxt", 1)) : ext);
    }
    for (const char* k : {"png", "tga", "jpg", "bmp", "dds1", "dds5"})
        EXPECT_TRUE(kinds.count(k)) << k;
}

TEST(TextureGenerator, SecondRunWritesTheSameBytes) {
    std::string dir = test_temp_dir("textures_again");
    ASSERT_EQ(test_run({GEN_TEXTURES_PATH, "--list",
                        test_source_dir() + "/content/textures/textures.json", "--out", dir},
                       {}, 120),
              0);
    for (const auto& e : texture_list()) {
        std::string name = e["name"];
        EXPECT_TRUE(read_all(dir + "/" + name) == read_all(built(name))) << name;
    }
}

TEST(TextureGenerator, SpritesFadeToATransparentRim) {
    // Sprites are premultiplied: the middle's colour is its white-hot light
    // times its cover, and the rim is clear and black.
    for (const char* name : {"particle.tga", "spark.dds", "flare.png"}) {
        SCOPED_TRACE(name);
        int w, h;
        std::vector<uint8_t> px = load_rgba(name, w, h);
        ASSERT_EQ(px.size(), size_t(w) * h * 4);
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}}) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            EXPECT_LE(p[3], 2) << x << "," << y;
            EXPECT_LE(std::max({p[0], p[1], p[2]}), 2) << x << "," << y;
        }
        int middle = px[(size_t(h / 2) * w + w / 2) * 4 + 3];
        EXPECT_GE(middle, 200);
        EXPECT_GE(luma(px, w, w / 2, h / 2), 0.8 * middle);
    }
}

TEST(TextureGenerator, NoiseTilesAcrossItsEdges) {
    // The step from the last column to the first is no larger than a step
    // inside the picture: scrolled or repeated, no seam shows.
    for (const char* name : {"clouds.jpg", "nebula.dds", "stone.dds"}) {
        SCOPED_TRACE(name);
        int w, h;
        std::vector<uint8_t> px = load_rgba(name, w, h);
        ASSERT_FALSE(px.empty());
        double inside = 0, across_x = 0, across_y = 0;
        for (int i = 0; i < h; i++) {
            inside += std::fabs(luma(px, w, w / 2, i) - luma(px, w, w / 2 - 1, i));
            across_x += std::fabs(luma(px, w, 0, i) - luma(px, w, w - 1, i));
            across_y += std::fabs(luma(px, w, i % w, 0) - luma(px, w, i % w, h - 1));
        }
        EXPECT_LT(across_x, inside * 2.0 + h);
        EXPECT_LT(across_y, inside * 2.0 + h);
    }
}

TEST(TextureGenerator, PicturesKeepTheirOrientationThroughTheLoaders) {
    // The sky runs from night at the top to the glow of the horizon at the
    // bottom, in the TGA (stored bottom row first) as read by stb_image.
    int w, h;
    std::vector<uint8_t> sky = load_rgba("sky.tga", w, h);
    ASSERT_FALSE(sky.empty());
    EXPECT_LT(luma(sky, w, w / 2, 0), 30);
    EXPECT_GT(luma(sky, w, w / 2, h - 1), 180);
    // The title: opaque letters in the middle row, a clear border.
    std::vector<uint8_t> title = load_rgba("title.png", w, h);
    int opaque = 0;
    for (int x = 0; x < w; x++)
        opaque += title[(size_t(h / 2) * w + x) * 4 + 3] > 200;
    EXPECT_GT(opaque, w / 10);
    for (int x = 0; x < w; x++)
        EXPECT_EQ(title[size_t(x) * 4 + 3], 0) << x;
}

TEST(TextureGenerator, BoltsRunUnbrokenFromTopToBottomInsideThePicture) {
    // A bolt is added onto the frame as it is: light only where the bolt is
    // (colour never above its alpha), a path that crosses every row of the
    // middle without a gap, and no light on the side edges, where a
    // stretched layer would show a cut.
    for (const char* name : {"bolt-1.png", "bolt-2.png", "bolt-3.png"}) {
        SCOPED_TRACE(name);
        int w, h;
        std::vector<uint8_t> px = load_rgba(name, w, h);
        ASSERT_EQ(px.size(), size_t(w) * h * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            ASSERT_LE(std::max({px[i], px[i + 1], px[i + 2]}), px[i + 3] + 1) << i / 4;
        for (int y = h / 10; y < h - h / 10; y++) {
            int brightest = 0;
            for (int x = 0; x < w; x++)
                brightest = std::max<int>(brightest, px[(size_t(y) * w + x) * 4 + 3]);
            EXPECT_GE(brightest, 200) << "row " << y;
        }
        for (int y = 0; y < h; y++)
            for (int x : {0, w - 1})
                EXPECT_LE(px[(size_t(y) * w + x) * 4 + 3], 140) << x << "," << y;
        int lit = 0;
        for (size_t i = 3; i < px.size(); i += 4)
            lit += px[i] > 128;
        EXPECT_LT(lit, w * h / 8);
    }
}
