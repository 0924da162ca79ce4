// Layer texture names: capture slots, render target and glow, files through the
// texture manager (shared between files), the clamp wrap, and the loading
// display's optional layer file.
#include "ife/ife.h"
#include "platform/gl.h"
#include "platform/tl.h"
#include "tests/harness/harness.h"
#include "texture/texture.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// A 2 × 2 uncompressed 24-bit TGA.
void write_tga(const std::string& path) {
    // Byte 2 holds 2, the TGA type for uncompressed true colour. Width and height are
    // little-endian 16-bit fields at offsets 12 and 14, so setting the low byte alone gives 2 for
    // each.
    uint8_t header[18] = {0, 0, 2};
    header[12] = 2;
    header[14] = 2;
    header[16] = 24;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int i = 0; i < 4; i++)
        f.write("\x10\x20\x30", 3);
}

// The name under test goes in the first of three name lines; t2 and t3 only fill the other two,
// and the tests read nothing back from them.
std::string one_layer(const std::string& name) {
    return "1\n0\n" + name + "\nt2\nt3\n1\n0\n0 512 384 0 0 10 10 255 255 255 255\n";
}

class IfeTextures : public GLTest {
  protected:
    std::string dir;
    void SetUp() override {
        GLTest::SetUp();
        // A static local is initialised once per process, so tl_open runs for the first test only,
        // while the rest of SetUp runs for each one.
        static bool loader_open = (tl_open(), true);
        (void)loader_open;
        tex_init();
        dir = test_temp_dir("ife-textures");
        write_tga(dir + "/pic.tga");
        write_tga(dir + "/buf3.jpg"); // the decoder goes by content, not by extension
        for (int i = 0; i < 8; i++)
            ife_buffer_textures[i] = 100 + uint32_t(i);
    }
    // The slots are global and hold made-up numbers, so they go back to 0; otherwise later tests
    // in the same process would find 100 to 107 there.
    void TearDown() override {
        for (uint32_t& t : ife_buffer_textures)
            t = 0;
        GLTest::TearDown();
    }
    ife_interface load(const std::string& file, const std::string& name) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // ife_load opens the file. The caller releases the result with ife_free.
        std::ofstream(dir + "/" + file) << one_layer(name);
        ife_interface ifc{};
        ife_load(ifc, Str255(dir + "/" + file), Str255(dir));
        return ifc;
    }
};

} // namespace

// Matching is exact and depends on case: BUF3.JPG takes slot 3 and so 103, BUF8.JPG is past the
// last slot and gives 0, and buf3.jpg is an ordinary file.
TEST_F(IfeTextures, SpecialNamesTakeTheirTexturesAndOthersComeFromTheDirectory) {
    struct Case {
        const char* name;
        int32_t texture; // -1: a texture loaded from the directory
    } cases[] = {
        {"BUF0.JPG", 100}, {"BUF3.JPG", 103}, {"BUF7.JPG", 107}, {"BUF8.JPG", 0},  {"BUF3.jpg", 0},
        {"BUF", 0},        {"RT", 0},         {"GLOW", 0},       {"buf3.jpg", -1}, {"pic.tga", -1},
    };
    for (const Case& c : cases) {
        ife_interface ifc = load("one.ife", c.name);
        ASSERT_EQ(ifc.layer_count, 1);
        // The slots hold 100 to 107, so a number from 1 to 99 can only be a loaded texture. This
        // relies on GL handing out small names.
        if (c.texture >= 0)
            EXPECT_EQ(ifc.layers[0].texture, c.texture) << c.name;
        else
            EXPECT_TRUE(ifc.layers[0].texture > 0 && ifc.layers[0].texture < 100) << c.name;
        ife_free(ifc);
    }
    EXPECT_NE(test_log_text().find("[ife] load: " + dir + "/one.ife"), std::string::npos);
}

TEST_F(IfeTextures, ThreeFilesNamingOneTextureShareItButNotTheirLayers) {
    ife_interface a = load("a.ife", "pic.tga"), b = load("b.ife", "pic.tga"),
                  c = load("c.ife", "pic.tga");
    // Without this check, three failed loads would all give 0 and pass the equality checks below.
    EXPECT_NE(a.layers[0].texture, 0);
    EXPECT_EQ(a.layers[0].texture, b.layers[0].texture);
    EXPECT_EQ(a.layers[0].texture, c.layers[0].texture);
    EXPECT_NE(a.layers, b.layers);
    EXPECT_NE(b.layers, c.layers);
    EXPECT_NE(a.layers[0].keys, c.layers[0].keys);
    // The texture must fill one slot with three references, not three slots with one each.
    int live = 0;
    for (int i = 0; i < TEX_SLOTS; i++)
        if (tex_slot(i).uploaded && !tex_slot(i).free) {
            live++;
            EXPECT_EQ(tex_slot(i).ref_count, 3);
        }
    EXPECT_EQ(live, 1);
    ife_free(a);
    ife_free(b);
    ife_free(c);
}

TEST_F(IfeTextures, ALoadedTextureIsClampedAndABufferLayerLeavesWhatWasBound) {
    ife_interface a = load("a.ife", "pic.tga");
    GLint wrap_s = 0, wrap_t = 0;
    glBindTexture(GL_TEXTURE_2D, GLuint(a.layers[0].texture));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    EXPECT_EQ(wrap_s, GL_CLAMP);
    EXPECT_EQ(wrap_t, GL_CLAMP);

    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // The texture named by other is still bound during this load, so a loader that set the clamp
    // without binding a texture of its own would change it.
    ife_interface b = load("b.ife", "BUF1.JPG");
    glBindTexture(GL_TEXTURE_2D, other);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    EXPECT_EQ(wrap_s, GL_REPEAT) << "a scene's tiled texture bound before keeps its wrap";
    glDeleteTextures(1, &other);
    ife_free(a);
    ife_free(b);
}

// The loading display has no layers of its own, even when the show holds a
// layer file of that name: the ticks only present the cleared frame, and no
// texture is made while the table is about to start again.
TEST_F(IfeTextures, TheLoadingDisplayStaysEmptyAndLoadsNoFile) {
    // The working directory belongs to the whole process, so it is kept here and restored at the
    // end of the test.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::filesystem::create_directories(dir + "/data");
    std::ofstream(dir + "/data/loading.ife") << "1\n0\nwhite.tga\n\n\n2\n0\n"
                                                "0 512 384 0 0 0 768 255 255 255 255\n"
                                                "1000 512 384 0 0 1024 768 255 255 255 255\n";
    GLuint before = 0;
    glGenTextures(1, &before);
    // A leftover count shows that ife_loading_begin really resets it.
    ife_loading_counter = 9;
    ife_loading_begin();
    EXPECT_EQ(ife_loading_counter, 0);
    EXPECT_EQ(ife_loading_interface.layer_count, 0);
    EXPECT_EQ(ife_loading_interface.layers, nullptr);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 35; i++)
        ife_loading_tick();
    EXPECT_EQ(ife_loading_counter, 35);
    // 35 × 14.0845 is about 493, between the 0 and 1000 that start the two key lines of the file
    // above, so its layer would be due now if it had been loaded.
    ife_render(ife_loading_interface, float(ife_loading_counter * 14.0845));
    EXPECT_EQ(pixel(400, 300).r, 0);
    GLuint after = 0;
    // This relies on names being handed out in sequence: if before is 5, after must be 6, and a
    // texture made in between would push it to 7.
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1) << "a texture was made while the loading display began";
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &after);
    ASSERT_EQ(chdir(cwd), 0);
}
