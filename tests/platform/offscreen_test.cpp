// The offscreen frame against the real driver: drawing, copies into a
// texture and read-back all go to it while it is bound; the window's buffer
// is untouched and bound again after it.
#include "platform/offscreen.h"
#include "tests/harness/harness.h"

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

} // namespace
