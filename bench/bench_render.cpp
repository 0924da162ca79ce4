// Scene renderer benchmarks on an offscreen context (SDL offscreen driver,
// llvmpipe): the CPU part of the shadow pass (facing, silhouette, extrusion)
// per 100 000 caster faces, one particle run over a full pool of 5000, and
// one frame of a 100 000-triangle lit, textured scene.
//
// Run: SDL_VIDEODRIVER=offscreen ./bench/bench_render
#include "bench/gl_context.h"
#include "platform/base.h"
#include "platform/gl.h"
#include "platform/subsys.h"
#include "render/render.h"
#include "scene/scene.h"
#include "scene/scene_write.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Context and fixtures
// ---------------------------------------------------------------------------

// A bumpy grid of w x h quads (two triangles each) with normals and uvs: a
// closed-ish caster whose silhouette from a light above is realistic.
struct Grid {
    std::vector<VXM_VECTOR> vertices, normals;
    std::vector<VXM_TEXTCOORD> uvs;
    std::vector<VXM_FACE> faces;
    Grid(int w, int h, float size) {
        for (int y = 0; y <= h; y++)
            for (int x = 0; x <= w; x++) {
                float px = (x - w / 2.0f) * size / w, py = (y - h / 2.0f) * size / h;
                vertices.push_back({px, py, 0.3f * std::sin(px * 3.0f) * std::cos(py * 2.0f)});
                normals.push_back({0, 0, 1});
                uvs.push_back({float(x) / 8, float(y) / 8});
            }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int v = y * (w + 1) + x;
                faces.push_back({{v, v + 1, v + w + 2}});
                faces.push_back({{v, v + w + 2, v + w + 1}});
            }
    }
};

// One grid object of 2 * w * h faces, lit and textured, casting shadows;
// light 0 above; camera looking down at it.
VXM_SCENE load_grid_scene(const char* name, int w, int h) {
    Grid g(w, h, 20.0f);
    VXM_MATERIAL material{};
    material.name = "grid";
    material.ambient = {0.2f, 0.2f, 0.2f};
    material.diffuse = {0.8f, 0.7f, 0.6f};
    material.constantalpha = 1;
    material.utile = material.vtile = 1;
    material.receivelight = 1;
    material.textured = 1;
    VXM_OBJECT object{};
    object.name = "grid";
    object.visible = 1;
    object.castshadow = 1;
    object.hasnormals = 1;
    object.hasuv = 1;
    object.backfacecull = 1;
    object.vertexcount = (int32_t)g.vertices.size();
    object.facecount = (int32_t)g.faces.size();
    object.vertices = g.vertices.data();
    object.normals = g.normals.data();
    object.uvs = g.uvs.data();
    object.faces = g.faces.data();
    VXM_KEYVECTOR eye = {0, 0, -18, 14}, target = {0, 0, 0, 0};
    VXM_SCENE s{};
    s.name = name;
    s.materialcount = 1;
    s.materials = &material;
    s.objectcount = 1;
    s.objects = &object;
    s.camerafov = 0.9f;
    s.cameranear = 0.5f;
    s.camerafar = 200;
    s.cameraposcount = s.cameratargetcount = 1;
    s.cameraposkeys = &eye;
    s.cameratargetkeys = &target;
    s.lights[0].enabled = 1;
    s.lights[0].pos = {3, 2, 10};
    s.lights[0].diffuse = {1, 1, 1};
    s.shadowdim = 0.5f;
    std::string path =
        (std::filesystem::temp_directory_path() / (std::string("orvath-bench-") + name + ".vxm"))
            .string();
    scene_write(&s, path, SceneWriteOptions{}, nullptr);
    VXM_SCENE loaded;
    scene_load(&loaded, Str255(path));
    return loaded;
}

GLuint checker_texture() {
    std::vector<uint8_t> px(256 * 256 * 3);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            uint8_t v = ((x / 16 + y / 16) & 1) ? 230 : 40;
            px[(y * 256 + x) * 3] = v;
            px[(y * 256 + x) * 3 + 1] = uint8_t(v / 2 + 60);
            px[(y * 256 + x) * 3 + 2] = uint8_t(255 - v);
        }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return t;
}

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

// Facing, silhouette and extrusion of one caster of 100 000 faces (no GL).
void BM_ShadowCpuPer100kFaces(benchmark::State& state) {
    if (!bench_open_context()) return state.SkipWithError("no GL context");
    static VXM_SCENE s = load_grid_scene("shadow100k", 250, 200); // 100 000 faces
    VXM_OBJECT* o = &s.objects[0];
    VXM_VECTOR light = {3, 2, 10};
    for (auto _ : state) {
        s.volumequads = 0;
        scene_shadow_facing(o, light, vec_zero());
        scene_shadow_silhouette(o);
        scene_shadow_extrude(&s, o, light, vec_zero());
        benchmark::DoNotOptimize(s.volumequads);
    }
    state.counters["faces"] = o->facecount;
    state.counters["quads"] = s.volumequads;
    state.SetItemsProcessed(int64_t(state.iterations()) * o->facecount);
}
BENCHMARK(BM_ShadowCpuPer100kFaces)->Unit(benchmark::kMillisecond);

// The whole shadow pass of the same caster (CPU steps, upload, two stencil
// draws), for comparison.
void BM_ShadowPassPer100kFaces(benchmark::State& state) {
    if (!bench_open_context()) return state.SkipWithError("no GL context");
    static VXM_SCENE s = load_grid_scene("shadowpass100k", 250, 200);
    scene_render_shadow_base(&s, 0);
    for (auto _ : state) {
        scene_shadow_volumes(&s, {3, 2, 10}, 0);
        glFinish();
    }
    glDisable(GL_STENCIL_TEST);
    state.counters["quads"] = double(scene_shadow_stats.quads);
}
BENCHMARK(BM_ShadowPassPer100kFaces)->Unit(benchmark::kMillisecond)->UseRealTime();

// One particle run with all 5000 slots live (the emitter adds 10 per run
// into a full pool, which scans every slot for each).
void BM_ParticleRunFullPool(benchmark::State& state) {
    if (!bench_open_context()) return state.SkipWithError("no GL context");
    static VXM_SCENE s = load_grid_scene("particles", 4, 4);
    static GLuint sprite = checker_texture();
    VXM_PARTICLEDATA& e = s.objects[0].particledata;
    e.particleenabled = 1;
    e.textureid = int32_t(sprite);
    e.power = 1e9f;
    e.deltapower = 0.0f; // never dies: the pool stays full
    e.size = 0.05f;
    e.color = {0.01f, 0.01f, 0.02f};
    e.deltavectorspread = {0.05f, 0.05f, 0.05f};
    e.colorattrib = 3;
    if (!s.particles) scene_particles_create(&s, SCENE_PARTICLE_POOL);
    s.cameraposkeys[0] = {0, 14, -18, 14};
    scene_render(&s, 0);
    e.newparticle = SCENE_PARTICLE_POOL;
    scene_particles_run(&s, 0); // fill the pool
    e.newparticle = 10;
    for (auto _ : state) {
        scene_particles_run(&s, 0);
        glFinish();
    }
    state.counters["pool"] = s.particlecount;
}
BENCHMARK(BM_ParticleRunFullPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame at 800 x 600 of a 100 000-triangle lit, textured mesh: clear,
// standard render, finish. Argument: the anisotropy switch (llvmpipe's
// 16x anisotropic sampling dominates a full-screen textured frame).
void BM_FrameLitTextured100k(benchmark::State& state) {
    if (!bench_open_context()) return state.SkipWithError("no GL context");
    static VXM_SCENE s = load_grid_scene("frame100k", 250, 200);
    static GLuint texture = checker_texture();
    s.materials[0].textureid = int32_t(texture);
    s.objects[0].backfacecull = 0;
    scene_anisotropic = state.range(0) != 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_render(&s, 0);
        glFinish();
    }
    state.counters["triangles"] = s.objects[0].facecount;
    scene_anisotropic = true;
}
BENCHMARK(BM_FrameLitTextured100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("ORVATH_MODULES", ORVATH_MODULE_DIR, 0);
    base_open(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
