#include "app/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

static bool parse_number(const char* text, uint32_t max, uint32_t& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno || *end || text[0] == '-' || v > max) return false;
    out = uint32_t(v);
    return true;
}

bool options_parse(int argc, char** argv, PlayerOptions& o, std::string& error) {
    // "-debug" counts only as the first argument, case-sensitive.
    o.debug = argc > 1 && strcmp(argv[1], "-debug") == 0;
    for (int i = o.debug ? 2 : 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (strcasecmp(argv[i], "-debug") == 0) {
            // Anywhere but first, or in another letter case, "-debug" is no
            // option: the show plays and the seek keys stay off.
            continue;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--windowed") {
            o.windowed = true;
        } else if (a == "--capture") {
            const char* v = value("a folder");
            if (!v) return false;
            o.capture_dir = v;
        } else if (a == "--video") {
            const char* v = value("a file name");
            if (!v) return false;
            o.video_file = v;
        } else if (a == "--bench") {
            const char* v = value("a file name");
            if (!v) return false;
            o.bench_file = v;
        } else if (a == "--fps" || a == "--from" || a == "--to") {
            const char* v = value("a number");
            if (!v) return false;
            uint32_t n = 0;
            uint32_t max = a == "--fps" ? 1000 : 0x7fffffffu;
            if (!parse_number(v, max, n) || (a == "--fps" && n == 0)) {
                error = a + ": not a valid number: " + v;
                return false;
            }
            (a == "--fps" ? o.fps : a == "--from" ? o.from_ms : o.to_ms) = n;
        } else if (a == "--loop") {
            o.loop = true;
            o.loop_passes = 0;
            // The count is optional: a following word that starts with a
            // digit is it.
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
                if (!parse_number(argv[i + 1], 0x7fffffffu, o.loop_passes) || o.loop_passes == 0) {
                    error = a + ": not a valid number of passes: " + argv[i + 1];
                    return false;
                }
                i++;
            }
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    if (!o.bench_file.empty() && (!o.capture_dir.empty() || !o.video_file.empty() || o.loop)) {
        error = "--bench cannot be used with --capture, --video or --loop";
        return false;
    }
    if (o.loop && !o.video_file.empty()) {
        error = "--loop cannot be used with --video (a video holds one pass; use --capture)";
        return false;
    }
    return true;
}

const char* options_usage() {
    return "usage: orvath [-debug] [--windowed] [--capture DIR] [--fps N] [--from MS] [--to MS]\n"
           "              [--video FILE] [--bench FILE] [--loop [N]] [--version] [--help]\n"
           "\n"
           "Plays the show: 125 seconds of real-time graphics and music, then ends.\n"
           "\n"
           "  -debug          (first argument only) seek keys: Right/Left 1 s, Page Down/Up 5 s,\n"
           "                  Home restarts; Space pauses, F5 reloads, saved files reload\n"
           "  --windowed      a window in the middle of the desktop instead of full screen\n"
           "  --capture DIR   render with a fixed-step clock, no sound device; writes\n"
           "                  DIR/frame-NNNNNN.png for every frame and DIR/audio.wav\n"
           "  --fps N         capture frames per second (default 60)\n"
           "  --from MS       capture start in show milliseconds (default 0)\n"
           "  --to MS         capture end in show milliseconds, exclusive (default 125000)\n"
           "  --video FILE    as --capture, but encoded into FILE with ffmpeg\n"
           "  --bench FILE    play FROM to TO with the fixed-step clock of --capture, writing\n"
           "                  nothing but every frame's render time (glFinish included)\n"
           "                  to the CSV FILE; prints the start-up steps' times and the\n"
           "                  peak resident memory (bench/show runs it)\n"
           "  --loop [N]      play the show N times, without N until Escape (a kiosk);\n"
           "                  the log reports memory after each pass; with --capture the\n"
           "                  frame numbers and the sound go on from pass to pass\n"
           "  --version       the player's version\n"
           "  --help          this text\n"
           "\n"
           "Environment: ORVATH_HOME (folder holding data/, textures/, shaders/),\n"
           "ORVATH_LOG (log file, default orvath.log in that folder).\n";
}

const char* options_version() {
    return "orvath " ORVATH_VERSION;
}
