// Scene configuration file: a line-based text file that lists a scene's
// adjustable settings (camera lens, materials, objects with their emitters,
// lights) by record name, so that an author can tune them in a text editor and
// apply them to a loaded scene. Also two small tool operations of the same
// group: handing back a scene's texture references and writing an object's
// geometry as text. The show itself calls none of these.
//
// The file, one setting per line ("#" at the start makes a comment):
//   camerafov=0.7854                     scene settings: head "=" value
//   material(Stone).diffuse=1.0000,0.5000,0.2500
//   object(Box).passno=1                 head "(" name ")." key "=" value
//   light(Sun).enabled=1
// Floats have exactly four decimals, triples are three floats joined by ",",
// flags are 0 or 1 (only "1" reads as true), texts stand as they are.
//
// Reading applies each line to the last record whose name equals the name
// exactly. Lines without a known head or key change nothing. A line that
// names no record, gives a whole-number key (`material`, `rendermode`,
// `passno`, `colorattrib`, `newparticle`) a value that is not a whole number,
// or gives `material` an index the scene has no material for, is reported
// with its line number and text and skipped; reading goes on.
#pragma once
#include "scene/scene.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What applying a configuration file did.
struct SceneConfigReport {
    int32_t lines = 0;   // lines read, comments included
    int32_t applied = 0; // settings stored into the scene
    int32_t ignored = 0; // lines without a known head or key: they change nothing
    // Lines reported and skipped, each "PATH:LINE: TEXT: why".
    std::vector<std::string> problems;
};

// Creates or replaces the text file at `path` with the scene's settings, the
// legend and the suggested blend and pass lines. A write error ends the
// program with a message naming the file.
void scene_config_write(const VXM_SCENE* scene, const Str255& path);
// The text scene_config_write writes, for a caller that writes it itself.
std::string scene_config_text(const VXM_SCENE* scene);

// Applies the file at `path` to the scene, then sets `maxpass` to the largest
// `passno` of all objects (at least 0). A file that cannot be opened is logged
// as "Config file (PATH) not found." and ends the program with the file error.
// Every skipped line is also logged.
SceneConfigReport scene_config_read(VXM_SCENE* scene, const Str255& path);
// The same over the text of a file already read; `name` stands for the file
// in the reported lines.
SceneConfigReport scene_config_apply(VXM_SCENE* scene, std::string_view text,
                                     std::string_view name);

// Writes PATH + "v" (per object: its name, a line holding one blank, then
// "N x y z" per vertex, N from 1, floats with four decimals) and PATH + "f"
// (per object: its name, the blank line, then "N a b c" per face, N from 1,
// the 0-based vertex indices of `faces`). A write error ends the program.
void scene_dump_geometry(const VXM_SCENE* scene, const Str255& path);

// A float as the file writes it: fixed notation with four decimals.
std::string scene_config_float(float value);
