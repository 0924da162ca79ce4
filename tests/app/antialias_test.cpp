// Anti-aliased exports: the picture drawn at N times its size and filtered
// down on the way out, through the capture's own read-back; the rule that
// turns it on by default; and the show's frames with it, which must be the
// frames of a capture at twice the size brought down by a box filter.
#include "app/antialias.h"
#include "app/capture.h"
#include "fex/effects.h"
#include "platform/offscreen.h"
#include "platform/settings.h"
#include "tests/harness/harness.h"

#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <set>
#include <stb_image.h>

namespace fs = std::filesystem;

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows from the top
    const uint8_t* at(int x, int y) const {
        return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    }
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

// The exported frame of whatever is drawn by `draw`, with anti-aliasing
// `aa`: the offscreen frame made as the player makes it, the frame written
// by the capture's read-back and read again from its PNG.
class ExportedFrame : public GLTest {
  protected:
    void TearDown() override {
        offscreen_close();
        screen_width = 800;
        screen_height = 600;
        GLTest::TearDown();
    }

    template <typename Draw> Image exported(int aa, Draw draw) {
        offscreen_close();
        screen_width = 800;
        screen_height = 600;
        PlayerOptions o;
        o.capture_dir = test_temp_dir("aa-frame");
        std::string error;
        EXPECT_TRUE(capture_offscreen_begin(o, aa, error)) << error;
        // The screen size is the frame drawn: the picture's times N.
        EXPECT_EQ(screen_width, 800 * std::max(aa, 1));
        EXPECT_EQ(screen_height, 600 * std::max(aa, 1));
        glViewport(0, 0, screen_width, screen_height);
        draw();
        CaptureLayout layout = capture_output_layout(o);
        EXPECT_EQ(layout.width, 800);
        EXPECT_EQ(layout.height, 600);
        EXPECT_TRUE(capture_write_frame(o.capture_dir, 0, layout));
        offscreen_close();
        return load_png(o.capture_dir + "/frame-000000.png");
    }
};

// White below a line rising 240 rows over the 800 columns, black above.
void draw_diagonal() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 0.2f);
    glVertex2f(-1, -1);
    glVertex2f(1, 0.2f);
    glVertex2f(-1, -0.6f);
    glEnd();
}

TEST_F(ExportedFrame, AHardDiagonalEdgeHasIntermediateValuesOnlyWithAntialiasing) {
    struct Case {
        int aa;
        size_t least_levels; // distinct values of the red channel
        size_t most_levels;
    } cases[] = {
        {0, 2, 2},   // black and white only
        {2, 4, 5},   // 0, 1/4, 2/4, 3/4, 1 of white
        {4, 10, 17}, // sixteenths
    };
    Image plain;
    for (const Case& c : cases) {
        SCOPED_TRACE("--aa " + std::to_string(c.aa));
        Image image = exported(c.aa, draw_diagonal);
        ASSERT_EQ(image.width, 800);
        ASSERT_EQ(image.height, 600);
        std::set<int> levels;
        size_t between = 0;
        for (size_t i = 0; i < image.rgb.size(); i += 3) {
            levels.insert(image.rgb[i]);
            between += image.rgb[i] > 0 && image.rgb[i] < 255;
        }
        EXPECT_GE(levels.size(), c.least_levels);
        EXPECT_LE(levels.size(), c.most_levels);
        if (c.aa == 0) {
            plain = image;
            continue;
        }
        // The edge crosses the 800 columns: in more than half of them (where
        // it passes between a pixel's rows of samples) a pixel lies between
        // black and white.
        EXPECT_GT(between, 400u);
        // The same edge in the same place: down every column the white
        // adds up to the plain frame's white within a pixel.
        for (int x = 0; x < 800; x += 7) {
            double white = 0, plain_white = 0;
            for (int y = 0; y < 600; y++) {
                white += image.at(x, y)[0] / 255.0;
                plain_white += plain.at(x, y)[0] / 255.0;
            }
            EXPECT_NEAR(white, plain_white, 1.0) << "column " << x;
        }
    }
}

TEST_F(ExportedFrame, AFlatAreaStaysTheSame) {
    auto flat = [] {
        glClearColor(0.3f, 0.55f, 0.8f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // A flat quad over the middle, drawn rather than cleared.
        glColor3f(0.9f, 0.2f, 0.45f);
        glBegin(GL_QUADS);
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(0.5f, -0.5f);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(-0.5f, 0.5f);
        glEnd();
    };
    Image plain = exported(0, flat);
    for (int aa : {2, 4}) {
        Image image = exported(aa, flat);
        ASSERT_EQ(image.rgb.size(), plain.rgb.size());
        // Away from the quad's edges every pixel is the plain frame's.
        size_t differing = 0;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) {
                bool near_edge = (std::abs(x - 200) <= 1 || std::abs(x - 600) <= 1) ||
                                 (std::abs(y - 150) <= 1 || std::abs(y - 450) <= 1);
                if (near_edge) continue;
                for (int ch = 0; ch < 3; ch++)
                    differing += image.at(x, y)[ch] != plain.at(x, y)[ch];
            }
        EXPECT_EQ(differing, 0u) << "--aa " << aa;
    }
}

// --aa lines smooths the wire lines: a plain line of the grid lights one
// pixel across, a smoothed one spreads the same light over the pixels it
// covers in part.
class SmoothLines : public GLTest {
  protected:
    void TearDown() override {
        smooth_lines = false;
        glDisable(GL_LINE_SMOOTH);
        GLTest::TearDown();
    }
    // The grid's frame (rows from the top), the camera over it as the
    // city's.
    std::vector<uint8_t> grid(bool smooth) {
        smooth_lines = smooth;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60, 800.0 / 600.0, 1, 10000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 200, 600, 0, -170, 0, 0, 1, 0);
        FEX_Project project;
        FEX_Operator op;
        fex_op_grid(project, op, 1000);
        return read_rgb();
    }
};

TEST_F(SmoothLines, TheGridsLinesSpreadTheirLightOnlyWhenSmoothed) {
    auto count = [](const std::vector<uint8_t>& rgb, size_t& lit, double& light) {
        lit = 0;
        light = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            lit += rgb[i] > 0;
            light += rgb[i];
        }
    };
    size_t plain_lit = 0, smooth_lit = 0;
    double plain_light = 0, smooth_light = 0;
    count(grid(false), plain_lit, plain_light);
    count(grid(true), smooth_lit, smooth_light);
    EXPECT_GT(plain_lit, 10000u);
    EXPECT_GT(double(smooth_lit), 1.5 * double(plain_lit));
    EXPECT_NEAR(smooth_light, plain_light, 0.35 * plain_light);
    // Plain again: the state the smoothed lines set does not stay.
    std::vector<uint8_t> plain = grid(false);
    size_t again_lit = 0;
    double again_light = 0;
    count(plain, again_lit, again_light);
    EXPECT_EQ(again_lit, plain_lit);
}

// The rule, as a table: the software rasteriser anti-aliases an export when
// 8 times the picture's pixels a second fit in its cores at the plain
// 800 x 600, 60 fps export's 14.4 million pixels a second a core (on 2
// cores); a GPU always does.
TEST(AntialiasRule, ExportsAndTheWindowByRendererCoresSizeAndRate) {
    const int64_t window = 800 * 600;
    struct Case {
        bool software;
        int cores;
        int64_t pixels;
        uint32_t fps;
        int expected;
    } cases[] = {
        {true, 2, window, 60, 0},        {true, 8, window, 60, 0},
        {true, 15, window, 60, 0},       {true, 16, window, 60, 2},
        {true, 8, window, 30, 2},        {true, 7, window, 30, 0},
        {true, 2, window, 10, 0},        {true, 3, window, 10, 2},
        {true, 2, window, 7, 2},         {true, 1, window, 1, 2},
        {true, 15, 2880 * 2160, 60, 0},  {true, 208, 2880 * 2160, 60, 2},
        {true, 207, 2880 * 2160, 60, 0}, {false, 1, 2880 * 2160, 60, 2},
        {false, 2, window, 60, 2},
    };
    for (const Case& c : cases) {
        AaMachine m{c.software, c.cores};
        EXPECT_EQ(aa_export_default(m, c.pixels, c.fps), c.expected)
            << (c.software ? "software, " : "GPU, ") << c.cores << " cores, " << c.pixels
            << " pixels at " << c.fps << " fps";
    }
    EXPECT_EQ(aa_window_default({true, 64}), 0);
    EXPECT_EQ(aa_window_default({false, 1}), 2);
}

TEST(AntialiasRule, TheOptionWinsThenExportsAndTheWindowEachTheirRule) {
    PlayerOptions window, capture, video, bench;
    capture.capture_dir = "frames";
    video.video_file = "show.mp4";
    bench.bench_file = "bench.csv";
    const AaMachine many{true, 16}, few{true, 2}, gpu{false, 2};
    const int64_t pixels = 800 * 600;
    struct Case {
        const char* what;
        PlayerOptions options;
        AaMachine machine;
        int expected;
    } cases[] = {
        {"a capture on many cores", capture, many, 2},
        {"a video on few cores", video, few, 0},
        {"a video on a GPU", video, gpu, 2},
        {"a bench run on many cores", bench, many, 0},
        {"a bench run on a GPU", bench, gpu, 2},
        {"the window on many cores", window, many, 0},
        {"the window on a GPU", window, gpu, 2},
    };
    for (Case c : cases) {
        EXPECT_EQ(aa_for_run(c.options, c.machine, pixels), c.expected) << c.what;
        for (int given : {0, OPTIONS_AA_LINES, 2, 4}) {
            c.options.aa = given;
            EXPECT_EQ(aa_for_run(c.options, c.machine, pixels), given) << c.what << ", --aa";
        }
    }
}

// The cores counted are those the process may run on, at most llvmpipe's
// thread count when LP_NUM_THREADS is set.
TEST(AntialiasRule, CoresAreTheAffinityAtMostTheRasterisersThreads) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int affinity = CPU_COUNT(&set);
    const char* before = getenv("LP_NUM_THREADS");
    std::string kept = before ? before : "";
    struct Case {
        const char* threads; // nullptr: not set
        int expected;
    } cases[] = {
        {nullptr, affinity}, {"1", 1},          {"0", 1},         {"100000", affinity},
        {"", affinity},      {"two", affinity}, {"-3", affinity},
    };
    for (const Case& c : cases) {
        if (c.threads)
            setenv("LP_NUM_THREADS", c.threads, 1);
        else
            unsetenv("LP_NUM_THREADS");
        EXPECT_EQ(aa_render_cores(), c.expected) << (c.threads ? c.threads : "(unset)");
    }
    if (affinity >= 2) {
        setenv("LP_NUM_THREADS", "2", 1);
        EXPECT_EQ(aa_render_cores(), 2);
    }
    if (before)
        setenv("LP_NUM_THREADS", kept.c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}

// The show's frames through the player.
class AntialiasedShow : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = test_build_dir();
        if (!fs::exists(home_ + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
        out_ = test_temp_dir("aa-show");
    }

    // One frame at `ms` (60 fps grid, unless the extra arguments give
    // another --fps), with the extra arguments and environment; the decoded
    // frame, empty when the run failed.
    Image frame(const std::string& name, uint32_t ms, const std::vector<std::string>& extra,
                const std::vector<std::string>& extra_env = {}) {
        std::string dir = out_ + "/" + name;
        std::vector<std::string> argv = {
            test_player_path(),     "--capture", dir, "--from", std::to_string(ms), "--to",
            std::to_string(ms + 1), "--fps",     "60"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<std::string> env = {"ORVATH_HOME=" + home_, "ORVATH_LOG=" + dir + ".log",
                                        "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::string output;
        int rc = test_run(argv, env, 300, &output);
        EXPECT_EQ(rc, 0) << output;
        return rc == 0 ? load_png(dir + "/frame-000000.png") : Image();
    }

    std::string home_, out_;
};

// Each pixel the mean of the 2 x 2 it covers, rounded.
Image box_half(const Image& image) {
    Image out{image.width / 2, image.height / 2, {}};
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            for (int c = 0; c < 3; c++) {
                int sum = image.at(2 * x, 2 * y)[c] + image.at(2 * x + 1, 2 * y)[c] +
                          image.at(2 * x, 2 * y + 1)[c] + image.at(2 * x + 1, 2 * y + 1)[c];
                out.rgb[(size_t(y) * size_t(out.width) + size_t(x)) * 3 + size_t(c)] =
                    uint8_t((sum + 2) / 4);
            }
    return out;
}

// --aa 2 is the frame of --size 1600x1200 brought down by a 2 x 2 box: line
// widths, star points, capture rectangles and blur steps scale with the
// drawn size as they do for --size, and the filter is the box. Moments with
// the arrival's stars, the sculpture's blurs and captures, the city's
// windows and grid, the storm's tunnel and arcs.
TEST_F(AntialiasedShow, TwoByTwoIsTheFrameOfTwiceTheSizeBroughtDownByABox) {
    for (uint32_t ms : {10000u, 36000u, 67000u, 80000u}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        std::string at = std::to_string(ms);
        Image aa = frame("aa2-" + at, ms, {"--aa", "2"});
        Image large = frame("large-" + at, ms, {"--size", "1600x1200", "--aa", "off"});
        Image plain = frame("plain-" + at, ms, {"--aa", "off"});
        ASSERT_EQ(aa.width, 800);
        ASSERT_EQ(large.width, 1600);
        ASSERT_EQ(plain.width, 800);
        Image reference = box_half(large);
        int worst = 0;
        size_t changed = 0;
        for (size_t i = 0; i < aa.rgb.size(); i++) {
            worst = std::max(worst, std::abs(int(aa.rgb[i]) - int(reference.rgb[i])));
            changed += aa.rgb[i] != plain.rgb[i];
        }
        // The blit's filter rounds once, as the box does: a level apart at most.
        EXPECT_LE(worst, 1);
        // And it is not the plain frame.
        EXPECT_GT(changed, aa.rgb.size() / 100);
    }
}

// --aa lines in an export: the frames with the grid's or the tunnel's lines
// (the city, the storm) change, frames without wire lines (the arrival's
// title, the sculpture) stay as they are, value for value.
TEST_F(AntialiasedShow, LinesSmoothsTheWireLinesAlone) {
    struct Case {
        uint32_t ms;
        bool lines;
    } cases[] = {{2000, false}, {36000, false}, {67000, true}, {80000, true}};
    for (const Case& c : cases) {
        std::string at = std::to_string(c.ms);
        Image off = frame("off-" + at, c.ms, {"--aa", "off"});
        Image lines = frame("lines-" + at, c.ms, {"--aa", "lines"});
        ASSERT_EQ(off.rgb.size(), lines.rgb.size());
        size_t changed = 0;
        for (size_t i = 0; i < off.rgb.size(); i++)
            changed += off.rgb[i] != lines.rgb[i];
        if (c.lines)
            EXPECT_GT(changed, off.rgb.size() / 200) << at << " ms";
        else
            EXPECT_EQ(changed, 0u) << at << " ms";
    }
}

// Without --aa the rule decides: llvmpipe with one thread draws the 30 fps
// export plain, with eight threads anti-aliased, frame for frame as the
// option gives them.
TEST_F(AntialiasedShow, WithoutTheOptionTheRuleForTheCoresChooses) {
    const uint32_t ms = 80000;
    Image off = frame("off", ms, {"--fps", "30", "--aa", "off"});
    Image two = frame("two", ms, {"--fps", "30", "--aa", "2"});
    Image one_core = frame("one-core", ms, {"--fps", "30"}, {"LP_NUM_THREADS=1"});
    Image eight_cores = frame("eight-cores", ms, {"--fps", "30"}, {"LP_NUM_THREADS=8"});
    ASSERT_FALSE(off.rgb.empty());
    ASSERT_NE(off.rgb, two.rgb);
    EXPECT_EQ(one_core.rgb, off.rgb);
    // Eight cores are counted only where the process may use them.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(eight_cores.rgb, CPU_COUNT(&set) >= 8 ? two.rgb : off.rgb);
}

} // namespace
