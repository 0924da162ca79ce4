// orvath-tool: authoring and inspection of the show's files. Each subcommand
// prints JSON on stdout and problems on stderr; exit code 0 on success.
#include "tools/tool.h"
#include "core/exit_codes.h"
#include "platform/base.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static const char* usage =
    "usage: orvath-tool COMMAND ...\n"
    "\n"
    "  fex dump FILE                      an effect project as JSON\n"
    "  fex build SOURCE.json -o FILE      an effect project from JSON\n"
    "  scene dump FILE [--geometry]       a scene after loading and preprocessing\n"
    "  scene build SOURCE.json -o FILE    a scene file from JSON\n"
    "  scene import MODEL -o FILE         a scene from a glTF or OBJ model\n"
    "  scene camera FILE TIME             camera position and target at a scene time\n"
    "  ife dump FILE                      an interface-layer file as JSON\n"
    "  config write SCENE OUT             a scene's text configuration\n"
    "  config read SCENE CONFIG -o FILE   apply a configuration and write the scene\n"
    "  config read SCENE CONFIG           check a configuration against a scene\n";

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? EXIT_TOOL_FAILED : EXIT_TOOL_DONE;
    }
    base_open(argc, argv);
    std::string group = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (group == "fex") return tool_fex(args);
    if (group == "scene") return tool_scene(args);
    if (group == "ife") return tool_ife(args);
    if (group == "config") return tool_config(args);
    fprintf(stderr, "orvath-tool: unknown command: %s\n\n%s", argv[1], usage);
    return EXIT_TOOL_FAILED;
}
