// The arithmetic of the timeline loop: which projects are active, the local
// time handed to each, the frame-rate text, and the debug seek keys. Pure
// functions, so the loop's rules can be checked without a window.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t SHOW_LENGTH_MS = 125000;

// start ≤ elapsed < end, compared as mathematical integers.
bool timeline_project_active(uint32_t elapsed_ms, int32_t start_ms, int32_t end_ms);
// The time in thousandths of the window handed to project `number` (1 … 5).
// Project 1 does not subtract its start.
float timeline_project_time(int number, uint32_t elapsed_ms, int32_t start_ms, int32_t end_ms);
// A music position in bytes for a millisecond value: m × 44.1 × 4, rounded.
uint32_t timeline_music_bytes(int64_t ms);
// The frame-rate text: frames / span × 1000 with two decimals.
std::string timeline_fps_text(int32_t frames, int64_t span_ms);

// Virtual-key numbers of the debug keys.
enum : int {
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_RIGHT = 39,
    VK_F1 = 112,
    VK_F5 = 116,
};

// Applies the seek keys of one frame. `now_ms` is the current system time;
// `set_music` receives each music position the keys ask for, in order.
void timeline_seek(const uint8_t* keys, uint32_t elapsed_ms, uint32_t now_ms,
                   int32_t& clock_start_ms, void (*set_music)(uint32_t bytes));

// The debug pause (Space). While paused the show time stays at `held_ms`: each
// frame the clock's origin moves along with the system time, so the clock the
// loop and the seek keys work on holds still, and a seek moves the held time.
struct TimelinePause {
    bool paused = false;
    uint32_t held_ms = 0;
    uint32_t now_ms = 0; // the system time the origin was last moved to
};
// Before a frame, with the system time it is drawn at: while paused the
// origin becomes now − held, so the frame shows the held time.
void timeline_pause_hold(TimelinePause& pause, uint32_t now_ms, int32_t& clock_start_ms);
// After the seek keys of a frame: while paused the held time follows where
// they moved the clock (0 when a backward step restarted the show). Then
// Space pauses at the clock's time or resumes from the held time. True when
// Space was pressed (the caller pauses or resumes the music with it).
bool timeline_pause_keys(TimelinePause& pause, const uint8_t* keys, int32_t clock_start_ms);
// The clock's show time at the system time of the last hold (0 when a
// backward step put the origin after it); the held time while paused.
uint32_t timeline_clock_ms(const TimelinePause& pause, int32_t clock_start_ms);
// Pauses at the clock's time, or resumes from the held time. True when that
// changed anything (the caller pauses or resumes the music with it).
bool timeline_pause_set(TimelinePause& pause, bool paused, int32_t clock_start_ms);
// Moves the clock to show time `ms` at the system time of the last hold,
// paused or playing, and the music with it (`set_music` receives the byte
// position).
void timeline_seek_to(TimelinePause& pause, uint32_t ms, int32_t& clock_start_ms,
                      void (*set_music)(uint32_t bytes));
