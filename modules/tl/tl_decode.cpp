// The CPU half of the texture loader (see tl_decode.h).
//
// Formats: JPEG, PNG and BMP are recognised by their signatures and TGA by a
// plausible 18-byte header, then decoded by stb_image to 8-bit RGB (24 bits)
// or RGBA (32 bits, when the file has alpha). DDS files are read here: DXT1,
// DXT3 and DXT5 with every mip level the file holds.
//
// Checks, because every file is outside input: width and height 1 to
// TX_MAX_DIMENSION; sizes in 64 bits; each DXT level is
// max(1,(w+3)/4) × max(1,(h+3)/4) blocks and must lie wholly inside the file;
// the level count is capped at 13, at the length of the full chain for the
// size and at the levels the file really holds (level 0 must be there).
//
// When the caller's GL lacks a DXT format, libsquish decodes every level to
// pixels (DXT1 to RGB, DXT3 and DXT5 to RGBA). With bottom_up set, rows are
// handed back bottom first: pixel rows are swapped, and DXT blocks are
// re-ordered and their rows flipped inside each block; a compressed chain
// with a level whose height is above 4 and not a multiple of 4 cannot be
// flipped block-wise and is decoded to pixels instead.
#include "modules/tl/tl_decode.h"
#include "exchange/byte_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <squish.h>
#include <stb_image.h>

namespace {

constexpr uint32_t FOURCC_DXT1 = 0x31545844; // "DXT1"
constexpr uint32_t FOURCC_DXT3 = 0x33545844;
constexpr uint32_t FOURCC_DXT5 = 0x35545844;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDPF_FOURCC = 0x4;

void set_why(const char** why, const char* text) {
    if (why) *why = text;
}

txBitmap* new_bitmap(int32_t file_kind) {
    auto* b = static_cast<txBitmap*>(calloc(1, sizeof(txBitmap)));
    if (b) b->reserved1 = file_kind;
    return b;
}

// Swaps rows in place: `rows` rows of `row_bytes` each.
void flip_rows(uint8_t* data, uint64_t row_bytes, uint32_t rows) {
    std::vector<uint8_t> tmp(row_bytes);
    for (uint32_t y = 0; y < rows / 2; y++) {
        uint8_t* a = data + y * row_bytes;
        uint8_t* b = data + (rows - 1 - y) * row_bytes;
        memcpy(tmp.data(), a, row_bytes);
        memcpy(a, b, row_bytes);
        memcpy(b, tmp.data(), row_bytes);
    }
}

// ---------------------------------------------------------------- stb formats

bool is_tga(const uint8_t* d, size_t n) {
    if (n < 18) return false;
    uint8_t cmap = d[1], type = d[2], bits = d[16];
    if (cmap > 1) return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    if ((type == 1 || type == 9) && cmap != 1) return false;
    if (d[12] == 0 && d[13] == 0) return false; // width 0
    if (d[14] == 0 && d[15] == 0) return false; // height 0
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

int32_t sniff(const uint8_t* d, size_t n) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 4 && memcmp(d, "DDS ", 4) == 0) return TL_DDS;
    if (n >= 8 && memcmp(d, png, 8) == 0) return TL_PNG;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return TL_JPEG;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return TL_BMP;
    if (is_tga(d, n)) return TL_TGA;
    return 0;
}

// Two faults of stb_image's JPEG decoder are kept from it here, by one walk
// over the file's segments in the order stb reads them:
// - it builds a Huffman table from 16 code counts without checking that they
//   add up to at most 256 symbols; a larger sum writes past the table;
// - it decodes a scan with whatever tables the scan names, defined or not; an
//   undefined table is uninitialised memory, and a symbol index read from it
//   reaches past the table.
// Segments are skipped by their length, entropy-coded data byte by byte (a
// stuffed 0xFF00 or a restart marker is data). A baseline scan reads its
// components' DC and AC tables; a progressive scan reads the DC tables when
// it starts at coefficient 0 and the AC tables otherwise. Returns why the
// file is refused, or nullptr.
const char* jpeg_huffman_problem(const uint8_t* d, size_t n) {
    bool defined[2][4] = {};
    bool progressive = false, frame_seen = false;
    size_t pos = 2; // after the start-of-image marker
    while (pos + 1 < n) {
        if (d[pos] != 0xFF) {
            pos++;
            continue;
        }
        uint8_t m = d[pos + 1];
        if (m == 0xFF) { // fill byte
            pos++;
            continue;
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == 0xD9 || pos + 3 >= n) break; // end of image
        size_t len = size_t(d[pos + 2]) << 8 | d[pos + 3];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            frame_seen = true;
            progressive = m == 0xC2;
        }
        if (m == 0xC4) {
            size_t at = pos + 4;
            int64_t left = int64_t(len) - 2;
            while (left > 0) {
                uint8_t q = at < n ? d[at] : 0;
                uint32_t sum = 0;
                for (size_t i = 0; i < 16; i++)
                    sum += at + 1 + i < n ? d[at + 1 + i] : 0;
                if (sum > 256) return "JPEG Huffman table too large";
                if ((q >> 4) <= 1 && (q & 15) <= 3) defined[q >> 4][q & 15] = true;
                at += 17 + sum;
                left -= 17 + int64_t(sum);
            }
        }
        if (m == 0xDA && pos + 4 < n) {
            size_t count = d[pos + 4];
            size_t after = pos + 5 + 2 * count; // spectral start
            bool dc = !progressive || !frame_seen || (after < n && d[after] == 0);
            bool ac = !progressive || !frame_seen || (after < n && d[after] != 0);
            for (size_t c = 0; c < count && pos + 6 + 2 * c < n; c++) {
                uint8_t sel = d[pos + 6 + 2 * c];
                // Selectors above 3 are refused by stb_image itself.
                if ((dc && (sel >> 4) <= 3 && !defined[0][sel >> 4]) ||
                    (ac && (sel & 15) <= 3 && !defined[1][sel & 15]))
                    return "JPEG scan uses an undefined Huffman table";
            }
        }
        pos += 2 + len;
    }
    return nullptr;
}

// stb_image grows its buffer to a PNG chunk's stated length before it reads
// the chunk, so a few bytes could make it take a gigabyte. Every chunk up to
// IEND must hold its stated data within the file (the data stb would read).
bool png_chunks_fit(const uint8_t* d, size_t n) {
    size_t pos = 8;
    while (pos + 8 <= n) {
        uint64_t len = uint64_t(d[pos]) << 24 | uint64_t(d[pos + 1]) << 16 |
                       uint64_t(d[pos + 2]) << 8 | d[pos + 3];
        if (len > n - pos - 8) return false;
        if (memcmp(d + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + size_t(len);
    }
    return true; // a file cut short fails in stb_image itself
}

txBitmap* decode_stb(const uint8_t* data, size_t size, int32_t kind, const tl_settings& s,
                     const char** why) {
    if (size > size_t(INT_MAX)) return set_why(why, "file too large"), nullptr;
    if (kind == TL_JPEG)
        if (const char* problem = jpeg_huffman_problem(data, size))
            return set_why(why, problem), nullptr;
    if (kind == TL_PNG && !png_chunks_fit(data, size))
        return set_why(why, "PNG chunk longer than the file"), nullptr;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp))
        return set_why(why, "not a readable image"), nullptr;
    if (w < 1 || h < 1 || uint32_t(w) > TX_MAX_DIMENSION || uint32_t(h) > TX_MAX_DIMENSION ||
        uint64_t(w) * uint64_t(h) > s.max_pixels)
        return set_why(why, "image size out of range"), nullptr;
    int want = (comp == 2 || comp == 4) ? 4 : 3;
    int w2 = 0, h2 = 0, got = 0;
    uint8_t* pixels = stbi_load_from_memory(data, int(size), &w2, &h2, &got, want);
    if (!pixels) return set_why(why, "image data cannot be decoded"), nullptr;
    if (w2 != w || h2 != h) {
        stbi_image_free(pixels);
        return set_why(why, "image size changed while decoding"), nullptr;
    }
    txBitmap* b = new_bitmap(kind);
    if (!b) {
        stbi_image_free(pixels);
        return set_why(why, "out of memory"), nullptr;
    }
    b->kind = TX_KIND_PIXELS;
    b->format = want == 4 ? 1 : 0;
    b->width = w;
    b->height = h;
    b->bpp = want * 8;
    b->levels = 1;
    b->level_size[0] = int32_t(uint64_t(w) * uint64_t(h) * uint64_t(want));
    b->level_data[0] = pixels;
    if (s.bottom_up) flip_rows(pixels, uint64_t(w) * uint64_t(want), uint32_t(h));
    return b;
}

// ----------------------------------------------------------------------- DDS

struct DdsInfo {
    uint32_t width, height, levels, block_bytes;
    int32_t gl_format;
    int squish_flag;
    bool accepted; // the caller's GL takes the format
};

// Flips the first `rows` pixel rows of one 4 × 4 block.
void flip_block(uint8_t* blk, uint32_t block_bytes, int32_t gl_format, uint32_t rows) {
    if (rows < 2) return;
    uint8_t* colour = blk + (block_bytes == 16 ? 8 : 0);
    std::reverse(colour + 4, colour + 4 + rows); // one index byte per row
    if (gl_format == 0x83F2) {                   // DXT3: two alpha bytes per row
        for (uint32_t r = 0; r < rows / 2; r++) {
            std::swap(blk[2 * r], blk[2 * (rows - 1 - r)]);
            std::swap(blk[2 * r + 1], blk[2 * (rows - 1 - r) + 1]);
        }
    } else if (gl_format == 0x83F3) { // DXT5: 12 bits of alpha indices per row
        uint64_t bits = 0;
        for (int i = 0; i < 6; i++)
            bits |= uint64_t(blk[2 + i]) << (8 * i);
        uint64_t row[4];
        for (int r = 0; r < 4; r++)
            row[r] = (bits >> (12 * r)) & 0xFFF;
        for (uint32_t r = 0; r < rows / 2; r++)
            std::swap(row[r], row[rows - 1 - r]);
        bits = 0;
        for (int r = 0; r < 4; r++)
            bits |= row[r] << (12 * r);
        for (int i = 0; i < 6; i++)
            blk[2 + i] = uint8_t(bits >> (8 * i));
    }
}

// Reverses the block rows of a level and the pixel rows inside each block.
void flip_dxt_level(uint8_t* data, uint32_t w, uint32_t h, const DdsInfo& d) {
    uint32_t bw = std::max(1u, (w + 3) / 4), bh = std::max(1u, (h + 3) / 4);
    uint64_t row_bytes = uint64_t(bw) * d.block_bytes;
    flip_rows(data, row_bytes, bh);
    uint32_t rows = h < 4 ? h : 4;
    for (uint64_t i = 0; i < uint64_t(bw) * bh; i++)
        flip_block(data + i * d.block_bytes, d.block_bytes, d.gl_format, rows);
}

bool read_dds_header(ByteReader& r, DdsInfo& d, uint64_t max_pixels, const char** why) {
    r.skip(4); // "DDS "
    uint32_t header_size = r.u32(), flags = r.u32();
    d.height = r.u32();
    d.width = r.u32();
    r.u32(); // pitch or linear size: recomputed, never trusted
    r.u32(); // depth
    uint32_t mip_count = r.u32();
    r.skip(11 * 4);
    r.u32(); // pixel format size
    uint32_t pf_flags = r.u32(), fourcc = r.u32();
    r.skip(5 * 4); // bit count and masks
    uint32_t caps = r.u32();
    r.skip(4 * 4);
    if (r.short_read || header_size != 124)
        return set_why(why, "DDS header cut short or bad"), false;
    if (d.width < 1 || d.height < 1 || d.width > TX_MAX_DIMENSION || d.height > TX_MAX_DIMENSION ||
        uint64_t(d.width) * d.height > max_pixels)
        return set_why(why, "image size out of range"), false;
    if (!(pf_flags & DDPF_FOURCC)) return set_why(why, "DDS pixel format is not DXT1/3/5"), false;
    switch (fourcc) {
    case FOURCC_DXT1:
        d.block_bytes = 8, d.gl_format = 0x83F0, d.squish_flag = squish::kDxt1;
        break;
    case FOURCC_DXT3:
        d.block_bytes = 16, d.gl_format = 0x83F2, d.squish_flag = squish::kDxt3;
        break;
    case FOURCC_DXT5:
        d.block_bytes = 16, d.gl_format = 0x83F3, d.squish_flag = squish::kDxt5;
        break;
    default:
        return set_why(why, "DDS pixel format is not DXT1/3/5"), false;
    }
    uint32_t chain = 1;
    for (uint32_t m = std::max(d.width, d.height); m > 1; m >>= 1)
        chain++;
    d.levels = ((flags & DDSD_MIPMAPCOUNT) || (caps & DDSCAPS_MIPMAP)) ? mip_count : 1;
    d.levels = std::clamp<uint32_t>(d.levels, 1, std::min<uint32_t>(chain, TX_MAX_LEVELS));
    return true;
}

// One DXT level into RGBA rows, block by block in row order. This is what
// squish::DecompressImage does, but that one runs its loop on OpenMP threads
// which then spin on the cores after every image, taking them from the
// renderer while the show loads.
void dxt_decode_level(uint8_t* rgba, uint32_t w, uint32_t h, const uint8_t* blocks, int flag,
                      uint32_t block_bytes) {
    for (uint32_t by = 0; by < h; by += 4)
        for (uint32_t bx = 0; bx < w; bx += 4) {
            uint8_t block[16 * 4];
            squish::Decompress(block, blocks, flag);
            blocks += block_bytes;
            for (uint32_t y = 0; y < 4 && by + y < h; y++)
                for (uint32_t x = 0; x < 4 && bx + x < w; x++)
                    memcpy(rgba + (uint64_t(by + y) * w + bx + x) * 4, block + (y * 4 + x) * 4, 4);
        }
}

// Decodes `levels` DXT levels of `b` in place into 8-bit pixels.
bool dxt_to_pixels(txBitmap* b, const DdsInfo& d, bool bottom_up) {
    int comps = d.gl_format == 0x83F0 ? 3 : 4;
    for (int32_t i = 0; i < b->levels; i++) {
        uint32_t w = std::max(1, b->width >> i), h = std::max(1, b->height >> i);
        uint64_t n = uint64_t(w) * h;
        auto* rgba = static_cast<uint8_t*>(malloc(n * 4));
        if (!rgba) return false;
        dxt_decode_level(rgba, w, h, b->level_data[i], d.squish_flag, d.block_bytes);
        if (comps == 3)
            for (uint64_t p = 0; p < n; p++)
                memmove(rgba + p * 3, rgba + p * 4, 3);
        if (bottom_up) flip_rows(rgba, uint64_t(w) * comps, h);
        free(b->level_data[i]);
        b->level_data[i] = rgba;
        b->level_size[i] = int32_t(n * comps);
    }
    b->kind = TX_KIND_PIXELS;
    b->format = comps == 4 ? 1 : 0;
    return true;
}

txBitmap* decode_dds(const uint8_t* data, size_t size, const tl_settings& s, const char** why) {
    ByteReader r(data, size);
    DdsInfo d{};
    if (!read_dds_header(r, d, s.max_pixels, why)) return nullptr;
    d.accepted = (d.gl_format == 0x83F0 && s.dxt1) || (d.gl_format == 0x83F2 && s.dxt3) ||
                 (d.gl_format == 0x83F3 && s.dxt5);
    txBitmap* b = new_bitmap(TL_DDS);
    if (!b) return set_why(why, "out of memory"), nullptr;
    b->kind = TX_KIND_COMPRESSED;
    b->format = d.gl_format;
    b->width = int32_t(d.width);
    b->height = int32_t(d.height);
    b->bpp = d.gl_format == 0x83F0 ? 24 : 32;
    bool block_flip_ok = true;
    for (uint32_t i = 0; i < d.levels; i++) {
        uint32_t w = std::max(1u, d.width >> i), h = std::max(1u, d.height >> i);
        uint64_t bytes = tl_dxt_level_bytes(w, h, d.block_bytes);
        if (bytes > r.remaining()) break; // the file holds no more whole levels
        auto* level = static_cast<uint8_t*>(malloc(bytes));
        if (!level) break;
        r.bytes(level, bytes);
        b->level_data[i] = level;
        b->level_size[i] = int32_t(bytes);
        b->levels = int32_t(i + 1);
        if (h > 4 && h % 4 != 0) block_flip_ok = false;
    }
    if (b->levels < 1) {
        tl_free(b);
        return set_why(why, "DDS level 0 cut short"), nullptr;
    }
    bool to_pixels = !d.accepted || (s.bottom_up && !block_flip_ok);
    if (to_pixels) {
        if (!dxt_to_pixels(b, d, s.bottom_up)) {
            tl_free(b);
            return set_why(why, "out of memory"), nullptr;
        }
    } else if (s.bottom_up) {
        for (int32_t i = 0; i < b->levels; i++)
            flip_dxt_level(b->level_data[i], std::max(1, b->width >> i),
                           std::max(1, b->height >> i), d);
    }
    return b;
}

} // namespace

uint64_t tl_dxt_level_bytes(uint32_t width, uint32_t height, uint32_t block_bytes) {
    uint64_t bw = std::max<uint64_t>(1, (uint64_t(width) + 3) / 4);
    uint64_t bh = std::max<uint64_t>(1, (uint64_t(height) + 3) / 4);
    return bw * bh * block_bytes;
}

txBitmap* tl_decode(const uint8_t* data, size_t size, const tl_settings& settings,
                    const char** why) {
    if (!data || size == 0) return set_why(why, "empty file"), nullptr;
    int32_t kind = sniff(data, size);
    if (kind == 0) return set_why(why, "unknown image format"), nullptr;
    if (kind == TL_DDS) return decode_dds(data, size, settings, why);
    return decode_stb(data, size, kind, settings, why);
}

void tl_free(txBitmap*& image) {
    if (!image) return;
    bool from_stb = image->reserved1 != TL_DDS;
    for (uint8_t*& level : image->level_data) {
        if (!level) continue;
        if (from_stb)
            stbi_image_free(level);
        else
            free(level);
        level = nullptr;
    }
    free(const_cast<char*>(image->name));
    free(image);
    image = nullptr;
}
