// orvath-tool and the files it meets: an output whose write fails leaves the
// file it would replace as it was; each file fault ends with the tool's own
// exit code and an "orvath-tool:" message naming the file; show init never
// replaces an author's files unasked nor writes through a link, and its
// build.sh takes any folder name of the tool as it is.
#include "core/exit_codes.h"
#include "tests/harness/harness.h"
#include "tests/kit/kit_fixtures.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The names in `dir`, "." and ".." left out.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

int tool(const std::vector<std::string>& args, std::string& output,
         const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {test_tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> all = {"ORVATH_LOG=/dev/null"};
    all.insert(all.end(), env.begin(), env.end());
    return test_run(argv, all, 60, &output);
}

// A scene source the build takes: one box under a camera.
const char* box_source = R"({"name": "box", "camerafov": 0.9, "cameranear": 1, "camerafar": 500,
  "materials": [{"name": "paint"}],
  "objects": [{"name": "box", "primitive": "box", "size": 10, "material": 0}],
  "cameraposkeys": [{"time": 0, "x": 0, "y": -50, "z": 10}],
  "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}]})";

const char* timeline_source = R"({"format": "timeline", "name": "one", "window": [0, 1000],
  "scenes": ["box.vxm"],
  "operators": [{"type": "clear", "colour": [1, 2, 3], "clear": ["colour"],
                 "keys": [{"from": 0, "to": 1000, "value": 1000}]}]})";

// The inputs of the write cases, made by the tool itself: a source, a built
// scene, its configuration, a timeline and an OBJ model.
struct Inputs {
    std::string dir, source, scene, config, timeline, model;
};
Inputs make_inputs(const std::string& name) {
    Inputs in;
    in.dir = test_temp_dir(name);
    in.source = in.dir + "/box.json";
    in.scene = in.dir + "/box.vxm";
    in.config = in.dir + "/box.txt";
    in.timeline = in.dir + "/one.json";
    std::ofstream(in.source) << box_source;
    std::ofstream(in.timeline) << timeline_source;
    in.model = kit_write_obj(in.dir);
    std::string output;
    EXPECT_EQ(tool({"scene", "build", in.source, "-o", in.scene}, output), 0) << output;
    EXPECT_EQ(tool({"config", "write", in.scene, in.config}, output), 0) << output;
    return in;
}

} // namespace

// Every command that writes a file, its write cut off by a file-size limit
// of 512 bytes: the output it would replace keeps its bytes, no temporary is
// left beside it, and the tool ends with 3 naming the output.
TEST(KitToolFiles, AFailedWriteLeavesTheOldFileAsItWas) {
    Inputs in = make_inputs("kit-files-write");
    std::string out_dir = in.dir + "/out";
    mkdir(out_dir.c_str(), 0755);
    std::string out = out_dir + "/result";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"scene build", {"scene", "build", in.source, "-o", out}},
        {"scene import", {"scene", "import", in.model, "-o", out}},
        {"fex build", {"fex", "build", in.timeline, "-o", out}},
        {"config read -o", {"config", "read", in.scene, in.config, "-o", out}},
        {"config write", {"config", "write", in.scene, out}},
    };
    // The old file: longer than the limit, so that its bytes are told apart.
    std::string old_text(2000, 'k');
    for (const Case& c : cases) {
        std::ofstream(out, std::ios::binary) << old_text;
        std::vector<std::string> argv = {
            "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", test_tool_path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        int rc = test_run(argv, {"ORVATH_LOG=/dev/null"}, 60, &output);
        EXPECT_EQ(rc, 3) << c.what << ": " << output;
        EXPECT_NE(output.find("orvath-tool: " + out + ": cannot be written"), std::string::npos)
            << c.what << ": " << output;
        EXPECT_EQ(text_of(out), old_text) << c.what << ": the old file was not kept";
        EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"result"})
            << c.what << ": a temporary was left";
        // Without the limit the same command replaces the file.
        ASSERT_EQ(tool(c.args, output), 0) << c.what << ": " << output;
        EXPECT_NE(text_of(out), old_text) << c.what;
        EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"result"}) << c.what;
    }
}

// Each kind of file fault: the tool's code and an "orvath-tool:" message
// naming the file, never the player's codes (5, 21, ...) or prefix.
TEST(KitToolFiles, FileFaultsEndWithTheToolsCodes) {
    Inputs in = make_inputs("kit-files-faults");
    std::string dir = in.dir;
    std::string missing = dir + "/missing.vxm", folder = dir + "/folder.vxm";
    mkdir(folder.c_str(), 0755);
    std::string cut = dir + "/cut.vxm";
    std::string whole = text_of(in.scene);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::string fifo = dir + "/pipe.vxm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string no_folder = dir + "/no/such/folder/out.vxm";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"scene", "dump", missing}, 2, missing + ": file not found"},
        {{"scene", "dump", folder}, 2, folder + ": "},
        {{"scene", "camera", folder, "0"}, 2, folder + ": "},
        {{"scene", "dump", cut}, 2, cut + ": cut short"},
        {{"scene", "dump", fifo}, 2, fifo + ": not a regular file"},
        {{"config", "write", cut, dir + "/c.txt"}, 2, cut + ": cut short"},
        {{"config", "read", in.scene, folder}, 2, folder + ": "},
        {{"config", "read", missing, in.config}, 2, missing + ": file not found"},
        {{"scene", "build", folder, "-o", dir + "/o.vxm"}, 2, folder + ": "},
        {{"scene", "build", fifo, "-o", dir + "/o.vxm"}, 2, fifo + ": not a regular file"},
        {{"fex", "build", missing, "-o", dir + "/o.fex"}, 2, missing + ": file not found"},
        {{"fex", "dump", folder}, 2, folder + ": "},
        {{"ife", "dump", fifo}, 2, fifo + ": not a regular file"},
        {{"scene", "build", in.source, "-o", no_folder}, 3, no_folder + ": cannot be written"},
        {{"scene", "build", in.source, "-o", folder},
         3,
         folder + ": cannot be written: a folder stands there"},
        {{"config", "write", in.scene, no_folder}, 3, no_folder + ": cannot be written"},
        {{"config", "read", in.scene, in.config, "-o", folder},
         3,
         folder + ": cannot be written: a folder"},
    };
    for (const Case& c : cases) {
        std::string output, line;
        for (const std::string& a : c.args)
            line += a + " ";
        int rc = tool(c.args, output);
        EXPECT_EQ(rc, c.code) << line << "\n" << output;
        size_t at = output.find(c.message);
        EXPECT_NE(at, std::string::npos) << line << "\n" << output;
        EXPECT_NE(output.rfind("orvath-tool: ", at), std::string::npos) << line << "\n" << output;
        EXPECT_EQ(output.find("orvath: "), std::string::npos) << line << "\n" << output;
    }
    EXPECT_TRUE(names_in(folder).empty()) << "a write went into the folder";
}

// A show folder whose path is longer than any fixed buffer (a Str255 once
// cut it on the way to the texture decoder, and the scene commands refused
// it): made, built, checked and read whole by every command.
TEST(KitToolFiles, PathsOfAnyLengthAreCarriedWhole) {
    std::string dir = test_temp_dir("kit-files-long");
    for (int i = 0; i < 6; i++) {
        dir += "/" + std::string(60, char('a' + i));
        mkdir(dir.c_str(), 0755);
    }
    std::string show = dir + "/show", output;
    ASSERT_GT(show.size(), 370u);
    ASSERT_EQ(tool({"show", "init", show}, output), 0) << output;
    EXPECT_EQ(test_run({"/bin/sh", show + "/build.sh"}, {"ORVATH_LOG=/dev/null"}, 120, &output), 0)
        << output;
    EXPECT_NE(output.find(": 0 errors, 0 warnings"), std::string::npos) << output;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"check", show}, ": 0 errors, 0 warnings"},
        {{"scene", "dump", show + "/data/stage.vxm"}, "\"objects\""},
        {{"scene", "camera", show + "/data/stage.vxm", "0"}, "\"target\""},
        {{"config", "write", show + "/data/stage.vxm", show + "/stage.txt"}, "stage.txt"},
        {{"fex", "dump", show + "/data/part1.fex", "--readable"}, "\"timeline\""},
        {{"ife", "dump", show + "/data/title.ife"}, "layers"},
    };
    for (const Case& c : cases) {
        int rc = tool(c.args, output);
        EXPECT_EQ(rc, 0) << c.args[0] << " " << c.args[1] << ": " << output.substr(0, 600);
        EXPECT_NE(output.find(c.says), std::string::npos)
            << c.args[0] << " " << c.args[1] << ": " << output.substr(0, 600);
    }
}

// What the tool quotes from its inputs (a field's name, a command) reaches
// the terminal as text: no escape sequence, bell, carriage return or C1
// control of a file retitles, clears or rewrites the terminal.
TEST(KitToolFiles, MessagesShowWhatTheyQuoteAsText) {
    std::string dir = test_temp_dir("kit-files-quotes");
    std::string timeline = dir + "/t.json", scene = dir + "/s.json";
    std::ofstream(timeline) << R"({"format": "timeline", "name": "t", "window": [0, 1000],
      "\u001b]0;owned\u0007\r\u009b2J": 1})";
    std::ofstream(scene) << R"({"name": "s", "objects": [{"name": "o", "\u001b[2J\u0085": 1}]})";
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"fex", "build", timeline, "-o", dir + "/t.fex"}, "\\x1b]0;owned\\x07\\x0d\\xc2\\x9b2J"},
        {{"scene", "build", scene, "-o", dir + "/s.vxm"}, "\\x1b[2J\\xc2\\x85"},
        {{"\x1b]0;owned\x07"}, "unknown command: \\x1b]0;owned\\x07"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(tool(c.args, output), 2) << output;
        EXPECT_NE(output.find(c.shown), std::string::npos) << output;
        for (size_t i = 0; i < output.size(); i++) {
            unsigned char b = static_cast<unsigned char>(output[i]);
            EXPECT_TRUE((b >= 0x20 && b != 0x7f) || b == '\n' || b == '\t')
                << "byte " << int(b) << " at " << i << " of " << output;
            if (b == 0xc2 && i + 1 < output.size()) {
                EXPECT_GE(static_cast<unsigned char>(output[i + 1]), 0xa0) << output;
            }
        }
    }
}

// A file the tool may not read: as root every file can be read, so the tool
// runs as another user there.
TEST(KitToolFiles, AnUnreadableInputEndsWithTwo) {
    std::string dir = test_temp_dir("kit-files-unreadable");
    chmod(dir.c_str(), 0755);
    std::string source = dir + "/box.json";
    std::ofstream(source) << box_source;
    chmod(source.c_str(), 0);
    std::vector<std::string> argv = {test_tool_path(), "scene", "build",
                                     source,           "-o",    dir + "/box.vxm"};
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv: no file is unreadable";
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    std::string output;
    // The tool's own folders must be open to that user; where they are not,
    // the case cannot be made.
    int rc = test_run(argv, {"ORVATH_LOG=/dev/null"}, 60, &output);
    if (output.find("libbase") != std::string::npos || rc == 126 || rc == 127)
        GTEST_SKIP() << "the tool cannot run as another user here: " << output;
    EXPECT_EQ(rc, 2) << output;
    EXPECT_NE(output.find("orvath-tool: " + source + ": Permission denied"), std::string::npos)
        << output;
    EXPECT_FALSE(exists(dir + "/box.vxm"));
}

// The README and --help hold the tool's exit-code table as it stands.
TEST(KitToolFiles, HelpAndReadmeListTheToolsExitCodes) {
    std::string help;
    ASSERT_EQ(tool({"--help"}, help), 0) << help;
    std::string readme = text_of(test_source_dir() + "/README.md");
    std::string table = "| code | meaning |\n|---|---|\n";
    for (int i = 0; i < tool_exit_code_row_count; i++) {
        const ExitCodeRow& row = tool_exit_code_rows[i];
        table += "| " + std::to_string(row.code) + " | " + row.meaning + " |\n";
        std::string line = "  " + std::to_string(row.code) + "  " + row.meaning + "\n";
        EXPECT_NE(help.find(line), std::string::npos) << line << "is not in:\n" << help;
    }
    EXPECT_NE(readme.find(table), std::string::npos) << "README.md should hold:\n" << table;
}

// ---------------------------------------------------------------------------
// show init
// ---------------------------------------------------------------------------

namespace {

// A copy of orvath-tool in `folder` with the shader programs show init
// copies (none when `shaders` is false); the library folder comes from the
// build through ORVATH_MODULES.
std::string tool_copy(const std::string& folder, bool shaders) {
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/orvath-tool";
    std::ofstream(path, std::ios::binary) << text_of(test_tool_path());
    chmod(path.c_str(), 0755);
    if (shaders) {
        mkdir((folder + "/shaders").c_str(), 0755);
        for (const char* s :
             {"gauss_blur_h.vs", "gauss_blur_h.ps", "gauss_blur_v.vs", "gauss_blur_v.ps"})
            std::ofstream(folder + "/shaders/" + s) << text_of(test_source_dir() + "/shaders/" + s);
    }
    return path;
}

std::vector<std::string> copy_env() {
    return {"ORVATH_MODULES=" + test_build_dir() + "/modules", "ORVATH_LOG=/dev/null",
            "ORVATH_TOOL="};
}

int init(const std::string& tool_path, const std::vector<std::string>& args, std::string& output) {
    std::vector<std::string> argv = {tool_path, "show", "init"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv, copy_env(), 120, &output);
}

} // namespace

// A folder that holds a file show init writes is refused with the file
// named, and nothing is written; --force replaces regular files.
TEST(KitShowInitFiles, AFolderHoldingItsFilesIsRefusedUnlessForced) {
    std::string base = test_temp_dir("kit-init-refuse");
    std::string t = tool_copy(base + "/tool", true);
    std::string show = base + "/show";
    mkdir(show.c_str(), 0755);
    std::ofstream(show + "/build.sh") << "mine\n";
    std::ofstream(show + "/notes.txt") << "notes\n";
    std::string output;
    EXPECT_EQ(init(t, {show}, output), 2) << output;
    EXPECT_NE(output.find("build.sh"), std::string::npos) << output;
    EXPECT_NE(output.find("--force"), std::string::npos) << output;
    EXPECT_EQ(text_of(show + "/build.sh"), "mine\n");
    std::vector<std::string> names = names_in(show);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"build.sh", "notes.txt"})) << "half written";

    ASSERT_EQ(init(t, {show, "--force"}, output), 0) << output;
    EXPECT_NE(text_of(show + "/build.sh"), "mine\n");
    EXPECT_EQ(text_of(show + "/notes.txt"), "notes\n");
    EXPECT_TRUE(exists(show + "/data/stage.vxm"));
    struct stat st {};
    ASSERT_EQ(stat((show + "/build.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    names = names_in(show);
    EXPECT_EQ(names.size(), 6u) << "a staging folder was left";
}

// A link where a file or folder of the skeleton goes is refused, even with
// --force, and nothing is written through it.
TEST(KitShowInitFiles, LinksAreNeverWrittenThrough) {
    std::string base = test_temp_dir("kit-init-links");
    std::string t = tool_copy(base + "/tool", true);
    std::string victim = base + "/victim.txt", elsewhere = base + "/elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    struct Case {
        const char* place;
        std::string target;
    } cases[] = {{"build.sh", victim}, {"data", elsewhere}, {"data/stage.vxm", victim}};
    for (const Case& c : cases) {
        std::string show = base + "/show-" + std::to_string(&c - cases);
        mkdir(show.c_str(), 0755);
        if (std::string(c.place) == "data/stage.vxm") mkdir((show + "/data").c_str(), 0755);
        std::ofstream(victim) << "victim\n";
        chmod(victim.c_str(), 0644);
        ASSERT_EQ(symlink(c.target.c_str(), (show + "/" + c.place).c_str()), 0);
        for (bool force : {false, true}) {
            std::string output;
            std::vector<std::string> args = {show};
            if (force) args.push_back("--force");
            EXPECT_EQ(init(t, args, output), 2) << c.place << "\n" << output;
            EXPECT_NE(output.find(std::string(c.place) + " (a symbolic link)"), std::string::npos)
                << output;
            EXPECT_EQ(text_of(victim), "victim\n") << c.place;
            struct stat st {};
            ASSERT_EQ(stat(victim.c_str(), &st), 0);
            EXPECT_FALSE(st.st_mode & S_IXUSR) << c.place << ": the link's target made executable";
            EXPECT_TRUE(names_in(elsewhere).empty()) << c.place;
            EXPECT_FALSE(exists(show + "/sources")) << c.place << ": half written";
        }
    }
}

// A tool without its shader programs stops before writing anything: a new
// folder is not made, an existing one stays empty.
TEST(KitShowInitFiles, MissingShadersLeaveNothingHalfWritten) {
    std::string base = test_temp_dir("kit-init-noshaders");
    std::string t = tool_copy(base + "/tool", false);
    std::string output;
    EXPECT_EQ(init(t, {base + "/new"}, output), 2) << output;
    EXPECT_NE(output.find("shaders/gauss_blur_h.vs: file not found"), std::string::npos) << output;
    EXPECT_FALSE(exists(base + "/new"));
    mkdir((base + "/old").c_str(), 0755);
    EXPECT_EQ(init(t, {base + "/old"}, output), 2) << output;
    EXPECT_TRUE(names_in(base + "/old").empty());
    std::vector<std::string> names = names_in(base);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old", "tool"})) << "a staging folder was left";
}

// build.sh names the tool that made the show: a folder name holding $(...),
// backquotes and both quotes runs nothing, and the script still builds.
TEST(KitShowInitFiles, BuildScriptTakesAnyToolFolderName) {
    std::string base = test_temp_dir("kit-init-quote");
    std::string odd = base + "/t $(touch pwned) `touch pwned2` 'q' \"d\" it's";
    std::string t = tool_copy(odd, true);
    std::string show = base + "/show";
    std::string output;
    ASSERT_EQ(init(t, {show}, output), 0) << output;
    std::vector<std::string> env = copy_env();
    int rc = test_run({"/bin/sh", "-c", "cd \"$0\" && sh ./build.sh", show}, env, 180, &output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find(": 0 errors"), std::string::npos) << output;
    for (const std::string& where : {show, base, odd, show + "/data"})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(exists(where + "/" + name)) << "the script ran a command: " << where;
}

// What a command prints on standard output is an output too: written to a
// full device it ends with the code of an output that cannot be written.
TEST(KitToolFiles, StandardOutputThatCannotBeWrittenEndsWithThree) {
    Inputs in = make_inputs("kit-files-stdout");
    const std::vector<std::string> commands[] = {
        {"scene", "dump", in.scene}, {"scene", "dump", in.scene, "--geometry"}, {"--help"}};
    for (const std::vector<std::string>& c : commands) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "\"$@\" > /dev/full", "sh",
                                         test_tool_path()};
        argv.insert(argv.end(), c.begin(), c.end());
        std::string output;
        int rc = test_run(argv, {}, 60, &output);
        EXPECT_EQ(rc, EXIT_TOOL_CANNOT_WRITE) << c[0] << " " << c[1 % c.size()] << "\n" << output;
        EXPECT_NE(output.find("orvath-tool: standard output: cannot be written"), std::string::npos)
            << output;
    }
}
