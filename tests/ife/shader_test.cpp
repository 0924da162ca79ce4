// Shader program loader and the two blur programs: they compile and link on
// this driver, blur along their own axis only, and bad sources are reported.
#include "platform/gl.h"
#include "platform/shader.h"
#include "tests/harness/harness.h"

#include <cerrno>
#include <fstream>

namespace {

struct Program {
    GLhandleARB vs = 0, fs = 0, prog = 0;
};

Program load_blur(char axis) {
    std::string base = test_source_dir() + "/shaders/gauss_blur_" + axis;
    Program p;
    shader_load_program(p.vs, p.fs, p.prog, Str255(base + ".ps"), Str255(base + ".vs"));
    return p;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

const char* const PASS_VS =
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char* const RED_PS = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

class BlurProgram : public GLTest {
  protected:
    GLuint tex = 0;
    // A 256 × 256 black texture with a white line one texel wide, from row 96
    // to row 159: vertical at column 128, or horizontal at row 128 from column
    // 96 to 159.
    void make_line(bool vertical) {
        std::vector<uint8_t> rgb(256 * 256 * 3, 0);
        for (int i = 96; i < 160; i++) {
            int x = vertical ? 128 : i, y = vertical ? i : 128;
            for (int c = 0; c < 3; c++)
                rgb[(size_t(y) * 256 + size_t(x)) * 3 + c] = 255;
        }
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
    void TearDown() override {
        glUseProgramObjectARB(0);
        if (tex) glDeleteTextures(1, &tex);
        GLTest::TearDown();
    }
    // Draws the texture over the whole screen through the program, setting
    // its uniforms the way the blur passes do.
    void draw(const Program& p, float size) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgramObjectARB(p.prog);
        glUniform1fARB(glGetUniformLocationARB(p.prog, "SIZE"), size);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex);
        glUniform1iARB(glGetUniformLocationARB(p.prog, "texture"), 0);
        glColor3f(1, 1, 1);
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
        glUseProgramObjectARB(0);
    }
    // Screen pixel of texel (tx, ty): 800 / 256 = 3.125 pixels a texel.
    Rgba texel(double tx, double ty) {
        return pixel(int((tx + 0.5) * 3.125), 599 - int((ty + 0.5) * 600 / 256.0));
    }
};

} // namespace

TEST_F(BlurProgram, BothProgramsCompileAndLinkWithTheirUniforms) {
    for (char axis : {'h', 'v'}) {
        Program p = load_blur(axis);
        EXPECT_TRUE(shader_compiled(p.vs)) << axis;
        EXPECT_TRUE(shader_compiled(p.fs)) << axis;
        EXPECT_TRUE(shader_linked(p.prog)) << axis;
        EXPECT_GE(glGetUniformLocationARB(p.prog, "SIZE"), 0) << axis;
        EXPECT_GE(glGetUniformLocationARB(p.prog, "texture"), 0) << axis;
    }
    EXPECT_EQ(test_log_text().find("shader compile failed: " + test_source_dir()),
              std::string::npos);
}

TEST_F(BlurProgram, EachProgramSpreadsALineAlongItsOwnAxisOnly) {
    // The horizontal program on a vertical line, the vertical one on a
    // horizontal line: the line widens across itself and never grows at its
    // ends. Texel (along, across) offsets are from the line's middle.
    for (char axis : {'h', 'v'}) {
        make_line(axis == 'h');
        Program p = load_blur(axis);
        auto at = [&](int across, int along) {
            return axis == 'h' ? texel(128 + across, 128 + along)
                               : texel(128 + along, 128 + across);
        };
        draw(p, 0);
        EXPECT_GT(at(0, 0).r, 250) << axis << ": SIZE 0 leaves the image as it is";
        EXPECT_EQ(at(1, 0).r, 0) << axis;
        draw(p, 1);
        EXPECT_NEAR(at(0, 0).r, 255 * 70 / 256, 3) << axis;
        EXPECT_NEAR(at(1, 0).r, 255 * 56 / 256, 3) << axis;
        EXPECT_NEAR(at(-2, 0).r, 255 * 28 / 256, 3) << axis;
        EXPECT_GT(at(-4, 0).r, 0) << axis;
        EXPECT_EQ(at(6, 0).r, 0) << axis;
        EXPECT_EQ(at(0, 33).r, 0) << axis << ": nothing beyond the line's end";
        EXPECT_EQ(at(0, -34).r, 0) << axis;
        EXPECT_EQ(at(1, 33).r, 0) << axis;
        draw(p, 2); // twice the extent: taps two texels apart
        EXPECT_NEAR(at(2, 0).r, 255 * 56 / 256, 3) << axis;
        EXPECT_GT(at(8, 0).r, 0) << axis;
        glDeleteTextures(1, &tex);
        tex = 0;
    }
}

TEST_F(BlurProgram, CompileAndLinkFailuresAreLoggedWithTheDriversLog) {
    std::string dir = test_temp_dir("shader-errors");
    write(dir + "/bad.ps", "void main() { gl_FragColor = undefined_thing; }\n");
    write(dir + "/ok.vs", PASS_VS);
    write(dir + "/nomain.ps", "float f() { return 1.0; }\n");
    Program p;
    shader_load_program(p.vs, p.fs, p.prog, Str255(dir + "/bad.ps"), Str255(dir + "/ok.vs"));
    EXPECT_NE(p.prog, 0u) << "the handles are set even so";
    EXPECT_FALSE(shader_compiled(p.fs));
    std::string log = test_log_text();
    EXPECT_NE(log.find("[gl] shader compile failed: " + dir + "/bad.ps"), std::string::npos) << log;
    EXPECT_NE(log.find("undefined_thing"), std::string::npos) << "the driver's info log";
    EXPECT_EQ(log.find("shader compile failed: " + dir + "/ok.vs"), std::string::npos);

    shader_load_program(p.vs, p.fs, p.prog, Str255(dir + "/nomain.ps"), Str255(dir + "/ok.vs"));
    EXPECT_TRUE(shader_compiled(p.fs));
    EXPECT_FALSE(shader_linked(p.prog));
    EXPECT_NE(
        test_log_text().find("[gl] shader link failed: " + dir + "/ok.vs + " + dir + "/nomain.ps"),
        std::string::npos);
}

TEST_F(BlurProgram, ASourceOf65535BytesIsAcceptedWhole) {
    std::string dir = test_temp_dir("shader-size");
    std::string src = RED_PS;
    src += "//" + std::string(65535 - src.size() - 3, 'x') + "\n";
    ASSERT_EQ(src.size(), 65535u);
    write(dir + "/big.ps", src);
    write(dir + "/ok.vs", PASS_VS);
    Program p;
    shader_load_program(p.vs, p.fs, p.prog, Str255(dir + "/big.ps"), Str255(dir + "/ok.vs"));
    EXPECT_TRUE(shader_linked(p.prog));
}

TEST(ShaderLoaderDeathTest, MissingOrOversizedSourcesEndTheProgramBeforeGL) {
    // No GL context here: the files are read before any GL call. A fresh
    // process for each case: forking one that holds a GL context hangs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = test_temp_dir("shader-death");
    write(dir + "/ok.vs", PASS_VS);
    write(dir + "/huge.ps", std::string(65536, ' '));
    write(dir + "/empty.ps", "");
    GLhandleARB a, b, c;
    EXPECT_EXIT(shader_load_program(a, b, c, Str255(dir + "/none.ps"), Str255(dir + "/ok.vs")),
                ::testing::ExitedWithCode(2), "none.ps: file not found");
    EXPECT_EXIT(shader_load_program(a, b, c, Str255(dir + "/empty.ps"), Str255(dir + "/none.vs")),
                ::testing::ExitedWithCode(2), "none.vs: file not found");
    EXPECT_EXIT(shader_load_program(a, b, c, Str255(dir + "/huge.ps"), Str255(dir + "/ok.vs")),
                ::testing::ExitedWithCode(EFBIG),
                "huge.ps: shader source of 65536 bytes is too large \\(at most 65535\\)");
}
