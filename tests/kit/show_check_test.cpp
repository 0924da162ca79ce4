// orvath-tool check on the shipped show and on copies of it with one fault
// each, made by code in a temporary folder: the shipped show is clean, and
// every kind of fault gives exactly one finding, naming its file, place and
// problem.
#include "fex/project.h"
#include "tests/harness/harness.h"
#include "tools/show_check.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so the bytes of a .fex project come through unchanged; the .ife text goes
// the same way. A file that cannot be opened gives an empty string, not an error of its own.
std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
// bytes are out before the check opens the file.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The built show's three folders copied into `dir`.
void copy_show(const std::string& dir) {
    // fs::copy throws on any failure and no overwrite option is given, so `dir` must exist and
    // must not yet hold these files.
    for (const char* sub : {"data", "textures", "shaders"})
        fs::copy(test_build_dir() + "/" + sub, dir + "/" + sub, fs::copy_options::recursive);
}

// Reads a project of the copy, lets `change` edit it, writes it back.
void edit_project(const std::string& dir, int part,
                  const std::function<void(FEX_ProjectImage&)>& change) {
    // `part` is the number in the file's name: 1 edits data/part1.fex.
    std::string path = dir + "/data/part" + std::to_string(part) + ".fex";
    std::string bytes = text_of(path);
    FEX_ProjectImage image;
    std::string error;
    int code = 0;
    // A failed ASSERT returns from this function only: the project stays unedited and the calling
    // test goes on to its own check. It also needs the function to return void.
    ASSERT_TRUE(fex_parse_project(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  image, error, code))
        << error;
    // The fault goes in as a changed value and the project is written whole again, so the check
    // meets a file that still parses and reports the value itself.
    change(image);
    std::vector<uint8_t> out = fex_write_project(image);
    write_text(path, std::string(out.begin(), out.end()));
}

// The first operator of `type` in the image.
FEX_OperatorImage& first_of(FEX_ProjectImage& image, int32_t type) {
    // Returns a reference into `image`, so what the caller sets is what edit_project writes back.
    for (FEX_OperatorImage& op : image.operators)
        if (op.record.type == type) return op;
    // ADD_FAILURE marks the test failed but does not leave the function, so something must still
    // be returned; the image needs at least one operator for that.
    ADD_FAILURE() << "no operator of type " << type;
    return image.operators[0];
}

// Serves the failure messages only: one indented line per finding, and an empty string for none.
std::string lines(const std::vector<ShowFinding>& findings) {
    std::string out;
    for (const ShowFinding& f : findings)
        out += "  " + show_finding_line(f) + "\n";
    return out;
}

struct Fault {
    // Names the case in the failure messages; nothing is compared with it.
    const char* kind;
    // Gets the folder of a complete copy and puts one fault in it.
    std::function<void(const std::string& dir)> make;
    bool error;          // the finding is an error (else a warning)
    // Compared whole with the finding's file. It is the file that names the missing thing where
    // there is one: citycam.vxm is reported under data/part3.fex.
    const char* file;    // the finding's file
    // Looked for anywhere in the printed line, so an entry can leave out parts such as the number
    // of objects after "the scene has".
    const char* problem; // what its line holds
};

// Each change must cause no second finding, since the test wants exactly one per entry.
const Fault faults[] = {
    {"a scene file missing", [](const std::string& d) { fs::remove(d + "/data/citycam.vxm"); },
     true, "data/part3.fex", "scene 1: data/citycam.vxm: file not found"},
    {"a project missing", [](const std::string& d) { fs::remove(d + "/data/part5.fex"); }, true,
     "data/part5.fex", "file not found: the player loads data/part1.fex to data/part5.fex"},
    {"a shader missing", [](const std::string& d) { fs::remove(d + "/shaders/gauss_blur_v.ps"); },
     true, "shaders/gauss_blur_v.ps", "file not found"},
    {"a layer's texture missing",
     [](const std::string& d) { fs::remove(d + "/textures/title.png"); }, true, "data/title.ife",
     ": textures/title.png: file not found"},
    {"a texture the loader cannot decode",
     [](const std::string& d) { write_text(d + "/textures/subtitle.png", "not a picture"); }, true,
     "data/title.ife", ": textures/subtitle.png: the texture loader cannot decode it"},
    {"a texture name the player refuses",
     [](const std::string& d) {
         // The leading newline ties the match to a name at the start of a line, and the 10
         // replaced characters are that newline plus the 9 of title.png. Were the name absent,
         // replace would throw instead of leaving the copy without its fault.
         std::string t = text_of(d + "/data/title.ife");
         t.replace(t.find("\ntitle.png"), 10, "\npics/title.png");
         write_text(d + "/data/title.ife", t);
     },
     true, "data/title.ife", ": texture \"pics/title.png\": the player refuses it"},
    {"a key outside its window",
     [](const std::string& d) {
         edit_project(d, 1, [](FEX_ProjectImage& p) {
             // Both ends move past the window's last millisecond, 999, and the start stays before
             // the end, so the window is the only thing wrong with the key.
             p.operators[0].keys[0].start = 1200;
             p.operators[0].keys[0].end = 1300;
         });
     },
     false, "data/part1.fex", "outside the project's window (0 to 999): never active"},
    {"seconds no project covers",
     [](const std::string& d) {
         // Ending at 120000 ms opens the gap at 120.000 s. No single project is at fault, so the
         // finding names the data folder.
         edit_project(d, 5, [](FEX_ProjectImage& p) { p.header.end_ms = 120000; });
     },
     false, "data", "no project plays from 120.000 s to 125.000 s"},
    {"a target past the scenes",
     [](const std::string& d) {
         edit_project(d, 2,
                      [](FEX_ProjectImage& p) { first_of(p, FEX_OP_SCENE).record.target = 3; });
     },
     true, "data/part2.fex", "target: scene 3 is none of the project's 1 (counted from 0)"},
    {"an object number past the scene",
     [](const std::string& d) {
         edit_project(d, 2, [](FEX_ProjectImage& p) {
             // The object number lies in two bytes, low byte first: 0xF4 + 0x01 * 256 = 244 + 256
             // = 500.
             FEX_OperatorImage& op = first_of(p, FEX_OP_OBJECT_ROTATION);
             op.record.params[0] = 0xF4; // object 500
             op.record.params[1] = 0x01;
         });
     },
     true, "data/part2.fex", "\"object\": object 500: the scene has"},
    {"a capture slot past 7",
     [](const std::string& d) {
         edit_project(
             d, 2, [](FEX_ProjectImage& p) { first_of(p, FEX_OP_CAPTURE).record.params[8] = 9; });
     },
     true, "data/part2.fex", "slot 9: capture slots are 0 to 7"},
    {"a scene path with a folder",
     [](const std::string& d) {
         edit_project(
             d, 1, [](FEX_ProjectImage& p) { p.scene_paths[0] = Str255("c:\\show\\arrival.vxm"); });
     },
     false, "data/part1.fex",
     "scene 0: stored as \"c:\\show\\arrival.vxm\": the folder part is dropped"},
    {"an operator that draws nothing",
     [](const std::string& d) {
         edit_project(d, 1, [](FEX_ProjectImage& p) {
             FEX_OperatorImage& op = first_of(p, FEX_OP_CLEAR);
             // All four go to zero, so that no buffer is left for the operator to clear.
             for (int i = 3; i <= 6; i++)
                 op.record.params[i] = 0;
         });
     },
     false, "data/part1.fex", "clears no buffer"},
};

} // namespace

TEST(KitShowCheck, TheShippedShowIsClean) {
    // Warnings count here as well as errors. The copies in the next test start from this same
    // show, so a finding here would turn up in each of them too.
    std::vector<ShowFinding> findings = show_check(test_build_dir());
    EXPECT_TRUE(findings.empty()) << lines(findings);
}

TEST(KitShowCheck, EachFaultGivesOneFinding) {
    for (const Fault& fault : faults) {
        // A copy for each entry keeps the faults from adding up.
        std::string dir = test_temp_dir("kit-check");
        copy_show(dir);
        fault.make(dir);
        std::vector<ShowFinding> findings = show_check(dir);
        // ASSERT, because findings[0] is read next. It also ends the loop, so the entries after a
        // wrong count are not tried.
        ASSERT_EQ(findings.size(), 1u) << fault.kind << ":\n" << lines(findings);
        const ShowFinding& f = findings[0];
        EXPECT_EQ(f.error, fault.error) << fault.kind << ": " << show_finding_line(f);
        EXPECT_EQ(f.file, fault.file) << fault.kind << ": " << show_finding_line(f);
        EXPECT_NE(show_finding_line(f).find(fault.problem), std::string::npos)
            << fault.kind << "\n  wanted: " << fault.problem
            << "\n  got:    " << show_finding_line(f);
    }
}

// Through the program: one line per finding, a summary, exit 1 on an error
// and 0 on a clean show.
TEST(KitShowCheck, TheCommandEndsWithOneOnErrors) {
    std::string output;
    // The unchanged show comes first, so that the 1 further down can only come from the file
    // removed in between.
    EXPECT_EQ(test_run({test_tool_path(), "check", test_build_dir()}, {}, 120, &output), 0)
        << output;
    EXPECT_NE(output.find(": 0 errors, 0 warnings"), std::string::npos) << output;
    std::string dir = test_temp_dir("kit-check-command");
    copy_show(dir);
    fs::remove(dir + "/data/citycam.vxm");
    EXPECT_EQ(test_run({test_tool_path(), "check", dir}, {}, 120, &output), 1) << output;
    // The program puts the severity and the file before the text that the table above looks for.
    EXPECT_NE(output.find("error: data/part3.fex: scene 1: data/citycam.vxm: file not found"),
              std::string::npos)
        << output;
    // The summary counts in words: "1 error" but "0 errors".
    EXPECT_NE(output.find(": 1 error, 0 warnings"), std::string::npos) << output;
    // A call without a folder ends with 2, apart from the 1 of a show with errors.
    EXPECT_EQ(test_run({test_tool_path(), "check"}, {}, 60, &output), 2) << output;
}
