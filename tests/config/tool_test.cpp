// orvath-tool config write and config read, end to end through the program:
// a scene file made by the writer becomes a text file, an author's edits come
// back as a scene file, and bad input ends with a clear message.
#include "scene/config.h"
#include "scene/scene_write.h"
#include "tests/config/config_fixture.h"
#include "tests/harness/harness.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// code starts at -1, so a result that no run has filled in cannot pass for exit status 0.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Makes one shell word of s: between single quotes sh leaves spaces, $ and parentheses alone. The
// text itself must hold no single quote, since that would end the word early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Runs orvath-tool with stdout and stderr apart.
ToolRun tool(const std::vector<std::string>& args) {
    std::string dir = test_temp_dir("config-tool-run");
    std::string command = quoted(test_tool_path());
    for (const std::string& a : args)
        command += " " + quoted(a);
    // test_run hands back one string of output, so the redirection for stderr is left to sh. It
    // stands outside quoted() on purpose: in quotes the tool would get it as an argument.
    command += " 2>" + quoted(dir + "/err");
    ToolRun r;
    r.code = test_run({"/bin/sh", "-c", command}, {"ORVATH_LOG=" + dir + "/tool.log"}, 60, &r.out);
    // Read after test_run has returned the exit code, when the file holds all the tool wrote.
    r.err = read_text(dir + "/err");
    return r;
}

// An ASSERT leaves just the function it stands in, and that function must return void. If writing
// fails here, the test is marked as failed but its body goes on to the next step.
void write_scene(const VXM_SCENE& s, const std::string& path) {
    std::string error;
    ASSERT_TRUE(scene_write(&s, path, SceneWriteOptions{}, &error)) << error;
}

class ConfigTool : public ::testing::Test {
  protected:
    std::string dir = test_temp_dir("config-tool");
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(ConfigTool, WriteEditReadGivesTheChangedScene) {
    ConfigScene source;
    write_scene(source.scene, path("in.vxm"));

    ToolRun w = tool({"config", "write", path("in.vxm"), path("scene.cfg")});
    ASSERT_EQ(w.code, 0) << w.out << w.err;
    // json::parse throws on text around the document, so this also checks that stdout holds the
    // summary alone. Warnings belong on stderr.
    json summary = json::parse(w.out);
    EXPECT_EQ(summary["config"], path("scene.cfg"));
    EXPECT_EQ(summary["materials"], 4);
    EXPECT_EQ(summary["objects"], 4);
    EXPECT_TRUE(summary["warnings"].empty());
    EXPECT_EQ(w.err, "");
    std::string text = read_text(path("scene.cfg"));
    // Loaded without GL every texture counts as 24-bit: the suggestions follow
    // the transparency alone.
    for (const char* line : {"material(Stone).blend=0\n", "material(Leaves).blend=1\n",
                             "object(Tree).passno=1\n#transparent material :tex2.jpg\n",
                             "object(Floor).passno=0\n#standard texture :tex3.jpg\n",
                             "material(Glass).utile=5.1235\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // The author's edits, two of them mistaken.
    write_text(path("scene.cfg"), text + "material(Stone).diffuse=10.5000,0.2500,1.0000\n"
                                         "object(Wall).passno=abc\n"
                                         "object(Nope).visible=1\n"
                                         "object(Tree).passno=5\n"
                                         "light(Sun).enabled=1\n");
    int32_t edit_line = 0; // the number of the first edit line
    // Counts the line ends of the written text. With 40 of them the first added line is number 41;
    // the mistaken Wall and Nope lines are then 42 and 43, and the last edit is 45.
    for (char c : text)
        edit_line += c == '\n';
    edit_line++;

    // Without -o the file is only checked.
    ToolRun check = tool({"config", "read", path("in.vxm"), path("scene.cfg")});
    // Mistaken lines do not make the run fail: they are skipped and counted, and the exit status
    // stays 0.
    ASSERT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_TRUE(json::parse(check.out)["file"].is_null());
    EXPECT_EQ(json::parse(check.out)["skipped"], 2);

    ToolRun r = tool({"config", "read", path("in.vxm"), path("scene.cfg"), "-o", path("out.vxm")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    json applied = json::parse(r.out);
    EXPECT_EQ(applied["file"], path("out.vxm"));
    // Five lines were added, the first at edit_line, so the last has the number edit_line + 4. The
    // count thus takes in comment lines and skipped lines too.
    EXPECT_EQ(applied["lines"], edit_line + 4);
    EXPECT_EQ(applied["skipped"], 2);
    EXPECT_EQ(applied["ignored"], 0);
    // The edit that puts the Tree in pass 5 has to show in the scene's maxpass as well, here and
    // in the file loaded below.
    EXPECT_EQ(applied["maxpass"], 5);
    ASSERT_EQ(applied["problems"].size(), 2u);
    // A problem begins with file, line number and the line as it was written. The reason that
    // follows is left out of the comparison, so its wording can change without breaking this test.
    std::string bad_pass =
        path("scene.cfg") + ":" + std::to_string(edit_line + 1) + ": object(Wall).passno=abc: ";
    std::string bad_name =
        path("scene.cfg") + ":" + std::to_string(edit_line + 2) + ": object(Nope).visible=1: ";
    // rfind with position 0 can match at the very start only, so a result of 0 means that the
    // problem begins with bad_pass.
    EXPECT_EQ(applied["problems"][0].get<std::string>().rfind(bad_pass, 0), 0u)
        << applied["problems"][0];
    EXPECT_NE(r.err.find(bad_pass), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(bad_name), std::string::npos) << r.err;

    // The result is loaded in the test's own process, so the checks below judge the file itself
    // and not the tool's summary of it.
    VXM_SCENE out;
    scene_load_cpu(&out, Str255(path("out.vxm")));
    ASSERT_EQ(out.materialcount, 4);
    ASSERT_EQ(out.objectcount, 4);
    EXPECT_FLOAT_EQ(out.materials[0].diffuse.r, 10.5f);
    EXPECT_FLOAT_EQ(out.materials[0].diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(out.materials[0].diffuse.b, 1.0f);
    // No edit touches utile, but it still travels through the text, which holds four decimals
    // (5.1235 for Glass). The value read back can be no finer than that.
    EXPECT_FLOAT_EQ(out.materials[1].utile, four_decimals(5));
    EXPECT_EQ(out.materials[2].blend, 1);
    EXPECT_EQ(out.objects[0].passno, 0);
    // The file holds two lines for this field of the Tree, passno=1 from the writer and passno=5
    // from the author. The later one must win, which is what lets edits be appended at the end.
    EXPECT_EQ(out.objects[2].passno, 5);
    // 70003 is more than 16 bits can hold (65535 at most), so a narrower type anywhere on the way
    // would change it.
    EXPECT_EQ(out.objects[3].particledata.newparticle, 70003);
    EXPECT_EQ(out.objects[3].particledata.particletexture.str(), "spark3.tga");
    EXPECT_EQ(out.lights[0].enabled, 1);
    EXPECT_EQ(out.maxpass, 5);
    // What the configuration does not address comes through unchanged.
    EXPECT_EQ(out.objects[1].vertexcount, 4);
    EXPECT_FLOAT_EQ(out.objects[1].vertices[3].x, 1.0f);
    EXPECT_EQ(out.name.str(), "config");
    scene_free(&out);
}

TEST_F(ConfigTool, NamesThatWillNotReadBackAreWarnedAbout) {
    ConfigScene source;
    // Material 0 is already called Stone. Lines find their target by name, so those of both
    // materials would land on the last one, number 3.
    source.materials[3].name = "Stone";
    // In a line such as object(Tree).passno=1 a dot parts the name from the field, and a name with
    // a dot of its own is warned about.
    source.objects[1].name = "Win.dow";
    write_scene(source.scene, path("dup.vxm"));
    ToolRun w = tool({"config", "write", path("dup.vxm"), path("dup.cfg")});
    ASSERT_EQ(w.code, 0) << w.out << w.err;
    // One warning covers the whole group of materials sharing a name, the other is for the object.
    EXPECT_EQ(json::parse(w.out)["warnings"].size(), 2u);
    EXPECT_NE(
        w.err.find(
            "materials 0, 3 share the name \"Stone\": reading applies their lines to material 3"),
        std::string::npos)
        << w.err;
    EXPECT_NE(w.err.find("object 1 \"Win.dow\""), std::string::npos) << w.err;
}

// Reading a configuration gives the scene back as it came: its version,
// with or without version chunks, and the neighbour lists its file holds,
// even lists the writer would not have computed.
TEST_F(ConfigTool, ReadKeepsTheVersionAndTheStoredNeighbours) {
    struct Case {
        const char* what;
        uint8_t major, minor;
        bool version_chunks;
    };
    const Case cases[] = {
        {"1.2", 1, 2, true}, {"2.0", 2, 0, true},
        {"1.7", 1, 7, true}, {"no version chunks", 0, 0, false},
        {"1.1", 1, 1, true}, {"1.0", 1, 0, true},
    };
    // Lists that hold indices in range but are not what the topology gives.
    std::vector<VXM_FACE> stored = {{{1, 1, -1}}, {{-1, 0, 1}}};
    // Each case makes two runs over the same input: one that must return identical bytes, and one
    // with a real change, after which version and lists are checked field by field.
    for (const Case& c : cases) {
        ConfigScene source;
        for (VXM_MATERIAL& m : source.materials)
            m.texturebits = 24; // as loading leaves it
        // The objects all point at the one array. It is declared outside the loop and so outlives
        // each source that borrows it.
        for (VXM_OBJECT& o : source.objects)
            o.neighbours = stored.data();
        SceneWriteOptions options;
        options.versionmajor = c.major;
        options.versionminor = c.minor;
        options.version_chunks = c.version_chunks;
        // Tells the writer to store the lists given above. If it computed its own, the input would
        // hold ordinary lists and the test could not tell keeping them from computing them again.
        options.keep_neighbours = true;
        std::vector<uint8_t> original = scene_write_bytes(&source.scene, options);
        // Built from a pair of iterators, the string keeps zero bytes, which a C string would end
        // at.
        write_text(path("in.vxm"), std::string(original.begin(), original.end()));

        // A configuration that changes nothing gives the same file back.
        write_text(path("none.cfg"), "# nothing to change\n");
        ToolRun r =
            tool({"config", "read", path("in.vxm"), path("none.cfg"), "-o", path("out.vxm")});
        ASSERT_EQ(r.code, 0) << c.what << r.out << r.err;
        std::string back = read_text(path("out.vxm"));
        // Equal sizes are checked first, since the loop indexes original by the length of back.
        // The ASSERT in the loop then stops at the first difference instead of reporting every
        // shifted byte.
        ASSERT_EQ(back.size(), original.size()) << c.what;
        for (size_t i = 0; i < back.size(); i++)
            ASSERT_EQ(uint8_t(back[i]), original[i])
                << c.what << ": first difference at byte " << i;

        // A change keeps them too.
        write_text(path("fov.cfg"), "camerafov=0.2500\n");
        r = tool({"config", "read", path("in.vxm"), path("fov.cfg"), "-o", path("out.vxm")});
        ASSERT_EQ(r.code, 0) << c.what << r.out << r.err;
        VXM_SCENE out;
        scene_load_cpu(&out, Str255(path("out.vxm")));
        EXPECT_FLOAT_EQ(out.camerafov, 0.25f) << c.what;
        EXPECT_EQ(out.versionmajor, c.major) << c.what;
        EXPECT_EQ(out.versionminor, c.minor) << c.what;
        // For the versions counted as old the lists are not compared; there the check ends with
        // the camera and the version numbers.
        if (!scene_is_old_version(&out)) {
            for (int32_t f = 0; f < 2; f++)
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(out.objects[1].neighbours[f][k], stored[size_t(f)][k]) << c.what;
        }
        scene_free(&out);
    }
}

// Names are Latin-1 bytes: warnings and reported lines show them as the
// characters of those bytes.
TEST_F(ConfigTool, NamesOfAnyBytePrintInWarningsAndProblems) {
    ConfigScene source;
    // Byte E9 is é in Latin-1 and becomes the two bytes C3 A9 in UTF-8. Materials 0 and 2 share
    // the name, which gives the first of the two warnings.
    source.materials[0].name = "Caf\xE9";
    source.materials[2].name = "Caf\xE9";
    // FF is ÿ, C3 BF in UTF-8, and 01 is a control character. The dot between them brings the
    // second warning.
    source.objects[1].name = "\xFF.\x01";
    write_scene(source.scene, path("latin.vxm"));
    ToolRun w = tool({"config", "write", path("latin.vxm"), path("latin.cfg")});
    ASSERT_EQ(w.code, 0) << w.out << w.err;
    json warnings = json::parse(w.out)["warnings"];
    ASSERT_EQ(warnings.size(), 2u) << w.out;
    // dump() writes the message as a JSON string again, so its quotes appear as \" and have to be
    // searched for with the backslash.
    EXPECT_NE(warnings.dump().find("share the name \\\"Caf\xC3\xA9\\\""), std::string::npos)
        << warnings.dump();
    EXPECT_NE(warnings.dump().find("object 1 \\\"\xC3\xBF.\\u0001\\\""), std::string::npos)
        << warnings.dump();

    // The added name holds the raw byte F6, as a Latin-1 file would. The literal is split because
    // d is a hex digit and would otherwise be read as part of the escape.
    write_text(path("latin.cfg"), read_text(path("latin.cfg")) + "object(Nob\xF6"
                                                                 "dy).visible=1\n");
    ToolRun r = tool({"config", "read", path("latin.vxm"), path("latin.cfg")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    json problems = json::parse(r.out)["problems"];
    // Just the unknown object is a problem; the lines written for the shared and the dotted names
    // add none.
    ASSERT_EQ(problems.size(), 1u) << r.out;
    EXPECT_NE(problems[0].get<std::string>().find(": object(Nob\xC3\xB6"
                                                  "dy).visible=1: "),
              std::string::npos)
        << problems[0];
}

TEST_F(ConfigTool, BadInputEndsWithAClearMessage) {
    ConfigScene source;
    write_scene(source.scene, path("in.vxm"));
    // A configuration without mistakes, so that the cases using it can fail for their other
    // arguments alone.
    write_text(path("ok.cfg"), "camerafov=1.0000\n");
    // The first 100 bytes of a good scene: the file begins properly and then ends too soon.
    write_text(path("cut.vxm"), read_text(path("in.vxm")).substr(0, 100));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"config", "write", path("missing.vxm"), path("x.cfg")},
         "scene " + path("missing.vxm") + ": file not found"},
        {{"config", "write", dir, path("x.cfg")}, ": a folder, not a file"},
        {{"config", "write", path("cut.vxm"), path("x.cfg")}, "cut.vxm: cut short at offset"},
        {{"config", "write", path("in.vxm"), path("no/folder/x.cfg")},
         "x.cfg: cannot be written: No such file or directory"},
        {{"config", "write", path("in.vxm")}, "usage: config write SCENE OUT"},
        {{"config", "read", path("in.vxm"), path("missing.cfg"), "-o", path("x.vxm")},
         "configuration " + path("missing.cfg") + ": file not found"},
        {{"config", "read", path("in.vxm")}, "usage: config read SCENE CONFIG [-o FILE]"},
        {{"config", "read", path("in.vxm"), path("ok.cfg"), "-o", path("no/folder/x.vxm")},
         "x.vxm"},
        {{"config", "read", path("in.vxm"), path("ok.cfg"), "extra", "-o", path("x.vxm")},
         "config read: unexpected argument extra"},
        {{"config", "mend"}, "config: unknown command mend"},
        {{"config"}, "usage: config write SCENE OUT | config read SCENE CONFIG [-o FILE]"},
    };
    for (const Case& c : cases) {
        ToolRun r = tool(c.args);
        EXPECT_NE(r.code, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "expected: " << c.message << "\ngot: " << r.err;
        // A failed run prints nothing on stdout, so a caller that parses the summary never gets
        // half of one.
        EXPECT_EQ(r.out, "") << c.message;
    }
}

} // namespace
