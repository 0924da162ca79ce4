// The offscreen frame: one framebuffer object with two renderbuffers, and
// for an anti-aliased frame the one-sample frames its picture is read from.
#include "platform/offscreen.h"

#include <algorithm>
#include <cstdio>

namespace {

// Gives the program a framebuffer of its own to draw into and turns that drawing into a one-sample
// picture of the requested size. offscreen_open() builds the drawn frame and its helper frames,
// and offscreen_close() removes them; both work on the single set of globals below, so one
// offscreen frame exists at a time. Between frames of work the drawn frame stays bound for drawing
// and reading. offscreen_picture_begin() moves the read binding to the finished picture, and
// offscreen_picture_end() must bring it back.
struct Frame {
    GLuint fbo = 0;
    GLuint colour = 0;
    GLuint depth_stencil = 0;
    int width = 0, height = 0;
};

// What the show draws into.
Frame drawn;
// Multisampling: the resolved frame, of the drawn frame's size.
// Supersampling: each half the size of the one before, the last the picture.
Frame steps[2];
// Number of entries of steps in use: 0 for a plain frame, 1 for multisampling or 2 times
// supersampling, 2 for 4 times.
int step_count = 0;
OffscreenFormat format;

// The binding's own copies and reads, while a multisampled frame has them
// replaced.
decltype(glCopyTexImage2D) gl_copy_image = nullptr;
// The three saved pointers are set and cleared together, so offscreen_close() tests just
// gl_copy_image to learn whether the binding is replaced.
decltype(glCopyTexSubImage2D) gl_copy_sub_image = nullptr;
decltype(glReadPixels) gl_read_pixels = nullptr;

// Works on a half-built frame too, since GL ignores renderbuffer name 0. The reset at the end
// clears the names, so a second call deletes nothing and offscreen_active() turns false.
void delete_frame(Frame& f) {
    if (f.fbo) glDeleteFramebuffers(1, &f.fbo);
    GLuint buffers[2] = {f.colour, f.depth_stencil};
    glDeleteRenderbuffers(2, buffers);
    f = Frame();
}

// A frame of width × height; `samples` over 1 makes it multisampled, `depth`
// gives it the depth and stencil buffer. Leaves it bound.
void make_frame(Frame& f, int width, int height, int samples, bool depth) {
    f.width = width;
    f.height = height;
    auto storage = [&](GLenum ifmt) {
        if (samples > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, ifmt, width, height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, ifmt, width, height);
    };
    glGenRenderbuffers(1, &f.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, f.colour);
    // The drawn frame and the frame it is resolved into share this format, because a multisample
    // resolve needs matching colour formats.
    storage(GL_RGB8);
    if (depth) {
        glGenRenderbuffers(1, &f.depth_stencil);
        glBindRenderbuffer(GL_RENDERBUFFER, f.depth_stencil);
        storage(GL_DEPTH24_STENCIL8);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &f.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.colour);
    if (depth)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  f.depth_stencil);
}

// A blit ignores everything of the draw state but the scissor test.
struct ScissorOff {
    // Read by the member initialiser, before the constructor body changes the state, so the
    // destructor restores what the caller had.
    GLboolean was = glIsEnabled(GL_SCISSOR_TEST);
    ScissorOff() {
        if (was) glDisable(GL_SCISSOR_TEST);
    }
    ~ScissorOff() {
        if (was) glEnable(GL_SCISSOR_TEST);
    }
};

// The drawn frame's rectangle at (x, y) resolved into steps[0], which is
// left bound for reading (draw binding unchanged).
void resolve(GLint x, GLint y, GLsizei w, GLsizei h) {
    // Clamping both corners trims a rectangle that hangs over the edge: in a frame 800 wide, x =
    // -10 with w = 50 gives 0 to 40. The origin is the same on both sides of the blit, so the
    // caller can go on using its own x and y.
    GLint x0 = std::clamp(x, 0, drawn.width), y0 = std::clamp(y, 0, drawn.height);
    GLint x1 = std::clamp(x + w, 0, drawn.width), y1 = std::clamp(y + h, 0, drawn.height);
    ScissorOff scissor;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, steps[0].fbo);
    if (x1 > x0 && y1 > y0)
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn.fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, steps[0].fbo);
}

// Stands in for glCopyTexImage2D, since a copy cannot read a multisampled framebuffer. It resolves
// the area, copies through the saved pointer, then puts the read binding back.
void resolving_copy_image(GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w,
                          GLsizei h, GLint border) {
    resolve(x, y, w, h);
    gl_copy_image(target, level, ifmt, x, y, w, h, border);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn.fbo);
}

void resolving_copy_sub_image(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y,
                              GLsizei w, GLsizei h) {
    resolve(x, y, w, h);
    gl_copy_sub_image(target, level, xo, yo, x, y, w, h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn.fbo);
}

void resolving_read_pixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum fmt, GLenum type,
                           GLvoid* pixels) {
    // The picture's own frame is read as it is (offscreen_picture_begin).
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // Reading from another framebuffer goes straight through. Without this test a read between
    // offscreen_picture_begin() and offscreen_picture_end() would resolve again and leave the
    // drawn frame bound for reading.
    if (GLuint(read) != drawn.fbo) return gl_read_pixels(x, y, w, h, fmt, type, pixels);
    resolve(x, y, w, h);
    gl_read_pixels(x, y, w, h, fmt, type, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn.fbo);
}

} // namespace

bool offscreen_open(int width, int height, std::string& error, const OffscreenFormat& f) {
    // Closing first also puts the real entry points back, so the pointers saved further down
    // cannot be the replacements themselves.
    offscreen_close();
    auto missing = gl_missing_framebuffer_entry_points();
    if (!missing.empty()) {
        error = std::string("no framebuffer objects for an offscreen frame: ") + missing[0] +
                " is missing";
        return false;
    }
    if (f.supersample != 1 && f.supersample != 2 && f.supersample != 4) {
        error =
            "an offscreen frame supersamples 1, 2 or 4 times, not " + std::to_string(f.supersample);
        return false;
    }
    if (f.samples > 1 && f.supersample > 1) {
        error = "an offscreen frame is multisampled or supersampled, not both";
        return false;
    }
    // Supersampling draws a larger frame: 800 x 600 at 4 times becomes 3200 x 2400, and it is this
    // size that is held against the driver's limit.
    int drawn_width = width * f.supersample, drawn_height = height * f.supersample;
    GLint largest = 0, most_samples = 1;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width < 1 || height < 1 || drawn_width > largest || drawn_height > largest) {
        error = "an offscreen frame of " + std::to_string(drawn_width) + " x " +
                std::to_string(drawn_height) + " is larger than the driver's largest, " +
                std::to_string(largest);
        return false;
    }
    if (f.samples > 1) glGetIntegerv(GL_MAX_SAMPLES, &most_samples);
    if (f.samples > most_samples) {
        error = "an offscreen frame of " + std::to_string(f.samples) +
                " samples a pixel: the driver has at most " + std::to_string(most_samples);
        return false;
    }
    // Errors left from before must not count against the frame.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    format = f;
    make_frame(drawn, drawn_width, drawn_height, f.samples, true);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (f.samples > 1) {
        step_count = 1;
        make_frame(steps[0], drawn_width, drawn_height, 1, false);
    } else if (f.supersample > 1) {
        // For 4 times, 3200 x 2400 is halved to 1600 x 1200 and then to 800 x 600. Two halvings
        // keep the filter at an exact 2 to 1 ratio, where one blit by 4 would skip pixels.
        step_count = f.supersample == 4 ? 2 : 1;
        for (int i = 0; i < step_count; i++)
            make_frame(steps[i], drawn_width >> (i + 1), drawn_height >> (i + 1), 1, false);
    }
    for (int i = 0; i < step_count && status == GL_FRAMEBUFFER_COMPLETE; i++) {
        glBindFramebuffer(GL_FRAMEBUFFER, steps[i].fbo);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawn.fbo);
    // Out of memory shows here too: the storage calls do not say.
    GLenum gl_error = glGetError();
    if (status != GL_FRAMEBUFFER_COMPLETE || gl_error != GL_NO_ERROR) {
        char text[160];
        snprintf(text, sizeof text,
                 "cannot make an offscreen frame of %d x %d, %d samples a pixel (status 0x%04X, "
                 "error 0x%04X)",
                 drawn_width, drawn_height, std::max(f.samples, 1), status, gl_error);
        error = text;
        offscreen_close();
        return false;
    }
    // Replaced after the last failure exit, so a failed open leaves the binding untouched.
    if (f.samples > 1) {
        gl_copy_image = glCopyTexImage2D;
        gl_copy_sub_image = glCopyTexSubImage2D;
        gl_read_pixels = glReadPixels;
        glCopyTexImage2D = resolving_copy_image;
        glCopyTexSubImage2D = resolving_copy_sub_image;
        glReadPixels = resolving_read_pixels;
    }
    glViewport(0, 0, drawn_width, drawn_height);
    return true;
}

// May be called with nothing open: the saved pointers are null and the test below returns before
// any GL call. That matters because offscreen_open() calls it before checking that the framebuffer
// functions exist.
void offscreen_close() {
    if (gl_copy_image) {
        glCopyTexImage2D = gl_copy_image;
        glCopyTexSubImage2D = gl_copy_sub_image;
        glReadPixels = gl_read_pixels;
        gl_copy_image = nullptr;
        gl_copy_sub_image = nullptr;
        gl_read_pixels = nullptr;
    }
    if (!drawn.fbo && !drawn.colour && !drawn.depth_stencil && !step_count) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    delete_frame(drawn);
    for (Frame& s : steps)
        delete_frame(s);
    step_count = 0;
    format = OffscreenFormat();
}

bool offscreen_active() {
    return drawn.fbo != 0;
}

int offscreen_width() {
    return drawn.width;
}

int offscreen_height() {
    return drawn.height;
}

// A framebuffer object has no back buffer, so glReadBuffer needs its colour attachment instead.
GLenum offscreen_read_buffer() {
    return drawn.fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK;
}

// Leaves the picture bound for reading and the drawn frame bound for drawing, and returns the
// buffer to read from. A plain frame needs no blit, as its own colour buffer is the picture.
GLenum offscreen_picture_begin() {
    if (!drawn.fbo) return GL_BACK;
    if (format.samples > 1) {
        resolve(0, 0, drawn.width, drawn.height);
    } else if (step_count) {
        ScissorOff scissor;
        const Frame* from = &drawn;
        for (int i = 0; i < step_count; i++) {
            // At exactly half the size every pixel's centre falls on the
            // corner of four pixels, so the linear filter takes their mean.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, from->fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, steps[i].fbo);
            glBlitFramebuffer(0, 0, from->width, from->height, 0, 0, steps[i].width,
                              steps[i].height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            from = &steps[i];
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn.fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from->fbo);
    }
    return GL_COLOR_ATTACHMENT0;
}

void offscreen_picture_end() {
    if (drawn.fbo) glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn.fbo);
}

void offscreen_present() {
    if (!drawn.fbo || !format.present) return;
    offscreen_picture_begin();
    // The frame that offscreen_picture_begin() has just bound for reading, looked up again here
    // for its size.
    const Frame& picture = step_count ? steps[step_count - 1] : drawn;
    ScissorOff scissor;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, picture.width, picture.height, 0, 0, picture.width, picture.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binds both targets at once, which undoes the window as draw target and the picture as read
    // source, so offscreen_picture_end() is not needed here.
    glBindFramebuffer(GL_FRAMEBUFFER, drawn.fbo);
}
