// Live reload under -debug: the work folder's data/, textures/ and shaders/
// are watched with inotify, and a file an author saves there is loaded again
// while the show plays, at the same moment of the show, the music going on.
//
// What a saved file reloads:
//   - a project (.fex), a layer file (.ife) or a scene (.vxm) in data/: the
//     five projects and the demo's blur layer sets, loaded again as one set;
//   - a picture the texture table holds (textures/NAME, or data/NAME for the
//     blur layers' pictures): read again into the same GL textures, so every
//     scene and layer using it shows the new picture;
//   - a source of a blur program in shaders/: the programs, built again.
// Anything new is loaded completely before it replaces what is on screen; a
// file that does not load leaves the last good version in place and the log
// says why, naming the file. F5 reloads everything.
#pragma once
#include "platform/gl.h"

#include <cstdint>

struct FEX_Project;
struct ife_interface;

// A program the player uses, with its two source files (stored form).
struct ReloadProgram {
    GLhandleARB* program;
    const char* fragment_file;
    const char* vertex_file;
};

// What a reload replaces, and the files (stored form, "data\\part1.fex") it
// comes from: the projects, the demo's own layer sets (textures from
// `layer_texture_dir`) and the programs.
struct ReloadTargets {
    FEX_Project* projects = nullptr;
    const char* const* project_files = nullptr;
    int project_count = 0;
    ife_interface* layers = nullptr;
    const char* const* layer_files = nullptr;
    int layer_count = 0;
    const char* layer_texture_dir = "data";
    const ReloadProgram* programs = nullptr;
    int program_count = 0;
};

// Changes are applied once the folders have been quiet for RELOAD_QUIET_MS,
// or RELOAD_LATEST_MS after the first change of a burst that goes on: an
// editor's save (a temporary file, a rename, a second write) or a tool
// writing several files reloads once.
constexpr uint32_t RELOAD_QUIET_MS = 100;
constexpr uint32_t RELOAD_LATEST_MS = 300;
// The most projects and layer sets a reload replaces.
constexpr int RELOAD_MAX_PROJECTS = 8;
constexpr int RELOAD_MAX_LAYERS = 8;

// Starts watching data/, textures/ and shaders/ of the work folder for files
// written in place or renamed into place. A folder that cannot be watched is
// logged and left out; F5 still reloads everything.
void reload_start(const ReloadTargets& targets);
// Stops watching.
void reload_stop();
// What reload_start was given.
const ReloadTargets& reload_targets();

// Once a frame: reads the changes that came since the last call, without
// waiting, and reloads what they affect once they have settled. `now_ms` is
// the system time in milliseconds.
void reload_poll(uint32_t now_ms);
// F5: every texture of the table, the programs, and the projects with the
// layer sets.
void reload_everything();
// How many reloads were applied so far: a change tells the caller that what
// it drew from the old set is out of date.
uint32_t reload_count();
