// Ogg Vorbis fixtures made by code, and the decoded sound they hold, for the
// sound tests: a signal whose every stretch is different (a rising chirp on
// the left, a falling one on the right), so a position can be recognised in
// what was played.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Interleaved stereo 16-bit frames.
using Pcm = std::vector<int16_t>;

// An Ogg Vorbis file image of `frames` frames at 44 100 Hz, stereo.
std::vector<uint8_t> fixture_ogg(uint32_t frames);
// Writes it to `path`.
void fixture_write(const std::string& path, const std::vector<uint8_t>& bytes);
// Decodes a whole file image with libvorbisfile, from its beginning.
Pcm fixture_decode(const std::vector<uint8_t>& ogg);
// Reads a raw S16LE file (SDL's disk audio output) or the data of a WAV file.
Pcm fixture_read_raw(const std::string& path, size_t skip_bytes = 0);

size_t frames_of(const Pcm& p);
// Frame i of p as one 32-bit value, for comparisons.
uint32_t frame_at(const Pcm& p, size_t i);
// The first frame index ≥ `from` where `out` holds `len` frames equal to
// `ref` from frame `ref_at`; -1 when nowhere.
long find_frames(const Pcm& out, size_t from, const Pcm& ref, size_t ref_at, size_t len);
// How many frames from out[at] on equal ref[(ref_at + i) mod frames_of(ref)]
// (with `wrap`) or ref[ref_at + i] (without).
size_t match_run(const Pcm& out, size_t at, const Pcm& ref, size_t ref_at, bool wrap);
// True when every frame from `at` on is silent.
bool silent_from(const Pcm& out, size_t at);
