// The scene file loader: reads, checks and frees scenes.
#pragma once
#include "scene/records.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Element size of each chunk type code 0 ... 13.
constexpr int VXM_CHUNK_TYPES = 14;
extern const int32_t chunk_type_size[VXM_CHUNK_TYPES];
// Size of a chunk header: marker word and four 32-bit fields.
constexpr int VXM_CHUNK_HEADER = 20;

// Reads the scene file at `path` (stored form, "data\name.vxm") into `scene`,
// checks it and runs the preprocessing; no GL is needed (render/render.h has
// scene_load, which also creates the GL buffers). A missing, cut-short or
// inconsistent file ends the program with a message naming the file and the
// problem.
void scene_load_cpu(VXM_SCENE* scene, const Str255& path);
// The same without ending the program: false with `error` naming the file and
// what was wrong, and the record freed (zero-filled). Running out of memory
// still ends the program.
bool scene_try_load_cpu(VXM_SCENE* scene, const Str255& path, std::string& error);

// Outcome of reading a scene image without ending the program.
struct SceneParseResult {
    bool ok = true;
    int code = 0;        // system error number to exit with when !ok
    std::string problem; // "cut short at offset N ...", "object 2 ...: ..."
};
// Zero-fills `scene`, reads every chunk of the in-memory image and checks the
// record against its blocks. Logs what the loader logs (not the "[vxm] load: "
// line). On failure the record holds what was read so far (free it with
// scene_free). `path` is the file the image came from; the log lines of a
// load follow its "[vxm] load: " line and do not repeat it.
SceneParseResult scene_parse(VXM_SCENE* scene, const uint8_t* data, size_t size,
                             const Str255& path);
// After the chunks scene_parse checks every count against the block that
// holds it, every face index against vertexcount, every neighbour against
// facecount (files that bring their lists) and every material against
// materialcount.

// Camera ease arrays (when both camera tracks have keys) and scene_prepare.
void scene_finish_cpu(VXM_SCENE* scene);

// Releases every block of the scene, the particle pool included (all come
// from SYS_MemGet), and zero-fills the record. GL buffer and texture names are
// left to the context and the texture manager. The show itself never frees
// scenes; cached copies share their blocks, so free one copy only.
void scene_free(VXM_SCENE* scene);

// A block of `size` bytes for the load-time arrays (zeroed, accounted under
// `tag`); ends the program when no memory is left.
void* scene_alloc(uint64_t size, const char* tag);
// One log line.
void scene_log(const Str255& text);

// True when the scene file version has its neighbour lists computed at load
// (1.0 and 1.1).
bool scene_is_old_version(const VXM_SCENE* scene);
