// The scene configuration file: what the writer puts in it, what reading it
// back keeps and rounds, the suggestions, the line rules (names, keys,
// triples, flags, comments), the lines that are reported and skipped, the
// maxpass update, the geometry dump and a missing file.
#include "scene/config.h"
#include "tests/config/config_fixture.h"
#include "tests/harness/harness.h"

namespace {

// The keys of the lines that start with `prefix`, in file order.
std::vector<std::string> keys_after(const std::string& text, const std::string& prefix) {
    // For the prefix "light(Sun)." the line "light(Sun).pos=1,2,3" yields "pos". Comment lines
    // begin with "#" and so never match such a prefix, which lets them stand between keys without
    // disturbing the list.
    std::vector<std::string> keys;
    for (const std::string& line : test_lines(text))
        if (line.rfind(prefix, 0) == 0)
            keys.push_back(line.substr(prefix.size(), line.find('=') - prefix.size()));
    return keys;
}

// Compares whole lines, so a value that only begins the same, such as shine=4 against shine=43,
// doesn't count.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : test_lines(text))
        if (l == line) return true;
    return false;
}

// Written and edited configurations go to two fixed names in the test's folder. A later call to
// the same helper replaces the earlier file, but neither helper touches the other's.
class SceneConfig : public ::testing::Test {
  protected:
    std::string dir = test_temp_dir("scene-config");
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Besides returning the text, this leaves scene.cfg in place for a test that wants to read it
    // back.
    std::string written(const VXM_SCENE& s) {
        scene_config_write(&s, Str255(path("scene.cfg")));
        return read_text(path("scene.cfg"));
    }
    // Applies `text` as a file to the scene.
    SceneConfigReport apply(VXM_SCENE& s, const std::string& text) {
        // The name edit.cfg matters beyond this helper: reported problems begin with the file
        // path, and the tests look for it there.
        write_text(path("edit.cfg"), text);
        return scene_config_read(&s, Str255(path("edit.cfg")));
    }
};

TEST_F(SceneConfig, FileOpensWithTheSceneLinesAndTheLegend) {
    ConfigScene source;
    std::vector<std::string> lines = test_lines(written(source.scene));
    // The camera values are 0.123456, 1.123456 and 50.123456 cut to four decimals by rounding.
    // Some legend lines are "# " with a trailing blank, which the comparison of whole strings
    // insists on.
    const std::vector<std::string> head = {
        "# Voxmere config file",
        "#",
        "camerafov=0.1235",
        "cameranear=1.1235",
        "camerafar=50.1235",
        "#",
        "# Material Info",
        "# ",
        "#                  Texture min/mag filters:",
        "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)",
        "# ",
        "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A",
        "# Alphatest : 0 -N/A ; 0..1 -alpha testing value",
        "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA",
        "# ",
        "material(Stone).texturename=tex0.jpg",
    };
    // This has to stop the test when the file is too short, because the range built next would run
    // past the end of the lines.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())), head);
    EXPECT_EQ(lines.back(), "#");
}

TEST_F(SceneConfig, KeysComeInTheirOrderWithTheSuggestionsInPlace) {
    ConfigScene source;
    std::string text = written(source.scene);
    // Only the keys that are written for every material stand here. blend depends on the
    // suggestion and is added per case, as is passno for the objects.
    const std::vector<std::string> material_keys = {
        "texturename",  "transparency", "utile",     "vtile",       "textured",      "ambient",
        "diffuse",      "specular",     "shine",     "envmap",      "envmaptexture", "magtype",
        "receivelight", "depthtest",    "alphatest", "texturewrap", "constantalpha", "flaresize"};
    const std::vector<std::string> object_keys = {
        "material",        "rendermode",  "visible",
        "particleenabled", "deltavector", "deltavectorspread",
        "color",           "colorspread", "colorattrib",
        "power",           "deltapower",  "newparticle",
        "particletexture", "size"};
    struct Case {
        int index;
        const char* blend;   // suggested blend line, nullptr for none
        const char* comment; // pass comment, nullptr for none
    };
    const Case cases[] = {
        {0, "0", "#standard texture :tex0.jpg"},
        {1, "1", "#transparent material :tex1.jpg"},
        {2, "2", "#alpha channel texture :tex2.jpg"},
        {3, nullptr, nullptr}, // an 8-bit texture gets no suggestion
    };
    // Object i uses material i, so one case covers both records: the suggestion made for the
    // material also decides the pass of its object.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<std::string> expected = material_keys;
        if (c.blend) expected.push_back("blend");
        EXPECT_EQ(
            keys_after(text, "material(" + std::string(config_material_names[c.index]) + ")."),
            expected);
        expected = object_keys;
        // passno goes before backfacecull, not at the end. The comment line between the two in the
        // file starts with "#", so keys_after doesn't see it.
        if (c.blend) expected.push_back("passno");
        expected.push_back("backfacecull");
        std::string object = config_object_names[c.index];
        EXPECT_EQ(keys_after(text, "object(" + object + ")."), expected);
        if (!c.blend) continue;
        // The source holds blend 9 in each material, so a 0, 1 or 2 here can only be the
        // suggestion written in its place.
        EXPECT_TRUE(has_line(text, "material(" + std::string(config_material_names[c.index]) +
                                       ").blend=" + c.blend));
        // The pass line, its comment, then the culling line.
        std::string pass = "object(" + object + ").passno=" + c.blend;
        // The three lines are searched as one string because has_line can't tell whether they
        // follow each other directly.
        std::string block = pass + "\n" + c.comment + "\nobject(" + object + ").backfacecull=";
        EXPECT_NE(text.find(block), std::string::npos) << block;
    }
    for (const char* light : config_light_names)
        EXPECT_EQ(keys_after(text, "light(" + std::string(light) + ")."),
                  (std::vector<std::string>{"enabled", "pos", "ambient", "diffuse", "specular"}));
    // Value forms: four decimals with the sign, triples without blanks, plain integers.
    for (const char* line :
         {"material(Stone).specular=-30.1235,-29.1235,-28.1235", "material(Dull).shine=43",
          "material(Stone).flaresize=-5.1235", "object(Tree).colorattrib=202",
          "object(Floor).newparticle=70003", "object(Wall).particletexture=spark0.tga",
          "light(Fill).pos=-4.1235,-3.1235,-2.1235", "light(Fill).enabled=1",
          "material(Glass).envmaptexture=env1.png"})
        EXPECT_TRUE(has_line(text, line)) << line;
}

TEST_F(SceneConfig, ReadingBackKeepsIntegersFlagsTextsAndRoundsFloats) {
    ConfigScene source;
    // Called for the file it leaves behind; the returned text isn't needed.
    written(source.scene);
    // The target has the same names, without which no line would find its record. Its settings
    // differ from the source, so a match afterwards means the value came through the file.
    ConfigScene target(false);
    SceneConfigReport report = scene_config_read(&target.scene, Str255(path("scene.cfg")));
    EXPECT_TRUE(report.problems.empty());
    // The file is full of "#" lines, so this also shows that comments don't count as ignored.
    EXPECT_EQ(report.ignored, 0);

    EXPECT_FLOAT_EQ(target.scene.camerafov, four_decimals(0));
    EXPECT_FLOAT_EQ(target.scene.cameranear, four_decimals(1));
    EXPECT_FLOAT_EQ(target.scene.camerafar, four_decimals(50));
    // Takes a pointer to the first component and walks on from it, so x, y, z and r, g, b must
    // stay three adjacent floats. The expected value is rebuilt from the integer part: -30.123456
    // gives -30, and four_decimals(-30) is -30.1235.
    auto same3 = [](const float* got, const float* from) {
        for (int k = 0; k < 3; k++) {
            int base = int(from[k]); // towards zero: the integer part
            EXPECT_FLOAT_EQ(got[k], four_decimals(base)) << "component " << k;
        }
    };
    // The float comparison allows four units in the last place, about 0.000015 just below 64. The
    // gap between 0.123456 and 0.1235 is 0.000044, so a value that wasn't rounded would still
    // fail.
    auto same = [](float got, float from) { EXPECT_FLOAT_EQ(got, four_decimals(int(from))); };

    // The writer gives no blend line for the 8-bit material, so the last entry is the 9 the target
    // started with.
    const uint8_t suggested_blend[4] = {0, 1, 2, 9};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(config_material_names[i]);
        const VXM_MATERIAL& a = source.materials[i];
        const VXM_MATERIAL& b = target.materials[i];
        EXPECT_EQ(b.texturename, a.texturename);
        EXPECT_EQ(b.envmaptexture, a.envmaptexture);
        EXPECT_FLOAT_EQ(b.transparency, a.transparency); // already four decimals
        same(b.utile, a.utile);
        same(b.vtile, a.vtile);
        same(b.alphatest, a.alphatest);
        same(b.constantalpha, a.constantalpha);
        same(b.flaresize, a.flaresize);
        same3(&b.ambient.r, &a.ambient.r);
        same3(&b.diffuse.r, &a.diffuse.r);
        same3(&b.specular.r, &a.specular.r);
        EXPECT_EQ(b.textured, a.textured);
        EXPECT_EQ(b.envmap, a.envmap);
        EXPECT_EQ(b.receivelight, a.receivelight);
        EXPECT_EQ(b.shine, a.shine);
        EXPECT_EQ(b.magtype, a.magtype);
        EXPECT_EQ(b.depthtest, a.depthtest);
        EXPECT_EQ(b.texturewrap, a.texturewrap);
        EXPECT_EQ(b.blend, suggested_blend[i]);
    }
    // The same numbers as the blends, because each object takes its pass from the suggestion for
    // its own material.
    const int32_t suggested_pass[4] = {0, 1, 2, 9};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(config_object_names[i]);
        const VXM_OBJECT& a = source.objects[i];
        const VXM_OBJECT& b = target.objects[i];
        const VXM_PARTICLEDATA& p = a.particledata;
        const VXM_PARTICLEDATA& q = b.particledata;
        EXPECT_EQ(b.material, a.material);
        EXPECT_EQ(b.rendermode, a.rendermode);
        EXPECT_EQ(b.visible, a.visible);
        EXPECT_EQ(b.backfacecull, a.backfacecull);
        EXPECT_EQ(b.passno, suggested_pass[i]);
        EXPECT_EQ(q.particleenabled, p.particleenabled);
        EXPECT_EQ(q.colorattrib, p.colorattrib);
        EXPECT_EQ(q.newparticle, p.newparticle);
        EXPECT_EQ(q.particletexture, p.particletexture);
        same(q.power, p.power);
        same(q.deltapower, p.deltapower);
        same(q.size, p.size);
        same3(&q.deltavector.x, &p.deltavector.x);
        same3(&q.deltavectorspread.x, &p.deltavectorspread.x);
        same3(&q.color.r, &p.color.r);
        same3(&q.colorspread.r, &p.colorspread.r);
    }
    for (int i = 0; i < VXM_LIGHTS; i++) {
        SCOPED_TRACE(config_light_names[i]);
        const VXM_LIGHT& a = source.scene.lights[i];
        const VXM_LIGHT& b = target.scene.lights[i];
        EXPECT_EQ(b.enabled, a.enabled);
        same3(&b.pos.x, &a.pos.x);
        same3(&b.ambient.r, &a.ambient.r);
        same3(&b.diffuse.r, &a.diffuse.r);
        same3(&b.specular.r, &a.specular.r);
    }
    // The object of the 8-bit material kept its pass 9.
    EXPECT_EQ(target.scene.maxpass, 9);
}

TEST_F(SceneConfig, ValueRules) {
    struct Case {
        const char* line;
        float x, y, z; // light(Sun).pos afterwards
    };
    // The value is split at the first two commas and the third part is all that remains. Each part
    // is then read as far as it makes a number: "a" gives 0, while a plus sign, a leading blank
    // and an exponent are accepted, so 3e1 is 30.
    const Case triples[] = {
        {"light(Sun).pos=10.5000,0.2500,1.0000", 10.5f, 0.25f, 1.0f},
        {"light(Sun).pos=-1.2500,2,3e1", -1.25f, 2.0f, 30.0f},
        {"light(Sun).pos=7,8", 7.0f, 8.0f, 0.0f}, // a missing part reads as 0
        {"light(Sun).pos=7", 7.0f, 0.0f, 0.0f},
        {"light(Sun).pos=1,2,3,4", 1.0f, 2.0f, 3.0f}, // the third part "3,4" reads as 3
        {"light(Sun).pos=a,+5, 6", 0.0f, 5.0f, 6.0f},
    };
    for (const Case& c : triples) {
        SCOPED_TRACE(c.line);
        ConfigScene s(false);
        // Starting at -9 separates a missing part that was set to 0 from one that was left alone.
        s.scene.lights[0].pos = {-9, -9, -9};
        SceneConfigReport r = apply(s.scene, std::string(c.line) + "\n");
        // A short or partly unreadable triple still counts as an applied line, not as a problem.
        EXPECT_EQ(r.applied, 1);
        EXPECT_FLOAT_EQ(s.scene.lights[0].pos.x, c.x);
        EXPECT_FLOAT_EQ(s.scene.lights[0].pos.y, c.y);
        EXPECT_FLOAT_EQ(s.scene.lights[0].pos.z, c.z);
    }

    struct Flag {
        const char* value;
        uint8_t expected;
    };
    // Only the exact text "1" switches a flag on. Anything else, including "2", "true", a blank
    // before the 1 and no value, switches it off without a report.
    for (const Flag& f :
         {Flag{"1", 1}, Flag{"0", 0}, Flag{"2", 0}, Flag{"true", 0}, Flag{" 1", 0}, Flag{"", 0}}) {
        ConfigScene s(false);
        // The flag starts on, so reading 0 afterwards proves the line was applied as off and not
        // skipped.
        s.scene.lights[7].enabled = 1;
        apply(s.scene, std::string("light(Moon).enabled=") + f.value + "\n");
        EXPECT_EQ(s.scene.lights[7].enabled, f.expected) << '"' << f.value << '"';
    }

    // Texts stand as they are, "=" and "." included; a Windows line end is
    // not part of them.
    ConfigScene s(false);
    apply(s.scene,
          "material(Glass).texturename=a=b.c.jpg\r\nobject(Tree).particletexture= spark \n");
    // The key ends at the first "=", so the second one belongs to the value.
    EXPECT_EQ(s.materials[1].texturename.str(), "a=b.c.jpg");
    EXPECT_EQ(s.objects[2].particledata.particletexture.str(), " spark ");

    // Numbers the design converts leniently: the leading digits count.
    apply(s.scene,
          "material(Glass).shine=12abc\nmaterial(Glass).blend=3x\nmaterial(Glass).utile=2.5cm\n"
          "camerafov=oops\nmaterial(Glass).depthtest=258\n");
    // Leniency depends on the key: 12abc sets shine to 12, whereas the same text for an object's
    // newparticle is refused as a bad line.
    EXPECT_EQ(s.materials[1].shine, 12);
    EXPECT_EQ(s.materials[1].blend, 3);
    EXPECT_FLOAT_EQ(s.materials[1].utile, 2.5f);
    EXPECT_FLOAT_EQ(s.scene.camerafov, 0.0f);
    EXPECT_EQ(s.materials[1].depthtest, 2); // a byte keeps the low eight bits
}

TEST_F(SceneConfig, NamesMatchExactlyAndTheLastRecordWins) {
    ConfigScene s(false);
    // Material 0 is already named Stone. The line must reach the later record, number 3, and leave
    // number 0 as it was.
    s.materials[3].name = "Stone"; // two materials named Stone
    // A dot inside a name breaks the line at the wrong place, so the settings of this material
    // can't be reached from the file. Such lines count as ignored, not as problems.
    s.materials[1].name = "a.b";
    SceneConfigReport r = apply(s.scene,
                                "material(Stone).shine=5\n"
                                "material(a.b).shine=6\n" // key "b).shine": no key
                                "material(a.b).texturename=x.jpg\n"
                                "object(Tree).visible=1\n"
                                "object(tree).visible=1\n" // case counts
                                "light(Sun ).enabled=1\n"  // so do blanks
                                "\n"
                                "# material(Stone).shine=7\n"
                                "#camerafov=1\n"
                                "unknown=3\n"
                                "material(Stone).nosuchkey=3\n");
    EXPECT_EQ(s.materials[3].shine, 5);
    EXPECT_EQ(s.materials[0].shine, 0);
    EXPECT_EQ(s.materials[1].shine, 0);
    EXPECT_EQ(s.materials[1].texturename.str(), "");
    EXPECT_EQ(s.objects[2].visible, 1);
    // Object 0 is checked because a failed name search must not fall back to the first record.
    EXPECT_EQ(s.objects[0].visible, 0);
    EXPECT_EQ(s.scene.lights[0].enabled, 0);
    EXPECT_FLOAT_EQ(s.scene.camerafov, 0.0f);
    // The sum is 2 applied, 5 ignored, 2 problems and 2 comment lines, which makes 11. Comments
    // are counted as lines but appear in none of the other totals.
    EXPECT_EQ(r.lines, 11);
    EXPECT_EQ(r.applied, 2);
    EXPECT_EQ(r.ignored, 5); // the two "a.b" lines, the empty line, "unknown", "nosuchkey"
    ASSERT_EQ(r.problems.size(), 2u);
    // Line numbers start at 1: object(tree) is on the fifth line and light(Sun ) on the sixth. The
    // name is quoted in the message, so the stray blank in "Sun " can be seen.
    EXPECT_NE(r.problems[0].find("edit.cfg:5: object(tree).visible=1: no object is named \"tree\""),
              std::string::npos)
        << r.problems[0];
    EXPECT_NE(r.problems[1].find(":6: light(Sun ).enabled=1: no light is named \"Sun \""),
              std::string::npos)
        << r.problems[1];
}

TEST_F(SceneConfig, BadLinesAreReportedSkippedAndReadingGoesOn) {
    // These object numbers must be whole integers, so trailing letters, a fraction or an empty
    // value are refused, as is 99999999999, which doesn't fit 32 bits. A material must also be an
    // index into the scene's four, 0 to 3: 4 is one past the end. The remaining lines name records
    // that don't exist, down to the empty name.
    const char* bad[] = {
        "object(Wall).passno=abc",
        "object(Wall).passno=",
        "object(Wall).newparticle=12abc",
        "object(Wall).rendermode=1.5",
        "object(Wall).colorattrib=x",
        "object(Wall).passno=99999999999",
        "object(Wall).material=two",
        "object(Wall).material=4",
        "object(Wall).material=-1",
        "material(Nope).shine=3",
        "object(Nope).passno=1",
        "light(Nope).enabled=1",
        "material().shine=3",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        ConfigScene s(false);
        // The log keeps growing over the loop. Remembering its length here limits the later search
        // to what this case added.
        std::string before = test_log_text();
        SceneConfigReport r =
            apply(s.scene, std::string("# first\n") + line + "\nobject(Wall).passno=3\n");
        // Stops the test on any other count, since the first problem is read right after.
        ASSERT_EQ(r.problems.size(), 1u);
        std::string expected = path("edit.cfg") + ":2: " + line + ": ";
        // Checks that the message starts with path, line number and the offending text. The reason
        // after that is left open.
        EXPECT_EQ(r.problems[0].rfind(expected, 0), 0u) << r.problems[0];
        EXPECT_NE(test_log_text().find(expected, before.size()), std::string::npos);
        // This is the passno=3 line; a refused line never counts as applied.
        EXPECT_EQ(r.applied, 1);
        // Record 0 is untouched; the next line still applied.
        EXPECT_EQ(s.materials[0].shine, 0);
        EXPECT_EQ(s.scene.lights[0].enabled, 0);
        EXPECT_EQ(s.objects[0].material, 0);
        EXPECT_EQ(s.objects[0].rendermode, 0);
        EXPECT_EQ(s.objects[0].particledata.newparticle, 0);
        // For the bad passno lines this also shows that the failed value didn't block or replace
        // the later one.
        EXPECT_EQ(s.objects[0].passno, 3);
    }
    // Whole numbers may carry a sign and blanks around them.
    ConfigScene s(false);
    SceneConfigReport r = apply(s.scene, "object(Wall).passno= -2 \nobject(Tree).material=+3\n"
                                         "object(Floor).rendermode=257\n");
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(s.objects[0].passno, -2);
    // 3 is the last valid material index, written with its optional plus sign.
    EXPECT_EQ(s.objects[2].material, 3);
    // 257 is accepted as a whole number and only then cut to its low eight bits, 257 - 256 = 1. No
    // problem is reported for the lost part.
    EXPECT_EQ(s.objects[3].rendermode, 1); // stored as a byte
}

TEST_F(SceneConfig, MaxpassIsTheLargestPassAtLeastZero) {
    struct Case {
        const char* text;
        int32_t maxpass;
    };
    // The first two texts set all four passes, because an object left at its initial 9 would win
    // over the others. In the second all passes are negative, so the floor of 0 decides.
    const Case cases[] = {
        {"object(Wall).passno=0\nobject(Window).passno=0\nobject(Tree).passno=4\nobject(Floor)."
         "passno=2\n",
         4},
        {"object(Wall).passno=-3\nobject(Window).passno=-1\nobject(Tree).passno=-2\nobject(Floor)."
         "passno=-5\n",
         0},
        {"# nothing\n", 9}, // the passes stay at 9
    };
    for (const Case& c : cases) {
        ConfigScene s(false);
        // 77 is none of the expected results. Even the file that sets nothing must therefore
        // replace it, with the 9 taken from the objects.
        s.scene.maxpass = 77;
        apply(s.scene, c.text);
        EXPECT_EQ(s.scene.maxpass, c.maxpass) << c.text;
    }
}

TEST_F(SceneConfig, GeometryDumpListsVerticesAndFaces) {
    ConfigScene s(false);
    // Limits the dump to Wall and Window although the vector still holds four objects.
    s.scene.objectcount = 2;
    // Chosen for the rounding: a third becomes 0.3333, and -0.00004 rounds to zero but keeps its
    // sign, so it prints as -0.0000.
    std::vector<VXM_VECTOR> v = {{0.5f, -1.25f, 2.0f}, {1.0f / 3.0f, 0.0f, -0.00004f}};
    // The face uses vertex 1 twice; the dump writes indices as stored and doesn't drop such a
    // triangle.
    std::vector<VXM_FACE> f = {{{1, 0, 1}}};
    // The scene points into s.objects, so changing the record here changes what is dumped. v and f
    // have to live until the dump is done.
    s.objects[1].vertices = v.data();
    s.objects[1].vertexcount = 2;
    s.objects[1].faces = f.data();
    s.objects[1].facecount = 1;
    // The dump adds "v" and "f" to the given path, so the dot at its end is what makes geo.v and
    // geo.f.
    scene_dump_geometry(&s.scene, Str255(path("geo.")));
    // Vertices are numbered from 1, and the numbering starts again with each object. A line with a
    // single blank follows each name.
    EXPECT_EQ(read_text(path("geo.v")), "Wall\n \n"
                                        "1 0.0000 0.0000 0.0000\n2 1.0000 0.0000 0.0000\n"
                                        "3 0.0000 1.0000 0.0000\n4 1.0000 1.0000 0.0000\n"
                                        "Window\n \n"
                                        "1 0.5000 -1.2500 2.0000\n2 0.3333 0.0000 -0.0000\n");
    // The first number is the face's own, counted from 1, and the other three are vertex indices
    // counted from 0. "1 0 1 2" is thus face 1 with the vertices that geo.v lists as 1, 2 and 3.
    EXPECT_EQ(read_text(path("geo.f")), "Wall\n \n1 0 1 2\n2 2 1 3\nWindow\n \n1 1 0 1\n");
}

TEST_F(SceneConfig, MissingFileEndsTheProgramWithItsName) {
    ConfigScene s(false);
    std::string missing = path("missing.cfg");
    // The call runs in a child process, so its exit doesn't end the test run. The text is a
    // pattern searched for in the child's error output, so the folder in front of the name may be
    // anything.
    EXPECT_EXIT(scene_config_read(&s.scene, Str255(missing)), ::testing::ExitedWithCode(2),
                "missing.cfg: file not found");
    // Writing creates no folders: "no/such" isn't there, so opening the file fails and the
    // system's reason is given with the path.
    EXPECT_EXIT(scene_config_write(&s.scene, Str255(path("no/such/folder.cfg"))),
                ::testing::ExitedWithCode(2), "folder.cfg: No such file or directory");
}

} // namespace
