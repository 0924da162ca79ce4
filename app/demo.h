// The demo entry: module start-up, the start-up steps, the timeline loop and
// shutdown.
#pragma once
#include "app/options.h"

#include <cstdint>

// Each module's start-up code, in its fixed order: base library, GL and GLU
// slots, window-manager slot, texture-loader slot, texture table, scene defaults.
void modules_startup(int argc, char** argv);
// Runs the show; returns the process exit code.
int demo_main(const PlayerOptions& options);

// Start-up steps 1 to 16: the window, the effect resources, the blur layers
// and programs, the five projects, the music device, the font, the music.
// Under -debug in real time it then starts watching the show's files.
void demo_startup(const PlayerOptions& options);
// One frame of the show at `elapsed_ms`: the GL state reset, the projects
// whose windows hold it, the title; not the buffer swap.
void demo_frame(uint32_t elapsed_ms);
// The same frame without drawing: what it leaves for later frames other than
// pictures ends as demo_frame leaves it (fex_simulate_project).
void demo_simulate(uint32_t elapsed_ms);

// The real-time loop, as the player runs it and tests drive it: the clock
// starts at show time 0 (and a pause ends) ...
void demo_clock_start();
// ... then each pass draws the frame at the clock's time, and under -debug
// acts on the keys of the last window pump (seeking, F1, Space, F5) and on
// the saved files (app/reload.h); the caller pumps the window after it.
// Returns the show time drawn.
uint32_t demo_realtime_frame();

// Start-up step 14: the music device, none in the capture mode. A sound layer
// of another version ends the process at once with exit code 0; without an
// audio device the show goes on silently after a log line and a line on stderr.
void demo_music_device(bool capture);
// Start-up step 16: the music stream. A file that cannot be played is logged
// and the show goes on silently.
void demo_music_stream();
