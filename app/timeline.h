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

// Virtual-key numbers of the seek keys.
enum : int { VK_PRIOR = 33, VK_NEXT = 34, VK_HOME = 36, VK_LEFT = 37, VK_RIGHT = 39, VK_F1 = 112 };

// Applies the seek keys of one frame. `now_ms` is the current system time;
// `set_music` receives each music position the keys ask for, in order.
void timeline_seek(const uint8_t* keys, uint32_t elapsed_ms, uint32_t now_ms,
                   int32_t& clock_start_ms, void (*set_music)(uint32_t bytes));
