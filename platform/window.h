// The program's one window: a borderless 800 × 600 GL surface with depth and
// stencil, the keyboard state read by the debug keys, and the per-frame swap
// with event handling that ends the run when the window is closed.
#pragma once
#include <cstdint>

extern uint8_t key_state[256];
extern bool quit_requested;
// Create the window hidden (capture mode and tests); set before window_create.
extern bool window_hidden;

// True when the window and a current GL context exist.
bool window_create();
// Releases whatever exists; safe to call more than once.
void window_destroy();
// Clears the key state, swaps the buffers, handles pending events; returns quit_requested.
bool window_pump();
// Handles one event as the message handler does (key-down, close, quit).
union SDL_Event;
void window_handle_event(const SDL_Event& ev);
// The Windows virtual-key number of an SDL key code, 0 when it has none.
int window_virtual_key(int32_t sdl_keycode);
void window_set_title(const char* title);
// Applies swap interval 0 when the platform supports it.
void window_no_vsync();
// The window's drawable size (0 × 0 without a window).
void window_size(int* w, int* h);
