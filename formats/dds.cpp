/*
 * Compresses RGBA pixels into DXT blocks with libsquish and wraps finished levels in a DDS header.
 * The caller compresses each level with dds_compress, then passes the results to dds_file, largest
 * first. Both calls need the same format flags, because the FourCC alone tells a reader how the
 * blocks are laid out.
 */
#include "formats/dds.h"

#include <squish.h>

#include <cstddef>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> dds_compress(const uint8_t* rgba, int w, int h, int squish_flags) {
    // Sizes round up to whole 4 × 4 blocks: a 5 × 5 level takes 4 blocks, 32 bytes as DXT1 (8
    // each) or 64 as DXT5 (16 each).
    std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(w, h, squish_flags)));
    squish::CompressImage(rgba, w, h, blocks.data(), squish_flags);
    return blocks;
}

std::vector<uint8_t> dds_file(uint32_t w, uint32_t h, int squish_flags,
                              const std::vector<std::vector<uint8_t>>& levels, uint32_t mip_count) {
    const uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                   DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
    const uint32_t DDPF_FOURCC = 0x4, DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000,
                   DDSCAPS_MIPMAP = 0x400000;
    uint8_t digit = (squish_flags & squish::kDxt1)   ? '1'
                    : (squish_flags & squish::kDxt3) ? '3'
                                                     : '5';
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    put32(out, 124);
    put32(out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT |
                   DDSD_LINEARSIZE);
    put32(out, h);
    put32(out, w);
    // Byte count of level 0 alone, not of the whole chain: 256 × 256 as DXT1 is 64 × 64 × 8 =
    // 32768.
    put32(out, levels.empty() ? 0 : uint32_t(levels[0].size()));
    put32(out, 0); // depth
    put32(out, mip_count ? mip_count : uint32_t(levels.size()));
    // These 44 bytes put the pixel format at file offset 76, where readers expect it.
    for (int i = 0; i < 11; i++)
        put32(out, 0); // reserved
    put32(out, 32);    // pixel format size
    put32(out, DDPF_FOURCC);
    out.insert(out.end(), {'D', 'X', 'T', digit});
    for (int i = 0; i < 5; i++)
        put32(out, 0); // bit count and masks
    put32(out, DDSCAPS_TEXTURE | DDSCAPS_COMPLEX | DDSCAPS_MIPMAP);
    for (int i = 0; i < 4; i++)
        put32(out, 0); // caps 2 to 4 and reserved
    for (const std::vector<uint8_t>& level : levels)
        out.insert(out.end(), level.begin(), level.end());
    return out;
}
