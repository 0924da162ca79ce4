// WAV files of 16-bit PCM: a RIFF file of one "fmt " chunk and one "data"
// chunk, every field little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t WAV_HEADER_BYTES = 44;

// The header of `frames` frames of `channels` 16-bit samples at `rate` Hz.
// A writer that does not know the length yet writes the header of 0 frames
// first and the whole one again at the end.
void wav_header(uint8_t header[WAV_HEADER_BYTES], uint32_t rate, uint16_t channels,
                uint64_t frames);

// The header of a file written as it goes, whose length is known only at its
// end (a capture's sound): the same size whatever the length, so the final
// header overwrites the first in place. Up to 4 GiB of samples it is a plain
// RIFF/WAVE header with a "JUNK" chunk of 28 bytes before "fmt "; beyond, the
// RF64 form of EBU Tech 3306: "RF64", the 32-bit sizes all 0xFFFFFFFF, and
// the JUNK chunk become a "ds64" chunk holding the 64-bit RIFF size, data
// size and frame count.
constexpr size_t WAV_LONG_HEADER_BYTES = 80;
void wav_long_header(uint8_t header[WAV_LONG_HEADER_BYTES], uint32_t rate, uint16_t channels,
                     uint64_t frames);

// A whole file: the header, then the interleaved samples.
std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples, uint32_t rate,
                              uint16_t channels);
