// Post-processing operators: capture a rectangle of the frame into a capture
// texture, draw a capture back over the screen, and redraw a capture through
// the horizontal and vertical blur programs. They combine through the capture
// slots, within a frame or across frames.
#include "fex/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// Where a blur can leave anything but black. Outside the footprint of the
// source's non-black texels every tap reads black, the weighted sum is 0 and
// the pixel ends as black as the clear before it; with a black clear colour
// the quad can skip those pixels (a scissor) and the picture stays the same,
// bit for bit. The passes of the last seconds blur a frame whose upper third
// is empty sky and then a fade to black.

// A rectangle of texels or pixels, [x0, x1) x [y0, y1).
struct Box {
    int32_t x0, y0, x1, y1;
};

// The smallest box around the texels of `texture` whose colour is not black,
// x1 <= x0 when there is none; false when the texture cannot be read.
bool non_black_texels(GLuint texture, int32_t& width, int32_t& height, Box& box) {
    static std::vector<uint32_t> texels; // grows to the largest slot once
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0) return false;
    texels.resize(size_t(w) * size_t(h));
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    box = {w, h, 0, 0};
    for (int32_t y = 0; y < h; y++) {
        const uint32_t* row = texels.data() + size_t(y) * size_t(w);
        int32_t first = 0;
        while (first < w && (row[first] & 0x00FFFFFFu) == 0)
            first++;
        if (first == w) continue;
        int32_t last = w - 1;
        while ((row[last] & 0x00FFFFFFu) == 0)
            last--;
        box.x0 = std::min(box.x0, first);
        box.x1 = std::max(box.x1, last + 1);
        box.y0 = std::min(box.y0, y);
        box.y1 = y + 1;
    }
    width = w, height = h;
    return true;
}

// True when the state lets a scissor stand for the pixels the blur leaves
// black: a black clear colour, no scissor or stencil test of the caller's, a
// source clamped at its edges (a tap past the edge reads the edge texel, no
// farther from the pixel than the tap).
bool blur_may_scissor(GLuint texture) {
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    if (clear[0] != 0.0f || clear[1] != 0.0f || clear[2] != 0.0f) return false;
    if (glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_STENCIL_TEST)) return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint wrap_s = 0, wrap_t = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    return wrap_s == GL_CLAMP_TO_EDGE && wrap_t == GL_CLAMP_TO_EDGE;
}

// The pixels of the viewport a full-screen blur quad over a `width` x
// `height` source can make non-black when only the texels in `texels` are:
// the nine taps reach 4 |size| / 256 of the texture on either side along
// the pass's axis (`horizontal`), each linear tap one texel more, and a
// margin of two texels and two pixels covers the rounding of the texture
// coordinates. False when the reach is not a finite number.
bool blur_footprint(Box texels, int32_t width, int32_t height, float size, bool horizontal,
                    Box& pixels) {
    GLint view[4] = {};
    glGetIntegerv(GL_VIEWPORT, view);
    double reach = 4.0 * std::fabs(double(size)) / 256.0 * (horizontal ? width : height);
    if (!std::isfinite(reach) || reach > 1e6) return false;
    double rx = (horizontal ? reach : 0.0) + 3.0, ry = (horizontal ? 0.0 : reach) + 3.0;
    double kx = double(view[2]) / width, ky = double(view[3]) / height;
    auto clamp = [](double v, int32_t lo, int32_t hi) {
        return int32_t(std::max(double(lo), std::min(double(hi), v)));
    };
    if (texels.x1 <= texels.x0 || texels.y1 <= texels.y0) {
        pixels = {view[0], view[1], view[0], view[1]};
        return true;
    }
    int32_t right = view[0] + view[2], top = view[1] + view[3];
    pixels.x0 = clamp(std::floor(view[0] + (texels.x0 - rx) * kx) - 2, view[0], right);
    pixels.x1 = clamp(std::ceil(view[0] + (texels.x1 + rx) * kx) + 2, view[0], right);
    pixels.y0 = clamp(std::floor(view[1] + (texels.y0 - ry) * ky) - 2, view[1], top);
    pixels.y1 = clamp(std::ceil(view[1] + (texels.y1 + ry) * ky) + 2, view[1], top);
    return true;
}

void scissor_to(const Box& b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x0, b.y0, std::max(0, b.x1 - b.x0), std::max(0, b.y1 - b.y0));
}

// The depth the unscissored quad would have left outside the scissor: the
// same quad again without colour writes, program or texture. Where the
// scissored draw already wrote, it writes the same depth or fails the test.
void blur_depth_outside() {
    GLboolean test = glIsEnabled(GL_DEPTH_TEST), writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    if (!test || !writes) return;
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    fullscreen_quad();
    glEnable(GL_TEXTURE_2D);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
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
bool fex_blur_scissor = true;

void fex_op_blur_hv(const FEX_Project&, const FEX_Operator& op, float v) {
    GLuint texture;
    if (!slot_texture(op, op.params[0], texture)) return;
    if (!fex_blur_program_h || !fex_blur_program_v) {
        fex_report_once(op, "the blur programs are not loaded");
        return;
    }
    float f = v / 1000.0f;
    // Where the passes can draw anything but black (see blur_footprint).
    Box texels{}, drawn{};
    int32_t width = 0, height = 0;
    bool bounded = fex_blur_scissor && blur_may_scissor(texture) &&
                   non_black_texels(texture, width, height, texels) &&
                   blur_footprint(texels, width, height, f, true, drawn);
    blur_program(fex_blur_program_h, f);
    blur_source(fex_blur_program_h, texture);
    glDisable(GL_BLEND);
    glColor3f(1, 1, 1);
    if (bounded) scissor_to(drawn);
    fullscreen_quad();
    glDisable(GL_SCISSOR_TEST);
    glUseProgramObjectARB(0);

    int32_t screen_w = int32_t(std::nearbyint(fex_scale_x * 1024.0));
    int32_t screen_h = int32_t(std::nearbyint(fex_scale_y * 768.0));
    fex_copy_frame(fex_capture_screen[0], 0, 0, screen_w, screen_h);

    // Slot 0 now holds the screen from its corner: black outside `drawn`.
    bounded = bounded && blur_may_scissor(fex_capture_screen[0]) &&
              blur_footprint(drawn, screen_w, screen_h, f, false, drawn);
    blur_program(fex_blur_program_v, f);
    blur_source(fex_blur_program_v, fex_capture_screen[0]);
    glColor3f(1, 1, 1);
    if (bounded) scissor_to(drawn);
    fullscreen_quad();
    glDisable(GL_SCISSOR_TEST);
    glUseProgramObjectARB(0);
    if (bounded) blur_depth_outside();
}
