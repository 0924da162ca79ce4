// Window, GL context and input over SDL2.
#include "platform/window.h"
#include "platform/offscreen.h"
#include "platform/settings.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

// The title and the swap interval are asked for every frame; a window
// system round trip happens only when they change (a new window starts
// anew).
namespace {
char shown_title[256];
bool swap_interval_set = false;
} // namespace

// Indexed by the codes of window_virtual_key. An entry is 1 when a key-down event arrived in the
// latest pump; it does not tell whether the key is still held.
uint8_t key_state[256];
bool quit_requested = false;
bool window_hidden = false;

uint16_t screen_width = 800;
uint16_t screen_height = 600;
bool fullscreen = true;
bool smooth_lines = false;

static SDL_Window* window = nullptr;
static SDL_GLContext context = nullptr;

static SDL_Window* make_window(int x, int y, uint32_t extra) {
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | extra |
                     (window_hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    return SDL_CreateWindow("Orvath", x, y, screen_width, screen_height, flags);
}

bool window_create() {
    // A video subsystem that is already running is used as it is, so a window can be made again
    // after window_destroy.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    int x = 0, y = 0;
    SDL_DisplayMode desktop;
    if (!fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        // Centres the window: 800 x 600 on a 1920 x 1080 desktop goes to (560, 240). If the
        // desktop size cannot be read it stays at (0, 0).
        x = (desktop.w - screen_width) / 2;
        y = (desktop.h - screen_height) / 2;
    }
    // A display that refuses the full-screen mode still gets the window at (0, 0).
    if (fullscreen && !window_hidden) window = make_window(0, 0, SDL_WINDOW_FULLSCREEN);
    // Reached by a windowed start, a hidden window and a refused full-screen mode alike.
    if (!window) window = make_window(x, y, 0);
    if (!window) return false;
    SDL_ShowCursor(SDL_DISABLE);
    context = SDL_GL_CreateContext(window);
    // The window stays set on this and the next failure; window_destroy copes with a window that
    // has no context.
    if (!context) return false;
    if (SDL_GL_MakeCurrent(window, context) != 0) return false;
    if (!window_hidden) SDL_RaiseWindow(window);
    shown_title[0] = 0;
    swap_interval_set = false;
    // window_destroy leaves this true, so without the reset the first pump of a new window would
    // already report a quit.
    quit_requested = false;
    return true;
}

void window_destroy() {
    if (window) {
        if (context) {
            // The frame's objects and the binding's entry points go with the context.
            offscreen_close();
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
            context = nullptr;
        }
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    quit_requested = true;
}

int window_virtual_key(int32_t k) {
    // SDL's letter codes are the lower-case characters, in order: SDLK_c gives 'A' + 2, which is
    // 67. Every result of this function is below 256 and so fits key_state.
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + (k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_SPACE:
        return 32;
    case SDLK_PAGEUP:
        return 33;
    case SDLK_PAGEDOWN:
        return 34;
    case SDLK_END:
        return 35;
    case SDLK_HOME:
        return 36;
    case SDLK_LEFT:
        return 37;
    case SDLK_UP:
        return 38;
    case SDLK_RIGHT:
        return 39;
    case SDLK_DOWN:
        return 40;
    case SDLK_INSERT:
        return 45;
    case SDLK_DELETE:
        return 46;
    default:
        // 0 stands for a key without a code; window_handle_event then records nothing.
        return 0;
    }
}

void window_handle_event(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_QUIT:
        quit_requested = true;
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) window_destroy();
        break;
    case SDL_KEYDOWN: {
        int vk = window_virtual_key(ev.key.keysym.sym);
        // Key releases are not handled: the entry stays 1 until the next window_pump clears the
        // table.
        if (vk) key_state[vk] = 1;
        // Escape is the character that closes the window.
        if (vk == 27) window_destroy();
        break;
    }
    default:
        break;
    }
}

bool window_pump() {
    memset(key_state, 0, sizeof key_state);
    if (window) {
        // An anti-aliased frame drawn offscreen for the window goes into its
        // back buffer first.
        offscreen_present();
        SDL_GL_SwapWindow(window);
    }
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        window_handle_event(ev);
    return quit_requested;
}

void window_set_title(const char* title) {
    // Compares the 255 characters that shown_title can hold, so titles that differ only beyond
    // them count as the same.
    if (!window || strncmp(shown_title, title, sizeof shown_title - 1) == 0) return;
    SDL_SetWindowTitle(window, title);
    snprintf(shown_title, sizeof shown_title, "%s", title);
}

void window_no_vsync() {
    // Unsupported (for example under Xvfb) is not an error: nothing to skip.
    if (!window || swap_interval_set) return;
    SDL_GL_SetSwapInterval(0);
    // Set whatever SDL answered, so a refusing driver is asked once per window and not every
    // frame.
    swap_interval_set = true;
}

void window_size(int* w, int* h) {
    *w = *h = 0;
    // The size is in pixels of the drawable, which can exceed the window's own size on a
    // high-density display. Without a window both stay 0.
    if (window) SDL_GL_GetDrawableSize(window, w, h);
}
