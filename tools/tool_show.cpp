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
#include "tools/source_check.h"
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
        printf("%s\n", terminal_text(latin1_to_utf8(show_finding_line(f))).c_str());
        errors += f.error;
    }
    printf("%s: %zu error%s, %zu warning%s\n", terminal_text(message_text(dir)).c_str(), errors,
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
made_by=@TOOL@
tool="${ORVATH_TOOL:-$made_by}"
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

// `text` as one word of the shell: in single quotes, each ' as '\''.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The path of this program and its folder (the release it belongs to), with a "/".
std::string program_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./orvath-tool";
    return std::string(buf, size_t(n));
}
std::string program_folder() {
    std::string p = program_path();
    return p.substr(0, p.find_last_of('/') + 1);
}

// One file of the skeleton: its place below the show folder and its bytes.
struct InitFile {
    std::string place;
    std::vector<uint8_t> bytes;
    bool executable = false;
};

const char* const init_folders[] = {"sources", "data", "textures", "shaders"};

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every file of the skeleton, made in memory: the sources, the files built
// from them and the files copied from this program's folder. False with
// `error` when one cannot be had; nothing is written then.
bool init_files(std::vector<InitFile>& files, bool& music, std::string& error) {
    std::string home = program_folder();
    files = {
        {"sources/stage.json", bytes_of(stage_source)},
        {"sources/part1.json", bytes_of(part1_source)},
        {"sources/title.ife", bytes_of(title_layers)},
        {"data/title.ife", bytes_of(title_layers)},
        {"data/h_blur.ife", bytes_of(blur_layer(0, "horizontal blur"))},
        {"data/h1_blur.ife", bytes_of(blur_layer(1, "second horizontal blur"))},
        {"data/v_blur.ife", bytes_of(blur_layer(2, "vertical blur"))},
        {"textures/title.tga", title_picture()},
    };
    for (int n = 2; n <= 5; n++)
        files.push_back({"sources/part" + std::to_string(n) + ".json", bytes_of(unused_part)});
    for (const char* shader :
         {"gauss_blur_h.vs", "gauss_blur_h.ps", "gauss_blur_v.vs", "gauss_blur_v.ps"}) {
        InitFile f{std::string("shaders/") + shader, {}};
        if (!tool_read_input(home + f.place, f.bytes, error)) {
            error += " (the shader programs are copied from the folder of this program, a "
                     "build folder or release)";
            return false;
        }
        files.push_back(std::move(f));
    }
    InitFile song{"data/music.ogg", {}};
    std::string no_music;
    music = tool_read_input(home + song.place, song.bytes, no_music);
    if (music) files.push_back(std::move(song));
    std::vector<uint8_t> built;
    if (!scene_build_bytes(source_parse(stage_source), "sources/stage.json", ".", "data/stage.vxm",
                           {}, built, error))
        return false;
    files.push_back({"data/stage.vxm", built});
    for (int n = 1; n <= 5; n++) {
        std::string part = "part" + std::to_string(n);
        if (!fex_build_bytes(bytes_of(n == 1 ? part1_source : unused_part),
                             "sources/" + part + ".json", built, error))
            return false;
        files.push_back({"data/" + part + ".fex", built});
    }
    std::string script = build_script;
    script.replace(script.find("@TOOL@"), 6, shell_quote(program_path()));
    files.push_back({"build.sh", bytes_of(script), true});
    return true;
}

// Removes the staging folder and what was written into it.
void remove_staging(const std::string& stage, const std::vector<InitFile>& files) {
    for (const InitFile& f : files)
        unlink((stage + "/" + f.place).c_str());
    for (const char* sub : init_folders)
        rmdir((stage + "/" + sub).c_str());
    rmdir(stage.c_str());
}

// Writes every file into the new folder `stage` (its subfolders made here).
bool write_staged(const std::string& stage, const std::vector<InitFile>& files,
                  std::string& error) {
    for (const char* sub : init_folders)
        if (mkdir((stage + "/" + sub).c_str(), 0755) != 0) {
            error = stage + "/" + sub + ": " + strerror(errno);
            return false;
        }
    for (const InitFile& f : files)
        if (!tool_write_file(stage + "/" + f.place, f.bytes, error, f.executable)) return false;
    return true;
}

// A new folder beside `near` named ".NAME.init-XXXXXX"; empty with `error` when it cannot be made.
std::string make_staging(const std::string& folder, const std::string& name, std::string& error) {
    std::string pattern = folder + "/." + name + ".init-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        error = "cannot write in " + folder + ": " + strerror(errno);
        return "";
    }
    return buf.data();
}

int show_init(std::string dir, bool force) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::vector<InitFile> files;
    bool music = false;
    std::string error;
    if (!init_files(files, music, error)) return tool_fail("show init: " + error);

    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 && errno == ENOENT) {
        // A new show: made whole in a folder beside it, then renamed into place.
        std::string name = dir.substr(dir.find_last_of('/') + 1);
        std::string stage = make_staging(tool_folder_of(dir), name, error);
        if (stage.empty()) return tool_fail_write("show init: " + dir + ": " + error);
        if (!write_staged(stage, files, error)) {
            remove_staging(stage, files);
            return tool_fail_write("show init: " + error);
        }
        if (rename(stage.c_str(), dir.c_str()) != 0) {
            int err = errno;
            remove_staging(stage, files);
            return tool_fail_write("show init: " + dir + ": " + strerror(err));
        }
        chmod(
            dir.c_str(), 0777 & ~[] {
                mode_t mask = umask(0);
                umask(mask);
                return mask;
            }());
    } else {
        // An existing folder (the one named may be a link to it): none of the
        // files is there, or --force replaces regular files. A link or
        // anything else in a file's or a subfolder's place is refused.
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return tool_fail("show init: " + dir + ": not a folder");
        std::vector<std::string> present, refused;
        for (const char* sub : init_folders) {
            std::string p = dir + "/" + sub;
            if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                refused.push_back(std::string(sub) +
                                  (S_ISLNK(st.st_mode) ? " (a symbolic link)" : " (not a folder)"));
        }
        for (const InitFile& f : files) {
            std::string p = dir + "/" + f.place;
            if (lstat(p.c_str(), &st) != 0) continue;
            present.push_back(f.place);
            if (!S_ISREG(st.st_mode))
                refused.push_back(f.place + (S_ISLNK(st.st_mode) ? " (a symbolic link)"
                                                                 : " (not a regular file)"));
        }
        auto list = [](const std::vector<std::string>& v) {
            std::string out;
            for (size_t i = 0; i < v.size(); i++)
                out += (i ? ", " : "") + v[i];
            return out;
        };
        if (!refused.empty())
            return tool_fail("show init: " + dir +
                             ": these are not written through or replaced: " + list(refused));
        if (!present.empty() && !force)
            return tool_fail("show init: " + dir + " already holds files it would write: " +
                             list(present) + " (--force replaces them)");
        // Staged inside the folder, then each file moved into its place.
        std::string stage = make_staging(dir, "show", error);
        if (stage.empty()) return tool_fail_write("show init: " + dir + ": " + error);
        if (!write_staged(stage, files, error)) {
            remove_staging(stage, files);
            return tool_fail_write("show init: " + error);
        }
        for (const char* sub : init_folders) {
            std::string p = dir + "/" + sub;
            if (mkdir(p.c_str(), 0755) != 0 &&
                (errno != EEXIST || lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
                remove_staging(stage, files);
                return tool_fail_write("show init: " + p + ": not a folder it can write in");
            }
        }
        for (const InitFile& f : files)
            if (rename((stage + "/" + f.place).c_str(), (dir + "/" + f.place).c_str()) != 0) {
                int err = errno;
                remove_staging(stage, files);
                return tool_fail_write("show init: " + dir + "/" + f.place + ": " + strerror(err));
            }
        remove_staging(stage, files);
    }
    std::string home = program_folder();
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
    if (!args.empty() && args[0] == "init") {
        std::string dir;
        bool force = false;
        for (size_t i = 1; i < args.size(); i++) {
            if (args[i] == "--force")
                force = true;
            else if (dir.empty())
                dir = args[i];
            else
                return tool_fail("show init: unexpected argument " + args[i]);
        }
        if (!dir.empty()) return show_init(dir, force);
    }
    return tool_fail("usage: show init DIR [--force]");
}
