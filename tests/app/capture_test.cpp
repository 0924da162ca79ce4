// The capture's frame count and the text of its progress lines.
#include "app/capture.h"
#include "tests/harness/harness.h"

namespace {

struct CountCase {
    uint32_t from, to, fps;
    uint64_t frames;
};

TEST(Capture, FrameCountIsTheFramesBeforeTheSpansEnd) {
    const CountCase cases[] = {
        {0, 125000, 60, 7500}, {25000, 35000, 60, 600}, {0, 500, 10, 5},     {0, 1, 1, 1},
        {500, 1500, 10, 10},   {0, 100, 60, 6},         {0, 101, 60, 7},     {1000, 1000, 60, 0},
        {2000, 1000, 60, 0},   {0, 1000, 7, 7},         {0, 999, 1000, 999},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(capture_frame_count(c.from, c.to, c.fps), c.frames)
            << c.from << " to " << c.to << " at " << c.fps;
    }
    // Against the clock itself, frame by frame, over spans of every length
    // up to two seconds at frame rates whose steps round both ways.
    for (uint32_t fps : {7u, 24u, 30u, 59u, 60u, 144u}) {
        for (uint32_t length = 0; length <= 2000; length += 13) {
            uint64_t k = 0;
            while (capture_frame_time(40000, fps, k) < 40000 + length)
                k++;
            ASSERT_EQ(capture_frame_count(40000, 40000 + length, fps), k)
                << length << " ms at " << fps;
        }
    }
}

struct ProgressCase {
    uint64_t done, total;
    uint32_t show_ms;
    double wall_s;
    const char* text;
};

TEST(Capture, ProgressLineGivesFramesShowTimeRateAndTimeLeft) {
    const ProgressCase cases[] = {
        {1200, 7500, 20017, 40.0, "frame 1200/7500, show 20.0 s, 30.0 fps, 3:30 left"},
        {600, 600, 34983, 12.5, "frame 600/600, show 35.0 s, 48.0 fps, 0:00 left"},
        {10, 7500, 150, 10.0, "frame 10/7500, show 0.1 s, 1.0 fps, 2:04:50 left"},
        // A loop until Escape has no total, so no time left.
        {50, 0, 1000, 2.0, "frame 50, show 1.0 s, 25.0 fps"},
        // No time gone yet: no rate to tell the time left by.
        {1, 600, 25000, 0.0, "frame 1/600, show 25.0 s, 0.0 fps"},
    };
    for (const ProgressCase& c : cases)
        EXPECT_EQ(capture_progress_text(c.done, c.total, c.show_ms, c.wall_s), c.text);
}

TEST(Capture, SummaryLineGivesWallTimeAndItsRatioToTheShowTime) {
    EXPECT_EQ(capture_summary_text(7500, 60, 150.0),
              "done: 7500 frames, 125.0 s of show in 150.0 s, 50.0 fps, wall/show 1.20");
    EXPECT_EQ(capture_summary_text(600, 60, 8.0),
              "done: 600 frames, 10.0 s of show in 8.0 s, 75.0 fps, wall/show 0.80");
    EXPECT_EQ(capture_summary_text(0, 60, 0.5), "done: 0 frames, 0.0 s of show in 0.5 s");
}

// The 4:3 picture at the largest size that fits, centred: bars left and right
// for a wider frame, top and bottom for a taller one, none for 4:3.
TEST(Capture, LayoutCentresTheLargestFourByThreePicture) {
    struct Case {
        int width, height;
        int x, y, picture_width, picture_height;
    } cases[] = {
        {800, 600, 0, 0, 800, 600},       {1600, 1200, 0, 0, 1600, 1200},
        {1920, 1080, 240, 0, 1440, 1080}, {3840, 2160, 480, 0, 2880, 2160},
        {1280, 720, 160, 0, 960, 720},    {1366, 768, 171, 0, 1024, 768},
        {1000, 1000, 0, 125, 1000, 750},  {1080, 1920, 0, 555, 1080, 810},
        {801, 600, 0, 0, 800, 600},       {800, 601, 0, 0, 800, 600},
        {16, 16, 0, 2, 16, 12},           {8192, 16, 4085, 0, 21, 16},
        {16, 8192, 0, 4090, 16, 12},      {8192, 8192, 0, 1024, 8192, 6144},
    };
    for (const Case& c : cases) {
        CaptureLayout l = capture_layout(c.width, c.height);
        std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(l.width, c.width) << name;
        EXPECT_EQ(l.height, c.height) << name;
        EXPECT_EQ(l.picture_x, c.x) << name;
        EXPECT_EQ(l.picture_y, c.y) << name;
        EXPECT_EQ(l.picture_width, c.picture_width) << name;
        EXPECT_EQ(l.picture_height, c.picture_height) << name;
    }
}

} // namespace
