/*
 * Starts SDL's video subsystem, then creates the window and its context, then binds the entry
 * points; a static flag set at the very end makes a failed attempt start over on the next call.
 */
#include "bench/gl_context.h"
#include "platform/gl.h"

#include <SDL.h>
#include <cstdlib>

bool bench_open_context() {
    static bool ready = false;
    if (ready) return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL reads these attributes while creating the window and context, so they must be set before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* w =
        SDL_CreateWindow("bench", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w || !SDL_GL_CreateContext(w)) return false;
    gl_open();
    glu_open();
    gl_check_extensions();
    glViewport(0, 0, 800, 600);
    ready = true;
    return true;
}
