// libFuzzer target for the texture loader's decoding half: any byte string is
// decoded as an image (DDS or the stb formats) with the S3TC switches and the
// row order taken from the first byte, so both the block path and the
// libsquish path, top first and bottom first, are reached. A bad file must
// come back as null, never as a crash or a read outside the input.
#include "modules/tl/tl_decode.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t switches = data[0];
    tl_settings s;
    s.dxt1 = switches & 1;
    s.dxt3 = switches & 2;
    s.dxt5 = switches & 4;
    s.bottom_up = switches & 8;
    // A few bytes can claim a picture of 8192 × 8192; decoding that many
    // pixels under the sanitizers only slows the search.
    s.max_pixels = 1u << 20;
    txBitmap* b = tl_decode(data + 1, size - 1, s, nullptr);
    if (b) {
        // The first and last byte of every level the record claims to hold:
        // AddressSanitizer reports a level shorter than its size.
        uint32_t sum = 0;
        for (int32_t i = 0; i < b->levels; i++)
            if (b->level_size[i] > 0)
                sum += b->level_data[i][0] + b->level_data[i][b->level_size[i] - 1];
        volatile uint32_t keep = sum;
        (void)keep;
        tl_free(b);
    }
    return 0;
}
