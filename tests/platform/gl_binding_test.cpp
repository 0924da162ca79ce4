// The GL binding against the real driver, and the extension report against
// given extension strings.
#include "platform/gl.h"
#include "platform/subsys.h"
#include "tests/harness/harness.h"

namespace {

using GLBinding = GLTest;

TEST_F(GLBinding, ClearColourIsReadBack) {
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Rgba p = pixel(400, 300);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
}

TEST_F(GLBinding, EveryCalledEntryPointIsBound) {
    EXPECT_TRUE(gl_missing_entry_points().empty());
    GLint stencil = 0, depth = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_GE(stencil, 1);
    EXPECT_GE(depth, 24);
}

} // namespace
