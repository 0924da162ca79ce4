// orvath-tool show init: the skeleton plays at once with ORVATH_HOME set to
// it (its scene and its title are on the captured frame), and its build.sh
// builds it again after an edit of a source.
#include "tests/harness/harness.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stb_image.h>

namespace {

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[size_t(y * w + x) * 3]; }
};

// Captures the show in `home` at `ms` and reads the frame back.
Frame capture(const std::string& home, int ms, std::string& output) {
    std::string frames = test_temp_dir("kit-init-frames");
    Frame f;
    int rc = test_run({test_player_path(), "--capture", frames, "--from", std::to_string(ms),
                       "--to", std::to_string(ms + 1), "--fps", "10"},
                      {"ORVATH_HOME=" + home, "ORVATH_LOG=" + home + "/orvath.log",
                       "ORVATH_MODULES=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"},
                      180, &output);
    EXPECT_EQ(rc, 0) << output;
    int comp = 0;
    uint8_t* data = stbi_load((frames + "/frame-000000.png").c_str(), &f.w, &f.h, &comp, 3);
    if (!data) {
        ADD_FAILURE() << "no frame: " << output;
        return f;
    }
    f.rgb.assign(data, data + size_t(f.w * f.h * 3));
    stbi_image_free(data);
    return f;
}

// Pixels of the lower half that are not the cleared background.
double scene_share(const Frame& f, const uint8_t* background) {
    size_t drawn = 0, all = 0;
    for (int y = f.h / 2; y < f.h; y++)
        for (int x = 0; x < f.w; x++, all++) {
            const uint8_t* p = f.at(x, y);
            int d = std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) +
                    std::abs(p[2] - background[2]);
            drawn += d > 40;
        }
    return double(drawn) / double(all);
}

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(KitShowInit, TheSkeletonPlaysAndRebuildsAfterAnEdit) {
    std::string home = test_temp_dir("kit-init") + "/show";
    std::string output;
    ASSERT_EQ(test_run({test_tool_path(), "show", "init", home}, {}, 120, &output), 0) << output;
    ASSERT_EQ(test_run({test_tool_path(), "check", home}, {}, 120, &output), 0) << output;
    EXPECT_NE(output.find(": 0 errors"), std::string::npos) << output;

    // At 10 s: the title plaque (centre 512, 600 of the 1024 × 768 frame, y
    // from the bottom: about 400, 131 on the 800 × 600 screen) and the lit
    // stage over the background (20, 24, 40) in the lower half.
    Frame f = capture(home, 10000, output);
    ASSERT_EQ(f.w, 800);
    const uint8_t background[3] = {20, 24, 40};
    const uint8_t* plaque = f.at(250, 110);
    EXPECT_GT(plaque[0], 180) << "the title is not where it belongs: " << int(plaque[0]);
    EXPECT_GT(plaque[2], 180);
    EXPECT_GT(scene_share(f, background), 0.3) << "the stage is not drawn";
    const uint8_t* corner = f.at(10, 10);
    EXPECT_NEAR(corner[0], 20, 8);
    EXPECT_NEAR(corner[2], 40, 8);

    // A new background colour in the timeline, built by the show's script.
    std::string part1 = text_of(home + "/sources/part1.json");
    size_t at = part1.find("\"colour\": [20, 24, 40]");
    ASSERT_NE(at, std::string::npos);
    part1.replace(at, 22, "\"colour\": [200, 30, 30]");
    std::ofstream(home + "/sources/part1.json") << part1;
    ASSERT_EQ(test_run({"/bin/sh", home + "/build.sh"}, {}, 180, &output), 0) << output;
    EXPECT_NE(output.find(": 0 errors"), std::string::npos) << output;
    Frame g = capture(home, 10000, output);
    ASSERT_EQ(g.w, 800);
    corner = g.at(10, 10);
    EXPECT_NEAR(corner[0], 200, 8) << "the edit did not reach the frame";
    EXPECT_NEAR(corner[1], 30, 8);
    const uint8_t red[3] = {200, 30, 30};
    EXPECT_GT(scene_share(g, red), 0.3) << "the stage is not drawn after the rebuild";
}
