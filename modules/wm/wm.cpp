// The window-manager library: brings the windowing system (SDL's video and
// event subsystems) up and down for the program. The window itself is made by
// the program.
#include <SDL.h>

#define WM_EXPORT extern "C" __attribute__((visibility("default")))

// 0 on success, 1 when the video or event subsystem cannot start.
WM_EXPORT int wmInit() {
    return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 0 : 1;
}

WM_EXPORT void wmDone() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}
