// The bitmap font: its texture image and the glyph quads on the real context.
#include "app/font.h"
#include "tests/harness/harness.h"

namespace {

// The pixels of glyph `code` in the texture image, as rows of '#' and '.'.
std::string glyph_in_image(const uint8_t* image, int code) {
    int g = code - 32, col = 4 * (g % 16), row = 6 * (g / 16);
    std::string s;
    for (int r = 0; r < 6; r++) {
        for (int k = 0; k < 4; k++)
            s += image[(row + r) * 64 + col + k] ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(Font, GlyphOfAIsReadFromColumnFourRowTwelve) {
    uint8_t image[4096];
    font_image(image);
    EXPECT_EQ(glyph_in_image(image, 'A'), ".#..\n#.#.\n###.\n#.#.\n#.#.\n....\n");
    EXPECT_EQ(image[12 * 64 + 5], 255);
    // Rows 36 to 63 hold no glyphs.
    for (int i = 36 * 64; i < 4096; i++)
        ASSERT_EQ(image[i], 0) << i;
    // Every printable glyph but the blank has pixels.
    for (int c = 33; c < 127; c++)
        EXPECT_NE(glyph_in_image(image, c).find('#'), std::string::npos) << c;
}

TEST(Font, DecimalText) {
    EXPECT_EQ(text_from_int(0).str(), "0");
    EXPECT_EQ(text_from_int(-2147483647 - 1).str(), "-2147483648");
    EXPECT_EQ(text_from_int(125000).str(), "125000");
}

class FontDraw : public GLTest {
  protected:
    void SetUp() override {
        GLTest::SetUp();
        if (!font_texture) font_build_texture();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, font_texture);
        glColor3f(1, 1, 1);
    }
    // The 4 × 6 screen pixels of the cell at column x, row y.
    std::string cell(int x, int y) {
        std::string s;
        for (int r = 0; r < 6; r++) {
            for (int k = 0; k < 4; k++)
                s += pixel(x * 4 + k, y * 6 + r).r > 127 ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

TEST_F(FontDraw, GlyphCellCoversItsQuadWithItsTexels) {
    uint8_t image[4096];
    font_image(image);
    text_draw_glyph(65, false, 0, 0);
    EXPECT_EQ(cell(0, 0), glyph_in_image(image, 'A'));
    // Nothing outside the quad from (-1, 1) to (-0.99, 0.98).
    EXPECT_EQ(pixel(4, 2).r, 0);
    EXPECT_EQ(pixel(1, 6).r, 0);
}

TEST_F(FontDraw, TextRunsLeftToRightInCellsAndInDeviceCoordinates) {
    uint8_t image[4096];
    font_image(image);
    text_draw("Hi7", false, 10, 20);
    EXPECT_EQ(cell(10, 20), glyph_in_image(image, 'H'));
    EXPECT_EQ(cell(11, 20), glyph_in_image(image, 'i'));
    EXPECT_EQ(cell(12, 20), glyph_in_image(image, '7'));
    // Device coordinates: column 50, row 25 is (-0.5, 0.5).
    text_draw("Z", true, -0.5f, 0.5f);
    EXPECT_EQ(cell(50, 25), glyph_in_image(image, 'Z'));
}

// Codes below 32 and from 128 up draw the cell of the blank (code 32). The
// font image is empty around that cell and its texture clamps, so the real
// font would hide a wrong cell; a probe texture lit everywhere but in the
// blank's cell, repeated, shows any other cell the glyph would sample.
TEST_F(FontDraw, CodesOutsideThePrintableRangeDrawTheBlankCell) {
    std::vector<uint8_t> probe(64 * 64, 255);
    for (int r = 0; r < 6; r++)
        for (int k = 0; k < 4; k++)
            probe[size_t(r * 64 + k)] = 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 1, 64, 64, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, probe.data());
    struct Case {
        int code;
        bool blank;
    } cases[] = {{0, true},    {10, true},   {31, true},  {32, true},  {33, false},
                 {126, false}, {127, false}, {128, true}, {200, true}, {255, true}};
    const std::string blank = "....\n....\n....\n....\n....\n....\n";
    const std::string lit = "####\n####\n####\n####\n####\n####\n";
    int column = 0;
    for (const Case& c : cases) {
        text_draw_glyph(uint8_t(c.code), false, float(column), 3);
        EXPECT_EQ(cell(column, 3), c.blank ? blank : lit) << "code " << c.code;
        column += 2;
    }
    glDeleteTextures(1, &name);
}

TEST_F(FontDraw, EmptyTextDrawsNothing) {
    auto before = read_rgb();
    text_draw("", false, 0, 0);
    text_draw("", true, 0, 0);
    EXPECT_EQ(read_rgb(), before);
}

} // namespace
