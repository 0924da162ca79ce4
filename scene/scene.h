// Scene engine: the records that hold a scene in memory, the scene file
// loader, the load-time preprocessing and the scene's camera and tracks (the
// value types, vector maths and keyframe tracks are core/).
//
// A scene is filled in three steps:
//   1. scene_load_cpu reads every chunk of the file into the record, checks
//      every count and index against the blocks that hold them, prepares the
//      camera ease values and runs scene_prepare (per-face data, neighbours of
//      old files, shadow-volume index pattern). No GL is needed.
//   2. scene_upload creates the GL vertex buffer objects (needs a current
//      context with GL_ARB_vertex_buffer_object bound).
//   3. scene_load does 1, then 2 when a GL context is current.
// Texture binding and the particle pool follow, called by the project loader.
//
// Field names, order and widths are those of the data formats; integer fields
// are int32_t, bytes uint8_t, flags uint8_t (0 false, anything else true).
// Scenes live until the program ends; scene_free exists for the tool, the
// tests and the benchmarks that load many.
#pragma once
#include "core/keyframes.h"
#include "core/values.h"
#include "core/vecmath.h"
#include "platform/str255.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Largest counts the format allows: 500 001 elements per array, 8 001 objects
// and 5 001 materials per scene.
constexpr int32_t VXM_MAX_ELEMENTS = 500001;
constexpr int32_t VXM_MAX_OBJECTS = 8001;
constexpr int32_t VXM_MAX_MATERIALS = 5001;
constexpr int VXM_LIGHTS = 8;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The chunk of each field in a scene file: the format table, scene/format.cpp.

struct VXM_PARTICLE {
    uint8_t free; // the slot is empty
    VXM_VECTOR pos;
    VXM_RGB color;
    VXM_VECTOR velocity;
    uint8_t colorattrib;
    float power;
    float deltapower;
    int32_t owner;
};

// An object's particle emitter.
struct VXM_PARTICLEDATA {
    uint8_t particleenabled;
    VXM_VECTOR deltavector;
    VXM_VECTOR deltavectorspread;
    VXM_RGB color;
    VXM_RGB colorspread;
    uint8_t colorattrib;
    float power;
    float deltapower;
    int32_t newparticle;
    Str255 particletexture;
    int32_t textureid;
    float size;
};

struct VXM_MATERIAL {
    Str255 name;
    Str255 texturename;
    float transparency;
    int32_t textureid;
    float utile;
    float vtile;
    uint8_t texturebits; // 24 after loading
    uint8_t textured;
    VXM_RGB ambient;
    VXM_RGB diffuse;
    VXM_RGB specular;
    int32_t shine;
    Str255 envmaptexture;
    uint8_t envmap;
    int32_t envmapid;
    int32_t magtype;
    uint8_t receivelight;
    float alphatest;
    uint8_t depthtest;
    uint8_t blend;
    uint8_t texturewrap;
    float constantalpha;
    float flaresize;
    uint8_t reserved;
    uint8_t depthfunc;
    VXM_RGB envcolor;
    float envalpha;
    uint8_t envblend;
};

struct VXM_LIGHT {
    Str255 name;
    VXM_VECTOR pos;
    int32_t poskeycount;
    VXM_RGB ambient;
    VXM_RGB diffuse;
    VXM_RGB specular;
    uint8_t enabled;
    VXM_KEYVECTOR* poskeys;
};

struct VXM_OBJECT {
    uint8_t rendermode;
    uint8_t hasnormals;
    uint8_t hasuv;
    uint8_t hascolors;
    uint8_t visible;
    Str255 name;
    int32_t vertexcount;
    int32_t facecount;
    int32_t material;
    int32_t poskeycount;
    int32_t rotkeycount;
    int32_t scalekeycount;
    int32_t stripcount;
    uint8_t backfacecull;
    int32_t passno;
    uint8_t distancecull;
    int32_t indexbuffer;
    int32_t vertexbuffer;
    int32_t normalbuffer;
    int32_t uvbuffer;
    VXM_MATRIX matrix;
    VXM_VECTOR pivot;
    VXM_RGB flarecolor;
    VXM_PARTICLEDATA particledata;
    uint8_t extraflag1;
    uint8_t extraflag2;
    VXM_VECTOR rotation;           // degrees about x, y, z; set by operators
    VXM_VECTOR texturescroll;
    uint16_t* strip;               // stripcount
    VXM_FACE* faces;               // facecount
    VXM_FACE* topofaces;           // facecount
    VXM_VECTOR* vertices;          // vertexcount
    VXM_RGB* colors;               // vertexcount
    VXM_TEXTCOORD* uvs;            // vertexcount
    VXM_VECTOR* normals;           // vertexcount
    VXM_VECTOR* facenormals;       // facecount
    VXM_KEYVECTOR* poskeys;        // poskeycount
    VXM_KEYQUAT* rotkeys;          // rotkeycount
    VXM_KEYVECTOR* scalekeys;      // scalekeycount
    VXM_PLANE* faceplanes;         // facecount, never filled
    VXM_FACE* neighbours;          // facecount
    uint8_t* lightvisible;         // facecount + 16
    uint8_t* contour;              // 3 * facecount + 16
    VXM_VECTOR* facecenters;       // facecount
    uint8_t castshadow;
    uint8_t receiveshadow;
    uint8_t fog;
    uint8_t fogmode;
    VXM_FOGPARAM fogparam;
    VXM_RGBA fogcolor;
};

struct VXM_SCENE {
    int32_t chunkcount;
    uint8_t versionmajor;
    uint8_t versionminor;
    Str255 name;
    int32_t reserved1;
    int32_t materialcount;
    int32_t objectcount;
    int32_t maxpass;
    float camerafov; // radians
    float cameranear;
    float camerafar;
    int32_t cameraposcount;
    int32_t cameratargetcount;
    int32_t maxfaces;
    int32_t volumequads;
    VXM_MATERIAL* materials;         // materialcount
    VXM_OBJECT* objects;             // objectcount
    VXM_KEYVECTOR* cameraposkeys;    // cameraposcount
    VXM_KEYVECTOR* cameratargetkeys; // cameratargetcount
    VXM_VECTOR* cameraposease;       // cameraposcount
    VXM_VECTOR* cameratargetease;    // cameratargetcount
    VXM_PARTICLE* particles;         // particlecount
    VXM_VECTOR* volumevertices;      // 12 * T
    VXM_FACE* volumeindices;         // 6 * T
    int32_t volumevertexbuffer;
    int32_t volumeindexbuffer;
    VXM_LIGHT lights[VXM_LIGHTS];
    void* reserved2;
    int32_t reserved3;
    int32_t particlecount;
    float culldistance;
    float volumeextrude;
    float shadowdim;
};

// ---------------------------------------------------------------------------
// Scene file loader
// ---------------------------------------------------------------------------

// Element size of each chunk type code 0 ... 13.
constexpr int VXM_CHUNK_TYPES = 14;
extern const int32_t chunk_type_size[VXM_CHUNK_TYPES];
// Size of a chunk header: marker word and four 32-bit fields.
constexpr int VXM_CHUNK_HEADER = 20;

// Reads the scene file at `path` (stored form, "data\name.vxm") into `scene`,
// checks it and runs the preprocessing; then creates the GL buffers when a GL
// context is current. A missing, cut-short or inconsistent file ends the
// program with a message naming the file and the problem.
void scene_load(VXM_SCENE* scene, const Str255& path);
// The same without GL: the tool, the tests and the fuzzers use it.
void scene_load_cpu(VXM_SCENE* scene, const Str255& path);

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

// ---------------------------------------------------------------------------
// Preprocessing
// ---------------------------------------------------------------------------

// CPU part: texture bits, maxima, face normals and centres, per-face blocks,
// neighbours of old files, shadow-volume arrays and index pattern,
// volumeextrude.
void scene_prepare(VXM_SCENE* scene);
// GL part: the volume index and vertex buffers and the four buffers of every
// object. Needs a current context.
void scene_upload(VXM_SCENE* scene);

// Render passes run in ascending pass number from 0 to `maxpass`, and a pass
// that no object holds draws nothing, so only the numbers objects hold are
// walked: starting from pass = -1, each call moves `pass` to the next number
// some object holds and returns true, or returns false when none is left.
// Any pass number, up to the largest a file can hold, costs one walk.
bool scene_next_pass(const VXM_SCENE* scene, int32_t& pass);

// Unit normal of the triangle (A - B) x (C - B); (0, 0, 0) when degenerate.
VXM_VECTOR scene_face_normal(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c);
// Centre point: each component the average of the three, in double precision.
VXM_VECTOR scene_face_center(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c);

// Fills the object's `neighbours` (facecount elements, must exist) from its
// `topofaces`: each edge e (corner e to corner e + 1 mod 3) names the face
// sharing it or -1, in exactly the order of the pairwise search below, in
// O(F log F).
void scene_build_neighbours(VXM_OBJECT* object);
// The pairwise search itself: for faces a < b, edges of a while unlinked,
// edges of b; quadratic. Kept as the reference the fast search is held to.
void scene_build_neighbours_pairwise(VXM_OBJECT* object);
// The same two searches over plain arrays (out has `count` elements).
void scene_neighbours(const VXM_FACE* topo, int32_t count, VXM_FACE* out);
void scene_neighbours_pairwise(const VXM_FACE* topo, int32_t count, VXM_FACE* out);

// Face accessors; k is taken modulo 3 (callers pass 0 ... 3).
int32_t face_vertex(const VXM_OBJECT* object, int32_t face, int k);
int32_t face_topo_vertex(const VXM_OBJECT* object, int32_t face, int k);
int32_t face_neighbour(const VXM_OBJECT* object, int32_t face, int k);
void face_set_neighbour(VXM_OBJECT* object, int32_t face, int k, int32_t value);

// ---------------------------------------------------------------------------
// Keyframe animation and camera (pure functions, no state)
// ---------------------------------------------------------------------------

// Fills cameraposease and cameratargetease (both must exist).
void scene_camera_ease_prepare(VXM_SCENE* scene);
// Camera position and target at scene time t; needs a key on each track.
void scene_camera_eval(const VXM_SCENE* scene, float t, VXM_VECTOR* position, VXM_VECTOR* target);
// Position of an object with poskeycount > 0.
VXM_VECTOR scene_object_position_eval(const VXM_SCENE* scene, int32_t object, float t);
// Position of a light (0 ... 7) with poskeycount > 0.
VXM_VECTOR scene_light_position_eval(const VXM_SCENE* scene, int32_t light, float t);
