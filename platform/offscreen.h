// The offscreen frame: a framebuffer object of any size that the show draws
// into instead of the window, for captures at a size of their own and for
// anti-aliased pictures. While it is bound everything that draws, clears,
// copies the frame into a texture or reads pixels back works on it; the
// window stays as it is.
//
// Two ways to anti-alias it:
// - supersampling: the frame is drawn at `supersample` times the picture's
//   width and height, and the picture read from it is the frame filtered
//   down, each pixel the mean of the supersample × supersample pixels it
//   covers (linear blits at exactly half the size, once for 2, twice for 4);
// - multisampling: the frame holds `samples` samples a pixel and is resolved
//   (the mean of each pixel's samples) before anything reads it. GL reads
//   nothing from a multisampled frame, so while one is bound the binding's
//   glCopyTexImage2D, glCopyTexSubImage2D and glReadPixels resolve the
//   rectangle they read into a one-sample frame first and read from there.
#pragma once
#include "platform/gl.h"

#include <string>

struct OffscreenFormat {
    // Samples a pixel; 1 for one (no multisampling).
    int samples = 1;
    // The frame's size over the picture's: 1, 2 or 4.
    int supersample = 1;
    // The window shows the frame: offscreen_present puts its picture into
    // the window's back buffer before each swap.
    bool present = false;
};

// Makes a frame for a picture of width × height (8-bit RGB colour without
// alpha, 24-bit depth, 8-bit stencil: the window's buffers), binds it for
// drawing and reading and sets the viewport over it. False with `error` set
// when the driver has no framebuffer objects, refuses the size or the
// samples; nothing stays bound then.
bool offscreen_open(int width, int height, std::string& error, const OffscreenFormat& format = {});
// Binds the window again and deletes the frame; safe without one.
void offscreen_close();
// True while the offscreen frame is bound.
bool offscreen_active();
// The size the show draws at: the picture's times the supersampling factor.
int offscreen_width();
int offscreen_height();
// The colour buffer the frame is drawn in and copied from: the offscreen
// frame's while it is bound, else the window's back buffer.
GLenum offscreen_read_buffer();

// The picture: binds what the finished frame's picture is read from for
// reading (the frame itself, or the frame filtered down or resolved into a
// frame of the picture's size) and returns its colour buffer, for
// glReadBuffer. offscreen_picture_end binds the frame for reading again,
// before anything draws or copies.
GLenum offscreen_picture_begin();
void offscreen_picture_end();
// With `present`: the picture into the window's back buffer (a resolve or
// filtered blit), the frame bound again for drawing. Nothing otherwise.
void offscreen_present();
