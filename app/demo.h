// The demo entry: module start-up, the start-up steps, the timeline loop and
// shutdown.
#pragma once
#include "app/options.h"

// Each module's start-up code, in its fixed order: base library, GL and GLU
// slots, window-manager slot, texture-loader slot, texture table, scene defaults.
void modules_startup(int argc, char** argv);
// Runs the show; returns the process exit code.
int demo_main(const PlayerOptions& options);
