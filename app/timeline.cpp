/*
 * Show time is the system time minus an origin, clock_start_ms, so moving the origin back by 1000
 * puts the show one second further on. Seeking shifts that origin and sends the matching byte
 * position to the music callback. A pause pins the show time by rebuilding the origin from
 * held_ms. In each frame timeline_pause_hold comes first, since the later clock readings use the
 * now_ms it stores, then the seek keys, then timeline_pause_keys.
 */
#include "app/timeline.h"

#include <cmath>
#include <cstdio>

bool timeline_project_active(uint32_t elapsed_ms, int32_t start_ms, int32_t end_ms) {
    int64_t e = elapsed_ms;
    return int64_t(start_ms) <= e && e < int64_t(end_ms);
}

float timeline_project_time(int number, uint32_t elapsed_ms, int32_t start_ms, int32_t end_ms) {
    // Milliseconds over a span in seconds give thousandths: 5000 ms into a 20000 ms window is 5000
    // / 20 = 250. The window must not be empty, as the span is the divisor.
    double span = (double(end_ms) - double(start_ms)) / 1000.0;
    double from = number == 1 ? double(elapsed_ms) : double(elapsed_ms) - double(start_ms);
    return float(from / span);
}

uint32_t timeline_music_bytes(int64_t ms) {
    // 1000 ms gives 176400. Callers keep negative times out, because the result is unsigned.
    return uint32_t(std::llround(double(ms) * 44.1 * 4.0));
}

std::string timeline_fps_text(int32_t frames, int64_t span_ms) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.2f", double(frames) / double(span_ms) * 1000.0);
    return buf;
}

// A backward step that would put the origin after the present restarts the
// show at 0.
static void clamp_backward(uint32_t now_ms, int32_t& clock_start_ms, void (*set_music)(uint32_t)) {
    if (clock_start_ms > int32_t(now_ms)) {
        clock_start_ms = int32_t(now_ms);
        set_music(0);
    }
}

void timeline_seek(const uint8_t* keys, uint32_t elapsed_ms, uint32_t now_ms,
                   int32_t& clock_start_ms, void (*set_music)(uint32_t)) {
    if (keys[VK_RIGHT]) {
        set_music(timeline_music_bytes(uint32_t(elapsed_ms + 1000)));
        clock_start_ms = int32_t(uint32_t(clock_start_ms) - 1000u);
    }
    if (keys[VK_LEFT]) {
        int64_t target = int64_t(elapsed_ms) - 1000;
        // With 500 ms elapsed the target is -500, so no position is sent here; the origin lands
        // 500 ms after now and clamp_backward sends 0 instead.
        if (target >= 0) set_music(timeline_music_bytes(target));
        clock_start_ms = int32_t(uint32_t(clock_start_ms) + 1000u);
        clamp_backward(now_ms, clock_start_ms, set_music);
    }
    if (keys[VK_HOME]) {
        set_music(0);
        clock_start_ms = int32_t(now_ms);
    }
    if (keys[VK_NEXT]) {
        set_music(timeline_music_bytes(uint32_t(elapsed_ms + 5000)));
        clock_start_ms = int32_t(uint32_t(clock_start_ms) - 5000u);
    }
    if (keys[VK_PRIOR]) {
        int64_t target = int64_t(elapsed_ms) - 5000;
        if (target >= 0) set_music(timeline_music_bytes(target));
        clock_start_ms = int32_t(uint32_t(clock_start_ms) + 5000u);
        clamp_backward(now_ms, clock_start_ms, set_music);
    }
}

void timeline_pause_hold(TimelinePause& pause, uint32_t now_ms, int32_t& clock_start_ms) {
    pause.now_ms = now_ms;
    // Held at 2000, a frame at 9000 sets the origin to 7000 and one at 9016 to 7016.
    if (pause.paused) clock_start_ms = int32_t(now_ms - pause.held_ms);
}

bool timeline_pause_keys(TimelinePause& pause, const uint8_t* keys, int32_t clock_start_ms) {
    // While paused the held time follows whatever the seek keys did.
    if (pause.paused) pause.held_ms = timeline_clock_ms(pause, clock_start_ms);
    if (!keys[VK_SPACE]) return false;
    return timeline_pause_set(pause, !pause.paused, clock_start_ms);
}

uint32_t timeline_clock_ms(const TimelinePause& pause, int32_t clock_start_ms) {
    // A backward step that restarted the show put the origin at a later
    // system time: the show time is then 0.
    int64_t at = int64_t(int32_t(pause.now_ms - uint32_t(clock_start_ms)));
    return at < 0 ? 0 : uint32_t(at);
}

bool timeline_pause_set(TimelinePause& pause, bool paused, int32_t clock_start_ms) {
    if (pause.paused == paused) return false;
    // Resuming needs no origin change: the last hold already left it at now minus held.
    pause.held_ms = timeline_clock_ms(pause, clock_start_ms);
    pause.paused = paused;
    return true;
}

void timeline_seek_to(TimelinePause& pause, uint32_t ms, int32_t& clock_start_ms,
                      void (*set_music)(uint32_t)) {
    set_music(timeline_music_bytes(ms));
    clock_start_ms = int32_t(pause.now_ms - ms);
    // Without this the next hold would rebuild the origin from the old held time and undo the
    // seek.
    if (pause.paused) pause.held_ms = ms;
}
