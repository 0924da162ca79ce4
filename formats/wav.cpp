/*
 * Builds WAV headers byte by byte at fixed offsets, so the result does not depend on the host's
 * byte order. Both header forms share put_format for the "fmt " chunk and differ in what surrounds
 * it. wav_file sizes its buffer for the short header, fills that in and stores the samples after
 * it.
 */
#include "formats/wav.h"

#include <cstring>

namespace {

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put_u64(uint8_t* p, uint64_t v) {
    put_u32(p, uint32_t(v));
    put_u32(p + 4, uint32_t(v >> 32));
}

// "fmt " and its 16 bytes of PCM format.
void put_format(uint8_t* p, uint32_t rate, uint16_t channels) {
    // Bytes of one frame across its channels: stereo gives 4, so 44100 Hz makes a byte rate of
    // 176400.
    uint16_t frame_bytes = uint16_t(channels * 2);
    memcpy(p, "fmt ", 4);
    put_u32(p + 4, 16);
    put_u16(p + 8, 1); // PCM
    put_u16(p + 10, channels);
    put_u32(p + 12, rate);
    put_u32(p + 16, rate * frame_bytes);
    put_u16(p + 20, frame_bytes);
    put_u16(p + 22, 16);
}

} // namespace

void wav_header(uint8_t header[WAV_HEADER_BYTES], uint32_t rate, uint16_t channels,
                uint64_t frames) {
    uint16_t frame_bytes = uint16_t(channels * 2);
    uint32_t data = uint32_t(frames * frame_bytes);
    memcpy(header, "RIFF", 4);
    // 36 is the 44-byte header less its first 8 bytes: 1000 stereo frames give 4000 data bytes and
    // a RIFF size of 4036.
    put_u32(header + 4, 36 + data);
    memcpy(header + 8, "WAVE", 4);
    put_format(header + 12, rate, channels);
    memcpy(header + 36, "data", 4);
    put_u32(header + 40, data);
}

void wav_long_header(uint8_t header[WAV_LONG_HEADER_BYTES], uint32_t rate, uint16_t channels,
                     uint64_t frames) {
    uint64_t data = frames * uint64_t(channels) * 2;
    // What the RIFF size counts: the file after its first 8 bytes.
    uint64_t riff = WAV_LONG_HEADER_BYTES - 8 + data;
    // The RIFF size is 72 + data, so the long form starts at 4294967223 data bytes, slightly
    // before the data size itself would fill 32 bits.
    bool long_form = riff >= 0xFFFFFFFFu;
    // Zeroes the JUNK chunk's body and, in the long form, the ds64 table count that is not written
    // below.
    memset(header, 0, WAV_LONG_HEADER_BYTES);
    memcpy(header, long_form ? "RF64" : "RIFF", 4);
    put_u32(header + 4, long_form ? 0xFFFFFFFFu : uint32_t(riff));
    memcpy(header + 8, "WAVE", 4);
    memcpy(header + 12, long_form ? "ds64" : "JUNK", 4);
    // Both chunk kinds have the same 28-byte body, which keeps "fmt " at offset 48 and the samples
    // at 80 in either form.
    put_u32(header + 16, 28);
    if (long_form) {
        put_u64(header + 20, riff);
        put_u64(header + 28, data);
        put_u64(header + 36, frames);
        // header + 44: no table of other chunk sizes (0 entries).
    }
    put_format(header + 48, rate, channels);
    memcpy(header + 72, "data", 4);
    put_u32(header + 76, long_form ? 0xFFFFFFFFu : uint32_t(data));
}

std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples, uint32_t rate,
                              uint16_t channels) {
    std::vector<uint8_t> file(WAV_HEADER_BYTES + samples.size() * 2);
    wav_header(file.data(), rate, channels, samples.size() / channels);
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
    for (size_t i = 0; i < samples.size(); i++)
        put_u16(&file[WAV_HEADER_BYTES + i * 2], uint16_t(samples[i]));
    return file;
}
