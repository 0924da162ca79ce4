// The texture manager on the real GL context: sharing and reference counts,
// release and slot reuse, the three upload paths and their levels, depths,
// the decoded path when the driver lacks a format, pictures the right way
// up, the placeholder, a full table and refused names.
#include "platform/fileio.h"
#include "platform/subsys.h"
#include "platform/tl.h"
#include "tests/harness/harness.h"
#include "tests/texture/fixtures.h"
#include "texture/texture.h"

#include <squish.h>
#include <unistd.h>

namespace {

// Loads generated pictures through the texture manager, then checks its slot table, its log and
// what GL itself reports. Each test starts from an emptied table, while the picture files of the
// whole suite share one temporary directory, so tests use distinct file names. A test usually gets
// a GL name from load, finds its slot with slot_of and binds the texture before asking for
// parameters, since those queries answer for the bound texture. Log checks take a mark first and
// compare only the text added after it.
uint32_t load(std::string_view name, int32_t mode) {
    return tex_load(Str255(name), mode);
}

class TextureManager : public GLTest {
  protected:
    static void SetUpTestSuite() {
        if (!txLoad) tl_open();
        txOptions(TX_OPTION_TOP_FIRST, 1); // as the demo entry sets it
        dir = test_temp_dir("texture");
    }
    void SetUp() override {
        // The base set-up runs first. tex_init then resets only the table, deleting no GL
        // textures, so the first load of each test lands in slot 0.
        GLTest::SetUp();
        tex_init();
    }
    static std::string dir;
    static std::string path(const std::string& name) { return dir + "/" + name; }

    // Finds the slot the way the manager does, by live entries only. The name must be live before
    // the result goes to tex_slot, which indexes the table directly.
    static int slot_of(uint32_t gl_name) {
        for (int i = 0; i < TEX_SLOTS; i++)
            if (tex_slot(i).uploaded && !tex_slot(i).free &&
                uint32_t(tex_slot(i).gl_name) == gl_name)
                return i;
        return -1;
    }
    static GLint level_param(int level, GLenum pname) {
        // Starts at -1 so that a query GL rejects can't pass for 0, the width of a level that was
        // never specified.
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
        return v;
    }
    static GLint tex_param(GLenum pname) {
        GLint v = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
        return v;
    }
    // Reads back one whole level and leaves the texture bound. GL writes as many pixels as the
    // level has, so w and h must be its real size.
    std::vector<uint8_t> texture_rgba(uint32_t gl_name, int level, int w, int h) {
        std::vector<uint8_t> out(size_t(w) * h * 4);
        glBindTexture(GL_TEXTURE_2D, gl_name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // Only the length of the mark counts: it must be the full log text taken earlier, and the log
    // must only have grown since.
    std::string log_since(const std::string& mark) { return test_log_text().substr(mark.size()); }
};
std::string TextureManager::dir;

// The ramps wrap after 64 pixels (64 * 4 becomes 0), so a 256-wide picture repeats its red ramp
// four times.
Pattern grey_ramp = [](uint32_t x, uint32_t y, uint32_t) {
    return Colour{uint8_t(x * 4), uint8_t(y * 4), 128, 255};
};

TEST_F(TextureManager, SameFileAndModeShareOneTextureOtherModesAndCasesDoNot) {
    write_png(path("wood.png"), 8, 8, 3, grey_ramp);
    // Same pixels under a name that differs only in case: the manager shares by name and mode, not
    // by content.
    write_png(path("Wood.png"), 8, 8, 3, grey_ramp);
    uint32_t a = load(path("wood.png"), 3);
    uint32_t b = load(path("wood.png"), 3);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(tex_slot(slot_of(a)).ref_count, 2);
    uint32_t linear = load(path("wood.png"), 1);
    uint32_t other_case = load(path("Wood.png"), 3);
    EXPECT_NE(linear, a);
    EXPECT_NE(other_case, a);
    EXPECT_NE(other_case, linear);
    EXPECT_EQ(tex_slot(slot_of(linear)).ref_count, 1);
    EXPECT_EQ(tex_slot(slot_of(linear)).filter_mode, 1);
}

TEST_F(TextureManager, LastReleaseDeletesAndTheNextLoadTakesTheFirstFreeSlot) {
    write_png(path("stone.png"), 4, 4, 3, grey_ramp);
    write_png(path("moss.png"), 4, 4, 3, grey_ramp);
    uint32_t a = load(path("stone.png"), 2);
    // Raises the count to 2, so the first release below must keep the texture and only the second
    // may delete it.
    load(path("stone.png"), 2);
    uint32_t moss = load(path("moss.png"), 2);
    ASSERT_EQ(slot_of(a), 0);
    ASSERT_EQ(slot_of(moss), 1);
    tex_release(a);
    EXPECT_TRUE(glIsTexture(a));
    EXPECT_EQ(tex_slot(0).ref_count, 1);
    tex_release(a);
    EXPECT_FALSE(glIsTexture(a));
    EXPECT_TRUE(tex_slot(0).free);
    EXPECT_FALSE(tex_slot(0).uploaded);
    EXPECT_EQ(std::string(tex_slot(0).name.view()), path("stone.png")); // kept until taken again
    EXPECT_EQ(tex_depth(a), 0);
    tex_release(a); // no live slot holds it any more: nothing happens
    EXPECT_TRUE(glIsTexture(moss));

    // Slot 0 still carries this name but is no longer live, so the load can't share it. It reads
    // the file again and takes slot 0 as the lowest free one, with a fresh count of 1.
    uint32_t again = load(path("stone.png"), 2);
    EXPECT_EQ(slot_of(again), 0);
    EXPECT_TRUE(glIsTexture(again));
    EXPECT_EQ(tex_slot(0).ref_count, 1);
}

TEST_F(TextureManager, DepthIsTheDecodedBitsPerPixel) {
    write_png(path("rgb.png"), 4, 4, 3, grey_ramp);
    write_tga(path("rgba.tga"), 4, 4, 4, grey_ramp);
    EXPECT_EQ(tex_depth(load(path("rgb.png"), 0)), 24);
    EXPECT_EQ(tex_depth(load(path("rgba.tga"), 0)), 32);
    EXPECT_EQ(tex_depth(987654), 0);
}

// A compressed 256 × 64 image with 9 levels: every level specified as
// stored, maximum level 8, whatever the mode.
TEST_F(TextureManager, CompressedLevelsAreSpecifiedAsStoredInEveryMode) {
    // Without driver support the loader would be told to decode, and the checks for compressed
    // levels below could not hold.
    ASSERT_TRUE(dxt5_supported);
    DdsImage dds = make_dds(256, 64, 9, squish::kDxt5, busy);
    write_file(path("levels.dds"), dds.file);
    // 256 takes eight halvings to reach 1, which makes nine levels; the height is already 1 at
    // level 6 and stays there.
    const int sizes[9][2] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                             {8, 2},    {4, 1},    {2, 1},   {1, 1}};
    for (int mode = 0; mode < 4; mode++) {
        SCOPED_TRACE(mode);
        uint32_t t = load(path("levels.dds"), mode);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(tex_depth(t), 32);
        glBindTexture(GL_TEXTURE_2D, t);
        EXPECT_EQ(tex_param(GL_TEXTURE_MAX_LEVEL), 8);
        for (int i = 0; i < 9; i++) {
            EXPECT_EQ(level_param(i, GL_TEXTURE_WIDTH), sizes[i][0]) << "level " << i;
            EXPECT_EQ(level_param(i, GL_TEXTURE_HEIGHT), sizes[i][1]) << "level " << i;
            EXPECT_EQ(level_param(i, GL_TEXTURE_COMPRESSED), 1) << "level " << i;
            EXPECT_EQ(level_param(i, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
            // DXT5 stores 16 bytes per 4 × 4 block: level 0 has 64 × 16 blocks, 16384 bytes, and
            // the 1 × 1 level still fills one block of 16.
            EXPECT_EQ(level_param(i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), int(dds.blocks[i].size()));
        }
    }
}

// One uncompressed level: mode 1 specifies level 0 only, mode 3 builds the
// whole chain with gluBuild2DMipmaps.
TEST_F(TextureManager, OneUncompressedLevelIsBuiltIntoAChainOnlyForMipmapModes) {
    write_png(path("plain.png"), 256, 64, 3, grey_ramp);
    uint32_t single = load(path("plain.png"), 1);
    glBindTexture(GL_TEXTURE_2D, single);
    EXPECT_EQ(level_param(0, GL_TEXTURE_WIDTH), 256);
    // Width 0 means that level 1 was never specified.
    EXPECT_EQ(level_param(1, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(tex_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    uint32_t chain = load(path("plain.png"), 3);
    glBindTexture(GL_TEXTURE_2D, chain);
    EXPECT_EQ(level_param(8, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(level_param(8, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(tex_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(tex_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

// A driver without DXT5, or compressed upload turned off (as the player does
// on a software rasteriser): the loader hands back libsquish's pixels, which
// are specified level by level as RGBA.
TEST_F(TextureManager, WithoutTheDriversFormatTheLevelsAreLibsquishPixels) {
    struct Case {
        const char* file;
        bool* switched_off;
    };
    // Either switch alone makes the manager tell the loader that DXT5 is not accepted. The two
    // cases need different file names, because a second load of the same name and mode would share
    // the first case's texture and never reach the loader.
    for (Case c :
         {Case{"no-dxt5.dds", &dxt5_supported}, Case{"no-upload.dds", &tex_compressed_upload}}) {
        DdsImage dds = make_dds(64, 16, 7, squish::kDxt5, busy);
        write_file(path(c.file), dds.file);
        // The flag is global and read at every load, so it is put back straight after this one,
        // before a check can leave the test.
        bool saved = *c.switched_off;
        *c.switched_off = false;
        uint32_t t = load(path(c.file), 3);
        *c.switched_off = saved;
        glBindTexture(GL_TEXTURE_2D, t);
        EXPECT_EQ(tex_param(GL_TEXTURE_MAX_LEVEL), 6) << c.file;
        for (int i = 0; i < 7; i++) {
            int w = std::max(1, 64 >> i), h = std::max(1, 16 >> i);
            EXPECT_EQ(level_param(i, GL_TEXTURE_COMPRESSED), 0) << c.file << " level " << i;
            EXPECT_EQ(level_param(i, GL_TEXTURE_WIDTH), w) << c.file << " level " << i;
            // The expected pixels come from the same stored blocks, not from the pattern: DXT5
            // loses detail, but two decodes of one block can be compared exactly.
            auto want = squish_rgba(dds.blocks[i], uint32_t(w), uint32_t(h), squish::kDxt5);
            EXPECT_EQ(texture_rgba(t, i, w, h), want) << c.file << " level " << i;
        }
    }
}

// The picture's top-left quadrant is red: drawn on a quad with t = 0 at the
// top (as interface layers draw) it must show red at the top left of the
// screen, from a PNG and from DXT1 blocks alike, repeated and clamped.
TEST_F(TextureManager, TexturedQuadShowsThePictureTheRightWayUpRepeatedAndClamped) {
    // On 8 × 8 pixels each quadrant fills exactly one 4 × 4 block, so DXT1 holds a single flat
    // colour per block.
    Pattern q = [](uint32_t x, uint32_t y, uint32_t) { return quadrants(x, y, 8, 8); };
    write_png(path("quad.png"), 8, 8, 3, q);
    write_file(path("quad.dds"), make_dds(8, 8, 1, squish::kDxt1, q).file);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
        white{255, 255, 255, 255};
    // Allows a difference of up to 7 per channel and leaves alpha out.
    auto same = [](Rgba a, Rgba b) {
        return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8;
    };
    // t0 goes to the upper edge of the screen (y = 1) and t1 to the lower; s runs over the same
    // range from left to right.
    auto draw = [](float t0, float t1) {
        glBegin(GL_QUADS);
        glTexCoord2f(t0, t1), glVertex2f(-1, -1);
        glTexCoord2f(t1, t1), glVertex2f(1, -1);
        glTexCoord2f(t1, t0), glVertex2f(1, 1);
        glTexCoord2f(t0, t0), glVertex2f(-1, 1);
        glEnd();
    };
    struct Probe {
        int x, y;
        Rgba colour;
    };
    struct Case {
        const char* what;
        GLint wrap;
        float t0, t1;
        std::vector<Probe> probes;
    };
    // Probe positions count from the top left and suit a view of 800 × 600. In "repeat", (500,
    // 375) has s = t = 1.25, which wraps to 0.25: red. In "clamp", (350, 250) gives s = 0.3125 and
    // t = 0.25, inside the middle copy and also red.
    const Case cases[] = {
        {"plain",
         GL_REPEAT,
         0,
         1,
         {{200, 150, red}, {600, 150, green}, {200, 450, blue}, {600, 450, white}}},
        // Twice over: the top-left quarter of the screen holds a whole picture.
        {"repeat",
         GL_REPEAT,
         0,
         2,
         {{100, 75, red},
          {300, 75, green},
          {100, 225, blue},
          {300, 225, white},
          {500, 375, red},
          {700, 525, white}}},
        // -1 .. 2: the outer thirds repeat the edge texels.
        {"clamp",
         GL_CLAMP_TO_EDGE,
         -1,
         2,
         {{50, 50, red},
          {750, 50, green},
          {50, 550, blue},
          {750, 550, white},
          {350, 250, red},
          {450, 350, white}}},
    };
    glEnable(GL_TEXTURE_2D);
    for (const char* file : {"quad.png", "quad.dds"}) {
        // Mode 0 filters with GL_NEAREST, so no probe sees a blend of two quadrants.
        uint32_t t = load(path(file), 0);
        ASSERT_NE(t, 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + " " + c.what);
            glBindTexture(GL_TEXTURE_2D, t);
            // Wrapping belongs to the texture object, which all three cases reuse, so each case
            // sets both directions again.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, c.wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, c.wrap);
            glClear(GL_COLOR_BUFFER_BIT);
            draw(c.t0, c.t1);
            for (const Probe& p : c.probes) {
                Rgba got = pixel(p.x, p.y);
                EXPECT_TRUE(same(got, p.colour)) << "at " << p.x << "," << p.y << ": " << int(got.r)
                                                 << " " << int(got.g) << " " << int(got.b);
            }
        }
    }
}

TEST_F(TextureManager, UnreadableFilesGetAVisibleCheckerboard) {
    // The DDS magic with only three bytes of header after it: the file exists but can't be read as
    // a picture.
    std::vector<uint8_t> broken = {'D', 'D', 'S', ' ', 124, 0, 0};
    write_file(path("broken.dds"), broken);
    for (const char* name : {"missing.png", "broken.dds"}) {
        SCOPED_TRACE(name);
        std::string mark = test_log_text();
        uint32_t t = load(path(name), 1);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(log_since(mark),
                  "Error occoured ! Texture Loader Error. ( " + path(name) + " )\n");
        EXPECT_EQ(tex_depth(t), 24);
        glBindTexture(GL_TEXTURE_2D, t);
        // An assertion, because the read-back below relies on a buffer of 64 × 64 pixels.
        ASSERT_EQ(level_param(0, GL_TEXTURE_WIDTH), 64);
        auto px = texture_rgba(t, 0, 64, 64);
        auto at = [&](int x, int y) {
            return std::vector<uint8_t>(&px[(y * 64 + x) * 4], &px[(y * 64 + x) * 4 + 3]);
        };
        EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{255, 0, 255}));
        // Cells are 8 pixels wide: (8, 0) lies in cell 1 + 0, odd and grey, while (8, 8) lies in
        // cell 1 + 1, even and magenta.
        EXPECT_EQ(at(8, 0), (std::vector<uint8_t>{64, 64, 64}));
        EXPECT_EQ(at(8, 8), (std::vector<uint8_t>{255, 0, 255}));
        // The slot holds the placeholder: a second load shares it without asking the loader again.
        mark = test_log_text();
        EXPECT_EQ(load(path(name), 1), t);
        EXPECT_EQ(log_since(mark), "");
    }
}

// An author learns of a texture the show cannot have once, on stderr, with
// what asked for it; the log keeps its line for every load.
TEST_F(TextureManager, AnUnloadableTextureIsNamedOnceWithItsAsker) {
    testing::internal::CaptureStderr();
    {
        FileAsker asker("material 0 of data/stage.vxm");
        load(path("told-once.png"), 1);
        load(path("told-once.png"), 3); // another filter mode: the loader is asked again
        // Refused for having three parts. It is a different name from the one above, so it gets
        // its own line, once for the two loads.
        load("textures/sub/told-once.png", 1);
        load("textures/sub/told-once.png", 1);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The set of names already told lasts for the whole process and tex_init does not clear it, so
    // no other test may load these names first.
    EXPECT_EQ(err, "orvath: " + path("told-once.png") +
                       ": cannot be loaded, a checkerboard stands in for it (asked for by "
                       "material 0 of data/stage.vxm)\n"
                       "orvath: textures/sub/told-once.png: refused: the name leaves its folder, "
                       "nothing is drawn with it (asked for by material 0 of data/stage.vxm)\n");
}

TEST_F(TextureManager, AFullTableLogsAndGivesZero) {
    std::vector<uint32_t> names;
    // No files are needed: every missing picture still takes a slot for its checkerboard, and
    // distinct names keep the slots from being shared.
    for (int i = 0; i < TEX_SLOTS; i++)
        names.push_back(load(path("none" + std::to_string(i) + ".png"), 0));
    for (uint32_t n : names)
        ASSERT_NE(n, 0u);
    std::string mark = test_log_text();
    EXPECT_EQ(load(path("one-too-many.png"), 0), 0u);
    EXPECT_EQ(log_since(mark),
              "[tex] texture table full, not loaded ( " + path("one-too-many.png") + " )\n");
    // A name already loaded is still shared.
    EXPECT_EQ(load(path("none1000.png"), 0), names[1000]);
    // Undoes the extra share taken just above, so that one release per name in the loop brings
    // every count to zero.
    tex_release(names[1000]);
    for (uint32_t n : names)
        tex_release(n);
    for (uint32_t n : names)
        EXPECT_FALSE(glIsTexture(n));
}

TEST_F(TextureManager, NamesThatLeaveTheTextureFolderAreRefused) {
    std::string work = test_temp_dir("texture-work");
    // This file and deep.png really exist, so the zero results below come from the check of the
    // name, not from a missing file.
    write_png(work + "/secret.png", 4, 4, 3, grey_ramp);
    mkdir((work + "/textures").c_str(), 0755);
    mkdir((work + "/textures/sub").c_str(), 0755);
    write_png(work + "/textures/ok.png", 4, 4, 3, grey_ramp);
    write_png(work + "/textures/sub/deep.png", 4, 4, 3, grey_ramp);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The two-part rule applies to relative names, so the test has to run from the folder that
    // holds `textures`.
    ASSERT_EQ(chdir(work.c_str()), 0);
    // The names break the rule in different ways: a ".." part, a third part, an empty part, or no
    // folder at all. Two use "\" as the separator, and the last is absolute, where ".." is still
    // refused.
    for (const char* name :
         {"textures/../secret.png", "textures/sub/deep.png", "textures//etc/passwd",
          "textures/..\\secret.png", "textures\\sub\\deep.png", "../secret.png", "secret.png",
          "textures/", "/textures/../secret.png"}) {
        SCOPED_TRACE(name);
        std::string mark = test_log_text();
        EXPECT_EQ(load(name, 1), 0u);
        EXPECT_EQ(log_since(mark), std::string("[tex] refused texture name ( ") + name +
                                       " ): it leaves the texture folder\n");
    }
    // Refusal comes before a slot is chosen, so after all these names the table is still empty.
    EXPECT_TRUE(tex_slot(0).free);
    uint32_t ok = load("textures/ok.png", 1);
    EXPECT_NE(ok, 0u);
    EXPECT_EQ(tex_depth(ok), 24);
    // The working directory belongs to the whole process, so it is set back for the tests that
    // follow.
    ASSERT_EQ(chdir(old), 0);
}

} // namespace
