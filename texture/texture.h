// The texture manager: every image texture of the program is obtained here by
// file name and filter mode. A fixed table of 1001 slots holds named,
// reference-counted GL textures; a second load of the same name with the same
// mode shares the texture. Images come from the texture loader (platform/tl.h)
// and go to GL with all their mip levels, compressed when the driver takes the
// image's S3TC format.
#pragma once
#include "platform/str255.h"
#include <cstdint>

struct txBitmap;

constexpr int TEX_SLOTS = 1001;

// One slot of the table.
struct txNode {
    Str255 name;         // file name as passed to tex_load, compared byte for byte
    int32_t gl_name;     // GL texture name
    bool uploaded;       // the slot holds a live texture
    bool free;           // the slot may be taken by a new load
    int32_t filter_mode; // 0 nearest, 1 linear, 2 nearest mipmapped, 3 trilinear
    int32_t ref_count;   // loads sharing the texture
    int32_t depth;       // bits per pixel of the decoded image
};

// Whether S3TC images go to GL compressed when the driver takes them (the
// default). A software rasteriser decodes every compressed texel it samples,
// several per pixel, and draws a compressed texture at about half the speed
// of the same texture as plain pixels, so the player turns this off there;
// the loader then decodes the blocks once, at load time, into the same
// colours.
extern bool tex_compressed_upload;

// Resets every slot (name "empty", free, mode 3, no references). Deletes no GL
// textures. Runs at module start-up and again from the demo entry.
void tex_init();
// The shared texture of `name` in filter `mode` (0..3), loaded on first use.
// Needs a current GL context; leaves a new texture bound to GL_TEXTURE_2D.
// A file the loader cannot read gives a checkerboard placeholder; 0 when all
// slots are taken or the name is refused.
uint32_t tex_load(const Str255& name, int32_t mode);
// Reads the file of the live slots named `name` again, into their own GL
// textures, so every holder of the name draws the new picture. The number of
// slots read again (one per filter mode in use); 0 when no live slot has the
// name; -1 when the loader cannot read the file, and the slots keep their
// picture.
int tex_reload(const Str255& name);
// Drops one reference; the last one deletes the GL texture and frees the slot.
void tex_release(uint32_t gl_name);
// Bits per pixel of the image behind `gl_name`; 0 when no live slot holds it.
int32_t tex_depth(uint32_t gl_name);

// Specifies `image` on the texture bound to GL_TEXTURE_2D (part of tex_load).
void tex_upload(const txBitmap& image, bool single);
// The slot `i` (0..1000), for inspection.
const txNode& tex_slot(int i);
