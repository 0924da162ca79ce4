// Layer renderer and loading tick. Every layer is one textured, coloured,
// possibly rotated quad in a 1024 × 768 frame, its values eased between the
// two keys around the time (ife_layer_at, ife/animate.cpp). The renderer keeps nothing between
// calls; it leaves the projection holding the last layer's frame and placement, and gives the
// caller its modelview back.
#include "ife/ife.h"
#include "core/envelope.h"
#include "platform/fileio.h"
#include "platform/gl.h"
#include "platform/window.h"

int32_t ife_loading_counter = 0;
ife_interface ife_loading_interface = {};
void (*ife_loading_quit)() = nullptr;

namespace {

void set_blend(uint8_t blend) {
    switch (blend) {
    case 0:
        glDisable(GL_BLEND);
        break;
    case 1:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case 2:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 3:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        break;
    case 4:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    default:
        break; // other values leave the blend state as it is
    }
}

// Whether a layer's quad changes no colour in the frame. GL clamps the
// colour to 0 … 1, so a value at or below 0 is 0 and one at or above 1 is 1.
// Additive (1) and colour-weighted (4) blends add the layer's colour times
// itself or one: nothing without colour. Alpha blending (2) at alpha 0 keeps
// the frame. Inverse alpha (3) keeps it at alpha 1 when the layer has no
// texture ("white.tga"), whose alpha would weigh in. Opaque (0) replaces
// what is there; other values keep the blend state of before, unknown here.
bool leaves_frame_as_it_is(const ife_layer& l, const ife_layer_state& k) {
    bool no_colour = k.red <= 0 && k.green <= 0 && k.blue <= 0;
    switch (l.blend) {
    case 1:
    case 4:
        return no_colour;
    case 2:
        return k.alpha <= 0;
    case 3:
        return k.alpha >= 1 && l.name.view() == "white.tga";
    default:
        return false;
    }
}

void draw_layer(const ife_layer& l, const ife_layer_state& k) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, 1024, 0, 768);
    set_blend(l.blend);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(l.texture));

    float hw = k.width / 2, hh = k.height / 2;
    glColor4f(k.red, k.green, k.blue, k.alpha);
    // The mode is still GL_PROJECTION: the placement goes onto the projection,
    // which shows the same as placing it on the modelview.
    glTranslatef(k.x, k.y, 0);
    glRotatef(k.rotation, 0, 0, 1);
    if (l.name.view() == "white.tga")
        glDisable(GL_TEXTURE_2D);
    else
        glEnable(GL_TEXTURE_2D);

    // Every state is set as for any layer; only the quad of a layer that
    // leaves every pixel's colour as it is goes unsent: the frames are the
    // same, and a software rasteriser saves a screen of fill for each beat
    // layer between its pulses.
    if (leaves_frame_as_it_is(l, k)) return;

    std::string_view n = l.name.view();
    // A layer's own texture is drawn clamped, as its loader set it, whatever
    // a scene material or the ring that shares the texture set since; the
    // program's textures (render target, glow, capture slots) keep theirs.
    if (!(n == "RT" || n == "GLOW" || n.substr(0, 3) == "BUF")) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    glBegin(GL_QUADS);
    if (n == "RT" || n == "GLOW") { // the texture's first row at the bottom
        glTexCoord2f(1, 1);
        glVertex2f(hw, hh);
        glTexCoord2f(1, 0);
        glVertex2f(hw, -hh);
        glTexCoord2f(0, 0);
        glVertex2f(-hw, -hh);
        glTexCoord2f(0, 1);
        glVertex2f(-hw, hh);
    } else { // the texture's first row at the top
        glTexCoord2f(1, 0);
        glVertex2f(hw, hh);
        glTexCoord2f(1, 1);
        glVertex2f(hw, -hh);
        glTexCoord2f(0, 1);
        glVertex2f(-hw, -hh);
        glTexCoord2f(0, 0);
        glVertex2f(-hw, hh);
    }
    glEnd();
}

} // namespace

void ife_render(const ife_interface& ifc, float t) {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (int32_t i = 0; i < ifc.layer_count; i++) {
        const ife_layer& l = ifc.layers[i];
        ife_layer_state state;
        if (!ife_layer_at(l, t, state)) continue; // a layer without keys has nothing to draw
        draw_layer(l, state);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void ife_loading_begin() {
    // The loading set has no layers: a tick only presents the frame the demo
    // cleared before loading, which keeps the window answering.
    ife_loading_counter = 0;
}

void ife_loading_tick() {
    ife_loading_counter++;
    ife_render(ife_loading_interface, float(ife_loading_counter * 14.0845));
    if (window_pump() && ife_loading_quit) ife_loading_quit();
}
