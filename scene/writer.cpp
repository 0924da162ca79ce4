// Scene file writer (see scene_write.h). Independent of the loader's chunk
// tables on purpose: each chunk is written from its record field here, so a
// round trip through the two checks both.
#include "scene/scene_write.h"

#include <cerrno>  // Required for: errno
#include <cstdio>  // Required for: fopen, fwrite
#include <cstring> // Required for: memcpy, strerror
#include <zlib.h>  // Required for: compress2

namespace {

// Element sizes of the type codes the writer uses.
enum : uint8_t {
    T_BYTE = 1,
    T_WORD = 2,
    T_INT = 3,
    T_FLOAT = 4,
    T_UV = 5,
    T_VEC = 6,
    T_RGBA = 7,
    T_STR = 8,
    T_FACE = 9,
    T_KEY = 10,
    T_QUAT = 11,
    T_MATRIX = 12,
    T_FLAG = 13
};
constexpr int32_t type_size[14] = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1};

struct Writer {
    std::vector<uint8_t> out;
    bool pack = false;
    int32_t chunks = 0;

    void put32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    // One chunk; `array` chunks are packed when packing is on.
    void chunk(uint8_t type, uint8_t id, int32_t index, const void* data, int32_t count,
               bool array = false) {
        int32_t size = type_size[type] * count;
        out.push_back(0x46);
        out.push_back(0x21);
        out.push_back(type);
        out.push_back(id);
        put32(count);
        put32(size);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::vector<uint8_t> packed;
        if (array && pack) {
            uLongf length = compressBound((uLong)size);
            packed.resize(length);
            compress2(packed.data(), &length, size ? bytes : reinterpret_cast<const Bytef*>(""),
                      (uLong)size, Z_BEST_SPEED);
            packed.resize(length);
            put32((int32_t)length);
        } else {
            put32(0);
        }
        put32(index);
        if (!packed.empty())
            out.insert(out.end(), packed.begin(), packed.end());
        else if (size)
            out.insert(out.end(), bytes, bytes + size);
        chunks++;
    }
    template <typename T> void field(uint8_t type, uint8_t id, int32_t index, const T& value) {
        chunk(type, id, index, &value, (int32_t)(sizeof(T) / type_size[type]));
    }
    template <typename T>
    void array(uint8_t type, uint8_t id, int32_t index, const T* data, int32_t count) {
        static const uint8_t none = 0;
        chunk(type, id, index, data ? static_cast<const void*>(data) : &none,
              data && count > 0 ? count : 0, true);
    }
};

void write_material(Writer& w, const VXM_MATERIAL& m, int32_t i) {
    w.field(T_STR, 12, i, m.name);
    w.field(T_STR, 13, i, m.texturename);
    w.field(T_STR, 14, i, m.envmaptexture);
    w.field(T_FLOAT, 15, i, m.transparency);
    w.field(T_FLOAT, 16, i, m.utile);
    w.field(T_FLOAT, 17, i, m.vtile);
    w.field(T_FLOAT, 18, i, m.alphatest);
    w.field(T_FLOAT, 19, i, m.constantalpha);
    w.field(T_FLOAT, 20, i, m.flaresize);
    w.field(T_FLOAT, 92, i, m.envalpha);
    w.field(T_VEC, 93, i, m.envcolor);
    w.field(T_FLAG, 94, i, m.envblend);
    w.field(T_INT, 21, i, m.magtype);
    w.field(T_INT, 22, i, m.shine);
    w.field(T_FLAG, 23, i, m.envmap);
    w.field(T_FLAG, 24, i, m.receivelight);
    w.field(T_FLAG, 25, i, m.textured);
    w.field(T_BYTE, 26, i, m.depthtest);
    w.field(T_BYTE, 82, i, m.depthfunc);
    w.field(T_BYTE, 27, i, m.blend);
    w.field(T_BYTE, 28, i, m.texturewrap);
    w.field(T_BYTE, 29, i, m.texturebits);
    w.field(T_VEC, 30, i, m.ambient);
    w.field(T_VEC, 31, i, m.diffuse);
    w.field(T_VEC, 32, i, m.specular);
}

void write_object(Writer& w, const VXM_OBJECT& o, int32_t i, bool old, bool keep_neighbours) {
    int32_t faces = o.facecount > 0 && o.faces ? o.facecount : 0;
    const VXM_FACE* topo = o.topofaces ? o.topofaces : o.faces;
    w.field(T_STR, 33, i, o.name);
    w.field(T_INT, 34, i, o.vertexcount);
    w.field(T_INT, 35, i, o.facecount);
    w.field(T_INT, 36, i, o.material);
    w.field(T_INT, 37, i, o.poskeycount);
    w.field(T_INT, 38, i, o.rotkeycount);
    w.field(T_INT, 39, i, o.scalekeycount);
    w.field(T_INT, 40, i, o.stripcount);
    w.field(T_INT, 41, i, o.passno);
    w.field(T_FLAG, 42, i, o.hasuv);
    w.field(T_FLAG, 43, i, o.hascolors);
    w.field(T_FLAG, 44, i, o.hasnormals);
    w.field(T_FLAG, 45, i, o.visible);
    w.field(T_FLAG, 46, i, o.backfacecull);
    w.field(T_FLAG, 88, i, o.castshadow);
    w.field(T_FLAG, 89, i, o.receiveshadow);
    w.field(T_BYTE, 83, i, o.distancecull);
    w.field(T_BYTE, 47, i, o.rendermode);
    w.field(T_MATRIX, 48, i, o.matrix);
    w.field(T_VEC, 49, i, o.pivot);
    w.field(T_VEC, 91, i, o.texturescroll);
    w.field(T_FLAG, 95, i, o.fog);
    w.field(T_BYTE, 96, i, o.fogmode);
    w.field(T_VEC, 97, i, o.fogparam);
    w.field(T_RGBA, 98, i, o.fogcolor);
    const VXM_PARTICLEDATA& p = o.particledata;
    w.field(T_STR, 59, i, p.particletexture);
    w.field(T_INT, 60, i, p.newparticle);
    w.field(T_FLOAT, 61, i, p.power);
    w.field(T_FLOAT, 62, i, p.deltapower);
    w.field(T_FLOAT, 63, i, p.size);
    w.field(T_FLAG, 64, i, p.particleenabled);
    w.field(T_BYTE, 65, i, p.colorattrib);
    w.field(T_VEC, 66, i, p.deltavector);
    w.field(T_VEC, 67, i, p.deltavectorspread);
    w.field(T_VEC, 68, i, p.color);
    w.field(T_VEC, 69, i, p.colorspread);
    w.array(T_WORD, 50, i, o.strip, o.stripcount);
    w.array(T_VEC, 51, i, o.vertices, o.vertexcount);
    w.array(T_FACE, 52, i, o.faces, faces);
    w.array(T_FACE, 99, i, topo, faces);
    if (!old && keep_neighbours && o.neighbours) {
        w.array(T_FACE, 86, i, o.neighbours, faces);
    } else if (!old) {
        std::vector<VXM_FACE> neighbours((size_t)faces);
        if (faces) scene_neighbours(topo, faces, neighbours.data());
        w.array(T_FACE, 86, i, neighbours.data(), faces);
    }
    if (o.hascolors) w.array(T_VEC, 53, i, o.colors, o.vertexcount);
    if (o.hasuv) w.array(T_UV, 54, i, o.uvs, o.vertexcount);
    if (o.hasnormals) w.array(T_VEC, 55, i, o.normals, o.vertexcount);
    if (o.poskeycount > 0) w.array(T_KEY, 56, i, o.poskeys, o.poskeycount);
    if (o.rotkeycount > 0) w.array(T_QUAT, 57, i, o.rotkeys, o.rotkeycount);
    if (o.scalekeycount > 0) w.array(T_KEY, 58, i, o.scalekeys, o.scalekeycount);
}

void write_light(Writer& w, const VXM_LIGHT& l, int32_t i) {
    w.field(T_STR, 72, i, l.name);
    w.field(T_INT, 73, i, l.poskeycount);
    w.field(T_FLAG, 74, i, l.enabled);
    w.field(T_VEC, 75, i, l.pos);
    w.field(T_VEC, 76, i, l.ambient);
    w.field(T_VEC, 77, i, l.diffuse);
    w.field(T_VEC, 78, i, l.specular);
    if (l.poskeycount > 0) w.array(T_KEY, 79, i, l.poskeys, l.poskeycount);
}

} // namespace

std::vector<uint8_t> scene_write_bytes(const VXM_SCENE* s, const SceneWriteOptions& options) {
    Writer w;
    w.pack = options.pack;
    uint8_t major = options.versionmajor, minor = options.versionminor;
    // Without version chunks the loaded version is 0.0, which is not old.
    bool old = options.version_chunks && major == 1 && minor < 2;
    w.field(T_INT, 87, 0, int32_t(0)); // patched below
    if (options.version_chunks) {
        w.field(T_BYTE, 1, 0, major);
        w.field(T_BYTE, 2, 0, minor);
    }
    w.field(T_STR, 3, 0, s->name);
    w.field(T_INT, 4, 0, s->reserved1);
    int32_t materials = s->materials ? s->materialcount : 0;
    int32_t objects = s->objects ? s->objectcount : 0;
    w.field(T_INT, 5, 0, materials);
    w.field(T_INT, 6, 0, objects);
    w.field(T_FLOAT, 7, 0, s->camerafov);
    w.field(T_FLOAT, 8, 0, s->cameranear);
    w.field(T_FLOAT, 9, 0, s->camerafar);
    w.field(T_INT, 10, 0, s->cameraposcount);
    w.field(T_INT, 11, 0, s->cameratargetcount);
    w.field(T_FLOAT, 84, 0, s->culldistance);
    w.field(T_FLOAT, 90, 0, s->shadowdim);
    for (int32_t i = 0; i < materials; i++)
        write_material(w, s->materials[i], i);
    for (int32_t i = 0; i < objects; i++)
        write_object(w, s->objects[i], i, old, options.keep_neighbours);
    if (s->cameraposcount > 0) w.array(T_KEY, 70, 0, s->cameraposkeys, s->cameraposcount);
    if (s->cameratargetcount > 0) w.array(T_KEY, 71, 0, s->cameratargetkeys, s->cameratargetcount);
    for (int32_t i = 0; i < VXM_LIGHTS; i++)
        write_light(w, s->lights[i], i);
    // Chunk 87 is the first chunk: its payload starts right after its header.
    memcpy(w.out.data() + VXM_CHUNK_HEADER, &w.chunks, 4);
    return w.out;
}

bool scene_write(const VXM_SCENE* scene, const std::string& path, const SceneWriteOptions& options,
                 std::string* error) {
    std::vector<uint8_t> bytes = scene_write_bytes(scene, options);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok && error) *error = path + ": " + strerror(errno);
    return ok;
}
