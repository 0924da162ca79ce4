// Layer renderer on the real GL context: placement in the 1024 × 768 frame,
// easing between keys, blend modes, corner orders, and the matrices it leaves.
#include "ife/ife.h"
#include "platform/gl.h"
#include "tests/harness/harness.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A set built from layer-file text (CPU half only; textures set by the test).
struct Set {
    ife_interface ifc{};
    explicit Set(const std::string& text) {
        std::string error;
        EXPECT_TRUE(ife_parse(text.data(), text.size(), ifc, error)) << error;
    }
    ~Set() { ife_free(ifc); }
};

// Layer-file text of one layer with the given keys.
std::string layer(const std::string& name, int blend, const std::vector<std::string>& keys) {
    std::string s =
        name + "\nt2\nt3\n" + std::to_string(keys.size()) + "\n" + std::to_string(blend) + "\n";
    for (const std::string& k : keys)
        s += k + "\n";
    return s;
}
std::string file(const std::vector<std::string>& layers) {
    std::string s = std::to_string(layers.size()) + "\n0\n";
    for (const std::string& l : layers)
        s += l;
    return s;
}
std::string key(int time, float x, float y, int easing, float rot, float w, float h, float r,
                float g, float b, float a) {
    char buf[200];
    snprintf(buf, sizeof buf, "%d %g %g %d %g %g %g %g %g %g %g", time, x, y, easing, rot, w, h, r,
             g, b, a);
    return buf;
}

class IfeRender : public GLTest {
  protected:
    void clear(float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Left and right edge (screen pixels) of the lit run in screen row y.
    void lit_span(int y, int& left, int& right) {
        std::vector<uint8_t> rgb = read_rgb();
        left = right = -1;
        for (int x = 0; x < 800; x++)
            if (rgb[(size_t(y) * 800 + size_t(x)) * 3] > 127) {
                if (left < 0) left = x;
                right = x;
            }
    }
};

void expect_near(Rgba p, int r, int g, int b, const std::string& what) {
    EXPECT_NEAR(p.r, r, 2) << what;
    EXPECT_NEAR(p.g, g, 2) << what;
    EXPECT_NEAR(p.b, b, 2) << what;
}

// A texture of the given texels, sampled without filtering.
GLuint nearest_texture(int w, int h, GLenum format, const uint8_t* texels) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, texels);
    return tex;
}

} // namespace

TEST_F(IfeRender, WhiteLayerCoversTheCentreAndNotTheCorners) {
    clear(0, 0, 0);
    Set s(file({layer("white.tga", 0, {key(0, 512, 384, 0, 0, 200, 100, 255, 255, 255, 255)})}));
    ife_render(s.ifc, 0);
    // 200 × 100 of 1024 × 768 is 156.25 × 78.125 pixels of 800 × 600, about (400, 300).
    struct Probe {
        int x, y;
        bool lit;
    } probes[] = {{400, 300, true},  {0, 0, false},    {799, 0, false},  {0, 599, false},
                  {799, 599, false}, {324, 300, true}, {476, 300, true}, {318, 300, false},
                  {482, 300, false}, {400, 263, true}, {400, 337, true}, {400, 257, false},
                  {400, 343, false}};
    for (const Probe& p : probes) {
        Rgba c = pixel(p.x, p.y);
        EXPECT_EQ(c.r > 127 && c.g > 127 && c.b > 127, p.lit) << p.x << "," << p.y;
    }
}

TEST_F(IfeRender, EasingPlacesTheCentreBetweenTwoKeys) {
    struct Case {
        int easing;
        float t;
        float x; // centre in the 1024-wide frame
    } cases[] = {
        {0, 25, 250}, {1, 25, 382.7f}, {2, 25, 76.1f}, {0, -10, 0},
        {1, 0, 0},    {2, 100, 1000},  {0, 150, 1000}, {0, 50, 500},
    };
    for (const Case& c : cases) {
        clear(0, 0, 0);
        Set s(file({layer("white.tga", 0,
                          {key(0, 0, 384, c.easing, 0, 40, 40, 255, 255, 255, 255),
                           key(100, 1000, 384, 0, 0, 40, 40, 255, 255, 255, 255)})}));
        ife_render(s.ifc, c.t);
        int left, right;
        lit_span(300, left, right);
        ASSERT_GE(left, 0) << "nothing drawn, easing " << c.easing << " t " << c.t;
        float centre = (left + right + 1) / 2.0f;
        // Layers at the frame's edge are cut: only the visible side's edge is exact.
        float expected = c.x * 800 / 1024;
        if (c.x - 20 < 0)
            EXPECT_NEAR(right + 1, (c.x + 20) * 800 / 1024, 1.0) << c.easing << " " << c.t;
        else if (c.x + 20 > 1024)
            EXPECT_NEAR(left, (c.x - 20) * 800 / 1024, 1.0) << c.easing << " " << c.t;
        else
            EXPECT_NEAR(centre, expected, 1.0) << "easing " << c.easing << " t " << c.t;
    }
}

TEST_F(IfeRender, TheSegmentTakesTheEasingOfItsFirstKey) {
    clear(0, 0, 0);
    // The second key's easing 2 applies only to a segment after it.
    Set s(file({layer("white.tga", 0,
                      {key(0, 0, 384, 1, 0, 40, 40, 255, 255, 255, 255),
                       key(100, 1000, 384, 2, 0, 40, 40, 255, 255, 255, 255),
                       key(200, 0, 384, 0, 0, 40, 40, 255, 255, 255, 255)})}));
    ife_render(s.ifc, 25);
    int left, right;
    lit_span(300, left, right);
    EXPECT_NEAR((left + right + 1) / 2.0f, 382.7f * 800 / 1024, 1.0);
    clear(0, 0, 0);
    ife_render(s.ifc, 175); // easing 2 from 1000 to 0 at u = 0.75
    lit_span(300, left, right);
    float x = 1000 - 1000 * (1 - std::cos(0.75f * float(M_PI) / 2));
    EXPECT_NEAR((left + right + 1) / 2.0f, x * 800 / 1024, 1.0);
}

TEST_F(IfeRender, BlendModesMixTheLayerWithTheFrame) {
    // Frame (64, 128, 192); layer colour and alpha; expected pixel.
    struct Case {
        int blend;
        float r, g, b, a;
        int er, eg, eb;
    } cases[] = {
        {0, 255, 0, 0, 0, 255, 0, 0},                     // off: the layer replaces the frame
        {1, 128, 64, 0, 0, 64 + 128, 128 + 64, 192},      // additive
        {1, 255, 255, 255, 0, 255, 255, 255},             // additive saturates
        {2, 255, 0, 0, 64, 64 * 191 / 255 + 64, 96, 144}, // alpha: src·a + dst·(1 − a)
        {3, 255, 0, 0, 64, 191 + 16, 32, 48},             // inverse alpha: src·(1 − a) + dst·a
        {4, 255, 128, 0, 255, 255, 64 + 64, 192},         // colour: src·src + dst·(1 − src)
        // Layers without colour or alpha: the ones that change the frame
        // still do, the others leave it exactly as it was.
        {0, 0, 0, 0, 0, 0, 0, 0},            // off: black replaces, whatever the alpha
        {3, 255, 0, 0, 0, 255, 0, 0},        // inverse alpha at alpha 0: the layer replaces
        {3, 0, 0, 0, 0, 0, 0, 0},            // … black without alpha too
        {1, 0, 0, 0, 255, 64, 128, 192},     // additive without colour
        {2, 255, 255, 255, 0, 64, 128, 192}, // alpha 0
        {4, 0, 0, 0, 255, 64, 128, 192},     // colour-weighted without colour
        {3, 255, 0, 0, 255, 64, 128, 192},   // inverse alpha at alpha 1: the frame shows
    };
    for (const Case& c : cases) {
        clear(64 / 255.0f, 128 / 255.0f, 192 / 255.0f);
        Set s(file({layer("white.tga", c.blend,
                          {key(0, 512, 384, 0, 0, 1024, 768, c.r, c.g, c.b, c.a)})}));
        ife_render(s.ifc, 0);
        expect_near(pixel(400, 300), c.er, c.eg, c.eb, "blend " + std::to_string(c.blend));
    }
}

TEST_F(IfeRender, AnUnknownBlendLeavesTheBlendStateAsItWas) {
    clear(0, 0, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    Set s(file({layer("white.tga", 9, {key(0, 512, 384, 0, 0, 1024, 768, 100, 0, 0, 255)}),
                layer("white.tga", 9, {key(0, 512, 384, 0, 0, 1024, 768, 100, 0, 0, 255)})}));
    ife_render(s.ifc, 0);
    EXPECT_NEAR(pixel(400, 300).r, 200, 2) << "both layers added";
}

TEST_F(IfeRender, TexturedLayersShowTheFirstRowAtTheTopExceptRenderTargetAndGlow) {
    // A 2 × 2 texture: first row red, second row blue.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    GLuint tex = nearest_texture(2, 2, GL_RGB, texels);
    struct Case {
        const char* name;
        bool red_on_top;
    } cases[] = {{"BUF2.JPG", true}, {"any.tga", true}, {"RT", false}, {"GLOW", false}};
    for (const Case& c : cases) {
        clear(0, 0, 0);
        Set s(file({layer(c.name, 0, {key(0, 512, 384, 0, 0, 1024, 768, 255, 255, 255, 255)})}));
        s.ifc.layers[0].texture = int32_t(tex);
        ife_render(s.ifc, 0);
        Rgba top = pixel(400, 100), bottom = pixel(400, 500);
        EXPECT_EQ(top.r > 127, c.red_on_top) << c.name;
        EXPECT_EQ(bottom.b > 127, c.red_on_top) << c.name;
        EXPECT_EQ(top.b > 127, !c.red_on_top) << c.name;
    }
    glDeleteTextures(1, &tex);
}

TEST_F(IfeRender, ATexturedInverseAlphaLayerWeighsItsTexelsAlphaAtFullLayerAlpha) {
    // Texels of alpha 0 (left) and 255 (right), layer alpha 255: with
    // inverse alpha the layer's red shows where the texel is clear, the frame
    // where it is opaque.
    const uint8_t texels[] = {255, 0, 0, 0, 255, 0, 0, 255};
    GLuint tex = nearest_texture(2, 1, GL_RGBA, texels);
    clear(64 / 255.0f, 128 / 255.0f, 192 / 255.0f);
    Set s(file({layer("edge.tga", 3, {key(0, 512, 384, 0, 0, 1024, 768, 255, 255, 255, 255)})}));
    s.ifc.layers[0].texture = int32_t(tex);
    ife_render(s.ifc, 0);
    expect_near(pixel(200, 300), 255, 0, 0, "clear texel");
    expect_near(pixel(600, 300), 64, 128, 192, "opaque texel");
    glDeleteTextures(1, &tex);
}

TEST_F(IfeRender, RotationTurnsTheLayerAboutItsCentre) {
    clear(0, 0, 0);
    // A wide bar turned by 90 degrees stands upright.
    Set s(file({layer("white.tga", 0, {key(0, 512, 384, 0, 90, 600, 40, 255, 255, 255, 255)})}));
    ife_render(s.ifc, 0);
    EXPECT_GT(pixel(400, 120).r, 127);
    EXPECT_EQ(pixel(600, 300).r, 0);
}

TEST_F(IfeRender, LeavesTheCallersModelviewAndTheFrameOnTheProjection) {
    for (int layers : {0, 1, 5}) {
        std::vector<std::string> ls;
        for (int i = 0; i < layers; i++)
            ls.push_back(
                layer("white.tga", 1, {key(0, 100.0f * i, 50, 0, 30, 10, 10, 9, 9, 9, 9)}));
        ls.push_back(layer("nokeys.tga", 0, {})); // skipped: nothing to draw
        Set s(file(ls));
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(3, 4, 5);
        glRotatef(20, 1, 0, 0);
        GLfloat before[16], after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);
        GLint depth_before = 0, depth_after = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
        ife_render(s.ifc, 0);
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW) << layers;
        EXPECT_EQ(depth_after, depth_before) << layers;
        for (int i = 0; i < 16; i++)
            EXPECT_FLOAT_EQ(after[i], before[i]) << layers << " [" << i << "]";
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        if (layers > 0) {
            GLfloat proj[16];
            glGetFloatv(GL_PROJECTION_MATRIX, proj);
            // gluOrtho2D(0, 1024, 0, 768) then the last layer's placement.
            EXPECT_NEAR(proj[0], 2.0f / 1024 * std::cos(30 * float(M_PI) / 180), 1e-6) << layers;
            EXPECT_NEAR(proj[12], 2.0f / 1024 * 100 * (layers - 1) - 1, 1e-5) << layers;
        }
    }
}

TEST_F(IfeRender, EmptySetsAndLayersWithoutKeysChangeNoPixel) {
    clear(0.25f, 0.5f, 0.75f);
    std::vector<uint8_t> before = read_rgb();
    Set empty(file({}));
    ife_render(empty.ifc, 0);
    Set nokeys(file({layer("white.tga", 0, {})}));
    ife_render(nokeys.ifc, 0);
    ife_render(ife_loading_interface, 500);
    EXPECT_EQ(read_rgb(), before);
}
