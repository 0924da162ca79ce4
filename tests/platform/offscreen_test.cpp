// The offscreen frame against the real driver: drawing, copies into a
// texture and read-back all go to it while it is bound; the window's buffer
// is untouched and bound again after it.
#include "platform/offscreen.h"
#include "tests/harness/harness.h"

#include <cmath>

namespace {

class Offscreen : public GLTest {
  protected:
    void TearDown() override {
        offscreen_close();
        GLTest::TearDown();
    }
    // The RGB pixel at (x, y), from the bottom, of the frame being read.
    static Rgba read(int x, int y) {
        uint8_t p[3] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(offscreen_read_buffer());
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], 255};
    }
};

TEST_F(Offscreen, FrameTakesDrawingCopiesAndReadBackThenTheWindowComesBack) {
    // The window's buffer: green.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    std::string error;
    ASSERT_TRUE(offscreen_open(1000, 750, error)) << error;
    EXPECT_TRUE(offscreen_active());
    EXPECT_EQ(offscreen_read_buffer(), GLenum(GL_COLOR_ATTACHMENT0));
    GLint viewport[4] = {}, depth = 0, stencil = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1000);
    EXPECT_EQ(viewport[3], 750);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);

    // Red, with a blue corner at the top right, beyond the window's size.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(900, 700, 100, 50);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    Rgba corner = read(999, 749), middle = read(500, 375);
    EXPECT_EQ(corner.b, 255);
    EXPECT_EQ(corner.r, 0);
    EXPECT_EQ(middle.r, 255);
    EXPECT_EQ(middle.g, 0);

    // A copy of the whole frame into a texture holds the frame.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 1000, 750, 0);
    std::vector<uint8_t> image(1000 * 750 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    glDeleteTextures(1, &texture);
    size_t top_right = (size_t(749) * 1000 + 999) * 3, centre = (size_t(375) * 1000 + 500) * 3;
    EXPECT_EQ(image[top_right + 2], 255);
    EXPECT_EQ(image[centre], 255);
    EXPECT_EQ(image[centre + 2], 0);

    // Closed: the window's buffer again, green as it was left.
    offscreen_close();
    EXPECT_FALSE(offscreen_active());
    EXPECT_EQ(offscreen_read_buffer(), GLenum(GL_BACK));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    Rgba window = read(400, 300);
    EXPECT_EQ(window.g, 255);
    EXPECT_EQ(window.r, 0);
}

TEST_F(Offscreen, SizeBeyondTheDriversLargestIsRefusedWithNothingBound) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    ASSERT_GT(largest, 0);
    std::string error;
    EXPECT_FALSE(offscreen_open(largest + 1, 16, error));
    EXPECT_NE(error.find("larger than the driver's largest, " + std::to_string(largest)),
              std::string::npos)
        << error;
    EXPECT_FALSE(offscreen_active());
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(offscreen_open(0, 600, error));
}

// White below an edge rising 90 rows over the 256 columns, black above.
void draw_edge() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 0.2f);
    glVertex2f(-1, -1);
    glVertex2f(1, 0.2f);
    glVertex2f(-1, -0.5f);
    glEnd();
}

// The pixels of an image of 256 x 192 that are neither black nor white.
size_t between(const std::vector<uint8_t>& rgb) {
    size_t n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] > 0 && rgb[i] < 255;
    return n;
}

// A multisampled frame cannot be copied or read by GL itself: the copies
// into a texture and the read-back go through a resolve, also under a
// scissor that covers a corner only (the blur's), and the picture goes into
// the window's back buffer.
TEST_F(Offscreen, MultisampledFrameIsResolvedForCopiesReadsAndTheWindow) {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    if (most < 4) GTEST_SKIP() << "the driver multisamples at most " << most << " times";
    struct Case {
        int samples;
        bool smooth; // intermediate values expected
    } cases[] = {{1, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples");
        OffscreenFormat format;
        format.samples = c.samples;
        format.present = true;
        std::string error;
        ASSERT_TRUE(offscreen_open(256, 192, error, format)) << error;
        while (glGetError() != GL_NO_ERROR) {
        }
        draw_edge();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 8, 8);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 256, 192, 0);
        std::vector<uint8_t> copied(256 * 192 * 3), sub(256 * 192 * 3), read(256 * 192 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, copied.data());
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 192);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, sub.data());
        glDeleteTextures(1, &texture);
        glReadBuffer(offscreen_read_buffer());
        glReadPixels(0, 0, 256, 192, GL_RGB, GL_UNSIGNED_BYTE, read.data());
        glDisable(GL_SCISSOR_TEST);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The whole frame came through, not the scissor's corner: white at
        // the bottom right, black at the top left.
        EXPECT_EQ(copied[(size_t(5) * 256 + 250) * 3], 255);
        EXPECT_EQ(copied[(size_t(185) * 256 + 5) * 3], 0);
        EXPECT_EQ(copied, sub);
        EXPECT_EQ(copied, read);
        if (c.smooth)
            EXPECT_GT(between(copied), 128u);
        else
            EXPECT_EQ(between(copied), 0u);
        // Drawing and copying still go to the frame afterwards.
        GLint draw = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &draw);
        EXPECT_NE(draw, 0);

        offscreen_present();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        std::vector<uint8_t> window(256 * 192 * 3);
        glReadPixels(0, 0, 256, 192, GL_RGB, GL_UNSIGNED_BYTE, window.data());
        EXPECT_EQ(window, read);
        offscreen_close();
    }
}

// The picture of a supersampled frame is the frame filtered down, each pixel
// the mean of the pixels it covers, within the one rounding of the filter.
TEST_F(Offscreen, SupersampledFramesPictureIsTheMeanOfEachPixelsSquare) {
    for (int factor : {2, 4}) {
        SCOPED_TRACE(std::to_string(factor) + " x " + std::to_string(factor));
        OffscreenFormat format;
        format.supersample = factor;
        std::string error;
        ASSERT_TRUE(offscreen_open(64, 48, error, format)) << error;
        EXPECT_EQ(offscreen_width(), 64 * factor);
        EXPECT_EQ(offscreen_height(), 48 * factor);
        int w = 64 * factor, h = 48 * factor;
        // Pixels of every value: a gradient across, another down, an edge.
        glBegin(GL_QUADS);
        glColor3f(0, 0, 0);
        glVertex2f(-1, -1);
        glColor3f(1, 0, 1);
        glVertex2f(1, -1);
        glColor3f(1, 1, 0);
        glVertex2f(1, 1);
        glColor3f(0, 1, 0.5f);
        glVertex2f(-1, 1);
        glEnd();
        glColor3f(1, 1, 1);
        glBegin(GL_TRIANGLES);
        glVertex2f(-1, -1);
        glVertex2f(0.3f, -1);
        glVertex2f(-0.6f, 0.9f);
        glEnd();
        std::vector<uint8_t> drawn(size_t(w) * size_t(h) * 3), picture(64 * 48 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(offscreen_read_buffer());
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, drawn.data());
        glReadBuffer(offscreen_picture_begin());
        glReadPixels(0, 0, 64, 48, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
        offscreen_picture_end();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        int worst = 0;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++)
                for (int ch = 0; ch < 3; ch++) {
                    int sum = 0;
                    for (int dy = 0; dy < factor; dy++)
                        for (int dx = 0; dx < factor; dx++)
                            sum += drawn[((size_t(y) * size_t(factor) + size_t(dy)) * size_t(w) +
                                          size_t(x) * size_t(factor) + size_t(dx)) *
                                             3 +
                                         size_t(ch)];
                    double mean = double(sum) / double(factor * factor);
                    int got = picture[(size_t(y) * 64 + size_t(x)) * 3 + size_t(ch)];
                    worst = std::max(worst, int(std::lround(std::abs(got - mean) + 0.49)));
                }
        // Two halvings round twice.
        EXPECT_LE(worst, factor == 2 ? 1 : 2);
        // After the picture is read the frame is the read framebuffer again.
        GLint read = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(read, bound);
        offscreen_close();
    }
}

TEST_F(Offscreen, FormatsThatCannotBeMadeAreRefused) {
    std::string error;
    OffscreenFormat three;
    three.supersample = 3;
    EXPECT_FALSE(offscreen_open(64, 48, error, three));
    EXPECT_NE(error.find("1, 2 or 4"), std::string::npos) << error;
    OffscreenFormat both;
    both.supersample = 2;
    both.samples = 4;
    EXPECT_FALSE(offscreen_open(64, 48, error, both));
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    OffscreenFormat many;
    many.samples = most + 1;
    EXPECT_FALSE(offscreen_open(64, 48, error, many));
    EXPECT_NE(error.find("at most " + std::to_string(most)), std::string::npos) << error;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    OffscreenFormat two;
    two.supersample = 2;
    EXPECT_FALSE(offscreen_open(largest / 2 + 1, 16, error, two));
    EXPECT_FALSE(offscreen_active());
}

} // namespace
