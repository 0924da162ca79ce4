// Scene file writer: the authoring side of the scene file format, driven like
// the loader by the format table (scene/format.h). It writes version 1.2
// files (or 1.1 files, which carry no neighbour lists, or any other version a
// loaded scene came in) with the chunks in the order of the table, the
// neighbour lists (chunk 86) computed from the topology faces (or kept as the
// record holds them) and the chunk count (chunk 87) of the file itself. Array
// payloads may be packed as zlib streams.
#pragma once
#include "scene/scene.h"

#include <cstdint>
#include <string>
#include <vector>

struct SceneWriteOptions {
    uint8_t versionminor = 2; // 2 writes version 1.2; 0 or 1 an old file without chunk 86
    bool pack = false;        // array payloads as zlib streams
    // The major version (chunk 1): an old file is 1.0 or 1.1, every other
    // version (2.0 too) carries its neighbour lists.
    uint8_t versionmajor = 1;
    // False leaves chunks 1 and 2 out: the file then has no version, and
    // loads with its neighbour lists as stored.
    bool version_chunks = true;
    // True writes each object's `neighbours` as the record holds them
    // instead of computing them from the topology faces (a loaded scene
    // keeps the lists its file brought).
    bool keep_neighbours = false;
};

// The file image of `scene`. Reads the counts and blocks of the record; an
// object without topology faces gets its drawn faces as its topology.
std::vector<uint8_t> scene_write_bytes(const VXM_SCENE* scene, const SceneWriteOptions& options);
// Writes the image to `path`; false with `error` set when the file cannot be
// written.
bool scene_write(const VXM_SCENE* scene, const std::string& path, const SceneWriteOptions& options,
                 std::string* error);
