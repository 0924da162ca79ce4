// The GL binding against the real driver, and the extension report against
// given extension strings.
#include "platform/gl.h"
#include "platform/subsys.h"
#include "tests/harness/harness.h"

namespace {

using GLBinding = GLTest;

// The clear colour has a single full channel, so a swapped or stuck channel shows up as a wrong
// red, green or blue value.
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
    // Both start at 0 so that a query that writes nothing fails the minimums below instead of
    // passing on leftover memory.
    GLint stencil = 0, depth = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_GE(stencil, 1);
    EXPECT_GE(depth, 24);
}

} // namespace

namespace {

// One driver situation: the extension string and format list passed to the report, then the log
// text and the three flags expected back.
struct ReportCase {
    // Becomes part of the generated test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    const char* extensions;
    std::vector<GLint> formats;
    // Searched for as one unbroken piece, so a value of several lines also fixes their order and
    // that nothing comes between them.
    const char* expect_in_log;
    bool dxt1, dxt3, dxt5;
};

class ExtensionReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ExtensionReport, LogsTheTwelveNamesAndTheCompressedFormats) {
    const ReportCase& c = GetParam();
    // The flags are shared between cases; clearing them keeps a true left by an earlier case from
    // passing for this call's result.
    dxt1_supported = dxt3_supported = dxt5_supported = false;
    // Holds the whole log so far; its length is where this call's own output begins.
    std::string mark = test_log_text();
    gl_extension_report(c.extensions, c.formats);
    std::string log = test_log_text().substr(mark.size());
    EXPECT_NE(log.find(c.expect_in_log), std::string::npos) << log;
    EXPECT_EQ(dxt1_supported, c.dxt1);
    EXPECT_EQ(dxt3_supported, c.dxt3);
    EXPECT_EQ(dxt5_supported, c.dxt5);
    // Twelve report lines follow the header, each ending in "available".
    size_t lines = 0;
    // The DXTC lines don't match, having either no dash or three spaces before it. Moving on by
    // one keeps the same match from being found forever.
    for (size_t at = log.find("[gl] - "); at != std::string::npos; at = log.find("[gl] - ", at + 1))
        lines++;
    EXPECT_EQ(lines, 12u);
}

// The bracketed number counts the formats passed in, not the names printed: four values including
// 0x1234 give (4) but three names, and two DXT1 formats give (2) but one name. The last case
// passes only a longer name that contains GL_ARB_vertex_shader, which is enough for that line to
// say available.
INSTANTIATE_TEST_SUITE_P(
    Drivers, ExtensionReport,
    ::testing::Values(
        ReportCase{"CompressionWithoutS3tc",
                   "GL_ARB_texture_compression GL_ARB_multitexture",
                   {},
                   "[gl] - GL_ARB_texture_compression : available\n"
                   "[gl] - GL_EXT_texture_filter_anisotropic : not available\n"
                   "[gl] - GL_ARB_multisample : not available\n"
                   "[gl] - GL_EXT_texture_compression_s3tc : not available\n"
                   "[gl] - GL_ARB_shading_language_100 : not available\n"
                   "[gl] - GL_ARB_fragment_shader : not available\n"
                   "[gl] - GL_ARB_vertex_shader : not available\n"
                   "[gl] DXTC : not available.\n",
                   false,
                   false,
                   false},
        ReportCase{"OnlyDxt1Listed",
                   "GL_EXT_texture_compression_s3tc",
                   {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
                   "[gl]   - supported DXTC modes (2): DXT1\n",
                   true,
                   false,
                   false},
        ReportCase{"AllThreeInDriverOrder",
                   "GL_EXT_texture_compression_s3tc",
                   {0x83F3, 0x1234, 0x83F0, 0x83F2},
                   "[gl]   - supported DXTC modes (4): DXT5 DXT1 DXT3\n",
                   true,
                   true,
                   true},
        ReportCase{"SubstringCounts",
                   "GL_ARB_vertex_shader_tessellator",
                   {},
                   "[gl] - GL_ARB_vertex_shader : available\n[gl] DXTC : not available.\n",
                   false,
                   false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call passes one extension alone, so the flag read after it shows which name decides it: the
// shading language leaves has_fragment_shader false, the fragment shader sets it.
TEST(ExtensionFlags, SharedFlagEndsWithTheLaterTest) {
    gl_extension_report("GL_ARB_shading_language_100", {});
    EXPECT_FALSE(has_fragment_shader) << "GL_ARB_fragment_shader is absent and tested later";
    gl_extension_report("GL_ARB_fragment_shader", {});
    EXPECT_TRUE(has_fragment_shader);
    gl_extension_report("GL_EXT_texture_compression_s3tc", {});
    EXPECT_TRUE(has_texture_compression) << "s3tc alone decides the compression flag";
}

} // namespace
