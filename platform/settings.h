// Screen settings: fixed by the demo entry, read by the window and the
// effect resources.
#pragma once
#include <cstdint>

extern uint16_t screen_width;
extern uint16_t screen_height;
extern bool fullscreen;
