/*
 * Builds the sound tests' reference signal and compares played output with it. Two chirps are
 * encoded to an Ogg Vorbis image in memory, and decoding that same image gives the reference, so
 * encoding loss cancels out and comparisons can be exact. The comparing functions count in stereo
 * frames, two samples each, and go through frame_at.
 */
#include "tests/audio/fixture.h"
#include "formats/vorbis.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

struct MemRead {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

// Follows fread's contract for libvorbisfile: the copy is cut to the bytes left, and 0 at the end
// signals end of file.
size_t mem_read(void* dst, size_t size, size_t count, void* user) {
    MemRead& m = *static_cast<MemRead*>(user);
    size_t n = std::min(size * count, m.bytes->size() - m.pos);
    memcpy(dst, m.bytes->data() + m.pos, n);
    m.pos += n;
    return size ? n / size : 0;
}

} // namespace

std::vector<uint8_t> fixture_ogg(uint32_t frames) {
    const double rate = 44100.0;
    std::vector<float> left(frames), right(frames);
    for (uint32_t i = 0; i < frames; i++) {
        double t = i / rate;
        // Chirps: the phase is the integral of the sweeping frequency.
        left[i] = float(0.45 * sin(2 * M_PI * (220 * t + 150 * t * t)));
        // The slope of the phase gives 1800 - 120t Hz here and 220 + 300t Hz on the left: at 10 s,
        // 600 and 3220.
        right[i] = float(0.35 * sin(2 * M_PI * (1800 * t - 60 * t * t)));
    }
    VorbisSettings settings;
    settings.quality = 0.4f;
    settings.serial = 1234;
    settings.chunk_frames = 1024;
    std::vector<uint8_t> out = vorbis_file(left, right, settings);
    if (out.empty()) throw std::runtime_error("vorbisenc");
    return out;
}

void fixture_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Pcm fixture_decode(const std::vector<uint8_t>& ogg) {
    MemRead m{&ogg, 0};
    // Without a seek callback the image is read strictly forward; without a close callback the
    // caller's bytes stay untouched.
    ov_callbacks cb = {mem_read, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) throw std::runtime_error("ov_open");
    Pcm out;
    char buf[8192];
    int bs = 0;
    long got;
    // Asks for little-endian, 16-bit, signed samples; got counts bytes, hence the addition before
    // the cast.
    while ((got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0)
        out.insert(out.end(), reinterpret_cast<int16_t*>(buf),
                   reinterpret_cast<int16_t*>(buf + got));
    ov_clear(&vf);
    return out;
}

Pcm fixture_read_raw(const std::string& path, size_t skip_bytes) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Pcm out;
    // Also keeps the unsigned subtraction below from wrapping.
    if (bytes.size() <= skip_bytes) return out;
    // Drops a partial last frame: 10 bytes left give 2 frames, 4 samples.
    out.resize((bytes.size() - skip_bytes) / 4 * 2);
    memcpy(out.data(), bytes.data() + skip_bytes, out.size() * 2);
    return out;
}

size_t frames_of(const Pcm& p) {
    return p.size() / 2;
}

uint32_t frame_at(const Pcm& p, size_t i) {
    // Without the uint16_t casts a negative left sample would sign-extend over the right one's
    // half.
    return uint32_t(uint16_t(p[i * 2])) | uint32_t(uint16_t(p[i * 2 + 1])) << 16;
}

long find_frames(const Pcm& out, size_t from, const Pcm& ref, size_t ref_at, size_t len) {
    size_t n = frames_of(out);
    if (ref_at + len > frames_of(ref)) return -1;
    for (size_t o = from; o + len <= n; o++) {
        size_t i = 0;
        while (i < len && frame_at(out, o + i) == frame_at(ref, ref_at + i))
            i++;
        if (i == len) return long(o);
    }
    return -1;
}

size_t match_run(const Pcm& out, size_t at, const Pcm& ref, size_t ref_at, bool wrap) {
    size_t n = 0, len = frames_of(ref);
    while (at + n < frames_of(out)) {
        size_t r = ref_at + n;
        // With 700 reference frames, ref_at 650 and n 60, frame 710 becomes 10.
        if (wrap)
            r %= len;
        else if (r >= len)
            break;
        if (frame_at(out, at + n) != frame_at(ref, r)) break;
        n++;
    }
    return n;
}

bool silent_from(const Pcm& out, size_t at) {
    for (size_t i = at * 2; i < out.size(); i++)
        if (out[i]) return false;
    return true;
}
