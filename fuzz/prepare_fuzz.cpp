// libFuzzer target for the CPU preprocessing of a loaded scene: the input
// describes objects (positions of any float bits, faces, topology faces of
// any indices, stored neighbour lists, pass numbers) and the file version;
// the scene is written, loaded and prepared, and what the preprocessing made
// is checked against its definition: texture bits, the maxima, face normals
// and centres, neighbour lists (computed by the pairwise search for old
// files, kept as stored for the others) and the shadow-volume index pattern.
//
// Input, read front to back (missing bytes read as 0):
//   byte 0        bits 0-1: version 1.2, 1.1, 1.0 or 2.0; bit 2: no version
//                 chunks; bit 3: neighbour lists from the input
//   byte 1        object count, 1 + byte % 4
//   per object    vertex count V = byte % 65, face count F = byte % 65 (0
//                 when V is 0), pass number (signed byte), V positions of
//                 12 bytes, F faces of 3 bytes (each byte % V), F topology
//                 faces of 3 signed bytes, and with bit 3 F neighbour lists
//                 of 3 bytes (each byte % (F + 1) - 1).
// Seeds: make_prepare_seeds DIR.
#include "platform/base.h"
#include "scene/scene.h"
#include "scene/scene_write.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Cursor {
    const uint8_t* data;
    size_t size, pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    float number() {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float f;
        memcpy(&f, b, 4);
        return f;
    }
};

struct Source {
    std::vector<VXM_VECTOR> vertices;
    std::vector<VXM_FACE> faces, topo, neighbours;
};

void fail(const char* what, int32_t object, int32_t face) {
    fprintf(stderr, "preprocessing: %s (object %d, face %d)\n", what, object, face);
    abort();
}

bool same_bits(const VXM_VECTOR& a, const VXM_VECTOR& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Cursor in{data, size};
    uint8_t mode = in.byte();
    static const uint8_t versions[4][2] = {{1, 2}, {1, 1}, {1, 0}, {2, 0}};
    SceneWriteOptions options;
    options.versionmajor = versions[mode & 3][0];
    options.versionminor = versions[mode & 3][1];
    options.version_chunks = !(mode & 4);
    options.keep_neighbours = (mode & 8) != 0;
    int count = 1 + in.byte() % 4;
    std::vector<Source> sources((size_t)count);
    std::vector<VXM_OBJECT> objects((size_t)count);
    VXM_MATERIAL material{};
    material.texturebits = 32;
    for (int i = 0; i < count; i++) {
        Source& src = sources[(size_t)i];
        VXM_OBJECT& o = objects[(size_t)i];
        int v = in.byte() % 65, f = in.byte() % 65;
        if (v == 0) f = 0;
        o.passno = (int8_t)in.byte();
        for (int k = 0; k < v; k++)
            src.vertices.push_back({in.number(), in.number(), in.number()});
        for (int k = 0; k < f; k++)
            src.faces.push_back({{in.byte() % v, in.byte() % v, in.byte() % v}});
        for (int k = 0; k < f; k++)
            src.topo.push_back({{(int8_t)in.byte(), (int8_t)in.byte(), (int8_t)in.byte()}});
        if (options.keep_neighbours)
            for (int k = 0; k < f; k++)
                src.neighbours.push_back(
                    {{in.byte() % (f + 1) - 1, in.byte() % (f + 1) - 1, in.byte() % (f + 1) - 1}});
        o.name = Str255("o" + std::to_string(i));
        o.vertexcount = v;
        o.facecount = f;
        o.vertices = src.vertices.data();
        o.faces = src.faces.data();
        o.topofaces = src.topo.data();
        o.neighbours = options.keep_neighbours ? src.neighbours.data() : nullptr;
    }
    VXM_SCENE s{};
    s.materials = &material;
    s.materialcount = 1;
    s.objects = objects.data();
    s.objectcount = count;
    std::vector<uint8_t> image = scene_write_bytes(&s, options);

    VXM_SCENE scene;
    SceneParseResult r = scene_parse(&scene, image.data(), image.size(), "fuzz.vxm");
    if (!r.ok) {
        fprintf(stderr, "a written scene does not load: %s\n", r.problem.c_str());
        abort();
    }
    scene_finish_cpu(&scene);
    bool old = options.version_chunks && options.versionmajor == 1 && options.versionminor < 2;
    if (scene_is_old_version(&scene) != old) fail("old version", -1, -1);
    if (scene.materials[0].texturebits != 24) fail("texture bits", -1, -1);
    int32_t maxfaces = 0, maxpass = 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < count; i++) {
        const VXM_OBJECT& o = scene.objects[i];
        const Source& src = sources[(size_t)i];
        maxfaces = std::max(maxfaces, o.facecount);
        maxpass = std::max(maxpass, o.passno);
        total += (uint64_t)o.facecount;
        if (o.rotation.x != 0 || o.rotation.y != 0 || o.rotation.z != 0) fail("rotation", i, -1);
        // Neighbours: the pairwise search over the topology for old files,
        // else the lists as stored (the writer's computed ones when none were
        // given, which the pairwise search must give as well).
        std::vector<VXM_FACE> want((size_t)o.facecount);
        if (o.facecount) scene_neighbours_pairwise(src.topo.data(), o.facecount, want.data());
        if (!old && options.keep_neighbours) want = src.neighbours;
        for (int32_t f = 0; f < o.facecount; f++) {
            const VXM_FACE& c = src.faces[(size_t)f];
            VXM_VECTOR a = src.vertices[(size_t)c[0]], b = src.vertices[(size_t)c[1]],
                       d = src.vertices[(size_t)c[2]];
            if (!same_bits(o.facenormals[f], scene_face_normal(a, b, d))) fail("face normal", i, f);
            if (!same_bits(o.facecenters[f], scene_face_center(a, b, d))) fail("face centre", i, f);
            for (int k = 0; k < 3; k++)
                if (o.neighbours[f][k] != want[(size_t)f][k]) fail("neighbour", i, f);
        }
    }
    if (scene.maxfaces != maxfaces) fail("maxfaces", -1, -1);
    if (scene.maxpass != maxpass) fail("maxpass", -1, -1);
    for (uint64_t q = 0; q < 3 * total; q++) {
        int32_t v = (int32_t)(4 * q);
        const VXM_FACE& t0 = scene.volumeindices[2 * q];
        const VXM_FACE& t1 = scene.volumeindices[2 * q + 1];
        if (t0[0] != v || t0[1] != v + 1 || t0[2] != v + 2 || t1[0] != v + 2 || t1[1] != v + 3 ||
            t1[2] != v)
            fail("shadow-volume index pattern", -1, (int32_t)q);
    }
    scene_free(&scene);
    return 0;
}
