// Interface layers: flat 2D animations of textured rectangles, read from the
// line-oriented ".ife" text files, drawn in a 1024 × 768 reference frame, and
// the loading tick that keeps the window alive while the projects load.
//
// Loading has two halves. `ife_parse` is the CPU half: it turns the bytes of a
// file into the records and never needs a GL context (the tool, the fuzzer and
// the tests use it alone). `ife_bind_textures` is the GL half: it resolves each
// layer's texture name through the buffer table or the texture manager.
// `ife_load` is both, with the file read from disk, as the program calls it.
#pragma once
#include "platform/str255.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One key of a layer: where and how the layer stands at `time`.
struct ife_keys {
    int32_t time;   // in the unit of the time the renderer is given
    float x, y;     // centre, 1024 × 768 frame, origin bottom left, y up
    uint8_t easing; // easing type 0 … 2 of the segment starting at this key
    float rotation; // degrees, counter-clockwise about the centre
    float width, height;
    float red, green, blue, alpha; // 0 … 255
};

// One textured rectangle with its blend mode and keys (ascending `time`).
struct ife_layer {
    Str255 name; // texture name; "RT", "GLOW", "BUF0.JPG" … "BUF7.JPG", "white.tga" are special
    Str255 text2, text3; // stored, not used
    int32_t texture;     // GL texture name drawn on the layer
    int32_t key_count;
    uint8_t blend; // 0 off, 1 additive, 2 alpha, 3 inverse alpha, 4 colour
    ife_keys* keys;
};

// One layer set.
struct ife_interface {
    int32_t layer_count;
    int32_t reserved_count; // the file's second number; stored, not used
    ife_layer* layers;
};

// The eight capture textures as layers name them: "BUF0.JPG" … "BUF7.JPG".
// Filled by the demo entry before any layer file loads.
extern uint32_t ife_buffer_textures[8];
// The render-target and glow textures ("RT", "GLOW"). Nothing creates them:
// both stay 0 and such layers draw with no texture object bound.
extern uint32_t ife_rt_texture;
extern uint32_t ife_glow_texture;

// Ticks so far of the loading display; the demo entry sets it to 0 before the
// projects load.
extern int32_t ife_loading_counter;
// The set the loading tick draws. No file is loaded into it: it stays empty.
extern ife_interface ife_loading_interface;
// Called by a tick whose window pump saw the window closed (Escape, the close
// button, a quit request). The program stops its start-up there; without it
// the tick goes on.
extern void (*ife_loading_quit)();

// Reads the file (stored form, "\" allowed) into `ifc`, textures looked up in
// `texture_dir`. Logs "[ife] load: FILE". A missing, unreadable, cut-short or
// malformed file ends the program with a clear message. Needs a GL context.
void ife_load(ife_interface& ifc, const Str255& file_name, const Str255& texture_dir);

// The same without ending the program: false with `error` naming the file and
// what was wrong, and `ifc` left empty (nothing allocated, no texture taken).
bool ife_try_load(ife_interface& ifc, const Str255& file_name, const Str255& texture_dir,
                  std::string& error);
// Gives back the texture manager's references that ife_bind_textures took
// (the layers' own textures; not the capture, render-target or glow ones).
void ife_release_textures(ife_interface& ifc);

// CPU half. Fills `ifc` from the bytes of a layer file, lists in tagged memory.
// On a malformed file returns false with `error` set and `ifc` left empty
// (nothing allocated); `error_code` is the exit code the program uses for it.
bool ife_parse(const char* data, size_t size, ife_interface& ifc, std::string& error,
               int* error_code = nullptr);
// GL half: resolves every layer's texture from its name, in layer order,
// setting clamp wrapping on the bound texture after each (as the loader always has).
void ife_bind_textures(ife_interface& ifc, const Str255& texture_dir);
// Gives the lists back to tagged memory (the program never does; the tool,
// tests and fuzzer do).
void ife_free(ife_interface& ifc);

// Line and word rules of the format.
// The n-th (from 1) space-separated word of `line`, stripped of blanks.
Str255 ife_word(const Str255& line, int n);
// `ife_word` read as a decimal number; 0 when it is not one.
float ife_word_float(const Str255& line, int n);
// One key from a key line of eleven words.
ife_keys ife_parse_key(const Str255& line);

// What a layer shows at time `t`, eased between the key pair around it (the
// CPU half of the renderer): centre, rotation in degrees, full size, colour
// 0 … 1. False for a layer without keys, which draws nothing.
struct ife_layer_state {
    float x, y, rotation, width, height;
    float red, green, blue, alpha;
};
bool ife_layer_at(const ife_layer& layer, float t, ife_layer_state& state);

// Draws the set at time `t` into the current frame buffer and viewport.
void ife_render(const ife_interface& ifc, float t);

// Sets the loading counter to 0.
void ife_loading_begin();
// Advances the counter, draws the loading interface, presents the frame.
void ife_loading_tick();
