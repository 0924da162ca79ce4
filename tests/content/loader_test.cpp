// The built textures through the texture loader's decoder, as the player
// will read them: DDS files come back as S3TC blocks with their whole mip
// chain when GL takes the format, and as pixels of the right depth when it
// does not; the other files as one level of RGB or RGBA.
#include "tests/content/content_fixture.h"

#include "modules/tl/tl_decode.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

int32_t chain_length(int32_t w, int32_t h) {
    int32_t n = 1;
    for (int32_t m = std::max(w, h); m > 1; m >>= 1)
        n++;
    return n;
}

} // namespace

TEST(TextureGeneratorThroughLoader, EveryTextureDecodesWithItsSizeDepthAndLevels) {
    for (const auto& e : texture_list()) {
        std::string name = e["name"];
        SCOPED_TRACE(name);
        std::string data = read_all(test_build_dir() + "/textures/" + name);
        int32_t w = e["size"][0], h = e["size"][1];
        bool dds = name.ends_with(".dds");
        bool dxt5 = e.value("dxt", 1) == 5;
        bool alpha = e.value("alpha", false) && !name.ends_with(".jpg") && !name.ends_with(".bmp");
        for (bool gl_takes_dxt : {true, false}) {
            tl_settings s;
            s.dxt1 = s.dxt3 = s.dxt5 = gl_takes_dxt;
            const char* why = nullptr;
            txBitmap* b =
                tl_decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), s, &why);
            ASSERT_NE(b, nullptr) << (why ? why : "");
            EXPECT_EQ(b->width, w);
            EXPECT_EQ(b->height, h);
            if (dds) {
                EXPECT_EQ(b->levels, chain_length(w, h));
                EXPECT_EQ(b->bpp, dxt5 ? 32 : 24);
                if (gl_takes_dxt) {
                    EXPECT_EQ(b->kind, TX_KIND_COMPRESSED);
                    EXPECT_EQ(b->format, dxt5 ? 0x83F3 : 0x83F0);
                    EXPECT_EQ(b->level_size[b->levels - 1],
                              dxt5 ? 16 : 8); // the 1 × 1 level: one block
                } else {
                    EXPECT_EQ(b->kind, TX_KIND_PIXELS);
                    EXPECT_EQ(b->level_size[0], w * h * (dxt5 ? 4 : 3));
                }
            } else {
                EXPECT_EQ(b->kind, TX_KIND_PIXELS);
                EXPECT_EQ(b->levels, 1);
                EXPECT_EQ(b->bpp, alpha ? 32 : 24);
                EXPECT_EQ(b->format != 0, alpha);
                EXPECT_EQ(b->level_size[0], w * h * (alpha ? 4 : 3));
            }
            tl_free(b);
        }
    }
}
