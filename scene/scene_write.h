// Scene file writer: the authoring side of the scene file format, kept apart
// from the loader. It writes version 1.2 files (or 1.1 files, which carry no
// neighbour lists) with the chunks in the order the format lists them, the
// neighbour lists (chunk 86) computed from the topology faces and the chunk
// count (chunk 87) of the file itself. Array payloads may be packed as zlib
// streams.
#pragma once
#include "scene/scene.h"

#include <cstdint>
#include <string>
#include <vector>

struct SceneWriteOptions {
    uint8_t versionminor = 2; // 2 writes version 1.2; 0 or 1 an old file without chunk 86
    bool pack = false;        // array payloads as zlib streams
};

// The file image of `scene`. Reads the counts and blocks of the record; an
// object without topology faces gets its drawn faces as its topology.
std::vector<uint8_t> scene_write_bytes(const VXM_SCENE* scene, const SceneWriteOptions& options);
// Writes the image to `path`; false with `error` set when the file cannot be
// written.
bool scene_write(const VXM_SCENE* scene, const std::string& path, const SceneWriteOptions& options,
                 std::string* error);
