// Scene file loader: the chunk loop, the dispatch of each chunk by the format
// table (scene/format.h) and the checks that keep a file's bytes inside the
// records and blocks they address.
//
// Design note. A scene file is a flat run of chunks; each carries one field or
// one array of the scene, a material, an object or a light. The loader reads
// the whole file into memory and walks it with one bounds-checked reader, one
// 4-byte word per pass: a word that starts with the marker "F!" opens a chunk,
// any other word is skipped, so markers are found only at 4-byte steps from
// the end of the previous chunk. A read that cannot be satisfied ends the
// program with the file name and the offset.
//
// The file is outside input, so beyond the format's own rules:
//   - a chunk that would write outside a record (index at or past the count,
//     a material or object chunk before the chunk that creates the array, a
//     payload larger than its field, a negative size) is refused with a log
//     line naming the chunk id and index, and loading goes on;
//   - a packed payload (a zlib stream) must inflate to exactly the stated
//     size, else the chunk is dropped with a log line; the next chunk is
//     still found because exactly the packed bytes are consumed;
//   - after the last chunk every count is checked against the block that
//     holds it and every index against what it indexes (scene_check); a scene
//     that fails is refused with the file, the object and the problem.
// The loader remembers the byte size of every block it stored so that these
// checks need nothing from the allocator.
#include "scene/scene.h"
#include "scene/format.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/subsys.h"
#include "core/exit_codes.h"

#include <new>     // Required for: std::bad_alloc
#include <cerrno>  // Required for: EIO, EINVAL, ENOENT, ENOMEM
#include <cstddef> // Required for: offsetof
#include <cstdlib> // Required for: exit
#include <unordered_map>
#include <vector>
#include <zlib.h> // Required for: inflate

// Largest unpacked size accepted for a packed payload: the largest array the
// format allows (500 001 elements of the widest type).
static constexpr uint64_t PACKED_LIMIT = (uint64_t)VXM_MAX_ELEMENTS * 256;

// ---------------------------------------------------------------------------
// Working state of one load
// ---------------------------------------------------------------------------

struct LoadState {
    VXM_SCENE* scene = nullptr;
    Str255 path;
    int32_t chunks = 0; // chunks read; kept for nothing else
    // Bytes of every array block stored, by its address.
    std::unordered_map<const void*, uint64_t> block_bytes;

    uint64_t bytes_of(const void* block) const {
        auto it = block_bytes.find(block);
        return it == block_bytes.end() ? 0 : it->second;
    }
};

void scene_log(const Str255& text) {
    log_line(text);
}

void* scene_alloc(uint64_t size, const char* tag) {
    void* p = SYS_MemGet(size, tag);
    if (!p) {
        scene_log(Str255("[vxm] out of memory: " + std::to_string(size) + " bytes for " + tag));
        if (mem_failure_throws()) throw std::bad_alloc();
        exit(EXIT_NO_MEMORY);
    }
    return p;
}

// Memory tags are counted strings, cut at 255 characters.
static std::string scene_tag(const std::string& text) {
    return text.substr(0, 255);
}

static void block_free(void* p) {
    if (p) SYS_MemFree(&p);
}

static void object_free(VXM_OBJECT& o) {
    void* blocks[] = {o.strip,      o.faces,        o.topofaces, o.vertices,
                      o.colors,     o.uvs,          o.normals,   o.facenormals,
                      o.poskeys,    o.rotkeys,      o.scalekeys, o.faceplanes,
                      o.neighbours, o.lightvisible, o.contour,   o.facecenters};
    for (void* b : blocks)
        block_free(b);
}

void scene_free(VXM_SCENE* scene) {
    if (scene->objects)
        for (int32_t i = 0; i < scene->objectcount; i++)
            object_free(scene->objects[i]);
    for (VXM_LIGHT& l : scene->lights)
        block_free(l.poskeys);
    void* blocks[] = {scene->materials,        scene->objects,        scene->cameraposkeys,
                      scene->cameratargetkeys, scene->cameraposease,  scene->cameratargetease,
                      scene->particles,        scene->volumevertices, scene->volumeindices};
    for (void* b : blocks)
        block_free(b);
    *scene = VXM_SCENE{};
}

bool scene_is_old_version(const VXM_SCENE* scene) {
    return scene->versionmajor == 1 && scene->versionminor < 2;
}

// ---------------------------------------------------------------------------
// One chunk
// ---------------------------------------------------------------------------

static void chunk_refuse(int id, int32_t index, const std::string& why) {
    scene_log(Str255("[vxm] chunk " + std::to_string(id) + " index " + std::to_string(index) +
                     " refused: " + why));
}

// The record a material, object or light chunk addresses, or null (logged).
static uint8_t* chunk_record(LoadState& st, int id, const FormatRow& t, int32_t index) {
    VXM_SCENE* s = st.scene;
    switch (t.group) {
    case FormatGroup::Scene:
        return reinterpret_cast<uint8_t*>(s);
    case FormatGroup::Material:
        if (!s->materials) {
            chunk_refuse(id, index, "material chunk before chunk 5");
            return nullptr;
        }
        if (index < 0 || index >= s->materialcount) {
            chunk_refuse(id, index,
                         "no material " + std::to_string(index) + " (materialcount " +
                             std::to_string(s->materialcount) + ")");
            return nullptr;
        }
        return reinterpret_cast<uint8_t*>(&s->materials[index]);
    case FormatGroup::Object:
        if (!s->objects) {
            chunk_refuse(id, index, "object chunk before chunk 6");
            return nullptr;
        }
        if (index < 0 || index >= s->objectcount) {
            chunk_refuse(id, index,
                         "no object " + std::to_string(index) + " (objectcount " +
                             std::to_string(s->objectcount) + ")");
            return nullptr;
        }
        return reinterpret_cast<uint8_t*>(&s->objects[index]);
    case FormatGroup::Light:
        if (index < 0 || index >= VXM_LIGHTS) {
            chunk_refuse(id, index, "no light " + std::to_string(index) + " (lights 0 to 7)");
            return nullptr;
        }
        return reinterpret_cast<uint8_t*>(&s->lights[index]);
    }
    return nullptr;
}

static std::string array_tag(const LoadState& st, const FormatRow& t, int32_t index) {
    const VXM_SCENE* s = st.scene;
    std::string tag = s->name.str();
    if (t.group == FormatGroup::Object) tag += " " + s->objects[index].name.str();
    if (t.group == FormatGroup::Light) tag += " " + s->lights[index].name.str();
    return scene_tag(tag + t.tag);
}

// Chunks 5 and 6: the count, then a new array of that many records. The old
// array (from an earlier chunk 5 or 6 of this load) is released.
static void chunk_store_records(LoadState& st, int id, int32_t index, const uint8_t* payload,
                                int32_t size) {
    VXM_SCENE* s = st.scene;
    bool materials = format_row(id)->offset == offsetof(VXM_SCENE, materialcount);
    // A payload shorter than 4 bytes replaces only the low bytes of the count.
    int32_t count = materials ? s->materialcount : s->objectcount;
    memcpy(&count, payload, (size_t)size);
    int32_t limit = materials ? VXM_MAX_MATERIALS : VXM_MAX_OBJECTS;
    if (count < 0 || count > limit) {
        chunk_refuse(id, index,
                     std::string(materials ? "materialcount " : "objectcount ") +
                         std::to_string(count) + " outside 0 to " + std::to_string(limit));
        return;
    }
    std::string tag = scene_tag(s->name.str() + (materials ? " materials" : " objects"));
    if (materials) {
        block_free(s->materials);
        s->materialcount = count;
        s->materials = static_cast<VXM_MATERIAL*>(
            scene_alloc((uint64_t)count * sizeof(VXM_MATERIAL), tag.c_str()));
    } else {
        if (s->objects)
            for (int32_t i = 0; i < s->objectcount; i++)
                object_free(s->objects[i]);
        block_free(s->objects);
        s->objectcount = count;
        s->objects = static_cast<VXM_OBJECT*>(
            scene_alloc((uint64_t)count * sizeof(VXM_OBJECT), tag.c_str()));
    }
}

// Stores one payload by chunk id (the format table).
static void chunk_store(LoadState& st, int id, int32_t index, const uint8_t* payload,
                        int32_t size) {
    const FormatRow& t = *format_row(id);
    uint8_t* record = chunk_record(st, id, t, index);
    if (!record) return;
    if (t.role == FormatRole::Array) {
        void* old = format_block(record, t);
        block_free(old);
        std::string tag = array_tag(st, t, index);
        void* block = scene_alloc((uint64_t)size, tag.c_str());
        if (size) memcpy(block, payload, (size_t)size);
        format_set_block(record, t, block);
        st.block_bytes[block] = (uint64_t)size;
        return;
    }
    if (t.role == FormatRole::Records) {
        chunk_store_records(st, id, index, payload, size);
        return;
    }
    memcpy(record + t.offset, payload, (size_t)size);
}

// Whether the chunk can be stored at all, before its payload is looked at.
static bool chunk_acceptable(int id, int32_t index, int32_t size, int32_t packed) {
    const FormatRow* t = format_row(id);
    if (size < 0 || packed < 0) {
        chunk_refuse(id, index, "negative size " + std::to_string(size < 0 ? size : packed));
        return false;
    }
    if (!t) return true; // read and dropped
    if (t->role != FormatRole::Array && (uint32_t)size > t->size) {
        chunk_refuse(id, index,
                     std::to_string(size) + " bytes do not fit the " + std::to_string(t->size) +
                         "-byte field");
        return false;
    }
    if (packed != 0 && (uint64_t)size > PACKED_LIMIT) {
        chunk_refuse(id, index,
                     "packed payload of " + std::to_string(size) + " bytes is too large");
        return false;
    }
    return true;
}

// Inflates a zlib stream to exactly `size` bytes.
static bool payload_inflate(const uint8_t* packed, int32_t packed_size, std::vector<uint8_t>& out,
                            int32_t size) {
    out.assign((size_t)size + 1, 0); // one spare byte shows a longer stream
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = (uInt)packed_size;
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    uint64_t produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != (uint64_t)size) return false;
    out.resize((size_t)size);
    return true;
}

// The rest of one chunk after its marker word; false when the file ends early.
static bool scene_read_chunk(LoadState& st, ByteReader& r, uint8_t type, uint8_t id,
                             std::string& where) {
    int32_t count = r.i32();
    int32_t size = r.i32();
    int32_t packed = r.i32();
    int32_t index = r.i32();
    if (r.short_read) {
        where = "chunk " + std::to_string(id) + " header";
        return false;
    }
    if (type >= VXM_CHUNK_TYPES || (int64_t)chunk_type_size[type] * count != (int64_t)size)
        scene_log("Chunk size corruption !");
    if (!chunk_acceptable(id, index, size, packed)) {
        // A negative size leaves the payload length unknown: the search for
        // the next marker goes on right after the header.
        if (size >= 0 && packed >= 0 && !r.skip(packed ? (uint64_t)packed : (uint64_t)size)) {
            where = "chunk " + std::to_string(id) + " payload";
            return false;
        }
        return true;
    }
    uint64_t length = packed ? (uint64_t)packed : (uint64_t)size;
    if (length > r.remaining()) {
        r.skip(length);
        where = "chunk " + std::to_string(id) + " payload of " + std::to_string(length) + " bytes";
        return false;
    }
    const uint8_t* payload = r.data + r.pos;
    r.skip(length);
    if (!format_row(id)) return true;
    if (packed == 0) {
        chunk_store(st, id, index, payload, size);
        return true;
    }
    std::vector<uint8_t> unpacked;
    if (!payload_inflate(payload, packed, unpacked, size)) {
        scene_log(Str255("[vxm] chunk " + std::to_string(id) + " index " + std::to_string(index) +
                         " dropped: packed payload does not unpack to " + std::to_string(size) +
                         " bytes"));
        return true;
    }
    chunk_store(st, id, index, unpacked.data(), size);
    return true;
}

// ---------------------------------------------------------------------------
// Checks after the last chunk
// ---------------------------------------------------------------------------

static std::string object_label(int32_t i, const VXM_OBJECT& o) {
    return "object " + std::to_string(i) + " (\"" + o.name.str() + "\")";
}

// A count against the bytes its block holds; `needed` says whether the block
// is read at all (a block that is present is always checked).
static bool check_block(const char* count_name, int32_t count, const void* block, uint64_t bytes,
                        uint64_t element, bool needed, std::string& problem) {
    if (count < 0) {
        problem = std::string(count_name) + " " + std::to_string(count) + " is negative";
        return false;
    }
    if (!needed && !block) return true;
    if (count > 0 && (!block || bytes / element < (uint64_t)count)) {
        problem = std::string(count_name) + " " + std::to_string(count) + " but its block holds " +
                  std::to_string(block ? bytes / element : 0) + " elements";
        return false;
    }
    return true;
}

static bool check_object(const LoadState& st, int32_t i, std::string& problem) {
    const VXM_SCENE* s = st.scene;
    const VXM_OBJECT& o = s->objects[i];
    bool old = scene_is_old_version(s);
    auto b = [&](const void* block) { return st.bytes_of(block); };
    bool ok =
        check_block("vertexcount", o.vertexcount, o.vertices, b(o.vertices), 12, true, problem) &&
        check_block("facecount", o.facecount, o.faces, b(o.faces), 12, true, problem) &&
        check_block("facecount (topology faces)", o.facecount, o.topofaces, b(o.topofaces), 12, old,
                    problem) &&
        check_block("facecount (neighbours)", o.facecount, old ? nullptr : o.neighbours,
                    b(o.neighbours), 12, !old, problem) &&
        check_block("vertexcount (colors)", o.vertexcount, o.colors, b(o.colors), 12, o.hascolors,
                    problem) &&
        check_block("vertexcount (uvs)", o.vertexcount, o.uvs, b(o.uvs), 8, o.hasuv, problem) &&
        check_block("vertexcount (normals)", o.vertexcount, o.normals, b(o.normals), 12,
                    o.hasnormals, problem) &&
        check_block("poskeycount", o.poskeycount, o.poskeys, b(o.poskeys), 16, true, problem) &&
        check_block("rotkeycount", o.rotkeycount, o.rotkeys, b(o.rotkeys), 20, true, problem) &&
        check_block("scalekeycount", o.scalekeycount, o.scalekeys, b(o.scalekeys), 16, true,
                    problem) &&
        check_block("stripcount", o.stripcount, o.strip, b(o.strip), 2, true, problem);
    if (!ok) return false;
    if (o.material < 0 || o.material >= s->materialcount) {
        problem = "material " + std::to_string(o.material) + " is not below materialcount " +
                  std::to_string(s->materialcount);
        return false;
    }
    for (int32_t f = 0; f < o.facecount; f++)
        for (int k = 0; k < 3; k++) {
            int32_t v = o.faces[f][k];
            if (v < 0 || v >= o.vertexcount) {
                problem = "face " + std::to_string(f) + " corner " + std::to_string(k) + " is " +
                          std::to_string(v) + ", not below vertexcount " +
                          std::to_string(o.vertexcount);
                return false;
            }
        }
    if (!old)
        for (int32_t f = 0; f < o.facecount; f++)
            for (int k = 0; k < 3; k++) {
                int32_t n = o.neighbours[f][k];
                if (n < -1 || n >= o.facecount) {
                    problem = "neighbour of face " + std::to_string(f) + " edge " +
                              std::to_string(k) + " is " + std::to_string(n) +
                              ", not -1 or below facecount " + std::to_string(o.facecount);
                    return false;
                }
            }
    return true;
}

static bool scene_check(const LoadState& st, std::string& problem) {
    const VXM_SCENE* s = st.scene;
    std::string p;
    if (s->materialcount < 0 || (s->materialcount > 0 && !s->materials)) {
        problem =
            "materialcount " + std::to_string(s->materialcount) + " without its material records";
        return false;
    }
    if (s->objectcount < 0 || (s->objectcount > 0 && !s->objects)) {
        problem = "objectcount " + std::to_string(s->objectcount) + " without its object records";
        return false;
    }
    if (!check_block("cameraposcount", s->cameraposcount, s->cameraposkeys,
                     st.bytes_of(s->cameraposkeys), 16, true, p) ||
        !check_block("cameratargetcount", s->cameratargetcount, s->cameratargetkeys,
                     st.bytes_of(s->cameratargetkeys), 16, true, p)) {
        problem = "camera: " + p;
        return false;
    }
    for (int i = 0; i < VXM_LIGHTS; i++) {
        const VXM_LIGHT& l = s->lights[i];
        if (!check_block("poskeycount", l.poskeycount, l.poskeys, st.bytes_of(l.poskeys), 16, true,
                         p)) {
            problem = "light " + std::to_string(i) + " (\"" + l.name.str() + "\"): " + p;
            return false;
        }
    }
    for (int32_t i = 0; i < s->objectcount; i++)
        if (!check_object(st, i, p)) {
            problem = object_label(i, s->objects[i]) + ": " + p;
            return false;
        }
    return true;
}

// ---------------------------------------------------------------------------
// The whole file
// ---------------------------------------------------------------------------

SceneParseResult scene_parse(VXM_SCENE* scene, const uint8_t* data, size_t size,
                             const Str255& path) {
    *scene = VXM_SCENE{};
    LoadState st;
    st.scene = scene;
    st.path = path;
    SceneParseResult res;
    ByteReader r(data, size);
    // One word per pass; an empty file fails on the first read.
    do {
        size_t at = r.pos;
        uint8_t h[4];
        std::string where;
        bool ok = r.bytes(h, 4);
        if (!ok) where = "a chunk marker word at offset " + std::to_string(at);
        if (ok && h[0] == 0x46 && h[1] == 0x21) {
            ok = scene_read_chunk(st, r, h[2], h[3], where);
            if (ok)
                st.chunks++;
            else
                where += " at offset " + std::to_string(at);
        }
        if (!ok) {
            res.ok = false;
            res.code = EIO;
            res.problem = "cut short at offset " + std::to_string(size) + " (" + where + ")";
            return res;
        }
    } while (!r.at_end());
    std::string problem;
    if (!scene_check(st, problem)) {
        res.ok = false;
        res.code = EINVAL;
        res.problem = problem;
    }
    return res;
}

void scene_finish_cpu(VXM_SCENE* scene) {
    if (scene->cameraposcount > 0 && scene->cameratargetcount > 0) {
        std::string s = scene->name.str();
        std::string pos_tag = scene_tag("scene." + s + ".camera position ease");
        std::string target_tag = scene_tag("scene." + s + ".camera target ease");
        scene->cameraposease = static_cast<VXM_VECTOR*>(
            scene_alloc((uint64_t)scene->cameraposcount * sizeof(VXM_VECTOR), pos_tag.c_str()));
        scene->cameratargetease = static_cast<VXM_VECTOR*>(scene_alloc(
            (uint64_t)scene->cameratargetcount * sizeof(VXM_VECTOR), target_tag.c_str()));
        scene_camera_ease_prepare(scene);
    }
    scene_prepare(scene);
}

// The file read and parsed; on a fault `native` is the file and `res` says
// what was wrong, and the record holds what was read so far.
static SceneParseResult read_and_parse(VXM_SCENE* scene, const Str255& path,
                                       const std::string& native) {
    scene_log("[vxm] load: " + std::string(path.view()));
    std::vector<uint8_t> data;
    int err = 0;
    if (!file_read_all(native, data, &err)) {
        scene_log("File (" + std::string(path.view()) + ") not found.");
        *scene = VXM_SCENE{};
        return {false, err, file_error_text(err)};
    }
    return scene_parse(scene, data.data(), data.size(), path);
}

void scene_load_cpu(VXM_SCENE* scene, const Str255& path) {
    std::string native = file_native_path(path.view());
    SceneParseResult res = read_and_parse(scene, path, native);
    if (!res.ok) file_fatal(native, res.problem, res.code);
    scene_finish_cpu(scene);
}

bool scene_try_load_cpu(VXM_SCENE* scene, const Str255& path, std::string& error) {
    std::string native = file_native_path(path.view());
    try {
        SceneParseResult res = read_and_parse(scene, path, native);
        if (!res.ok) {
            scene_free(scene);
            error = native + ": " + res.problem;
            return false;
        }
        scene_finish_cpu(scene);
    } catch (const std::bad_alloc&) {
        scene_free(scene);
        error = native + ": out of memory";
        return false;
    }
    return true;
}
