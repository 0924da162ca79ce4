// Scene file loader: the chunk loop, the chunk tables and the checks that
// keep a file's bytes inside the records and blocks they address.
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
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/gl.h"
#include "platform/subsys.h"
#include "core/exit_codes.h"

#include <SDL.h>   // Required for: SDL_GL_GetCurrentContext
#include <cerrno>  // Required for: EIO, EINVAL, ENOENT, ENOMEM
#include <cstddef> // Required for: offsetof
#include <cstdlib> // Required for: exit
#include <vector>
#include <zlib.h> // Required for: inflate

const int32_t chunk_type_size[VXM_CHUNK_TYPES] = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1};

// Largest unpacked size accepted for a packed payload: the largest array the
// format allows (500 001 elements of the widest type).
static constexpr uint64_t PACKED_LIMIT = (uint64_t)VXM_MAX_ELEMENTS * 256;

// ---------------------------------------------------------------------------
// Chunk tables
// ---------------------------------------------------------------------------

enum ChunkGroup : uint8_t { GROUP_SCENE, GROUP_MATERIAL, GROUP_OBJECT, GROUP_LIGHT };
enum ChunkKind : uint8_t { KIND_NONE, KIND_FIELD, KIND_ARRAY, KIND_MATERIALS, KIND_OBJECTS };

// Arrays an object's chunks deliver; the loader keeps each block's size.
enum ObjectArray : uint8_t {
    ARR_STRIP,
    ARR_VERTICES,
    ARR_FACES,
    ARR_COLORS,
    ARR_UVS,
    ARR_NORMALS,
    ARR_POSKEYS,
    ARR_ROTKEYS,
    ARR_SCALEKEYS,
    ARR_NEIGHBOURS,
    ARR_TOPOFACES,
    ARR_COUNT
};

struct ChunkTarget {
    ChunkKind kind = KIND_NONE;
    ChunkGroup group = GROUP_SCENE;
    uint32_t offset = 0;  // field, or pointer field for arrays
    uint32_t size = 0;    // field size
    uint8_t slot = 0;     // ObjectArray for object arrays
    const char* tag = ""; // tag suffix for arrays
};

static ChunkTarget chunk_table[256];

#define FIELD(id, G, T, f)                                                                         \
    chunk_table[id] = {KIND_FIELD, G, (uint32_t)offsetof(T, f), (uint32_t)sizeof(T::f), 0, ""}
#define ARRAY(id, G, T, f, s, tag)                                                                 \
    chunk_table[id] = {KIND_ARRAY, G, (uint32_t)offsetof(T, f), 0, s, tag}
#define PFIELD(id, f)                                                                              \
    chunk_table[id] = {                                                                            \
        KIND_FIELD,                                                                                \
        GROUP_OBJECT,                                                                              \
        (uint32_t)(offsetof(VXM_OBJECT, particledata) + offsetof(VXM_PARTICLEDATA, f)),            \
        (uint32_t)sizeof(VXM_PARTICLEDATA::f),                                                     \
        0,                                                                                         \
        ""}

static bool chunk_table_build() {
    // Scene chunks (index ignored).
    FIELD(1, GROUP_SCENE, VXM_SCENE, versionmajor);
    FIELD(2, GROUP_SCENE, VXM_SCENE, versionminor);
    FIELD(3, GROUP_SCENE, VXM_SCENE, name);
    FIELD(4, GROUP_SCENE, VXM_SCENE, reserved1);
    FIELD(5, GROUP_SCENE, VXM_SCENE, materialcount);
    chunk_table[5].kind = KIND_MATERIALS;
    FIELD(6, GROUP_SCENE, VXM_SCENE, objectcount);
    chunk_table[6].kind = KIND_OBJECTS;
    FIELD(7, GROUP_SCENE, VXM_SCENE, camerafov);
    FIELD(8, GROUP_SCENE, VXM_SCENE, cameranear);
    FIELD(9, GROUP_SCENE, VXM_SCENE, camerafar);
    FIELD(10, GROUP_SCENE, VXM_SCENE, cameraposcount);
    FIELD(11, GROUP_SCENE, VXM_SCENE, cameratargetcount);
    ARRAY(70, GROUP_SCENE, VXM_SCENE, cameraposkeys, 0, " camera positions");
    ARRAY(71, GROUP_SCENE, VXM_SCENE, cameratargetkeys, 1, " camera target positions");
    FIELD(84, GROUP_SCENE, VXM_SCENE, culldistance);
    FIELD(87, GROUP_SCENE, VXM_SCENE, chunkcount);
    FIELD(90, GROUP_SCENE, VXM_SCENE, shadowdim);
    // Material chunks.
    FIELD(12, GROUP_MATERIAL, VXM_MATERIAL, name);
    FIELD(13, GROUP_MATERIAL, VXM_MATERIAL, texturename);
    FIELD(14, GROUP_MATERIAL, VXM_MATERIAL, envmaptexture);
    FIELD(15, GROUP_MATERIAL, VXM_MATERIAL, transparency);
    FIELD(16, GROUP_MATERIAL, VXM_MATERIAL, utile);
    FIELD(17, GROUP_MATERIAL, VXM_MATERIAL, vtile);
    FIELD(18, GROUP_MATERIAL, VXM_MATERIAL, alphatest);
    FIELD(19, GROUP_MATERIAL, VXM_MATERIAL, constantalpha);
    FIELD(20, GROUP_MATERIAL, VXM_MATERIAL, flaresize);
    FIELD(21, GROUP_MATERIAL, VXM_MATERIAL, magtype);
    FIELD(22, GROUP_MATERIAL, VXM_MATERIAL, shine);
    FIELD(23, GROUP_MATERIAL, VXM_MATERIAL, envmap);
    FIELD(24, GROUP_MATERIAL, VXM_MATERIAL, receivelight);
    FIELD(25, GROUP_MATERIAL, VXM_MATERIAL, textured);
    FIELD(26, GROUP_MATERIAL, VXM_MATERIAL, depthtest);
    FIELD(27, GROUP_MATERIAL, VXM_MATERIAL, blend);
    FIELD(28, GROUP_MATERIAL, VXM_MATERIAL, texturewrap);
    FIELD(29, GROUP_MATERIAL, VXM_MATERIAL, texturebits);
    FIELD(30, GROUP_MATERIAL, VXM_MATERIAL, ambient);
    FIELD(31, GROUP_MATERIAL, VXM_MATERIAL, diffuse);
    FIELD(32, GROUP_MATERIAL, VXM_MATERIAL, specular);
    FIELD(82, GROUP_MATERIAL, VXM_MATERIAL, depthfunc);
    FIELD(92, GROUP_MATERIAL, VXM_MATERIAL, envalpha);
    FIELD(93, GROUP_MATERIAL, VXM_MATERIAL, envcolor);
    FIELD(94, GROUP_MATERIAL, VXM_MATERIAL, envblend);
    // Object fields.
    FIELD(33, GROUP_OBJECT, VXM_OBJECT, name);
    FIELD(34, GROUP_OBJECT, VXM_OBJECT, vertexcount);
    FIELD(35, GROUP_OBJECT, VXM_OBJECT, facecount);
    FIELD(36, GROUP_OBJECT, VXM_OBJECT, material);
    FIELD(37, GROUP_OBJECT, VXM_OBJECT, poskeycount);
    FIELD(38, GROUP_OBJECT, VXM_OBJECT, rotkeycount);
    FIELD(39, GROUP_OBJECT, VXM_OBJECT, scalekeycount);
    FIELD(40, GROUP_OBJECT, VXM_OBJECT, stripcount);
    FIELD(41, GROUP_OBJECT, VXM_OBJECT, passno);
    FIELD(42, GROUP_OBJECT, VXM_OBJECT, hasuv);
    FIELD(43, GROUP_OBJECT, VXM_OBJECT, hascolors);
    FIELD(44, GROUP_OBJECT, VXM_OBJECT, hasnormals);
    FIELD(45, GROUP_OBJECT, VXM_OBJECT, visible);
    FIELD(46, GROUP_OBJECT, VXM_OBJECT, backfacecull);
    FIELD(47, GROUP_OBJECT, VXM_OBJECT, rendermode);
    FIELD(48, GROUP_OBJECT, VXM_OBJECT, matrix);
    FIELD(49, GROUP_OBJECT, VXM_OBJECT, pivot);
    FIELD(80, GROUP_OBJECT, VXM_OBJECT, extraflag1);
    FIELD(81, GROUP_OBJECT, VXM_OBJECT, extraflag2);
    FIELD(83, GROUP_OBJECT, VXM_OBJECT, distancecull);
    FIELD(88, GROUP_OBJECT, VXM_OBJECT, castshadow);
    FIELD(89, GROUP_OBJECT, VXM_OBJECT, receiveshadow);
    FIELD(91, GROUP_OBJECT, VXM_OBJECT, texturescroll);
    FIELD(95, GROUP_OBJECT, VXM_OBJECT, fog);
    FIELD(96, GROUP_OBJECT, VXM_OBJECT, fogmode);
    FIELD(97, GROUP_OBJECT, VXM_OBJECT, fogparam);
    FIELD(98, GROUP_OBJECT, VXM_OBJECT, fogcolor);
    PFIELD(59, particletexture);
    PFIELD(60, newparticle);
    PFIELD(61, power);
    PFIELD(62, deltapower);
    PFIELD(63, size);
    PFIELD(64, particleenabled);
    PFIELD(65, colorattrib);
    PFIELD(66, deltavector);
    PFIELD(67, deltavectorspread);
    PFIELD(68, color);
    PFIELD(69, colorspread);
    // Object arrays.
    ARRAY(50, GROUP_OBJECT, VXM_OBJECT, strip, ARR_STRIP, " triangle strip");
    ARRAY(51, GROUP_OBJECT, VXM_OBJECT, vertices, ARR_VERTICES, " vertex vectors");
    ARRAY(52, GROUP_OBJECT, VXM_OBJECT, faces, ARR_FACES, " face list");
    ARRAY(53, GROUP_OBJECT, VXM_OBJECT, colors, ARR_COLORS, " vertex color list");
    ARRAY(54, GROUP_OBJECT, VXM_OBJECT, uvs, ARR_UVS, " UV coordinates");
    ARRAY(55, GROUP_OBJECT, VXM_OBJECT, normals, ARR_NORMALS, " vertex normals");
    ARRAY(56, GROUP_OBJECT, VXM_OBJECT, poskeys, ARR_POSKEYS, " position vectors");
    ARRAY(57, GROUP_OBJECT, VXM_OBJECT, rotkeys, ARR_ROTKEYS, " rotation quats");
    ARRAY(58, GROUP_OBJECT, VXM_OBJECT, scalekeys, ARR_SCALEKEYS, " scale vectors");
    ARRAY(86, GROUP_OBJECT, VXM_OBJECT, neighbours, ARR_NEIGHBOURS, " connectivity list");
    ARRAY(99, GROUP_OBJECT, VXM_OBJECT, topofaces, ARR_TOPOFACES, " orignal face list");
    // Light chunks.
    FIELD(72, GROUP_LIGHT, VXM_LIGHT, name);
    FIELD(73, GROUP_LIGHT, VXM_LIGHT, poskeycount);
    FIELD(74, GROUP_LIGHT, VXM_LIGHT, enabled);
    FIELD(75, GROUP_LIGHT, VXM_LIGHT, pos);
    FIELD(76, GROUP_LIGHT, VXM_LIGHT, ambient);
    FIELD(77, GROUP_LIGHT, VXM_LIGHT, diffuse);
    FIELD(78, GROUP_LIGHT, VXM_LIGHT, specular);
    ARRAY(79, GROUP_LIGHT, VXM_LIGHT, poskeys, 0, " light positions");
    return true;
}
#undef FIELD
#undef ARRAY
#undef PFIELD

static const bool chunk_table_ready = chunk_table_build();

// ---------------------------------------------------------------------------
// Working state of one load
// ---------------------------------------------------------------------------

struct ObjectBlocks {
    uint64_t bytes[ARR_COUNT] = {};
};

struct LoadState {
    VXM_SCENE* scene = nullptr;
    Str255 path;
    int32_t chunks = 0; // chunks read; kept for nothing else
    uint64_t camera_bytes[2] = {};
    uint64_t light_bytes[VXM_LIGHTS] = {};
    std::vector<ObjectBlocks> objects;
};

void scene_log(const Str255& text) {
    log_line(text);
}

void* scene_alloc(uint64_t size, const char* tag) {
    void* p = SYS_MemGet(size, tag);
    if (!p) {
        scene_log(Str255("[vxm] out of memory: " + std::to_string(size) + " bytes for " + tag));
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
static uint8_t* chunk_record(LoadState& st, int id, const ChunkTarget& t, int32_t index) {
    VXM_SCENE* s = st.scene;
    switch (t.group) {
    case GROUP_SCENE:
        return reinterpret_cast<uint8_t*>(s);
    case GROUP_MATERIAL:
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
    case GROUP_OBJECT:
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
    case GROUP_LIGHT:
        if (index < 0 || index >= VXM_LIGHTS) {
            chunk_refuse(id, index, "no light " + std::to_string(index) + " (lights 0 to 7)");
            return nullptr;
        }
        return reinterpret_cast<uint8_t*>(&s->lights[index]);
    }
    return nullptr;
}

static std::string array_tag(const LoadState& st, const ChunkTarget& t, int32_t index) {
    const VXM_SCENE* s = st.scene;
    std::string tag = s->name.str();
    if (t.group == GROUP_OBJECT) tag += " " + s->objects[index].name.str();
    if (t.group == GROUP_LIGHT) tag += " " + s->lights[index].name.str();
    return scene_tag(tag + t.tag);
}

// Chunks 5 and 6: the count, then a new array of that many records. The old
// array (from an earlier chunk 5 or 6 of this load) is released.
static void chunk_store_records(LoadState& st, int id, int32_t index, const uint8_t* payload,
                                int32_t size) {
    VXM_SCENE* s = st.scene;
    bool materials = id == 5;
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
        st.objects.assign((size_t)count, ObjectBlocks{});
    }
}

// Stores one payload by chunk id (the chunk tables).
static void chunk_store(LoadState& st, int id, int32_t index, const uint8_t* payload,
                        int32_t size) {
    const ChunkTarget& t = chunk_table[id];
    uint8_t* record = chunk_record(st, id, t, index);
    if (!record) return;
    if (t.kind == KIND_ARRAY) {
        void** target = reinterpret_cast<void**>(record + t.offset);
        block_free(*target);
        std::string tag = array_tag(st, t, index);
        *target = scene_alloc((uint64_t)size, tag.c_str());
        if (size) memcpy(*target, payload, (size_t)size);
        if (t.group == GROUP_OBJECT) st.objects[(size_t)index].bytes[t.slot] = (uint64_t)size;
        if (t.group == GROUP_LIGHT) st.light_bytes[index] = (uint64_t)size;
        if (t.group == GROUP_SCENE) st.camera_bytes[t.slot] = (uint64_t)size;
        return;
    }
    if (t.kind == KIND_MATERIALS || t.kind == KIND_OBJECTS) {
        chunk_store_records(st, id, index, payload, size);
        return;
    }
    memcpy(record + t.offset, payload, (size_t)size);
}

// Whether the chunk can be stored at all, before its payload is looked at.
static bool chunk_acceptable(int id, int32_t index, int32_t size, int32_t packed) {
    const ChunkTarget& t = chunk_table[id];
    if (size < 0 || packed < 0) {
        chunk_refuse(id, index, "negative size " + std::to_string(size < 0 ? size : packed));
        return false;
    }
    if (t.kind == KIND_NONE) return true; // read and dropped
    if (t.kind != KIND_ARRAY && (uint32_t)size > t.size) {
        chunk_refuse(id, index,
                     std::to_string(size) + " bytes do not fit the " + std::to_string(t.size) +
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
    if (chunk_table[id].kind == KIND_NONE) return true;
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
    const uint64_t* b = st.objects[(size_t)i].bytes;
    bool old = scene_is_old_version(s);
    bool ok =
        check_block("vertexcount", o.vertexcount, o.vertices, b[ARR_VERTICES], 12, true, problem) &&
        check_block("facecount", o.facecount, o.faces, b[ARR_FACES], 12, true, problem) &&
        check_block("facecount (topology faces)", o.facecount, o.topofaces, b[ARR_TOPOFACES], 12,
                    old, problem) &&
        check_block("facecount (neighbours)", o.facecount, old ? nullptr : o.neighbours,
                    b[ARR_NEIGHBOURS], 12, !old, problem) &&
        check_block("vertexcount (colors)", o.vertexcount, o.colors, b[ARR_COLORS], 12, o.hascolors,
                    problem) &&
        check_block("vertexcount (uvs)", o.vertexcount, o.uvs, b[ARR_UVS], 8, o.hasuv, problem) &&
        check_block("vertexcount (normals)", o.vertexcount, o.normals, b[ARR_NORMALS], 12,
                    o.hasnormals, problem) &&
        check_block("poskeycount", o.poskeycount, o.poskeys, b[ARR_POSKEYS], 16, true, problem) &&
        check_block("rotkeycount", o.rotkeycount, o.rotkeys, b[ARR_ROTKEYS], 20, true, problem) &&
        check_block("scalekeycount", o.scalekeycount, o.scalekeys, b[ARR_SCALEKEYS], 16, true,
                    problem) &&
        check_block("stripcount", o.stripcount, o.strip, b[ARR_STRIP], 2, true, problem);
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
    if (!check_block("cameraposcount", s->cameraposcount, s->cameraposkeys, st.camera_bytes[0], 16,
                     true, p) ||
        !check_block("cameratargetcount", s->cameratargetcount, s->cameratargetkeys,
                     st.camera_bytes[1], 16, true, p)) {
        problem = "camera: " + p;
        return false;
    }
    for (int i = 0; i < VXM_LIGHTS; i++) {
        const VXM_LIGHT& l = s->lights[i];
        if (!check_block("poskeycount", l.poskeycount, l.poskeys, st.light_bytes[i], 16, true, p)) {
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
    (void)chunk_table_ready;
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

void scene_load_cpu(VXM_SCENE* scene, const Str255& path) {
    scene_log("[vxm] load: " + std::string(path.view()));
    std::string native = file_native_path(path.view());
    std::vector<uint8_t> data;
    int err = 0;
    if (!file_read_all(native, data, &err)) {
        scene_log("File (" + std::string(path.view()) + ") not found.");
        file_fatal(native, err == ENOENT ? "file not found" : std::string(strerror(err)), err);
    }
    SceneParseResult res = scene_parse(scene, data.data(), data.size(), path);
    if (!res.ok) file_fatal(native, res.problem, res.code);
    scene_finish_cpu(scene);
}

void scene_load(VXM_SCENE* scene, const Str255& path) {
    scene_load_cpu(scene, path);
    if (SDL_GL_GetCurrentContext() && glGenBuffersARB && glBindBufferARB && glBufferDataARB)
        scene_upload(scene);
}
