// orvath: the show player.
#include "app/demo.h"
#include "core/exit_codes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    PlayerOptions options;
    std::string error;
    if (!options_parse(argc, argv, options, error)) {
        fprintf(stderr, "orvath: %s\n\n%s", error.c_str(), options_usage());
        return EXIT_USAGE;
    }
    if (options.help) {
        fputs(options_usage(), stdout);
        return EXIT_SHOW_ENDED;
    }
    if (options.version) {
        puts(options_version());
        return EXIT_SHOW_ENDED;
    }
    // Paths on the command line are relative to where the user stands, not
    // to the work folder the program changes into.
    for (std::string* path : {&options.capture_dir, &options.video_file, &options.bench_file}) {
        char cwd[4096];
        if (!path->empty() && (*path)[0] != '/' && getcwd(cwd, sizeof cwd))
            *path = std::string(cwd) + "/" + *path;
    }
    modules_startup(argc, argv);
    return demo_main(options);
}
