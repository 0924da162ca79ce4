// The 4 × 6 bitmap font and the text routines over it.
#include "app/font.h"
#include "platform/base.h"
#include "platform/gl.h"

#include <array>
#include <string>

namespace {

// Glyphs for codes 32 … 127, 16 to a texture row: each is five rows of three
// pixels ('#' set) in its 4 × 6 cell, leaving a blank column and row between
// characters.
constexpr const char* glyph_pictures[96] = {
    "... ... ... ... ...", ".#. .#. .#. ... .#.",
    "#.# #.# ... ... ...", "#.# ### #.# ### #.#", // ' ' '!' '"' '#'
    ".## ##. .#. .## ##.", "#.. ..# .#. #.. ..#",
    ".#. #.# .#. #.# .##", ".#. .#. ... ... ...", // '$' '%' '&' '\''
    "..# .#. .#. .#. ..#", "#.. .#. .#. .#. #..",
    "... #.# .#. #.# ...", "... .#. ### .#. ...", // '(' ')' '*' '+'
    "... ... ... .#. #..", "... ... ### ... ...",
    "... ... ... ... .#.", "..# ..# .#. #.. #..", // ',' '-' '.' '/'
    "### #.# #.# #.# ###", ".#. ##. .#. .#. ###",
    "##. ..# .#. #.. ###", "##. ..# .#. ..# ##.", // '0' '1' '2' '3'
    "#.# #.# ### ..# ..#", "### #.. ##. ..# ##.",
    ".## #.. ### #.# ###", "### ..# .#. .#. .#.", // '4' '5' '6' '7'
    "### #.# ### #.# ###", "### #.# ### ..# ##.",
    "... .#. ... .#. ...", "... .#. ... .#. #..", // '8' '9' ':' ';'
    "..# .#. #.. .#. ..#", "... ### ... ### ...",
    "#.. .#. ..# .#. #..", "##. ..# .#. ... .#.", // '<' '=' '>' '?'
    ".#. #.# ### #.. .##", ".#. #.# ### #.# #.#",
    "##. #.# ##. #.# ##.", ".## #.. #.. #.. .##", // '@' 'A' 'B' 'C'
    "##. #.# #.# #.# ##.", "### #.. ##. #.. ###",
    "### #.. ##. #.. #..", ".## #.. #.# #.# .##", // 'D' 'E' 'F' 'G'
    "#.# #.# ### #.# #.#", "### .#. .#. .#. ###",
    "..# ..# ..# #.# .#.", "#.# #.# ##. #.# #.#", // 'H' 'I' 'J' 'K'
    "#.. #.. #.. #.. ###", "#.# ### ### #.# #.#",
    "##. #.# #.# #.# #.#", ".#. #.# #.# #.# .#.", // 'L' 'M' 'N' 'O'
    "##. #.# ##. #.. #..", ".#. #.# #.# ##. .##",
    "##. #.# ##. #.# #.#", ".## #.. .#. ..# ##.", // 'P' 'Q' 'R' 'S'
    "### .#. .#. .#. .#.", "#.# #.# #.# #.# ###",
    "#.# #.# #.# #.# .#.", "#.# #.# ### ### #.#", // 'T' 'U' 'V' 'W'
    "#.# #.# .#. #.# #.#", "#.# #.# .#. .#. .#.",
    "### ..# .#. #.. ###", ".## .#. .#. .#. .##", // 'X' 'Y' 'Z' '['
    "#.. #.. .#. ..# ..#", "##. .#. .#. .#. ##.",
    ".#. #.# ... ... ...", "... ... ... ... ###", // '\\' ']' '^' '_'
    "#.. .#. ... ... ...", "... .## #.# #.# .##",
    "#.. ##. #.# #.# ##.", "... .## #.. #.. .##", // '`' 'a' 'b' 'c'
    "..# .## #.# #.# .##", "... .#. ### #.. .##",
    "..# .#. ### .#. .#.", "... .## #.# .## ##.", // 'd' 'e' 'f' 'g'
    "#.. ##. #.# #.# #.#", ".#. ... .#. .#. .#.",
    "..# ... ..# #.# .#.", "#.. #.# ##. #.# #.#", // 'h' 'i' 'j' 'k'
    "##. .#. .#. .#. ###", "... ### ### #.# #.#",
    "... ##. #.# #.# #.#", "... .#. #.# #.# .#.", // 'l' 'm' 'n' 'o'
    "... ##. #.# ##. #..", "... .## #.# .## ..#",
    "... .## #.. #.. #..", "... .## ##. .## ##.", // 'p' 'q' 'r' 's'
    ".#. ### .#. .#. ..#", "... #.# #.# #.# .##",
    "... #.# #.# #.# .#.", "... #.# #.# ### ###", // 't' 'u' 'v' 'w'
    "... #.# .#. .#. #.#", "... #.# .## ..# ##.",
    "... ### .#. #.. ###", "..# .#. ##. .#. ..#", // 'x' 'y' 'z' '{'
    ".#. .#. .#. .#. .#.", "#.. .#. .## .#. #..",
    "... ##. ### .## ...", "### ### ### ### ###", // '|' '}' '~' 127
};

// Packs the pictures into one bit per pixel, eight pixels to a byte and 8 bytes to a texture row.
// The 96 glyphs fill 6 bands of 6 rows, so 36 × 8 = 288 bytes; 'A' (code 65) is g = 33 and starts
// at row 12, column 4.
constexpr std::array<uint8_t, FONT_TABLE_SIZE> build_table() {
    std::array<uint8_t, FONT_TABLE_SIZE> table{};
    for (int g = 0; g < 96; g++) {
        // A picture is five groups of three characters with a space between them, hence the stride
        // of 4 in p[r * 4 + k].
        const char* p = glyph_pictures[g];
        int row0 = 6 * (g / 16), col0 = 4 * (g % 16);
        for (int r = 0; r < 5; r++)
            for (int k = 0; k < 3; k++)
                if (p[r * 4 + k] == '#') {
                    int row = row0 + r, col = col0 + k;
                    // Two 4-pixel cells share each byte, so the bit is or-ed in and the
                    // neighbour's pixels survive. The top pixel of 'A', row 12 and column 5, is
                    // bit 5 of byte 96.
                    table[size_t(row * 8 + col / 8)] |= uint8_t(1u << (col % 8));
                }
    }
    return table;
}

} // namespace

const std::array<uint8_t, FONT_TABLE_SIZE> font_bits = build_table();
uint32_t font_texture = 0;

// Writes all 4096 bytes, so the buffer may arrive uninitialised. Bit 5 of byte 96 becomes
// out[773], which is row 12, column 5 of the 64-wide image.
void font_image(uint8_t out[4096]) {
    for (int i = 0; i < FONT_TABLE_SIZE; i++)
        for (int j = 0; j < 8; j++)
            out[i * 8 + j] = (font_bits[size_t(i)] >> j) & 1 ? 255 : 0;
    // The table covers 288 × 8 = 2304 pixels; the other 1792 are cleared here.
    for (int i = FONT_TABLE_SIZE * 8; i < 4096; i++)
        out[i] = 0;
}

// Leaves the new texture bound, GL_TEXTURE_2D enabled and the unpack alignment at 1.
void font_build_texture() {
    uint8_t* buffer = mem_get<uint8_t>(4096, "font texture");
    font_image(buffer);
    GLuint name = 0;
    glGenTextures(1, &name);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and with it the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 1, 64, 64, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, buffer);
    // glTexImage2D has read the pixels by the time it returns, so the buffer can go.
    mem_free(buffer);
    font_texture = name;
}

// Maps the code to its 4 × 6 cell and draws one quad of 0.01 × 0.02, so the whole viewport holds
// 200 columns and 100 rows.
void text_draw_glyph(uint8_t code, bool ndc, float x, float y) {
    int g = int(code) - 32;
    if (g < 0 || g > 95) g = 0;
    if (!ndc) {
        // Cell (100, 50) lands on (0, 0), the centre; y is flipped because rows count downwards.
        x = x * 0.01f - 1.0f;
        y = 1.0f - y * 0.02f;
    }
    // One cell is 4/64 = 0.0625 wide and 6/64 = 0.09375 high: 'A' starts at u = 0.0625, v =
    // 0.1875. Image row 0 is at v = 0, so v grows while y falls.
    float u = 0.0625f * float(g % 16), v = 0.09375f * float(g / 16);
    glBegin(GL_QUADS);
    glTexCoord2f(u, v);
    glVertex2f(x, y);
    glTexCoord2f(u + 0.0625f, v);
    glVertex2f(x + 0.01f, y);
    glTexCoord2f(u + 0.0625f, v + 0.09375f);
    glVertex2f(x + 0.01f, y - 0.02f);
    glTexCoord2f(u, v + 0.09375f);
    glVertex2f(x, y - 0.02f);
    glEnd();
}

// Advances one cell per byte, 0.01 or one column, and keeps y: nothing wraps, and a newline draws
// as a blank. The cast keeps bytes above 127 from turning negative where char is signed.
void text_draw(const Str255& text, bool ndc, float x, float y) {
    for (int i = 0; i < text.len; i++)
        text_draw_glyph(uint8_t(text.text[i]), ndc, ndc ? x + float(i) * 0.01f : x + float(i), y);
}

Str255 text_from_int(int32_t value) {
    return Str255(std::to_string(value));
}
