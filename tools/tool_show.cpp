// orvath-tool check and show: a show folder as a whole.
//   check DIR        every finding of tools/show_check.h, one line each;
//                    exit 1 when one of them is an error
//   show init DIR    a small working show an author edits: sources with
//                    comments, the files built from them, every other file
//                    the player needs, and DIR/build.sh to build it again
//
// The skeleton holds one scene of primitives (a floor, a box and a sphere
// under a light that casts stencil shadows, the camera circling them), one
// timeline that draws it shadowed with a title layer over it, and four
// projects that play nothing (the player always loads five). The blur layer
// files and the title picture are written here; the shader programs and the
// music are copied from the folder this program runs in (the build folder
// is a release), the music left out when it is not there (the show then
// plays silently).
#include "core/exit_codes.h"
#include "platform/fileio.h"
#include "tools/latin1.h"
#include "tools/show_check.h"
#include "tools/tool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int check(const std::vector<std::string>& args) {
    std::string dir;
    bool decode = true;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "--no-decode")
            decode = false;
        else if (dir.empty())
            dir = args[i];
        else
            return tool_fail("check: unexpected argument " + args[i]);
    }
    if (dir.empty()) return tool_fail("usage: check DIR [--no-decode]");
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return tool_fail("check: " + dir + ": not a folder");
    std::vector<ShowFinding> findings = show_check(dir, decode);
    size_t errors = 0;
    for (const ShowFinding& f : findings) {
        printf("%s\n", latin1_to_utf8(show_finding_line(f)).c_str());
        errors += f.error;
    }
    printf("%s: %zu error%s, %zu warning%s\n", message_text(dir).c_str(), errors,
           errors == 1 ? "" : "s", findings.size() - errors,
           findings.size() - errors == 1 ? "" : "s");
    return errors ? EXIT_TOOL_FINDINGS : EXIT_TOOL_DONE;
}

// ---------------------------------------------------------------------------
// show init
// ---------------------------------------------------------------------------

const char* stage_source =
    R"SRC(// The skeleton's scene: a floor, a box and a sphere under one light that
// casts stencil shadows, seen by a camera that circles them. Built into
// data/stage.vxm by build.sh. Every field is in docs/authoring.md; the world
// is Z-up, lengths are free units, angles of "rotation" are degrees.
{
  "name": "stage",
  // The camera: vertical field of view in radians, near and far planes.
  "camerafov": 0.9, "cameranear": 2, "camerafar": 3000,
  // How dark shadowed faces of "receiveshadow" objects get (0 black, 1 unlit).
  "shadowdim": 0.4,
  "materials": [
    {"name": "floor", "ambient": [0.15, 0.15, 0.18], "diffuse": [0.6, 0.62, 0.7],
     "specular": [0.1, 0.1, 0.1], "shine": 8, "receivelight": 1, "constantalpha": 1},
    // Change a colour here: ambient, diffuse and specular are 0 to 1 each.
    {"name": "paint", "ambient": [0.2, 0.05, 0.02], "diffuse": [1.0, 0.45, 0.15],
     "specular": [0.9, 0.9, 0.9], "shine": 40, "receivelight": 1, "constantalpha": 1}
  ],
  "objects": [
    // Primitives: plane, box, sphere, cylinder, torus, torus_knot, terrain.
    {"name": "floor", "primitive": "plane", "size": [600, 600], "segments": 8, "material": 0,
     "backfacecull": 1, "receiveshadow": 1},
    {"name": "box", "primitive": "box", "size": [60, 60, 60], "material": 1,
     "position": [-50, 0, 30], "rotation": [0, 0, 30],
     "backfacecull": 1, "castshadow": 1, "receiveshadow": 1},
    {"name": "ball", "primitive": "sphere", "radius": 35, "segments": 24, "rings": 12,
     "material": 1, "position": [60, 20, 35],
     "backfacecull": 1, "castshadow": 1, "receiveshadow": 1}
  ],
  "lights": [
    // Light 0 casts the shadows; "pos" places it (or "poskeys" moves it).
    {"name": "key", "enabled": 1, "pos": [200, -250, 400], "ambient": [0.2, 0.2, 0.2],
     "diffuse": [1, 0.95, 0.9], "specular": [1, 1, 1]}
  ],
  // Camera keys: "time" is the scene time the timeline's scene operator
  // hands over (here 0 to 125000 over the whole show).
  "cameraposkeys": {"orbit": {"centre": [0, 0, 0], "radius": 420, "height": 220,
                              "from": 0, "to": 125000, "turns": 2, "phase": -90, "keys": 64}},
  "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 30}]
}
)SRC";

const char* part1_source =
    R"SRC(// The skeleton's timeline: the whole show (0 to 125 s) draws the stage
// with shadows and the title over it. Built into data/part1.fex by build.sh.
// Operators act in this order every frame; each key covers [from, to) of
// the show, in milliseconds or beats ("8b", with "tempo").
{
  "format": "timeline",
  "name": "stage",
  "tempo": {"bpm": 125, "offset_ms": 0},
  "window": [0, 125000],
  // Targets count from 0 in these lists.
  "scenes": ["stage.vxm"],
  "interfaces": ["title.ife"],
  "operators": [
    // The whole screen (1024 x 768 is the full frame at any window size).
    {"type": "viewport", "x": 0, "y": 0, "width": 1024, "height": 768,
     "keys": [{"from": 0, "to": 125000, "value": 1000}]},
    // Shadows need the stencil buffer cleared each frame.
    {"type": "clear", "colour": [20, 24, 40], "clear": ["colour", "depth", "stencil"],
     "keys": [{"from": 0, "to": 125000, "value": 1000}]},
    // The key value is the scene time: 0 to 125000 across the window.
    {"type": "scene", "target": 0, "shadows": true,
     "keys": [{"from": 0, "to": 125000, "values": [0, 62500, 125000]}]},
    // The title: the layer file's key times run with this value (0 to 1000).
    {"type": "interface", "target": 0,
     "keys": [{"from": 0, "to": 125000, "values": [0, 500, 1000]}]}
  ]
}
)SRC";

const char* title_layers = R"SRC(# The skeleton's title: one layer of textures/title.tga.
# Lines: layer count, a second number (unused); per layer: texture name, two
# unused lines, key count, blend (0 off, 1 add, 2 alpha, 3 inverse alpha,
# 4 colour); then one key per line:
#   time x y easing rotation width height red green blue alpha
# x, y: the layer's centre in a 1024 x 768 frame, y from the bottom;
# colours 0 to 255; time in the interface operator's value (0 to 1000).
1
0
title.tga
-
-
4
2
0 512 600 0 0 512 128 255 255 255 0
60 512 600 0 0 512 128 255 255 255 255
900 512 600 1 0 560 140 255 255 255 255
1000 512 600 0 0 600 150 255 255 255 0
)SRC";

const char* unused_part =
    R"SRC(// One of the five projects the player loads. It plays nothing: give it a
// window and operators to use it (docs/authoring.md).
{"format": "timeline", "name": "unused", "window": [125000, 125000]}
)SRC";

// The start-up's blur layer files: capture slot N over the whole screen, added.
std::string blur_layer(int slot, const char* what) {
    return std::string("# The start-up's ") + what + " layer: capture slot " +
           std::to_string(slot) + " over the whole screen, added.\n1\n0\nBUF" +
           std::to_string(slot) +
           ".JPG\n-\n-\n2\n1\n0 512 384 0 0 1024 768 255 255 255 255\n"
           "1000 512 384 0 0 1024 768 255 255 255 255\n";
}

const char* build_script = R"SRC(#!/bin/sh
# Builds this show again after an edit of sources/, then checks it.
# ORVATH_TOOL names the orvath-tool to use (default: the one that made the show).
set -e
cd "$(dirname "$0")"
tool="${ORVATH_TOOL:-@TOOL@}"
"$tool" scene build sources/stage.json -o data/stage.vxm
for n in 1 2 3 4 5;
do
  "$tool" fex build "sources/part$n.json" -o "data/part$n.fex"
done
cp sources/title.ife data/title.ife
"$tool" check .
)SRC";

// The title picture: a 256 × 64 uncompressed TGA (32 bits, bottom row first)
// of a light plaque with a darker frame and three bars standing for a title.
std::vector<uint8_t> title_picture() {
    const int w = 256, h = 64;
    std::vector<uint8_t> out = {0,
                                0,
                                2,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                uint8_t(w & 255),
                                uint8_t(w >> 8),
                                uint8_t(h & 255),
                                uint8_t(h >> 8),
                                32,
                                8};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool frame = x < 4 || x >= w - 4 || y < 4 || y >= h - 4;
            bool bar = y >= 26 && y < 38 &&
                       ((x >= 24 && x < 96) || (x >= 108 && x < 148) || (x >= 160 && x < 232));
            uint8_t v = frame ? 120 : bar ? 40 : 235;
            uint8_t b = uint8_t(std::min(255, v + 20));
            out.insert(out.end(), {b, v, v, 255}); // B G R A
        }
    return out;
}

bool write_file(const std::string& path, const std::string& text, std::string& error) {
    return tool_write_file(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

bool copy_file(const std::string& from, const std::string& to, std::string& error) {
    std::vector<uint8_t> bytes;
    int err = 0;
    if (!file_read_all(from, bytes, &err)) {
        error = from + ": " + file_error_text(err);
        return false;
    }
    return write_file(to, std::string(bytes.begin(), bytes.end()), error);
}

// The folder of this program (the release it belongs to), with a "/".
std::string program_folder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string p(buf, size_t(n));
    return p.substr(0, p.find_last_of('/') + 1);
}

int show_init(const std::string& dir) {
    struct stat st {};
    if (stat((dir + "/data").c_str(), &st) == 0 || stat((dir + "/sources").c_str(), &st) == 0)
        return tool_fail("show init: " + dir + " already holds a show (data/ or sources/)");
    for (const char* sub : {"", "/sources", "/data", "/textures", "/shaders"})
        if (mkdir((dir + sub).c_str(), 0755) != 0 && errno != EEXIST)
            return tool_fail("show init: " + dir + sub + ": " + strerror(errno));
    std::string home = program_folder(), error;
    std::string script = build_script;
    script.replace(script.find("@TOOL@"), 6, home + "orvath-tool");
    bool ok =
        write_file(dir + "/sources/stage.json", stage_source, error) &&
        write_file(dir + "/sources/part1.json", part1_source, error) &&
        write_file(dir + "/sources/title.ife", title_layers, error) &&
        write_file(dir + "/data/title.ife", title_layers, error) &&
        write_file(dir + "/data/h_blur.ife", blur_layer(0, "horizontal blur"), error) &&
        write_file(dir + "/data/h1_blur.ife", blur_layer(1, "second horizontal blur"), error) &&
        write_file(dir + "/data/v_blur.ife", blur_layer(2, "vertical blur"), error) &&
        write_file(dir + "/build.sh", script, error);
    for (int n = 2; ok && n <= 5; n++)
        ok = write_file(dir + "/sources/part" + std::to_string(n) + ".json", unused_part, error);
    std::vector<uint8_t> title = title_picture();
    ok = ok &&
         write_file(dir + "/textures/title.tga", std::string(title.begin(), title.end()), error);
    for (const char* shader :
         {"gauss_blur_h.vs", "gauss_blur_h.ps", "gauss_blur_v.vs", "gauss_blur_v.ps"})
        ok = ok && copy_file(home + "shaders/" + shader, dir + "/shaders/" + shader, error);
    if (!ok) return tool_fail("show init: " + error);
    chmod((dir + "/build.sh").c_str(), 0755);
    bool music = copy_file(home + "data/music.ogg", dir + "/data/music.ogg", error);
    if (!scene_build_file(dir + "/sources/stage.json", dir + "/data/stage.vxm", {}, error))
        return tool_fail("show init: " + error);
    for (int n = 1; n <= 5; n++) {
        std::string part = "part" + std::to_string(n);
        if (!fex_build_file(dir + "/sources/" + part + ".json", dir + "/data/" + part + ".fex",
                            error))
            return tool_fail("show init: " + error);
    }
    nlohmann::json out = {
        {"show", message_text(dir)},
        {"build", message_text(dir + "/build.sh")},
        {"music", music ? "copied" : "none: the show plays silently"},
        {"play", "ORVATH_HOME=" + message_text(dir) + " " + message_text(home) + "orvath"}};
    printf("%s\n", out.dump(1).c_str());
    return EXIT_TOOL_DONE;
}

} // namespace

int tool_check(const std::vector<std::string>& args) {
    return check(args);
}

int tool_show(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "init") return show_init(args[1]);
    return tool_fail("usage: show init DIR");
}
