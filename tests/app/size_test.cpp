// Captures at a size of their own (--size): the show drawn offscreen, its
// picture scaled with the size, and centred between black bars when the size
// is not 4:3. The reference is the window's own 800 x 600 frame of the same
// moment.
#include "app/capture.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stb_image.h>
#include <stb_image_resize.h>

namespace fs = std::filesystem;

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows from the top
};

Image load_png(const std::string& path) {
    Image image;
    int comp = 0;
    uint8_t* data = stbi_load(path.c_str(), &image.width, &image.height, &comp, 3);
    if (!data) return image;
    image.rgb.assign(data, data + size_t(image.width) * size_t(image.height) * 3);
    stbi_image_free(data);
    return image;
}

// The w × h rectangle at (x, y) of `image`, rows from the top.
Image crop(const Image& image, int x, int y, int w, int h) {
    Image out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (int row = 0; row < h; row++)
        memcpy(&out.rgb[size_t(row) * size_t(w) * 3],
               &image.rgb[(size_t(y + row) * size_t(image.width) + size_t(x)) * 3], size_t(w) * 3);
    return out;
}

// The image brought down to 800 x 600 by a box filter: each pixel the mean
// of the area it covers.
Image down_to_800(const Image& image) {
    Image out{800, 600, std::vector<uint8_t>(800 * 600 * 3)};
    stbir_resize_uint8_generic(image.rgb.data(), image.width, image.height, image.width * 3,
                               out.rgb.data(), 800, 600, 800 * 3, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR,
                               nullptr);
    return out;
}

// How far apart two pictures of the same size are: the mean difference per
// colour value, and the share of pixels with a channel off by more than
// `far` levels.
struct Difference {
    double mean = 0;
    double far_share = 0;
};

Difference difference(const Image& a, const Image& b, int far_levels = 32) {
    Difference d;
    uint64_t sum = 0, far = 0;
    size_t pixels = size_t(a.width) * size_t(a.height);
    for (size_t p = 0; p < pixels; p++) {
        int worst = 0;
        for (int c = 0; c < 3; c++) {
            int off = std::abs(int(a.rgb[p * 3 + c]) - int(b.rgb[p * 3 + c]));
            sum += uint64_t(off);
            worst = std::max(worst, off);
        }
        far += worst > far_levels ? 1 : 0;
    }
    d.mean = double(sum) / double(pixels * 3);
    d.far_share = double(far) / double(pixels);
    return d;
}

// The image moved by (dx, dy) pixels, its edge repeated into the gap.
Image moved(const Image& image, int dx, int dy) {
    Image out = image;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            int sx = std::clamp(x - dx, 0, image.width - 1);
            int sy = std::clamp(y - dy, 0, image.height - 1);
            memcpy(&out.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3],
                   &image.rgb[(size_t(sy) * size_t(image.width) + size_t(sx)) * 3], 3);
        }
    return out;
}

// How far a picture lies from itself moved by one pixel, across or down,
// whichever is nearer: the scale of "a picture a pixel off" for this frame.
double one_pixel_off(const Image& image) {
    return std::min(difference(moved(image, 1, 0), image).mean,
                    difference(moved(image, 0, 1), image).mean);
}

// A picture drawn at another size and brought down to the reference's size
// shows the reference's picture when it lies nearer to it than the
// reference does to itself moved by one pixel: sharper edges, finer texture
// levels and rounding stay well inside that (at most about half of it in the
// show), a picture off by a pixel, mis-scaled or with lines of another width
// does not.
void expect_same_picture(const Image& sized, const Image& reference, const std::string& what) {
    double off = difference(sized, reference).mean;
    double pixel = one_pixel_off(reference);
    EXPECT_LT(off, 0.7 * pixel) << what << ": " << off << " from the window's frame, " << pixel
                                << " from itself a pixel off";
}

std::string read_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class SizedCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = test_build_dir();
        if (!fs::exists(home_ + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
        out_ = test_temp_dir("sized");
    }

    // Runs the player over one frame at `ms` with the extra arguments; the
    // frame's PNG (or "" when the run failed). Without anti-aliasing, which
    // the rule would turn on for a capture at 1 fps.
    std::string capture(const std::string& name, uint32_t ms,
                        const std::vector<std::string>& extra) {
        std::string dir = out_ + "/" + name;
        std::vector<std::string> argv = {
            test_player_path(),     "--capture", dir, "--from", std::to_string(ms), "--to",
            std::to_string(ms + 1), "--fps",     "1"};
        argv.insert(argv.end(), {"--aa", "off"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string output;
        int rc = test_run(argv, env(), 300, &output);
        EXPECT_EQ(rc, 0) << output;
        return rc == 0 ? dir + "/frame-000000.png" : "";
    }

    std::vector<std::string> env() const {
        return {"ORVATH_HOME=" + home_, "ORVATH_LOG=" + out_ + "/orvath.log",
                "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    }

    std::string home_, out_;
};

// Moments where the picture is made of different things: the star field and
// the title layer; the sculpture's shadows, captures, small viewport, blurs
// and glow; the city's grid lines, textures and emitters; the storm's ring,
// arcs and line tunnel with its blur; the afterglow's feedback captures and
// credits.
const uint32_t MOMENTS[] = {6000, 36000, 55000, 86000, 110000};

// Twice the size in both directions: the same picture, sharper.
TEST_F(SizedCapture, TwiceTheSizeShowsTheWindowsPictureSharper) {
    for (uint32_t ms : MOMENTS) {
        std::string window = capture("window-" + std::to_string(ms), ms, {});
        std::string sized = capture("sized-" + std::to_string(ms), ms, {"--size", "1600x1200"});
        ASSERT_FALSE(window.empty() || sized.empty()) << ms;
        Image reference = load_png(window), large = load_png(sized);
        ASSERT_EQ(reference.width, 800) << ms;
        ASSERT_EQ(large.width, 1600) << ms;
        ASSERT_EQ(large.height, 1200) << ms;
        expect_same_picture(down_to_800(large), reference, std::to_string(ms) + " ms");
    }
    EXPECT_NE(read_text(out_ + "/orvath.log")
                  .find("[capture] frames of 1600 x 1200: the picture drawn offscreen at 1600 x "
                        "1200"),
              std::string::npos);
}

// At the window's own size the offscreen frame holds the window's frame but
// for a few pixels on polygon edges, which llvmpipe places a little
// differently in a framebuffer object than in a window's buffer (a few
// hundred of 480 000 here): every buffer is there, the stencil of the
// shadows included.
TEST_F(SizedCapture, TheWindowsSizeOffscreenIsTheWindowsFrame) {
    for (uint32_t ms : {36000u, 55000u}) {
        std::string window = capture("window-" + std::to_string(ms), ms, {});
        std::string sized = capture("sized-" + std::to_string(ms), ms, {"--size", "800x600"});
        ASSERT_FALSE(window.empty() || sized.empty()) << ms;
        Image a = load_png(window), b = load_png(sized);
        ASSERT_EQ(b.width, 800);
        ASSERT_EQ(b.height, 600);
        Difference d = difference(a, b, 3);
        EXPECT_LT(d.mean, 0.05) << ms << " ms";
        EXPECT_LT(d.far_share, 0.001) << ms << " ms: pixels off by more than 3 levels";
    }
    EXPECT_NE(read_text(out_ + "/orvath.log")
                  .find("[capture] frames of 800 x 600: the picture drawn offscreen at 800 x 600"),
              std::string::npos);
}

// 16:9: 1920 x 1080 frames whose 240 columns on either side are black and
// whose 1440 x 1080 middle holds the picture; as a PNG exactly, as a video
// within the encoder's loss. The sculpture: a moment without the noise
// overlay, whose grain the encoder loses more of (4.6 per value in the
// storm at 86 s).
TEST_F(SizedCapture, SixteenByNineHasTheBarsLeftAndRight) {
    const uint32_t ms = 36000;
    std::string window = capture("window", ms, {});
    std::string wide = capture("wide", ms, {"--size", "1920x1080"});
    ASSERT_FALSE(window.empty() || wide.empty());
    Image reference = load_png(window), frame = load_png(wide);
    ASSERT_EQ(frame.width, 1920);
    ASSERT_EQ(frame.height, 1080);
    const Image black{240, 1080, std::vector<uint8_t>(240 * 1080 * 3, 0)};
    for (int x : {0, 1680})
        EXPECT_TRUE(crop(frame, x, 0, 240, 1080).rgb == black.rgb) << "bar at column " << x;
    Image picture = crop(frame, 240, 0, 1440, 1080);
    expect_same_picture(down_to_800(picture), reference, "the PNG's middle");

    if (!capture_ffmpeg_found()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string video = out_ + "/show.mp4";
    std::string output;
    ASSERT_EQ(test_run({test_player_path(), "--video", video, "--size", "1920x1080", "--from",
                        std::to_string(ms), "--to", std::to_string(ms + 200), "--fps", "10", "--aa",
                        "off"},
                       env(), 300, &output),
              0)
        << output;
    ASSERT_EQ(test_run({"/bin/sh", "-c",
                        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                        "-of csv=p=0 '" +
                            video + "'"},
                       {}, 60, &output),
              0);
    EXPECT_EQ(output, "1920,1080\n");
    ASSERT_EQ(test_run({"/bin/sh", "-c",
                        "ffmpeg -v error -i '" + video +
                            "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + out_ + "/first.rgb'"},
                       {}, 60),
              0);
    std::string raw = read_text(out_ + "/first.rgb");
    ASSERT_EQ(raw.size(), size_t(1920 * 1080 * 3));
    Image decoded{1920, 1080, std::vector<uint8_t>(raw.begin(), raw.end())};
    // Black, but for what the encoder lets bleed over from the picture.
    for (int x : {0, 1680}) {
        Difference bar = difference(crop(decoded, x, 0, 240, 1080), black);
        EXPECT_LT(bar.mean, 0.5) << "video bar at column " << x;
        EXPECT_LT(bar.far_share, 0.001) << "video bar at column " << x;
    }
    // The encoder's loss (chroma at half resolution, quantisation) stays
    // near 2 per colour value.
    EXPECT_LT(difference(crop(decoded, 240, 0, 1440, 1080), picture).mean, 4.0);
}

} // namespace
