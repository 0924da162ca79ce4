// The player's command line.
#pragma once
#include <cstdint>
#include <string>

constexpr int OPTIONS_AA_DEFAULT = -1;
constexpr int OPTIONS_AA_LINES = 1;

struct PlayerOptions {
    bool debug = false;      // first argument exactly "-debug"
    bool windowed = false;   // --windowed: no full-screen switch
    std::string capture_dir; // --capture DIR
    std::string video_file;  // --video FILE
    std::string bench_file;  // --bench FILE: frame times, nothing drawn to disk
    uint32_t fps = 60;
    uint32_t from_ms = 0;
    uint32_t to_ms = 125000;
    // --preroll MS: a capture or video starting after the show's start draws
    // this much of the show before its first frame (not written), for what
    // depends on earlier pictures; the frames before it are only stepped.
    uint32_t preroll_ms = 1000;
    bool loop = false;        // --loop [N]: play the show again after its end
    uint32_t loop_passes = 0; // N; 0: until Escape
    // --size WxH: capture and video frames of this size, drawn offscreen;
    // 0 × 0: the window's size.
    uint32_t size_width = 0;
    uint32_t size_height = 0;
    // --aa off|lines|N: anti-aliasing, N × N samples a pixel (2 or 4), 0
    // for off, OPTIONS_AA_LINES for the wire lines smoothed alone;
    // OPTIONS_AA_DEFAULT when not given: the rule of app/antialias.h.
    int aa = OPTIONS_AA_DEFAULT;
    bool help = false;
    bool version = false; // --version
};

// The bounds of --size, in pixels, for either side.
constexpr uint32_t OPTIONS_SIZE_MIN = 16;
constexpr uint32_t OPTIONS_SIZE_MAX = 8192;

// "off" is 0, "lines" OPTIONS_AA_LINES, "2" and "4" are themselves; false
// for anything else.
bool options_parse_aa(const char* text, int& out);

// Parses argv; false with `error` set on a bad command line.
bool options_parse(int argc, char** argv, PlayerOptions& out, std::string& error);
const char* options_usage();
// "orvath VERSION", as --version prints it.
const char* options_version();
