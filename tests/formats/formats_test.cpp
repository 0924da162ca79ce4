// The writers of formats/: the WAV and DDS headers written byte for byte as
// the files the show and the player have always written, DXT blocks that
// decode to their pixels, and Ogg Vorbis files that decode to what was given,
// the same bytes on every run.
#include "formats/dds.h"
#include "formats/vorbis.h"
#include "formats/wav.h"
#include "tests/harness/harness.h"

#include <squish.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

std::vector<uint8_t> le16(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Concatenated byte strings, for writing expected headers field by field.
std::vector<uint8_t> bytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> text(const char* s) {
    return std::vector<uint8_t>(s, s + strlen(s));
}

std::vector<uint8_t> zeros(size_t n) {
    return std::vector<uint8_t>(n, 0);
}

} // namespace

TEST(WavWriter, HeaderFieldsAreLittleEndianPcm) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        uint64_t frames;
        // The fields that follow from those, worked out by hand.
        uint32_t riff_size, byte_rate;
        uint16_t frame_bytes;
        uint32_t data_size;
    };
    const Case cases[] = {
        {44100, 2, 1000, 4036, 176400, 4, 4000},
        {22050, 1, 3, 42, 44100, 2, 6},
        {44100, 2, 0, 36, 176400, 4, 0}, // written before the length is known
    };
    for (const Case& c : cases) {
        uint8_t h[WAV_HEADER_BYTES];
        wav_header(h, c.rate, c.channels, c.frames);
        EXPECT_EQ(std::vector<uint8_t>(h, h + WAV_HEADER_BYTES),
                  bytes({text("RIFF"), le32(c.riff_size), text("WAVEfmt "), le32(16), le16(1),
                         le16(c.channels), le32(c.rate), le32(c.byte_rate), le16(c.frame_bytes),
                         le16(16), text("data"), le32(c.data_size)}))
            << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames";
    }
}

// The header of a capture's sound: plain WAV with a JUNK chunk up to 4 GiB,
// RF64 with the 64-bit sizes in its ds64 chunk beyond, never a size cut to
// 32 bits.
TEST(WavWriter, LongHeaderTurnsRf64BeyondFourGiB) {
    struct Case {
        uint64_t frames;
        bool rf64;
    };
    const uint64_t largest_plain = (0xFFFFFFFEull - 72) / 4; // RIFF size 0xFFFFFFFE at most
    const Case cases[] = {
        {0, false},
        {1000, false},
        {largest_plain, false},
        {largest_plain + 1, true},
        {(5ull << 30) / 4, true}, // 5 GiB of samples: 32-bit sizes would wrap to 1 GiB
        {3ull << 32, true},
    };
    for (const Case& c : cases) {
        uint8_t h[WAV_LONG_HEADER_BYTES];
        wav_long_header(h, 44100, 2, c.frames);
        uint64_t data = c.frames * 4;
        std::vector<uint8_t> format = bytes({text("fmt "), le32(16), le16(1), le16(2), le32(44100),
                                             le32(176400), le16(4), le16(16)});
        std::vector<uint8_t> expected =
            c.rf64 ? bytes({text("RF64"), le32(0xFFFFFFFF), text("WAVE"), text("ds64"), le32(28),
                            le32(uint32_t(data + 72)), le32(uint32_t((data + 72) >> 32)),
                            le32(uint32_t(data)), le32(uint32_t(data >> 32)),
                            le32(uint32_t(c.frames)), le32(uint32_t(c.frames >> 32)), le32(0),
                            format, text("data"), le32(0xFFFFFFFF)})
                   : bytes({text("RIFF"), le32(uint32_t(data + 72)), text("WAVE"), text("JUNK"),
                            le32(28), zeros(28), format, text("data"), le32(uint32_t(data))});
        EXPECT_EQ(std::vector<uint8_t>(h, h + WAV_LONG_HEADER_BYTES), expected)
            << c.frames << " frames";
    }
}

// ffprobe reads both forms: the plain one of a real file, and the RF64 one
// (a header of 2^31 frames before a few samples) with the length its ds64
// chunk gives.
TEST(WavWriter, FfprobeReadsTheLongHeaderInBothForms) {
    if (test_run({"/bin/sh", "-c", "command -v ffprobe"}, {}, 10) != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    std::string dir = test_temp_dir("wav-long");
    struct Case {
        uint64_t frames;
        const char* duration;
    };
    const Case cases[] = {{44100, "duration=1.000000"}, {1ull << 31, "duration=48695.77"}};
    for (const Case& c : cases) {
        uint8_t h[WAV_LONG_HEADER_BYTES];
        wav_long_header(h, 44100, 2, c.frames);
        std::string path = dir + "/sound.wav";
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(h), sizeof h);
        std::vector<char> samples(size_t(std::min<uint64_t>(c.frames, 44100) * 4), 0);
        f.write(samples.data(), std::streamsize(samples.size()));
        f.close();
        std::string output;
        ASSERT_EQ(test_run({"/bin/sh", "-c",
                            "ffprobe -v error -show_entries stream=codec_name,channels,duration "
                            "-of default=noprint_wrappers=1 '" +
                                path + "'"},
                           {}, 30, &output),
                  0)
            << output;
        EXPECT_NE(output.find("codec_name=pcm_s16le"), std::string::npos) << output;
        EXPECT_NE(output.find("channels=2"), std::string::npos) << output;
        EXPECT_NE(output.find(c.duration), std::string::npos) << c.frames << ": " << output;
    }
}

TEST(WavWriter, FileIsTheHeaderAndTheSamples) {
    std::vector<uint8_t> file = wav_file({1, -2, 0x1234, -32768}, 8000, 2);
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, 8000, 2, 2);
    EXPECT_EQ(file, bytes({std::vector<uint8_t>(h, h + WAV_HEADER_BYTES),
                           {0x01, 0x00, 0xfe, 0xff, 0x34, 0x12, 0x00, 0x80}}));
}

TEST(DdsWriter, HeaderNamesTheSizeLevelsAndBlockFormat) {
    struct Case {
        int flags;
        const char* fourcc;
        uint32_t mip_count; // 0: the number of levels
        uint32_t header_mips;
    };
    const Case cases[] = {
        {squish::kDxt1, "DXT1", 0, 3},
        {squish::kDxt3, "DXT3", 0, 3},
        {squish::kDxt5 | squish::kColourClusterFit | squish::kWeightColourByAlpha, "DXT5", 0, 3},
        {squish::kDxt5, "DXT5", 200, 200},
    };
    const std::vector<std::vector<uint8_t>> levels = {
        std::vector<uint8_t>(32, 0xa1), std::vector<uint8_t>(16, 0xb2), {0xc3, 0xc4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        std::vector<uint8_t> header =
            bytes({text("DDS "), le32(124), le32(0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000),
                   le32(4), le32(8), le32(32), le32(0), le32(c.header_mips), zeros(44), le32(32),
                   le32(0x4), text(c.fourcc), zeros(20), le32(0x1000 | 0x8 | 0x400000), zeros(16)});
        ASSERT_EQ(header.size(), 128u);
        std::vector<uint8_t> file = dds_file(8, 4, c.flags, levels, c.mip_count);
        EXPECT_EQ(file, bytes({header, levels[0], levels[1], levels[2]}));
    }
}

TEST(DdsWriter, CompressedBlocksCoverThePictureAndDecodeToIt) {
    // Four flat quadrants of pure colours, which every block format keeps
    // exactly; sides that are not multiples of 4 take partial blocks.
    struct Case {
        int flags;
        int w, h;
        size_t size;
    };
    const Case cases[] = {
        {squish::kDxt1, 8, 8, 4 * 8},  {squish::kDxt3, 8, 8, 4 * 16},
        {squish::kDxt5, 8, 8, 4 * 16}, {squish::kDxt5, 5, 9, 2 * 3 * 16},
        {squish::kDxt1, 1, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint8_t* p = &rgba[(size_t(y) * c.w + x) * 4];
                bool right = x >= 4, bottom = y >= 4;
                p[0] = !right && !bottom ? 255 : 0;
                p[1] = right && !bottom ? 255 : 0;
                p[2] = bottom ? 255 : 0;
                p[3] = 255;
            }
        std::vector<uint8_t> blocks = dds_compress(rgba.data(), c.w, c.h, c.flags);
        ASSERT_EQ(blocks.size(), c.size);
        std::vector<uint8_t> back(rgba.size());
        squish::DecompressImage(back.data(), c.w, c.h, blocks.data(), c.flags);
        EXPECT_EQ(back, rgba);
    }
}

namespace {

// A second of a rising tone on the left and a falling one on the right.
void tones(std::vector<float>& left, std::vector<float>& right) {
    left.resize(44100), right.resize(44100);
    for (size_t i = 0; i < left.size(); i++) {
        double t = double(i) / 44100;
        left[i] = float(0.5 * std::sin(2 * M_PI * (300 * t + 100 * t * t)));
        right[i] = float(0.3 * std::sin(2 * M_PI * (900 * t - 100 * t * t)));
    }
}

} // namespace

TEST(VorbisEncoder, FileDecodesToTheSoundWithItsCommentsAndSerial) {
    std::vector<float> left, right;
    tones(left, right);
    VorbisSettings s;
    s.quality = 0.4f;
    s.serial = 0x4f525654;
    s.comments = {{"TITLE", "Tones"}, {"ARTIST", "Orvath"}};
    std::vector<uint8_t> ogg = vorbis_file(left, right, s);
    ASSERT_GT(ogg.size(), 58u);
    EXPECT_EQ(std::string(ogg.begin(), ogg.begin() + 4), "OggS");
    EXPECT_EQ(std::vector<uint8_t>(ogg.begin() + 14, ogg.begin() + 18), le32(0x4f525654));
    EXPECT_EQ(vorbis_file(left, right, s), ogg) << "the same sound gives the same bytes";

    std::string path = test_temp_dir("vorbis-writer") + "/tones.ogg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
    EXPECT_EQ(ov_info(&vf, -1)->channels, 2);
    EXPECT_EQ(ov_info(&vf, -1)->rate, 44100);
    EXPECT_EQ(ov_pcm_total(&vf, -1), 44100);
    vorbis_comment* vc = ov_comment(&vf, -1);
    ASSERT_EQ(vc->comments, 2);
    EXPECT_STREQ(vc->user_comments[0], "TITLE=Tones");
    EXPECT_STREQ(vc->user_comments[1], "ARTIST=Orvath");
    // Decoded, the sound is close to what went in: lossy, not another sound.
    float** pcm;
    int bitstream = 0;
    size_t at = 0;
    double error = 0, energy = 0;
    long n;
    while ((n = ov_read_float(&vf, &pcm, 4096, &bitstream)) > 0) {
        for (long i = 0; i < n; i++, at++) {
            error += std::pow(pcm[0][i] - left[at], 2) + std::pow(pcm[1][i] - right[at], 2);
            energy += std::pow(left[at], 2) + std::pow(right[at], 2);
        }
    }
    ov_clear(&vf);
    EXPECT_EQ(at, left.size());
    EXPECT_LT(error, energy * 0.01);
}

TEST(VorbisEncoder, RefusedSettingsGiveNoFile) {
    std::vector<float> left, right;
    tones(left, right);
    VorbisSettings s;
    s.quality = -0.5f; // below libvorbisenc's range
    EXPECT_TRUE(vorbis_file(left, right, s).empty());
}
