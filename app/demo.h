// The demo entry: module start-up, the start-up steps, the timeline loop and
// shutdown.
#pragma once
#include "app/options.h"

// Each module's start-up code, in its fixed order: base library, GL and GLU
// slots, window-manager slot, texture-loader slot, texture table, scene defaults.
void modules_startup(int argc, char** argv);
// Runs the show; returns the process exit code.
int demo_main(const PlayerOptions& options);

// Start-up step 14: the music device, none in the capture mode. A sound layer
// of another version ends the process at once with exit code 0; without an
// audio device the show goes on silently after a log line and a line on stderr.
void demo_music_device(bool capture);
// Start-up step 16: the music stream. A file that cannot be played is logged
// and the show goes on silently.
void demo_music_stream();
