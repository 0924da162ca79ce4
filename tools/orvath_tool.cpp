// orvath-tool: authoring and inspection of the show's files. Each subcommand
// prints JSON on stdout and problems on stderr; exit code 0 on success.
#include "tools/latin1.h"
#include "tools/tool.h"
#include "core/exit_codes.h"
#include "platform/base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Picks a command handler by the first argument and turns its result into the process exit code.
// main calls run, which either prints the help or opens the base layer and hands the remaining
// arguments to one handler. The handler's return value travels back through run to main, which
// flushes standard output before it settles the code.
const char* usage =
    "usage: orvath-tool COMMAND ...\n"
    "\n"
    "  scene build SOURCE.json -o FILE [--version 1.0|1.1|1.2] [--pack]\n"
    "                                     a scene file from its source (docs/authoring.md)\n"
    "  scene import MODEL -o FILE         a scene from a glTF (.gltf, .glb) or OBJ model\n"
    "  scene dump FILE [--geometry]       a scene after loading and preprocessing, as JSON\n"
    "  scene camera FILE TIME             camera position and target at a scene time\n"
    "  fex build SOURCE.json -o FILE      an effect project from a timeline (or its dump)\n"
    "  fex dump FILE [--readable]         an effect project as JSON (--readable: as a timeline)\n"
    "  ife dump FILE                      an interface-layer file as JSON\n"
    "  config write SCENE OUT             a scene's text configuration\n"
    "  config read SCENE CONFIG [-o FILE] check a configuration against a scene, or apply it\n"
    "  check DIR [--no-decode]            check a show folder (data/, textures/, shaders/) as\n"
    "                                     the player reads it: one line per finding, exit 1\n"
    "                                     on errors (--no-decode: textures not decoded)\n"
    "  show init DIR [--force]            a small working show to edit, with DIR/build.sh\n"
    "                                     (--force: replace the files of an earlier one)\n"
    "  studio DIR [--port N]              the timeline editor in a browser: serves it on\n"
    "                                     127.0.0.1 and prints its address (docs/studio.md)\n"
    "  --help, -h                         this text\n"
    "\n"
    "The authoring guide is docs/authoring.md.\n";

// The usage text with the exit-code table.
std::string usage_text() {
    std::string text = usage;
    text += "\nExit codes:\n";
    // The rows come from the shared exit-code table, so a code added there appears in the help
    // without a change to the text above.
    for (int i = 0; i < tool_exit_code_row_count; i++)
        text += "  " + std::to_string(tool_exit_code_rows[i].code) + "  " +
                tool_exit_code_rows[i].meaning + "\n";
    return text;
}

} // namespace

namespace {

int run(int argc, char** argv) {
    // Help is recognised only as the first argument; after a command name it goes to that
    // command's handler. This test also guarantees that argv[1] exists for everything below.
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        // Requested help is a result and goes to stdout with success; a call without arguments is
        // a mistake, so the same text goes to stderr with a failure code.
        fputs(usage_text().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? EXIT_TOOL_FAILED : EXIT_TOOL_DONE;
    }
    base_open(argc, argv);
    std::string group = argv[1];
    // Program name and command are dropped: "orvath-tool fex dump a --readable" gives tool_fex the
    // three entries "dump", "a" and "--readable". With a command alone the list is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (group == "fex") return tool_fex(args);
    if (group == "scene") return tool_scene(args);
    if (group == "ife") return tool_ife(args);
    if (group == "config") return tool_config(args);
    if (group == "check") return tool_check(args);
    if (group == "show") return tool_show(args);
    if (group == "studio") return tool_studio(args);
    // The word is echoed through terminal_text, so an escape byte in it shows as \x1b and does not
    // act on the terminal.
    fprintf(stderr, "orvath-tool: unknown command: %s\n\n%s", terminal_text(argv[1]).c_str(),
            usage_text().c_str());
    return EXIT_TOOL_FAILED;
}

} // namespace

int main(int argc, char** argv) {
    // The code is held, not returned at once, because buffered output can still fail at the flush.
    int code = run(argc, argv);
    // What went to standard output (a dump, a report) is an output like any
    // file: a full device or a closed pipe is a failure, not a success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "orvath-tool: standard output: cannot be written: %s\n", strerror(errno));
        // Only a success is replaced; a handler's own failure code stays, since it names the
        // earlier problem.
        if (code == EXIT_TOOL_DONE) code = EXIT_TOOL_CANNOT_WRITE;
    }
    return code;
}
