// DDS files of DXT1, DXT3 or DXT5 blocks compressed by libsquish: the
// 128-byte header (the magic and the 124-byte surface description with the
// size, level 0's byte count, the mip count and the FourCC), then the levels
// from the largest down.
#pragma once
#include <cstdint>
#include <vector>

// The blocks of one level. `rgba` holds w × h RGBA pixels, rows from the top;
// `squish_flags` are libsquish's: the block format (squish::kDxt1, kDxt3 or
// kDxt5) and the compressor's options.
std::vector<uint8_t> dds_compress(const uint8_t* rgba, int w, int h, int squish_flags);

// A file of a w × h picture whose levels (level 0 first) hold blocks of the
// format of `squish_flags`. The header's mip count is `mip_count`, or the
// number of levels when it is 0.
std::vector<uint8_t> dds_file(uint32_t w, uint32_t h, int squish_flags,
                              const std::vector<std::vector<uint8_t>>& levels,
                              uint32_t mip_count = 0);
