// Ogg Vorbis files of stereo sound through libvorbisenc at a variable bit
// rate. The Ogg stream's serial number is a setting: a constant gives the
// same bytes on every run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VorbisSettings {
    long rate = 44100;
    float quality = 0.5f; // libvorbisenc's, -0.1 to 1
    int serial = 0;       // of the Ogg stream
    // Tags and their values, in file order.
    std::vector<std::pair<std::string, std::string>> comments;
    // Frames handed to the encoder at a time: its choice of block sizes looks
    // ahead only as far as it has been given, so this changes the bytes.
    size_t chunk_frames = 4096;
};

// The file of `left` and `right` (equally long, samples -1 to 1); empty when
// libvorbisenc refuses the settings.
std::vector<uint8_t> vorbis_file(const std::vector<float>& left, const std::vector<float>& right,
                                 const VorbisSettings& settings);
