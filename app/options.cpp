/*
 * Turns the command line into a PlayerOptions record and supplies the usage and version texts.
 * options_parse walks argv once from left to right, with small parsers checking numbers, sizes and
 * the anti-aliasing word, and a second stage then checks options against each other. The first
 * problem found ends parsing with false and a message in `error`, which main prints above the
 * usage text. Fields whose option is not given keep the defaults set in PlayerOptions.
 */
#include "app/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Reads a whole decimal string no greater than `max`. `out` is written only on success, so a
// failed parse leaves the caller's value as it was.
static bool parse_number(const char* text, uint32_t max, uint32_t& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoull reports overflow through errno and never clears it, so a value left by an earlier
    // call would make a good number look bad.
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    // `*end` is non-zero when text follows the digits, so "60fps" fails. The comparison with `max`
    // is made in 64 bits, before the cast: 4294967297 is refused instead of shrinking to 1.
    if (errno || *end || text[0] == '-' || v > max) return false;
    out = uint32_t(v);
    return true;
}

// "WxH", "WXH" or "W×H" (the multiplication sign in UTF-8), each side a plain
// decimal number within the bounds.
static bool parse_size(const char* text, uint32_t& width, uint32_t& height) {
    // For "1920x1080" the sign is found at 4 with length 1, giving "1920" and "1080". `width` may
    // already be written when the height turns out to be bad, so the outputs count only when the
    // result is true.
    std::string s = text;
    size_t at = std::string::npos, length = 0;
    for (const char* sign : {"x", "X", "\xC3\x97"}) {
        size_t found = s.find(sign);
        // The first sign in list order wins, wherever it stands. A second sign stays in one of the
        // halves and fails the digits test, so "16x16x16" is refused.
        if (found != std::string::npos && at == std::string::npos) {
            at = found;
            // The length is counted in bytes: 1 for either letter, 2 for the UTF-8 sign. The
            // height would start inside that character if 1 were assumed.
            length = strlen(sign);
        }
    }
    if (at == std::string::npos) return false;
    std::string w = s.substr(0, at), h = s.substr(at + length);
    // Stricter than parse_number alone, since strtoull would also take leading spaces or a plus
    // sign.
    auto digits = [](const std::string& d) {
        return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(w) || !digits(h) || !parse_number(w.c_str(), OPTIONS_SIZE_MAX, width) ||
        !parse_number(h.c_str(), OPTIONS_SIZE_MAX, height))
        return false;
    return width >= OPTIONS_SIZE_MIN && height >= OPTIONS_SIZE_MIN;
}

// `out` is left alone when the word is not accepted. "1" is refused although OPTIONS_AA_LINES has
// that value: line smoothing can be asked for only by name.
bool options_parse_aa(const char* text, int& out) {
    if (!text) return false;
    std::string s = text;
    if (s != "off" && s != "lines" && s != "2" && s != "4") return false;
    // std::stoi sees only "2" or "4" here, because the test above let nothing else through, so it
    // cannot throw.
    out = s == "off" ? 0 : s == "lines" ? OPTIONS_AA_LINES : std::stoi(s);
    return true;
}

// On false, `o` may hold the options read before the bad one, so the caller must not use it.
// --help and --version only set flags and parsing goes on, so a bad option after them is still an
// error.
bool options_parse(int argc, char** argv, PlayerOptions& o, std::string& error) {
    // "-debug" counts only as the first argument, case-sensitive.
    o.debug = argc > 1 && strcmp(argv[1], "-debug") == 0;
    for (int i = o.debug ? 2 : 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the word after the current option and moves `i` onto it, so the loop does not read
        // it as an option. The word is taken whatever it looks like: "--capture --loop" names a
        // folder "--loop". At the end of argv it sets `error` and returns null.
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
        } else if (a == "--fps" || a == "--from" || a == "--to" || a == "--preroll") {
            const char* v = value("a number");
            if (!v) return false;
            uint32_t n = 0;
            // The limit 0x7fffffff keeps the millisecond values within a signed 32-bit integer.
            // For --fps the range is 1 to 1000, zero being refused separately below.
            uint32_t max = a == "--fps" ? 1000 : 0x7fffffffu;
            if (!parse_number(v, max, n) || (a == "--fps" && n == 0)) {
                error = a + ": not a valid number: " + v;
                return false;
            }
            (a == "--fps"       ? o.fps
             : a == "--from"    ? o.from_ms
             : a == "--preroll" ? o.preroll_ms
                                : o.to_ms) = n;
        } else if (a == "--size") {
            const char* v = value("a size, WIDTHxHEIGHT");
            if (!v) return false;
            if (!parse_size(v, o.size_width, o.size_height)) {
                error = a + ": not a valid size: " + v + " (WIDTHxHEIGHT, each side " +
                        std::to_string(OPTIONS_SIZE_MIN) + " to " +
                        std::to_string(OPTIONS_SIZE_MAX) + ")";
                return false;
            }
        } else if (a == "--aa") {
            const char* v = value("off, lines, 2 or 4");
            if (!v) return false;
            if (!options_parse_aa(v, o.aa)) {
                error = a + ": not a valid anti-aliasing: " + v + " (off, lines, 2 or 4)";
                return false;
            }
        } else if (a == "--loop") {
            o.loop = true;
            // Reset so that the last --loop decides: "--loop 3 --loop" ends with 0, which means
            // until Escape.
            o.loop_passes = 0;
            // The count is optional: a following word that starts with a
            // digit is it.
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
                // An explicit 0 is refused because 0 already stands for no limit. Once the word
                // starts with a digit it must be a full number, so "--loop 3x" is an error and not
                // a loop followed by an unknown option.
                if (!parse_number(argv[i + 1], 0x7fffffffu, o.loop_passes) || o.loop_passes == 0) {
                    error = a + ": not a valid number of passes: " + argv[i + 1];
                    return false;
                }
                // Skips the count just used; without this the next round would report it as an
                // unknown option.
                i++;
            }
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    // These checks wait until all arguments are read, so the order in which options are given
    // makes no difference.
    if (!o.bench_file.empty() && (!o.capture_dir.empty() || !o.video_file.empty() || o.loop)) {
        error = "--bench cannot be used with --capture, --video or --loop";
        return false;
    }
    // A non-zero width is enough to tell that --size was given, since parse_size accepts no side
    // below OPTIONS_SIZE_MIN.
    if (o.size_width && o.capture_dir.empty() && o.video_file.empty()) {
        error = "--size needs --capture or --video (the window keeps its 800 x 600)";
        return false;
    }
    // The video's pictures are 4:2:0: colour at half the resolution both ways.
    if (o.size_width && !o.video_file.empty() && (o.size_width % 2 || o.size_height % 2)) {
        error = "--size: a video needs an even width and height, not " +
                std::to_string(o.size_width) + "x" + std::to_string(o.size_height);
        return false;
    }
    // --loop with --capture alone passes.
    if (o.loop && !o.video_file.empty()) {
        error = "--loop cannot be used with --video (a video holds one pass; use --capture)";
        return false;
    }
    return true;
}

// The defaults and size bounds quoted here are typed into the text, not taken from PlayerOptions
// or the OPTIONS_SIZE constants, so a change there has to be repeated here by hand.
const char* options_usage() {
    return "usage: orvath [-debug] [--windowed] [--capture DIR] [--fps N] [--from MS] [--to MS]\n"
           "              [--preroll MS] [--video FILE] [--size WxH] [--aa off|lines|N]\n"
           "              [--bench FILE] [--loop [N]] [--version] [--help]\n"
           "\n"
           "Plays the show: 125 seconds of real-time graphics and music, then ends.\n"
           "\n"
           "  -debug          (first argument only) seek keys: Right/Left 1 s, Page Down/Up 5 s,\n"
           "                  Home restarts; Space pauses, F5 reloads, saved files reload\n"
           "  --windowed      a window in the middle of the desktop instead of full screen\n"
           "  --capture DIR   render with a fixed-step clock, no sound device; writes\n"
           "                  DIR/frame-NNNNNN.png for every frame and DIR/audio.wav\n"
           "  --fps N         capture frames per second (default 60)\n"
           "  --from MS       capture start in show milliseconds (default 0); the first\n"
           "                  frame is the show's first at or after it (frame j shows\n"
           "                  j x 1000 / fps ms, rounded), as in a capture from 0\n"
           "  --to MS         capture end in show milliseconds, exclusive (default 125000)\n"
           "  --preroll MS    with --from: the show before FROM is stepped without drawing,\n"
           "                  its last MS drawn unseen, so that the span's frames are\n"
           "                  those of a capture from 0 (default 1000)\n"
           "  --video FILE    as --capture, but encoded into FILE with ffmpeg (H.264; a .mkv\n"
           "                  keeps the sound as PCM, as the farm's segments do)\n"
           "  --size WxH      with --capture or --video: frames of W x H pixels (each 16 to\n"
           "                  8192), drawn offscreen whatever the window; the 4:3 picture at\n"
           "                  the largest size that fits, centred between black bars when\n"
           "                  WxH is not 4:3 (1920x1080: 1440 x 1080, 240 columns each side)\n"
           "  --aa off|lines|N  anti-aliasing, N x N samples a pixel (2 or 4): an export\n"
           "                  draws the picture at N times its size and filters it down; the\n"
           "                  window and --bench multisample; lines: only the wire lines\n"
           "                  smoothed. Default for an export: 2 on a GPU; on the software\n"
           "                  rasteriser 2 when its cores keep the export's pace (8 x pixels\n"
           "                  x fps <= cores x 14.4 million: 16 cores at 800 x 600 and 60 fps,\n"
           "                  8 at 30 fps), else off. For the window: 2 on a GPU, else off\n"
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
    // Joined at compile time, so ORVATH_VERSION must expand to a string literal; the caller has
    // nothing to free.
    return "orvath " ORVATH_VERSION;
}
