// Effect resources, built-in effects and post-processing on the real GL
// context: what they leave in the frame and in the capture textures.
#include "fex/effects.h"
#include "fex/project.h"
#include "platform/shader.h"
#include "render/render_settings.h"
#include "tests/harness/harness.h"

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {

class Effects : public GLTest {
  protected:
    static void SetUpTestSuite() {}
    void SetUp() override {
        GLTest::SetUp();
        static bool made = false;
        if (!made) {
            fex_init_resources(800, 600);
            GLhandleARB vs, fs;
            std::string dir = test_source_dir() + "/shaders/";
            shader_load_program(vs, fs, fex_blur_program_h, Str255(dir + "gauss_blur_h.ps"),
                                Str255(dir + "gauss_blur_h.vs"));
            shader_load_program(vs, fs, fex_blur_program_v, Str255(dir + "gauss_blur_v.ps"),
                                Str255(dir + "gauss_blur_v.vs"));
            made = true;
        }
        op = FEX_Operator{};
    }
    void set16(int i, uint32_t value) {
        op.params[i] = uint8_t(value & 0xff);
        op.params[i + 1] = uint8_t(value >> 8);
    }
    // Draws a mid-grey frame with a white vertical line at x = 400 and a
    // white horizontal line at y = 150 (from the top).
    void draw_lines() {
        glClearColor(0.25f, 0.25f, 0.25f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(1, 1, 1, 1);
        glScissor(400, 0, 1, 600);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(0, 449, 800, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    void capture_screen(int slot) {
        op = FEX_Operator{};
        set16(4, 1024);
        set16(6, 768);
        op.params[8] = uint8_t(slot);
        fex_op_capture(project, op, 1000);
    }
    // An operator record never used before: reports are made once per record
    // for the life of the program, and a freed record's address can come back.
    static FEX_Operator& fresh_operator() {
        static std::deque<FEX_Operator> records;
        return records.emplace_back();
    }
    FEX_Project project;
    FEX_Operator op;
};

TEST_F(Effects, ResourcesHaveTheirScaleBoundsAndSizes) {
    EXPECT_FLOAT_EQ(fex_scale_x, 0.78125f);
    EXPECT_FLOAT_EQ(fex_scale_y, 0.78125f);
    const FEX_PointField& p = fex_point_field;
    for (int i = 0; i < FEX_POINT_COUNT; i++) {
        ASSERT_TRUE(p.x[i] >= -3000 && p.x[i] <= 1999 && p.y[i] >= -3000 && p.y[i] <= 1999 &&
                    p.z[i] >= -3000 && p.z[i] <= 1999)
            << i;
        ASSERT_TRUE(p.brightness[i] >= 0.5f && p.brightness[i] <= 0.99951f) << i;
    }
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, fex_capture_slot(2));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w * 1000 + h, 800 * 1000 + 600);
    glBindTexture(GL_TEXTURE_2D, fex_capture_slot(5));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(fex_capture_slot(8), 0u);
    EXPECT_EQ(fex_capture_slot(-1), 0u);
}

TEST_F(Effects, CaptureOfAScaledRectangleResizesTheSlot) {
    set16(4, 256);
    set16(6, 256);
    op.params[8] = 5;
    fex_op_capture(project, op, 1000);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
    // The slot back to its start-up size for the tests after this one.
    glBindTexture(GL_TEXTURE_2D, fex_capture_slot(5));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
}

// A capture asking for more than the frame holds (65535 x 65535 at v = 2^31 - 1,
// or twice the frame) takes the frame's size: the frame has no pixels beyond it.
TEST_F(Effects, CaptureLargerThanTheFrameIsCutToIt) {
    for (float v : {2147483647.0f, 2000.0f}) {
        set16(4, v > 3000 ? 65535 : 1024);
        set16(6, v > 3000 ? 65535 : 768);
        op.params[8] = 5;
        fex_op_capture(project, op, v);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w * 1000 + h, 800 * 1000 + 600) << "v = " << v;
    }
    glBindTexture(GL_TEXTURE_2D, fex_capture_slot(5));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
}

// A capture of the size the slot already holds copies into it in place: the
// second capture must still replace the first one's pixels, and a capture of
// another size must still resize the slot.
TEST_F(Effects, CapturesOfTheSameSizeReplaceTheSlotsPixels) {
    auto slot_pixel = [](int x, int y) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<uint8_t> texels(size_t(w) * size_t(h) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        return texels[(size_t(y) * size_t(w) + size_t(x)) * 3];
    };
    draw_lines();
    capture_screen(2);
    EXPECT_EQ(slot_pixel(400, 300), 255);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    capture_screen(2);
    EXPECT_EQ(slot_pixel(400, 300), 0);
    draw_lines();
    set16(4, 512);
    set16(6, 384);
    fex_op_capture(project, op, 1000);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(slot_pixel(100, 100), 64);
    capture_screen(2);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 800);
}

TEST_F(Effects, OverlayAtZeroAddsNothingWhenAdditiveAndDrawsBlackWhenOpaque) {
    draw_lines();
    capture_screen(1);
    op.params[0] = op.params[1] = op.params[2] = 255;
    op.params[3] = 1;
    op.params[4] = 1; // additive
    fex_op_overlay(project, op, 0);
    EXPECT_EQ(pixel(100, 100).r, 64);
    EXPECT_EQ(pixel(400, 300).r, 255);
    op.params[4] = 0; // blending off
    fex_op_overlay(project, op, 0);
    EXPECT_EQ(pixel(100, 100).r, 0);
    EXPECT_EQ(pixel(400, 300).g, 0);
    // At full strength the overlay shows the capture upright.
    fex_op_overlay(project, op, 1000);
    EXPECT_EQ(pixel(400, 300).r, 255);
    EXPECT_EQ(pixel(100, 150).r, 255);
    EXPECT_EQ(pixel(100, 100).r, 64);
}

TEST_F(Effects, HorizontalBlurSpreadsSidewaysAndVerticalBlurUpAndDown) {
    struct Case {
        const char* name;
        void (*action)(const FEX_Project&, const FEX_Operator&, float);
        bool horizontal;
    };
    for (const Case& c :
         {Case{"horizontal", fex_op_blur_h, true}, Case{"vertical", fex_op_blur_v, false}}) {
        draw_lines();
        capture_screen(2);
        op.params[0] = 2;
        glDisable(GL_BLEND);
        c.action(project, op, 1000);
        // The vertical line at x = 400 is widened by the horizontal blur only.
        int beside = pixel(403, 300).r, on_line_v = pixel(400, 300).r;
        // The horizontal line at y = 150 is widened by the vertical blur only.
        int above = pixel(100, 148).r, on_line_h = pixel(100, 150).r;
        if (c.horizontal) {
            EXPECT_GT(beside, 80) << c.name;
            EXPECT_LT(on_line_v, 250) << c.name;
            EXPECT_EQ(above, 64) << c.name;
            EXPECT_GE(on_line_h, 250) << c.name;
        } else {
            EXPECT_EQ(beside, 64) << c.name;
            EXPECT_GE(on_line_v, 250) << c.name;
            EXPECT_GT(above, 80) << c.name;
            EXPECT_LT(on_line_h, 250) << c.name;
        }
    }
}

TEST_F(Effects, BlurAtZeroStillClearsAndRedrawsTheSlot) {
    draw_lines();
    capture_screen(3);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    op.params[0] = 3;
    glDisable(GL_BLEND);
    fex_op_blur_h(project, op, 0);
    EXPECT_EQ(pixel(100, 100).r, 64);
    EXPECT_EQ(pixel(100, 100).g, 64);
    EXPECT_EQ(pixel(400, 300).r, 255);
    EXPECT_EQ(pixel(403, 300).r, 64);
}

TEST_F(Effects, CombinedBlurLeavesTheHorizontallyBlurredScreenInSlotZero) {
    draw_lines();
    capture_screen(1);
    op.params[0] = 1;
    fex_op_blur_hv(project, op, 1000);
    // On screen: both lines blurred.
    EXPECT_GT(pixel(403, 300).r, 80);
    EXPECT_GT(pixel(100, 148).r, 80);
    // Slot 0 holds the intermediate image: blurred along x only.
    op.params[3] = 0;
    op.params[0] = op.params[1] = op.params[2] = 255;
    op.params[4] = 0;
    fex_op_overlay(project, op, 1000);
    EXPECT_GT(pixel(403, 300).r, 80);
    EXPECT_EQ(pixel(100, 148).r, 64);
}

// On a black clear colour the combined blur draws only where a tap can read
// a non-black texel; the screen and the depth buffer must come out as those
// of the full quads, which a red clear colour forces (the quads cover it).
// One patch at a time, at the show's largest size: in the middle (the reach
// of the outer taps), at a corner (taps clamped at the edge), a faint one
// (outer taps that round to almost nothing), and none at all.
TEST_F(Effects, CombinedBlurOnBlackLeavesTheSameScreenAndDepthAsTheFullQuads) {
    struct Patch {
        const char* name;
        int x, y, w, h;
        float grey;
    };
    auto blurred = [&](float r) {
        glClearColor(r, 0, 0, 1);
        glClearDepth(1.0);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        op = FEX_Operator{};
        op.params[0] = 3;
        fex_op_blur_hv(project, op, 1800);
        std::vector<uint8_t> colour(800 * 600 * 4);
        std::vector<float> depth(800 * 600);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
        glReadPixels(0, 0, 800, 600, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glDisable(GL_DEPTH_TEST);
        return std::make_pair(colour, depth);
    };
    for (Patch p : {Patch{"middle", 300, 200, 3, 2, 1.0f}, Patch{"corner", 797, 597, 3, 3, 0.8f},
                    Patch{"faint", 520, 420, 1, 1, 0.1f}, Patch{"none", 0, 0, 0, 0, 0.0f}}) {
        SCOPED_TRACE(p.name);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(p.x, p.y, p.w, p.h);
        glClearColor(p.grey, p.grey, p.grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        capture_screen(3);
        auto full = blurred(1.0f);
        auto bounded = blurred(0.0f);
        int differ = 0;
        for (size_t i = 0; i < full.first.size(); i++)
            differ += (i % 4 != 3) && full.first[i] != bounded.first[i];
        EXPECT_EQ(differ, 0) << "colour channels differ";
        EXPECT_TRUE(full.second == bounded.second) << "the depth buffers differ";
    }
    glClearColor(0, 0, 0, 1);
}

TEST_F(Effects, NoiseAndGridAtZeroAddNothing) {
    glClearColor(0.5f, 0.25f, 0.125f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto before = read_rgb();
    fex_op_noise(project, op, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60, 800.0 / 600.0, 1, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 200, 600, 0, -170, 0, 0, 1, 0);
    fex_op_grid(project, op, 0);
    EXPECT_EQ(read_rgb(), before);
    // At full strength both add light.
    fex_op_grid(project, op, 1000);
    EXPECT_NE(read_rgb(), before);
}

TEST_F(Effects, PointFieldDrawsItsPointsInTheCurrentCameraSpace) {
    glMatrixMode(GL_PROJECTION);
    gluPerspective(90, 800.0 / 600.0, 1, 20000);
    glMatrixMode(GL_MODELVIEW);
    gluLookAt(-500, -500, 5000, -500, -500, 0, 0, 1, 0);
    fex_op_point_field(project, op, 0);
    auto rgb = read_rgb();
    size_t lit = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        lit += rgb[i] >= 127;
    EXPECT_GT(lit, 5000u);
    // Point by point in immediate mode, the same picture; the current colour
    // afterwards is the last point's in both.
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const FEX_PointField& p = fex_point_field;
    EXPECT_EQ(colour[0], p.brightness[FEX_POINT_COUNT - 1]);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_POINTS);
    for (int i = 0; i < FEX_POINT_COUNT; i++) {
        glColor3f(p.brightness[i], p.brightness[i], p.brightness[i]);
        glVertex3f(p.x[i], p.y[i], p.z[i]);
    }
    glEnd();
    EXPECT_EQ(read_rgb(), rgb);
}

// The grid's lines and the point field's points are one pixel of the design's
// screen whatever line width and point size the operator before them left
// (the arcs leave wide lines).
TEST_F(Effects, GridAndPointFieldDrawAtTheirOwnWidthAndSize) {
    struct Case {
        const char* what;
        void (*draw)(const FEX_Project&, const FEX_Operator&, float);
        VXM_VECTOR eye, centre, up;
    } cases[] = {
        {"grid", fex_op_grid, {0, 200, 600}, {0, -170, 0}, {0, 1, 0}},
        {"point field", fex_op_point_field, {-500, -500, 5000}, {-500, -500, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pictures[2];
        for (int wide = 0; wide < 2; wide++) {
            glClear(GL_COLOR_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluPerspective(90, 800.0 / 600.0, 1, 20000);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            gluLookAt(c.eye.x, c.eye.y, c.eye.z, c.centre.x, c.centre.y, c.centre.z, c.up.x, c.up.y,
                      c.up.z);
            glLineWidth(wide ? 6.0f : 1.0f);
            glPointSize(wide ? 6.0f : 1.0f);
            c.draw(project, op, 1000);
            pictures[wide] = read_rgb();
        }
        size_t lit = 0;
        for (uint8_t b : pictures[0])
            lit += b > 20;
        EXPECT_GT(lit, 1000u) << c.what;
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.what;
    }
    glLineWidth(1);
    glPointSize(1);
    glDisable(GL_BLEND);
}

TEST_F(Effects, OutOfRangeSlotsDoNothingAndAreReportedOnce) {
    draw_lines();
    auto before = read_rgb();
    FEX_Operator& bad = fresh_operator();
    bad.name = Str255("bad slot");
    bad.type = 1005;
    bad.params[3] = 9;
    std::string mark = test_log_text();
    for (int frame = 0; frame < 3; frame++)
        fex_op_overlay(project, bad, 1000);
    bad.params[0] = 12;
    fex_op_blur_h(project, bad, 1000);
    EXPECT_EQ(read_rgb(), before);
    std::string log = test_log_text().substr(mark.size());
    EXPECT_EQ(log,
              "[fex] operator bad slot (type 1005) does nothing: capture slot outside 0 to 7\n");
}

} // namespace
