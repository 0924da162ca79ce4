// The timeline loop's rules: project activity, local time, frame-rate text,
// the seek keys and the capture clock.
#include "app/capture.h"
#include "app/timeline.h"
#include "tests/harness/harness.h"

#include <cstring>
#include <vector>

namespace {

struct ActivityCase {
    uint32_t elapsed;
    int32_t start, end;
    bool active;
};

TEST(Timeline, ProjectIsActiveInsideItsWindowComparedAsIntegers) {
    const ActivityCase cases[] = {
        {30000, 20000, 40000, true},
        {40000, 20000, 40000, false},
        {19999, 20000, 40000, false},
        {20000, 20000, 40000, true},
        {5000, 5000, 5000, false},              // start = end: never active
        {0, -100, 10, true},                    // a negative start always passes
        {4000000000u, -100, 2000000000, false}, // large unsigned elapsed is not negative
        {0, -100, -1, false},                   // a negative end never passes
        {4000000000u, 0, 2147483647, false},
    };
    for (const ActivityCase& c : cases)
        EXPECT_EQ(timeline_project_active(c.elapsed, c.start, c.end), c.active)
            << c.elapsed << " in [" << c.start << ", " << c.end << ")";
}

TEST(Timeline, LocalTimeInThousandthsAndProjectOneDoesNotSubtractItsStart) {
    EXPECT_FLOAT_EQ(timeline_project_time(2, 30000, 20000, 40000), 500.0f);
    EXPECT_FLOAT_EQ(timeline_project_time(5, 20000, 20000, 40000), 0.0f);
    EXPECT_FLOAT_EQ(timeline_project_time(1, 30000, 20000, 40000), 1500.0f);
    EXPECT_FLOAT_EQ(timeline_project_time(1, 7500, 0, 15000),
                    timeline_project_time(3, 7500, 0, 15000));
    EXPECT_FLOAT_EQ(timeline_project_time(2, 50, -100, 100), 750.0f);
}

TEST(Timeline, OverlappingWindowsAreAllActive) {
    const int32_t windows[5][2] = {
        {0, 30000}, {25000, 60000}, {55000, 90000}, {85000, 125000}, {0, 125000}};
    std::vector<int> active;
    for (int p = 0; p < 5; p++)
        if (timeline_project_active(27000, windows[p][0], windows[p][1])) active.push_back(p + 1);
    EXPECT_EQ(active, (std::vector<int>{1, 2, 5}));
}

TEST(Timeline, MusicBytesAndFrameRateText) {
    EXPECT_EQ(timeline_music_bytes(11000), 1940400u);
    EXPECT_EQ(timeline_music_bytes(0), 0u);
    EXPECT_EQ(timeline_music_bytes(1), 176u); // 176.4 rounds down
    EXPECT_EQ(timeline_music_bytes(3), 529u); // 529.2
    EXPECT_EQ(timeline_music_bytes(5), 882u);
    EXPECT_EQ(timeline_fps_text(12, 200), "60.00");
    EXPECT_EQ(timeline_fps_text(47, 201), "233.83");
    EXPECT_EQ(timeline_fps_text(1, 3000), "0.33");
}

std::vector<uint32_t> music_positions;
void record_music(uint32_t bytes) {
    music_positions.push_back(bytes);
}

struct SeekCase {
    const char* name;
    int key;
    uint32_t elapsed;
    uint32_t now;
    int32_t clock_before, clock_after;
    std::vector<uint32_t> music;
};

TEST(Timeline, SeekKeysMoveTheClockAndTheMusicTogether) {
    const SeekCase cases[] = {
        {"right", VK_RIGHT, 10000, 15000, 5000, 4000, {1940400}},
        {"page down", VK_NEXT, 10000, 15000, 5000, 0, {timeline_music_bytes(15000)}},
        {"left", VK_LEFT, 10000, 15000, 5000, 6000, {timeline_music_bytes(9000)}},
        // Left at 500 ms: no position for -500, the clamp restarts at 0.
        {"left near start", VK_LEFT, 500, 15000, 14500, 15000, {0}},
        {"page up near start", VK_PRIOR, 3000, 15000, 12000, 15000, {0}},
        {"page up", VK_PRIOR, 20000, 30000, 10000, 15000, {timeline_music_bytes(15000)}},
        {"home", VK_HOME, 77000, 90000, 13000, 90000, {0}},
    };
    for (const SeekCase& c : cases) {
        uint8_t keys[256] = {};
        keys[c.key] = 1;
        int32_t clock = c.clock_before;
        music_positions.clear();
        timeline_seek(keys, c.elapsed, c.now, clock, record_music);
        EXPECT_EQ(clock, c.clock_after) << c.name;
        EXPECT_EQ(music_positions, c.music) << c.name;
        // The next frame's elapsed time follows the moved origin.
        if (c.key == VK_RIGHT) {
            EXPECT_EQ(c.now - uint32_t(clock), 11000u);
        }
    }
}

TEST(Timeline, NoKeyChangesNothing) {
    uint8_t keys[256] = {};
    keys[int('A')] = keys[40] = 1;
    int32_t clock = 1234;
    music_positions.clear();
    timeline_seek(keys, 5000, 6234, clock, record_music);
    EXPECT_EQ(clock, 1234);
    EXPECT_TRUE(music_positions.empty());
}

// Frames of the real-time loop under -debug, as the player runs them: the
// pause holds the origin, the frame is drawn at now − origin, then the seek
// keys and Space act.
struct PauseFrame {
    uint32_t now;
    uint32_t shows; // the frame's show time
    std::vector<int> keys;
    bool paused_after;
};

TEST(Timeline, PauseHoldsTheClockSeeksMoveItAndResumeGoesOnFromIt) {
    const PauseFrame frames[] = {
        {3000, 2000, {VK_SPACE}, true}, // the show began at 1000
        {3500, 2000, {}, true},
        {4000, 2000, {VK_RIGHT}, true},
        {4500, 3000, {VK_PRIOR}, true}, // back beyond the start: the show restarts at 0
        {5000, 0, {VK_NEXT}, true},
        {6000, 5000, {VK_SPACE}, false},
        {6250, 5250, {}, false},
        {7000, 6000, {VK_SPACE, VK_LEFT}, true}, // the seek first, then the pause
        {9000, 5000, {}, true},
        {9500, 5000, {VK_HOME}, true},
        {9600, 0, {VK_SPACE}, false},
        {9700, 100, {}, false},
    };
    TimelinePause pause;
    int32_t clock = 1000;
    int toggles = 0;
    music_positions.clear();
    for (const PauseFrame& f : frames) {
        SCOPED_TRACE(f.now);
        timeline_pause_hold(pause, f.now, clock);
        uint32_t elapsed = f.now - uint32_t(clock);
        EXPECT_EQ(elapsed, f.shows);
        uint8_t keys[256] = {};
        for (int k : f.keys)
            keys[k] = 1;
        timeline_seek(keys, elapsed, f.now, clock, record_music);
        toggles += timeline_pause_keys(pause, keys, clock) ? 1 : 0;
        EXPECT_EQ(pause.paused, f.paused_after);
    }
    EXPECT_EQ(toggles, 4);
    // The seeks while paused moved the music as they do while playing.
    EXPECT_EQ(music_positions,
              (std::vector<uint32_t>{timeline_music_bytes(3000), 0, timeline_music_bytes(5000),
                                     timeline_music_bytes(5000), 0}));
}

TEST(Capture, FixedStepClock) {
    EXPECT_EQ(capture_frame_time(0, 60, 0), 0u);
    EXPECT_EQ(capture_frame_time(0, 60, 1), 17u);
    EXPECT_EQ(capture_frame_time(0, 60, 2), 33u);
    EXPECT_EQ(capture_frame_time(10000, 10, 4), 10400u);
    EXPECT_EQ(capture_frame_time(0, 60, 7500), 125000u);
}

} // namespace
