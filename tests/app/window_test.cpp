// The window's key state and teardown, with SDL events pushed in place of
// key presses (the offscreen driver has no keyboard).
#include "platform/settings.h"
#include "platform/window.h"
#include "tests/harness/harness.h"

#include <SDL.h>

namespace {

// SDL_PushEvent copies the event into SDL's queue, so the local may go out of scope; the press
// takes effect only when window_pump next runs.
void push_key(SDL_Keycode key) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = key;
    ev.key.state = SDL_PRESSED;
    SDL_PushEvent(&ev);
}

// Gives each test its own hidden window. The two settings are assigned before window_create runs,
// and a failed creation ends the test with SDL's error text.
class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        fullscreen = false;
        window_hidden = true;
        ASSERT_TRUE(window_create()) << SDL_GetError();
    }
    void TearDown() override { window_destroy(); }
};

// No key-up event is ever pushed: the second pump finds nothing new and must clear entry 39 by
// itself.
TEST_F(Window, KeyDownIsSeenByExactlyTheFrameAfterTheNextPump) {
    push_key(SDLK_RIGHT);
    EXPECT_FALSE(window_pump());
    EXPECT_EQ(key_state[39], 1);
    EXPECT_FALSE(window_pump());
    EXPECT_EQ(key_state[39], 0);
}

TEST_F(Window, VirtualKeyNumbers) {
    const std::pair<SDL_Keycode, int> keys[] = {
        {SDLK_ESCAPE, 27}, {SDLK_PAGEUP, 33}, {SDLK_PAGEDOWN, 34}, {SDLK_HOME, 36}, {SDLK_LEFT, 37},
        {SDLK_RIGHT, 39},  {SDLK_a, 'A'},     {SDLK_z, 'Z'},       {SDLK_7, '7'},   {SDLK_F1, 112}};
    for (auto [sdl, vk] : keys)
        EXPECT_EQ(window_virtual_key(sdl), vk) << vk;
}

// Both presses are queued before the single pump, so the A must still be recorded although Escape
// ends the run.
TEST_F(Window, EscapeClosesTheWindowWithinOnePump) {
    push_key(SDLK_a);
    push_key(SDLK_ESCAPE);
    EXPECT_TRUE(window_pump());
    EXPECT_EQ(key_state[int('A')], 1);
    EXPECT_TRUE(quit_requested);
}

TEST_F(Window, CloseEventEndsTheRunAndDestroyIsSafeTwice) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&ev);
    EXPECT_TRUE(window_pump());
    window_destroy();
    window_destroy();
    EXPECT_TRUE(quit_requested);
    // Starting from 1 and 1 makes the sum 2 if window_size leaves them untouched.
    int w = 1, h = 1;
    window_size(&w, &h);
    EXPECT_EQ(w + h, 0);
}

} // namespace
