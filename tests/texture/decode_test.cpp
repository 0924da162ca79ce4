// The loader's decoding half, without GL: formats, depths, row order, DXT
// levels delivered as blocks or as libsquish's pixels, and hostile files.
#include "modules/tl/tl_decode.h"
#include "tests/harness/harness.h"
#include "tests/texture/fixtures.h"

#include <cstring>
#include <squish.h>
#include <stb_image_write.h>

namespace {

// Copies the level, so the result stays valid after tl_free.
std::vector<uint8_t> level_bytes(const txBitmap* b, int i) {
    return std::vector<uint8_t>(b->level_data[i], b->level_data[i] + b->level_size[i]);
}

// Encodes the test pattern in memory with stb_image_write. An unknown `kind` matches no branch and
// gives an empty file.
std::vector<uint8_t> stb_file(const char* kind, uint32_t w, uint32_t h, int comps) {
    auto px = pattern_pixels(w, h, comps, busy);
    std::vector<uint8_t> out;
    // stb takes a plain function pointer, so the lambda captures nothing and gets the vector
    // through `ctx`. It appends because the encoder may deliver the file in several pieces.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    std::string k = kind;
    if (k == "png")
        stbi_write_png_to_func(sink, &out, int(w), int(h), comps, px.data(), int(w) * comps);
    if (k == "tga") stbi_write_tga_to_func(sink, &out, int(w), int(h), comps, px.data());
    if (k == "bmp") stbi_write_bmp_to_func(sink, &out, int(w), int(h), comps, px.data());
    if (k == "jpg") stbi_write_jpg_to_func(sink, &out, int(w), int(h), comps, px.data(), 95);
    return out;
}

TEST(TextureDecode, LosslessFilesGiveTheirPixelsDepthAndRowOrder) {
    struct Case {
        const char* kind;
        int comps;
        int bpp;
    };
    // BMP written by stb has no alpha: 24 bits either way.
    for (Case c : {Case{"png", 3, 24}, Case{"png", 4, 32}, Case{"tga", 3, 24}, Case{"tga", 4, 32},
                   Case{"bmp", 3, 24}}) {
        for (bool bottom_up : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.comps) +
                         (bottom_up ? " up" : ""));
            // An odd width exercises row padding: 7 pixels of 3 bytes make 21, which BMP stores as
            // 24, and the decoded rows must be tight again.
            auto file = stb_file(c.kind, 7, 5, c.comps);
            tl_settings s;
            s.bottom_up = bottom_up;
            txBitmap* b = tl_decode(file.data(), file.size(), s, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->kind, TX_KIND_PIXELS);
            EXPECT_EQ(b->bpp, c.bpp);
            // For plain pixels `format` works as an alpha flag: non-zero at 32 bits, zero at 24.
            EXPECT_EQ(b->format != 0, c.bpp == 32);
            EXPECT_EQ(b->width, 7);
            EXPECT_EQ(b->height, 5);
            EXPECT_EQ(b->levels, 1);
            auto want = pattern_pixels(7, 5, c.bpp / 8, busy);
            if (bottom_up) want = flipped(want, 7 * uint32_t(c.bpp / 8));
            EXPECT_EQ(level_bytes(b, 0), want);
            tl_free(b);
            // tl_free also clears the caller's pointer.
            EXPECT_EQ(b, nullptr);
        }
    }
}

TEST(TextureDecode, JpegDecodesToRgb) {
    auto file = stb_file("jpg", 16, 16, 3);
    txBitmap* b = tl_decode(file.data(), file.size(), tl_settings{}, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bpp, 24);
    // JPEG is lossy, so the size is checked and the pixel values are not.
    EXPECT_EQ(b->level_size[0], 16 * 16 * 3);
    tl_free(b);
}

// Ties libsquish's flag for a format to what the loader must report for it: the GL format, the
// bytes per 4×4 block, and the depth. DXT1 counts as 24 bits, without alpha.
struct DxtCase {
    int flag;
    int32_t gl_format;
    uint32_t block_bytes;
    int bpp;
};
const DxtCase DXT_CASES[] = {{squish::kDxt1, 0x83F0, 8, 24},
                             {squish::kDxt3, 0x83F2, 16, 32},
                             {squish::kDxt5, 0x83F3, 16, 32}};

// Settings under which the loader may hand over all three DXT formats as blocks; tests switch
// single ones off again.
tl_settings accept_all(bool bottom_up) {
    tl_settings s;
    s.dxt1 = s.dxt3 = s.dxt5 = true;
    s.bottom_up = bottom_up;
    return s;
}

TEST(TextureDecode, AcceptedDxtKeepsEveryLevelAsStored) {
    for (const DxtCase& c : DXT_CASES) {
        SCOPED_TRACE(c.gl_format);
        // Nine levels are the full chain for 256 (256, 128, ... 1). The height reaches 1 at level
        // 6 and is held there by the max below, as a shift alone would give 0.
        DdsImage dds = make_dds(256, 64, 9, c.flag, busy);
        txBitmap* b = tl_decode(dds.file.data(), dds.file.size(), accept_all(false), nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->kind, TX_KIND_COMPRESSED);
        EXPECT_EQ(b->format, c.gl_format);
        EXPECT_EQ(b->bpp, c.bpp);
        ASSERT_EQ(b->levels, 9);
        for (int i = 0; i < 9; i++) {
            uint32_t w = std::max(1, 256 >> i), h = std::max(1, 64 >> i);
            EXPECT_EQ(uint64_t(b->level_size[i]), tl_dxt_level_bytes(w, h, c.block_bytes));
            EXPECT_EQ(level_bytes(b, i), dds.blocks[i]) << "level " << i;
        }
        tl_free(b);
    }
}

TEST(TextureDecode, SwitchedOffDxtComesBackAsLibsquishPixels) {
    for (const DxtCase& c : DXT_CASES) {
        for (bool bottom_up : {false, true}) {
            SCOPED_TRACE(std::to_string(c.gl_format) + (bottom_up ? " up" : ""));
            // The sizes run 20×12, 10×6, 5×3, 2×1, 1×1, so most levels fill their last blocks only
            // partly and the surplus pixels must be cut off.
            DdsImage dds = make_dds(20, 12, 5, c.flag, busy);
            // Only the format under test is switched off; the fallback must depend on that one
            // setting and not on the other two.
            tl_settings s = accept_all(bottom_up);
            (c.gl_format == 0x83F0 ? s.dxt1 : c.gl_format == 0x83F2 ? s.dxt3 : s.dxt5) = false;
            txBitmap* b = tl_decode(dds.file.data(), dds.file.size(), s, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->kind, TX_KIND_PIXELS);
            EXPECT_EQ(b->bpp, c.bpp);
            EXPECT_EQ(b->format != 0, c.bpp == 32);
            ASSERT_EQ(b->levels, 5);
            for (int i = 0; i < 5; i++) {
                uint32_t w = std::max(1, 20 >> i), h = std::max(1, 12 >> i);
                auto want = squish_rgba(dds.blocks[i], w, h, c.flag);
                // The expected picture starts as RGBA from libsquish. DXT1 is delivered without
                // alpha, so the fourth byte goes before rows are flipped with the matching stride.
                if (c.bpp == 24) want = rgba_to_rgb(want);
                if (bottom_up) want = flipped(want, w * uint32_t(c.bpp / 8));
                EXPECT_EQ(level_bytes(b, i), want) << "level " << i;
            }
            tl_free(b);
        }
    }
}

// Bottom-first blocks must decode to the picture turned upside down, for
// whole blocks, for levels of 1 to 3 rows, and (through the pixel fallback)
// for heights that do not split into whole blocks.
TEST(TextureDecode, BottomUpBlocksDecodeToTheFlippedPicture) {
    struct Size {
        uint32_t w, h, levels;
        int32_t kind;
    };
    for (const DxtCase& c : DXT_CASES) {
        // Heights 8, 4, 2, 1 and 3, 1 and 2, 1 can be flipped by reordering whole blocks or the
        // rows inside one block. The 16×12 chain has a level of 6 rows, one and a half blocks, so
        // the whole image falls back to pixels.
        for (Size z : {Size{16, 8, 4, TX_KIND_COMPRESSED}, Size{8, 3, 4, TX_KIND_COMPRESSED},
                       Size{12, 2, 2, TX_KIND_COMPRESSED}, Size{16, 12, 3, TX_KIND_PIXELS}}) {
            SCOPED_TRACE(std::to_string(c.gl_format) + " " + std::to_string(z.w) + "x" +
                         std::to_string(z.h));
            DdsImage dds = make_dds(z.w, z.h, z.levels, c.flag, busy);
            txBitmap* b = tl_decode(dds.file.data(), dds.file.size(), accept_all(true), nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->kind, z.kind);
            ASSERT_EQ(uint32_t(b->levels), z.levels);
            for (uint32_t i = 0; i < z.levels; i++) {
                uint32_t w = std::max(1u, z.w >> i), h = std::max(1u, z.h >> i);
                // Blocks are judged by the picture they decode to, not by their bytes: flipping
                // the decoded original must equal decoding the flipped blocks.
                auto want = flipped(squish_rgba(dds.blocks[i], w, h, c.flag), w * 4);
                auto got = z.kind == TX_KIND_COMPRESSED
                               ? squish_rgba(level_bytes(b, i), w, h, c.flag)
                               : level_bytes(b, i);
                if (z.kind == TX_KIND_PIXELS && c.bpp == 24) want = rgba_to_rgb(want);
                EXPECT_EQ(got, want) << "level " << i;
            }
            tl_free(b);
        }
    }
}

// Stores `v` with the low byte first, the order DDS headers use. Offsets count from the start of
// the file, including the 4-byte signature: 4 header size, 12 height, 16 width, 28 mip count, 84
// FourCC.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        f[at + i] = uint8_t(v >> (8 * i));
}

TEST(TextureDecode, HostileFilesFailOrAreCappedWithoutCrashing) {
    // A 64×32 DXT5 image with its full chain of 7 levels. Each DDS case below starts from a new
    // copy, so it differs from a loadable file in one respect only.
    DdsImage good = make_dds(64, 32, 7, squish::kDxt5, busy);
    auto png = stb_file("png", 9, 9, 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t levels; // 0: the load fails
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, 0});
    cases.push_back({"unknown signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, 0});
    cases.push_back({"DDS header cut short",
                     std::vector<uint8_t>(good.file.begin(), good.file.begin() + 100), 0});
    auto f = good.file;
    // A DDS header states its own size as 124.
    put32(f, 4, 100);
    cases.push_back({"DDS header size wrong", f, 0});
    f = good.file;
    put32(f, 16, 0);
    cases.push_back({"DDS width 0", f, 0});
    f = good.file;
    put32(f, 16, 0x7FFFFFFF);
    cases.push_back({"DDS width huge", f, 0});
    f = good.file;
    put32(f, 12, 9000);
    cases.push_back({"DDS height above the cap", f, 0});
    f = good.file;
    put32(f, 84, 0x31545843);
    cases.push_back({"DDS unknown FourCC", f, 0});
    // Level 0 needs 16 × 8 blocks of 16 bytes, 2048 in all, and only 1000 follow the 128-byte
    // header.
    cases.push_back({"DDS level 0 cut short",
                     std::vector<uint8_t>(good.file.begin(), good.file.begin() + 128 + 1000), 0});
    f = good.file;
    // A count beyond the chain is capped, not refused: 64 halves down to 1 in 7 levels.
    put32(f, 28, 200);
    cases.push_back({"DDS mip count 200: the full chain", f, 7});
    f = good.file;
    put32(f, 28, 0xFFFFFFFF);
    cases.push_back({"DDS mip count 2^32-1", f, 7});
    // Levels 0 to 2 take 2048, 512 and 128 bytes. The 5 bytes left over cannot fill level 3, which
    // needs 32, so the load succeeds with the three complete levels.
    cases.push_back(
        {"DDS only three levels present",
         std::vector<uint8_t>(good.file.begin(), good.file.begin() + 128 + 2048 + 512 + 128 + 5),
         3});
    // 40 bytes cover the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the next chunk's
    // header.
    cases.push_back({"PNG cut short", std::vector<uint8_t>(png.begin(), png.begin() + 40), 0});
    f = png;
    f[16] = 0x7F; // width 0x7F000009
    cases.push_back({"PNG width huge", f, 0});
    f = png;
    // The search starts behind the signature. A chunk's length sits in the four bytes before its
    // type, high byte first, so f[i - 4] is the top byte.
    for (size_t i = 8; i + 4 < f.size(); i++)
        if (memcmp(&f[i], "IDAT", 4) == 0) {
            f[i - 4] = 0x3F; // an IDAT of about 1 GiB in a file of a few bytes
            break;
        }
    cases.push_back({"PNG chunk longer than the file", f, 0});
    {
        // Refused before stb_image would grow its buffer to the stated length.
        const char* why = nullptr;
        EXPECT_EQ(tl_decode(f.data(), f.size(), tl_settings{}, &why), nullptr);
        EXPECT_STREQ(why, "PNG chunk longer than the file");
    }
    // An 18-byte header plus room for a single 24-bit pixel, while the stated size would need
    // about 12.9 GB.
    std::vector<uint8_t> tga(18 + 3, 0);
    tga[2] = 2;
    tga[12] = tga[13] = 0xFF; // 65535 × 65535, no pixels
    tga[14] = tga[15] = 0xFF;
    tga[16] = 24;
    cases.push_back({"TGA huge and empty", tga, 0});
    std::vector<uint8_t> bmp(60, 0xFF);
    bmp[0] = 'B';
    bmp[1] = 'M';
    cases.push_back({"BMP garbage", bmp, 0});
    for (auto& c : cases) {
        for (bool accept : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (accept ? " blocks" : " pixels"));
            tl_settings s = accept_all(true);
            // The DDS cases are DXT5, so this sends them through the pixel path; both paths must
            // give the same verdict and level count.
            if (!accept) s.dxt5 = false;
            const char* why = nullptr;
            txBitmap* b = tl_decode(c.file.data(), c.file.size(), s, &why);
            if (c.levels == 0) {
                EXPECT_EQ(b, nullptr);
                EXPECT_NE(why, nullptr);
            } else {
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->levels, c.levels);
            }
            // After a refused load `b` is null, so this also relies on tl_free accepting a null
            // pointer.
            tl_free(b);
        }
    }
}

// A Huffman table of more than 256 symbols would make stb_image write past
// its table: refused before stb sees the file, in any segment position.
TEST(TextureDecode, JpegHuffmanTablesAboveTheirSizeAreRefused) {
    auto good = stb_file("jpg", 16, 16, 3);
    // The unedited file must load first; otherwise a refusal below would prove nothing about the
    // edited counts.
    txBitmap* decoded = tl_decode(good.data(), good.size(), tl_settings{}, nullptr);
    ASSERT_NE(decoded, nullptr);
    tl_free(decoded);
    size_t dht = 0;
    // Starts after the two-byte start-of-image marker and keeps the first match. 0 means not
    // found, which no real match can give.
    for (size_t i = 2; i + 1 < good.size() && !dht; i++)
        if (good[i] == 0xFF && good[i + 1] == 0xC4) dht = i;
    ASSERT_NE(dht, 0u);
    for (size_t table_count : {0, 1, 15}) {
        auto bad = good;
        // The marker, a two-byte length and the table's class and id take 5 bytes, then the counts
        // begin. Two counts of 255 add up to 510, past 256 whatever the others hold. For index 15
        // the second one wraps round to 0.
        bad[dht + 5 + table_count] = 0xFF; // one of the 16 counts of the first table
        bad[dht + 5 + (table_count + 1) % 16] = 0xFF;
        const char* why = nullptr;
        txBitmap* b = tl_decode(bad.data(), bad.size(), tl_settings{}, &why);
        EXPECT_EQ(b, nullptr);
        EXPECT_STREQ(why, "JPEG Huffman table too large");
        tl_free(b);
    }
}

// A scan that names a Huffman table no segment defined would make stb_image
// decode with uninitialised memory and index past its symbol table.
TEST(TextureDecode, JpegScansOfUndefinedHuffmanTablesAreRefused) {
    auto good = stb_file("jpg", 16, 16, 3);
    size_t sos = 0;
    for (size_t i = 2; i + 1 < good.size() && !sos; i++)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
    ASSERT_NE(sos, 0u);
    ASSERT_EQ(good[sos + 4], 3); // three components, each with a table byte
    struct Case {
        size_t component;
        uint8_t tables; // DC table in the high nibble, AC in the low
        bool refused;
    };
    // The encoder defines tables 0 and 1 of each class, so 0x00 and 0x11 decode. 0x20 names a
    // missing DC table, 0x03 and 0x12 a missing AC table, 0x33 both. Varying the component shows
    // that each entry of the scan is checked.
    for (Case c : {Case{0, 0x00, false}, Case{2, 0x11, false}, Case{0, 0x20, true},
                   Case{1, 0x03, true}, Case{2, 0x33, true}, Case{1, 0x12, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "component " << c.component << " tables 0x" << std::hex << int(c.tables));
        auto f = good;
        // After the marker, length and component count, each component has an id byte and a table
        // byte, so the table bytes are at 6, 8 and 10.
        f[sos + 6 + 2 * c.component] = c.tables;
        const char* why = nullptr;
        txBitmap* b = tl_decode(f.data(), f.size(), tl_settings{}, &why);
        if (c.refused) {
            EXPECT_EQ(b, nullptr);
            EXPECT_STREQ(why ? why : "", "JPEG scan uses an undefined Huffman table");
        } else {
            EXPECT_NE(b, nullptr) << (why ? why : "");
        }
        tl_free(b);
    }
}

TEST(TextureDecode, DxtLevelBytesCountWholeBlocks) {
    struct Case {
        uint32_t w, h, block;
        uint64_t bytes;
    };
    // Each side is rounded up to whole blocks of 4: 5×4 is 2 × 1 blocks of 8 bytes, 16, and 8193×3
    // is 2049 × 1 blocks, 16392. Even 1×1 costs a full block.
    for (Case c : {Case{1, 1, 8, 8}, Case{2, 1, 16, 16}, Case{5, 4, 8, 16}, Case{256, 64, 8, 8192},
                   Case{8192, 8192, 16, 67108864}, Case{8193, 3, 8, 16392}})
        EXPECT_EQ(tl_dxt_level_bytes(c.w, c.h, c.block), c.bytes) << c.w << "x" << c.h;
}

} // namespace
