// The offscreen frame: one framebuffer object with two renderbuffers.
#include "platform/offscreen.h"

#include <cstdio>

namespace {
// Zero in a handle means nothing is held. offscreen_active and offscreen_read_buffer look at frame
// alone, so it must return to 0 when its GL object goes.
GLuint frame = 0;
GLuint colour = 0;
GLuint depth_stencil = 0;
} // namespace

bool offscreen_open(int width, int height, std::string& error) {
    // Opening again replaces the earlier frame. Without this the handles below would be
    // overwritten and their GL objects lost, and a refused size would leave the old frame bound.
    offscreen_close();
    auto missing = gl_missing_framebuffer_entry_points();
    if (!missing.empty()) {
        error = std::string("no framebuffer objects for an offscreen frame: ") + missing[0] +
                " is missing";
        return false;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width < 1 || height < 1 || width > largest || height > largest) {
        error = "an offscreen frame of " + std::to_string(width) + " x " + std::to_string(height) +
                " is larger than the driver's largest, " + std::to_string(largest);
        return false;
    }
    // Errors left from before must not count against the frame.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, width, height);
    glGenRenderbuffers(1, &depth_stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_stencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &frame);
    glBindFramebuffer(GL_FRAMEBUFFER, frame);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth_stencil);
    // Out of memory shows here too: the storage calls do not say.
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The error queue was emptied above, so an error found here comes from the calls that built
    // this frame.
    GLenum gl_error = glGetError();
    if (status != GL_FRAMEBUFFER_COMPLETE || gl_error != GL_NO_ERROR) {
        char text[120];
        snprintf(text, sizeof text,
                 "cannot make an offscreen frame of %d x %d (status 0x%04X, error 0x%04X)", width,
                 height, status, gl_error);
        error = text;
        // Works on a half-made frame too, since each handle is either 0 or a live object.
        offscreen_close();
        return false;
    }
    // The viewport belongs to the context, not to the framebuffer: offscreen_close leaves it at
    // this size, so drawing to the window afterwards needs its own glViewport.
    glViewport(0, 0, width, height);
    return true;
}

void offscreen_close() {
    // With nothing held no GL call is made, so offscreen_open can call this before it has checked
    // the entry points.
    if (!frame && !colour && !depth_stencil) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (frame) glDeleteFramebuffers(1, &frame);
    GLuint buffers[2] = {colour, depth_stencil};
    // GL ignores zeros in this list, so a missing renderbuffer needs no test.
    glDeleteRenderbuffers(2, buffers);
    frame = colour = depth_stencil = 0;
}

bool offscreen_active() {
    return frame != 0;
}

GLenum offscreen_read_buffer() {
    // A framebuffer object has no back buffer; its colour is named by the attachment point.
    return frame ? GL_COLOR_ATTACHMENT0 : GL_BACK;
}
