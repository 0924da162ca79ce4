// The offscreen frame: a framebuffer object of any size that the show draws
// into instead of the window, for captures at a size of their own. While it
// is bound everything that draws, clears, copies the frame into a texture or
// reads pixels back works on it; the window stays as it is.
#pragma once
#include "platform/gl.h"

#include <string>

// Makes a width × height frame (8-bit RGB colour without alpha, 24-bit depth, 8-bit
// stencil: the window's buffers), binds it for drawing and reading and sets
// the viewport over it. False with `error` set when the driver has no
// framebuffer objects or refuses the size; nothing stays bound then.
bool offscreen_open(int width, int height, std::string& error);
// Binds the window again and deletes the frame; safe without one.
void offscreen_close();
// True while the offscreen frame is bound.
bool offscreen_active();
// The colour buffer frames are read back from: the offscreen frame's while it
// is bound, else the window's back buffer.
GLenum offscreen_read_buffer();
