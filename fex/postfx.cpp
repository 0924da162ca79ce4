// Post-processing operators: capture a rectangle of the frame into a capture
// texture, draw a capture back over the screen, and redraw a capture through
// the horizontal and vertical blur programs. They combine through the capture
// slots, within a frame or across frames.
#include "fex/effects.h"

#include <algorithm>
#include <cmath>

namespace {

// One quad over the screen with identity matrices; texture row 0 at the
// bottom, so captured images show upright.
void fullscreen_quad() {
    glBegin(GL_QUADS);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glEnd();
}

// The slot's texture, or 0 with one log line for the operator when the slot
// is none of the eight.
bool slot_texture(const FEX_Operator& op, int slot, GLuint& texture) {
    texture = fex_capture_slot(slot);
    if (slot < 0 || slot > 7 || !texture) {
        fex_report_once(op, "capture slot outside 0 to 7");
        return false;
    }
    return true;
}

// The blur steps, in the order the passes make their calls. Step 1: the
// program and its size.
void blur_program(GLhandleARB program, float f) {
    glUseProgramObjectARB(program);
    glUniform1fARB(glGetUniformLocationARB(program, "SIZE"), f);
}

// Step 2 (single-direction passes only): texture units 1 to 3 off.
void blur_units_off() {
    for (GLenum unit : {GL_TEXTURE0 + 1, GL_TEXTURE0 + 2, GL_TEXTURE0 + 3}) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Steps 3 to 5: the slot on unit 0, a cleared screen, identity modelview and
// projection (the mode stays at the projection), no lighting.
void blur_source(GLhandleARB program, GLuint texture) {
    GLint sampler = glGetUniformLocationARB(program, "texture");
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1iARB(sampler, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
}

void blur_pass(const FEX_Operator& op, GLhandleARB program, float v) {
    GLuint texture;
    if (!slot_texture(op, op.params[0], texture)) return;
    if (!program) {
        fex_report_once(op, "the blur program is not loaded");
        return;
    }
    blur_program(program, v / 1000.0f);
    blur_units_off();
    blur_source(program, texture);
    glColor3f(1, 1, 1);
    fullscreen_quad();
    glUseProgramObjectARB(0);
}

} // namespace

void fex_op_capture(const FEX_Project&, const FEX_Operator& op, float v) {
    GLuint texture;
    if (!slot_texture(op, op.params[8], texture)) return;
    FEX_Rect r = fex_scaled_rect(op, v);
    // The frame holds no pixels beyond its own size: a larger rectangle is
    // cut to it rather than making a texture of undefined pixels (up to the
    // driver's largest) every frame.
    r.w = std::min(r.w, int32_t(std::nearbyint(fex_scale_x * 1024.0)));
    r.h = std::min(r.h, int32_t(std::nearbyint(fex_scale_y * 768.0)));
    glEnable(GL_TEXTURE_2D);
    fex_copy_frame(texture, r.x, r.y, r.w, r.h);
}

void fex_op_overlay(const FEX_Project&, const FEX_Operator& op, float v) {
    GLuint texture;
    if (!slot_texture(op, op.params[3], texture)) return;
    float f = v / 1000.0f;
    const uint8_t* p = op.params;
    glEnable(GL_TEXTURE_2D);
    glColor3f(p[0] / 255.0f * f, p[1] / 255.0f * f, p[2] / 255.0f * f);
    switch (p[4]) {
    case 0:
        glDisable(GL_BLEND);
        break;
    case 1:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case 2:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    default:
        break; // the blend state stays as it is
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    // A capture drawn over a viewport of its own size puts every texel on
    // one pixel, so nearest sampling shows the same picture as the slot's
    // linear filter, at a fraction of a software rasteriser's cost.
    GLint viewport[4] = {}, width = 0, height = 0, min_filter = 0, mag_filter = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    bool one_to_one = width == viewport[2] && height == viewport[3];
    if (one_to_one) {
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    fullscreen_quad();
    if (one_to_one) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    }
}

void fex_op_blur_h(const FEX_Project&, const FEX_Operator& op, float v) {
    blur_pass(op, fex_blur_program_h, v);
}

void fex_op_blur_v(const FEX_Project&, const FEX_Operator& op, float v) {
    blur_pass(op, fex_blur_program_v, v);
}

// Both directions: horizontal from the slot, the result copied into slot 0,
// vertical from slot 0. Slot 0 is overwritten whatever the operator names.
void fex_op_blur_hv(const FEX_Project&, const FEX_Operator& op, float v) {
    GLuint texture;
    if (!slot_texture(op, op.params[0], texture)) return;
    if (!fex_blur_program_h || !fex_blur_program_v) {
        fex_report_once(op, "the blur programs are not loaded");
        return;
    }
    float f = v / 1000.0f;
    blur_program(fex_blur_program_h, f);
    blur_source(fex_blur_program_h, texture);
    glDisable(GL_BLEND);
    glColor3f(1, 1, 1);
    fullscreen_quad();
    glUseProgramObjectARB(0);

    fex_copy_frame(fex_capture_screen[0], 0, 0, int32_t(std::nearbyint(fex_scale_x * 1024.0)),
                   int32_t(std::nearbyint(fex_scale_y * 768.0)));

    blur_program(fex_blur_program_v, f);
    blur_source(fex_blur_program_v, fex_capture_screen[0]);
    glColor3f(1, 1, 1);
    fullscreen_quad();
    glUseProgramObjectARB(0);
}
