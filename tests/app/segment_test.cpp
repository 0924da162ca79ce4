// A span of the show captured alone: its frames are those of the same span of
// a capture from the show's start, byte for byte, at every part boundary and
// where particles and trails carry state from frame to frame.
#include "app/capture.h"
#include "tests/harness/harness.h"

#include <filesystem>
#include <stb_image.h>

namespace fs = std::filesystem;

namespace {

// Both kinds of capture must run at this one rate, since frames are paired by index. At 2 a second
// they lie 500 ms apart, and the spans' bounds below are all multiples of 500.
constexpr uint32_t FPS = 2;

// The SDL drivers named here let the player run without a display or sound device; the log goes
// into the capture's own directory.
std::vector<std::string> show_env(const std::string& out) {
    return {"ORVATH_HOME=" + test_build_dir(), "ORVATH_LOG=" + out + "/orvath.log",
            "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
}

// Captures [from, to) at FPS into DIR with anti-aliasing `aa` (--aa); false
// with the output on failure.
bool capture(const std::string& dir, uint32_t from, uint32_t to, std::string& output,
             const char* aa = "off") {
    return test_run({test_player_path(), "--capture", dir, "--fps", std::to_string(FPS), "--from",
                     std::to_string(from), "--to", std::to_string(to), "--aa", aa},
                    show_env(dir), 600, &output) == 0;
}

// Always three channels per pixel, whatever the PNG holds. A file that can't be decoded gives an
// empty vector, which the caller has to check for.
std::vector<uint8_t> pixels(const std::string& file) {
    int w = 0, h = 0, comp = 0;
    uint8_t* p = stbi_load(file.c_str(), &w, &h, &comp, 3);
    if (!p) return {};
    std::vector<uint8_t> out(p, p + size_t(w) * size_t(h) * 3);
    stbi_image_free(p);
    return out;
}

// Numbers are padded to six digits, so k = 7 gives "/frame-000007.png". The buffer just holds the
// largest k: 7 + 20 + 4 characters and the terminator make 32.
std::string frame_name(const std::string& dir, uint64_t k) {
    char name[32];
    snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(k));
    return dir + name;
}

struct Span {
    const char* what;
    uint32_t from, to;
};

// Every frame of each span captured alone equals the whole capture's.
void expect_spans_equal_the_whole(const std::vector<Span>& spans, const char* aa) {
    uint32_t end = 0;
    for (const Span& s : spans)
        end = std::max(end, s.to);
    std::string whole = test_temp_dir("segments-whole");
    std::string output;
    ASSERT_TRUE(capture(whole, 0, end, output, aa)) << output;
    for (const Span& s : spans) {
        SCOPED_TRACE(s.what);
        std::string dir = test_temp_dir("segments-" + std::to_string(s.from));
        ASSERT_TRUE(capture(dir, s.from, s.to, output, aa)) << output;
        uint64_t first = capture_first_frame(s.from, FPS);
        uint64_t count = capture_frame_count(s.from, s.to, FPS);
        ASSERT_GT(count, 0u);
        EXPECT_FALSE(fs::exists(frame_name(dir, count)));
        for (uint64_t k = 0; k < count; k++) {
            std::vector<uint8_t> alone = pixels(frame_name(dir, k));
            std::vector<uint8_t> continuous = pixels(frame_name(whole, first + k));
            ASSERT_FALSE(alone.empty()) << frame_name(dir, k);
            ASSERT_EQ(alone.size(), continuous.size());
            size_t differing = 0;
            for (size_t i = 0; i < alone.size(); i++)
                differing += alone[i] != continuous[i];
            EXPECT_EQ(differing, 0u) << "frame " << k << " (" << capture_grid_time(first + k, FPS)
                                     << " ms): values that differ from the whole capture's";
        }
    }
}

TEST(Segments, ASpanCapturedAloneHasTheFramesOfACaptureFromTheStart) {
    if (!fs::exists(test_build_dir() + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
    expect_spans_equal_the_whole(
        {
            {"the sculpture's first second (its window opens at 24.96 s)", 24500, 26000},
            {"the sculpture's last frames and the city's first (49.92 s)", 49500, 50500},
            {"the city: emitters that flicker at random, particles", 60000, 61500},
            {"the city and the storm overlapping, then the storm alone", 76000, 77500},
            {"the storm's last frames and the afterglow's first (99.84 s)", 99500, 100500},
            {"the afterglow: particles, and trails since its window opened at 99.84 s", 110000,
             111500},
        },
        "off");
}

// The same with 2 x 2 anti-aliasing, whose pictures (the pre-roll's
// captures and trails among them) are drawn at twice the size: the city's
// flicker and the storm's start.
TEST(Segments, AnAntialiasedSpanCapturedAloneHasTheFramesOfAnAntialiasedCaptureFromTheStart) {
    if (!fs::exists(test_build_dir() + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
    expect_spans_equal_the_whole(
        {
            {"the city: emitters that flicker at random, particles", 60000, 61500},
            {"the city and the storm overlapping, then the storm alone", 76000, 77500},
        },
        "2");
}

} // namespace
