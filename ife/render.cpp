// Layer renderer and loading tick. Every layer is one textured, coloured,
// possibly rotated quad in a 1024 × 768 frame, its values eased between the
// two keys around the time. The renderer keeps nothing between calls; it
// leaves the projection holding the last layer's frame and placement, and
// gives the caller its modelview back.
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

// kf: the last key whose time is at most t (key 0 if none); kt: the first key
// whose time is at least t (the last key if none).
void key_pair(const ife_layer& l, float t, int32_t& kf, int32_t& kt) {
    kf = 0;
    kt = l.key_count - 1;
    for (int32_t j = 0; j < l.key_count; j++) {
        if (t >= float(l.keys[j].time)) kf = j;
        int32_t i = l.key_count - 1 - j;
        if (t <= float(l.keys[i].time)) kt = i;
    }
}

void draw_layer(const ife_layer& l, float t) {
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

    int32_t kf, kt;
    key_pair(l, t, kf, kt);
    const ife_keys& a = l.keys[kf];
    const ife_keys& b = l.keys[kt];
    // Equal key times (or keys out of order) would divide by zero: such a
    // pair draws the first key's values.
    int64_t span = int64_t(b.time) - int64_t(a.time);
    float u = (kf == kt || span == 0) ? 0.0f : float((double(t) - double(a.time)) / double(span));
    auto ease = [&](float from, float to) { return fex_ease_in(a.easing, from, to, u); };

    float rotation = ease(a.rotation, b.rotation);
    float x = ease(a.x, b.x), y = ease(a.y, b.y);
    float hw = ease(a.width, b.width) / 2, hh = ease(a.height, b.height) / 2;
    glColor4f(ease(a.red, b.red) / 255, ease(a.green, b.green) / 255, ease(a.blue, b.blue) / 255,
              ease(a.alpha, b.alpha) / 255);
    // The mode is still GL_PROJECTION: the placement goes onto the projection,
    // which shows the same as placing it on the modelview.
    glTranslatef(x, y, 0);
    glRotatef(rotation, 0, 0, 1);
    if (l.name.view() == "white.tga")
        glDisable(GL_TEXTURE_2D);
    else
        glEnable(GL_TEXTURE_2D);

    std::string_view n = l.name.view();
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
        if (l.key_count <= 0 || !l.keys) continue; // a layer without keys has nothing to draw
        draw_layer(l, t);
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
