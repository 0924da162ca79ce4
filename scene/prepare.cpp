// Scene preprocessing: what the renderer and the shadow pass need from the
// stored geometry, built once per loaded scene. scene_prepare is the CPU half
// (texture bits, maxima, face normals and centres, per-face blocks, the
// neighbour lists of old files, the shadow-volume arrays with their fixed
// index pattern); scene_upload (render/upload.cpp) is the GL half.
//
// Neighbours. The lists are defined by a pairwise search: for faces a < b in
// index order, for each edge of a that is still unlinked when its test
// starts, every edge of b with the same unordered pair of topology indices is
// linked both ways (and overwrites whatever b's edge held). That search is
// quadratic. The fast search gives the same lists: edges only ever interact
// with edges of the same index pair, and within one such group, with its
// faces in ascending order g0 < g1 < g2 ..., the pairwise search links every
// group edge of g0 to g1 and every group edge of g1 to g0; g1 then has no
// unlinked edge left in the group and does nothing, so g2 starts afresh with
// g3, and so on. A last unpaired face keeps -1. The fast search sorts the
// 3F edges by (pair, face, edge) and pairs consecutive faces of each group.
#include "scene/scene.h"
#include "platform/base.h"

#include <algorithm> // Required for: std::sort, std::min, std::max
#include <vector>

// ---------------------------------------------------------------------------
// Face accessors
// ---------------------------------------------------------------------------

int32_t face_vertex(const VXM_OBJECT* object, int32_t face, int k) {
    return object->faces[face][k % 3];
}
int32_t face_topo_vertex(const VXM_OBJECT* object, int32_t face, int k) {
    return object->topofaces[face][k % 3];
}
int32_t face_neighbour(const VXM_OBJECT* object, int32_t face, int k) {
    return object->neighbours[face][k % 3];
}
void face_set_neighbour(VXM_OBJECT* object, int32_t face, int k, int32_t value) {
    object->neighbours[face][k % 3] = value;
}

// ---------------------------------------------------------------------------
// Normals and centres
// ---------------------------------------------------------------------------

// (A - B) x (C - B): for corners running counter-clockwise seen from the
// front, this points out of the back; the shadow pass relies on it.
VXM_VECTOR scene_face_normal(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c) {
    return vec_normalize(vec_cross(vec_sub(a, b), vec_sub(c, b)));
}

VXM_VECTOR scene_face_center(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c) {
    return VXM_VECTOR{(float)(((double)a.x + b.x + c.x) / 3.0),
                      (float)(((double)a.y + b.y + c.y) / 3.0),
                      (float)(((double)a.z + b.z + c.z) / 3.0)};
}

// ---------------------------------------------------------------------------
// Neighbours
// ---------------------------------------------------------------------------

void scene_neighbours_pairwise(const VXM_FACE* p, int32_t count, VXM_FACE* n) {
    for (int32_t f = 0; f < count; f++)
        n[f] = VXM_FACE{{-1, -1, -1}};
    for (int32_t a = 0; a + 1 < count; a++)
        for (int32_t b = a + 1; b < count; b++)
            for (int ea = 0; ea < 3; ea++) {
                if (n[a][ea] != -1) continue;
                int32_t pa = p[a][ea], qa = p[a][(ea + 1) % 3];
                for (int eb = 0; eb < 3; eb++) {
                    int32_t pb = p[b][eb], qb = p[b][(eb + 1) % 3];
                    if (std::min(pa, qa) == std::min(pb, qb) &&
                        std::max(pa, qa) == std::max(pb, qb)) {
                        n[a][ea] = b;
                        n[b][eb] = a;
                    }
                }
            }
}

struct EdgeEntry {
    uint64_t pair; // unordered pair of topology indices
    uint32_t edge; // 3 * face + edge number
    bool operator<(const EdgeEntry& o) const {
        return pair != o.pair ? pair < o.pair : edge < o.edge;
    }
};

void scene_neighbours(const VXM_FACE* p, int32_t count, VXM_FACE* n) {
    if (count <= 0) return;
    std::vector<EdgeEntry> edges((size_t)count * 3);
    for (int32_t f = 0; f < count; f++) {
        n[f] = VXM_FACE{{-1, -1, -1}};
        for (int e = 0; e < 3; e++) {
            uint32_t lo = (uint32_t)std::min(p[f][e], p[f][(e + 1) % 3]) ^ 0x80000000u;
            uint32_t hi = (uint32_t)std::max(p[f][e], p[f][(e + 1) % 3]) ^ 0x80000000u;
            edges[(size_t)f * 3 + e] = EdgeEntry{(uint64_t)lo << 32 | hi, (uint32_t)f * 3 + e};
        }
    }
    std::sort(edges.begin(), edges.end());
    size_t i = 0;
    while (i < edges.size()) {
        size_t end = i;
        while (end < edges.size() && edges[end].pair == edges[i].pair)
            end++;
        // Faces of the group in ascending order, paired two by two.
        size_t k = i;
        while (k < end) {
            uint32_t first = edges[k].edge / 3;
            size_t second_at = k;
            while (second_at < end && edges[second_at].edge / 3 == first)
                second_at++;
            if (second_at == end) break; // the last face has no partner
            uint32_t second = edges[second_at].edge / 3;
            size_t next = second_at;
            while (next < end && edges[next].edge / 3 == second)
                next++;
            const EdgeEntry* group = edges.data();
            for (const EdgeEntry* e = group + k; e != group + second_at; e++)
                n[first][e->edge % 3] = (int32_t)second;
            for (const EdgeEntry* e = group + second_at; e != group + next; e++)
                n[second][e->edge % 3] = (int32_t)first;
            k = next;
        }
        i = end;
    }
}

void scene_build_neighbours(VXM_OBJECT* object) {
    scene_neighbours(object->topofaces, object->facecount, object->neighbours);
}

void scene_build_neighbours_pairwise(VXM_OBJECT* object) {
    scene_neighbours_pairwise(object->topofaces, object->facecount, object->neighbours);
}

// ---------------------------------------------------------------------------
// scene_prepare
// ---------------------------------------------------------------------------

template <typename T> static T* prepare_block(uint64_t count, const char* tag) {
    return static_cast<T*>(scene_alloc(count * sizeof(T), tag));
}

static void prepare_object(VXM_OBJECT& o) {
    uint64_t f = (uint64_t)(o.facecount > 0 ? o.facecount : 0);
    o.rotation = vec_zero();
    o.faceplanes = prepare_block<VXM_PLANE>(f, "vxm face planes");
    o.lightvisible = prepare_block<uint8_t>(f + 16, "vxm light visibility");
    o.contour = prepare_block<uint8_t>(3 * f + 16, "vxm contour");
    o.facecenters = prepare_block<VXM_VECTOR>(f, "vxm face centers");
    o.facenormals = prepare_block<VXM_VECTOR>(f, "vxm face normals");
    for (uint64_t i = 0; i < f; i++) {
        const VXM_FACE& face = o.faces[i];
        VXM_VECTOR a = o.vertices[face[0]], b = o.vertices[face[1]], c = o.vertices[face[2]];
        o.facenormals[i] = scene_face_normal(a, b, c);
        o.facecenters[i] = scene_face_center(a, b, c);
    }
}

bool scene_next_pass(const VXM_SCENE* scene, int32_t& pass) {
    int64_t next = INT64_MAX;
    for (int32_t i = 0; i < scene->objectcount; i++) {
        int64_t p = scene->objects[i].passno;
        if (p > pass && p >= 0 && p <= scene->maxpass && p < next) next = p;
    }
    if (next == INT64_MAX) return false;
    pass = int32_t(next);
    return true;
}

void scene_prepare(VXM_SCENE* scene) {
    for (int32_t m = 0; m < scene->materialcount; m++)
        scene->materials[m].texturebits = 24;
    scene->maxpass = 0;
    scene->maxfaces = 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < scene->objectcount; i++) {
        VXM_OBJECT& o = scene->objects[i];
        if (o.facecount > 0) total += (uint64_t)o.facecount;
        if (o.facecount > scene->maxfaces) scene->maxfaces = o.facecount;
        if (o.passno > scene->maxpass) scene->maxpass = o.passno;
        prepare_object(o);
    }
    if (scene_is_old_version(scene))
        for (int32_t i = 0; i < scene->objectcount; i++) {
            VXM_OBJECT& o = scene->objects[i];
            uint64_t f = (uint64_t)(o.facecount > 0 ? o.facecount : 0);
            if (o.neighbours) {
                void* old = o.neighbours;
                SYS_MemFree(&old);
            }
            o.neighbours = prepare_block<VXM_FACE>(f, "vxm neighbours");
            scene_build_neighbours(&o);
        }
    scene->volumevertices = prepare_block<VXM_VECTOR>(12 * total, "vxm shadow volume vertices");
    scene->volumeindices = prepare_block<VXM_FACE>(6 * total, "vxm shadow volume indices");
    // Two triangles per quad, four vertices per quad, three quads per face.
    for (uint64_t q = 0; q < 3 * total; q++) {
        int32_t v = (int32_t)(4 * q);
        scene->volumeindices[2 * q] = VXM_FACE{{v, v + 1, v + 2}};
        scene->volumeindices[2 * q + 1] = VXM_FACE{{v + 2, v + 3, v}};
    }
    scene->volumeextrude = 1000.0f;
}
