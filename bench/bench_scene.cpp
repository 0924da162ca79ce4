// Scene loader benchmarks: loading a 500 000-triangle version 1.2 scene
// (chunk 86 carries the neighbours) against just reading its bytes, and the
// neighbour search of old files on a 200 000-face mesh, fast and pairwise.
// The fixtures are grids written by the scene writer into a temporary folder.
#include "platform/base.h"
#include "platform/fileio.h"
#include "scene/scene.h"
#include "scene/scene_write.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// A grid of w x h quads, two triangles each.
struct Grid {
    std::vector<VXM_VECTOR> vertices;
    std::vector<VXM_FACE> faces;
    Grid(int w, int h) {
        for (int y = 0; y <= h; y++)
            for (int x = 0; x <= w; x++)
                vertices.push_back({(float)x, (float)y, (float)((x * 7 + y * 3) % 5)});
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int v = y * (w + 1) + x;
                faces.push_back({{v, v + 1, v + w + 2}});
                faces.push_back({{v, v + w + 2, v + w + 1}});
            }
    }
};

std::string write_grid_scene(const char* name, int w, int h, uint8_t minor) {
    Grid g(w, h);
    VXM_MATERIAL material{};
    VXM_OBJECT object{};
    object.name = "grid";
    object.vertexcount = (int32_t)g.vertices.size();
    object.facecount = (int32_t)g.faces.size();
    object.vertices = g.vertices.data();
    object.faces = g.faces.data();
    object.topofaces = g.faces.data();
    VXM_SCENE s{};
    s.name = name;
    s.materialcount = 1;
    s.materials = &material;
    s.objectcount = 1;
    s.objects = &object;
    SceneWriteOptions opt;
    opt.versionminor = minor;
    std::string path =
        (std::filesystem::temp_directory_path() / (std::string("orvath-bench-") + name + ".vxm"))
            .string();
    scene_write(&s, path, opt, nullptr);
    return path;
}

const std::string& big_scene() {
    static std::string path = write_grid_scene("big12", 500, 500, 2); // 500 000 triangles
    return path;
}

const std::string& old_scene() {
    static std::string path = write_grid_scene("old11", 500, 200, 1); // 200 000 faces
    return path;
}

void BM_SceneReadBytes(benchmark::State& state) {
    std::vector<uint8_t> data;
    for (auto _ : state) {
        int err = 0;
        file_read_all(big_scene(), data, &err);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_SceneReadBytes)->Unit(benchmark::kMillisecond);

// The whole CPU load: read, chunks, checks, preprocessing.
void BM_SceneLoad12(benchmark::State& state) {
    for (auto _ : state) {
        VXM_SCENE s;
        scene_load_cpu(&s, Str255(big_scene()));
        benchmark::DoNotOptimize(s.objects);
        scene_free(&s);
    }
}
BENCHMARK(BM_SceneLoad12)->Unit(benchmark::kMillisecond);

// Chunks and checks only, from bytes already in memory.
void BM_SceneParse12(benchmark::State& state) {
    std::vector<uint8_t> data;
    int err = 0;
    file_read_all(big_scene(), data, &err);
    for (auto _ : state) {
        VXM_SCENE s;
        scene_parse(&s, data.data(), data.size(), "big");
        scene_free(&s);
    }
}
BENCHMARK(BM_SceneParse12)->Unit(benchmark::kMillisecond);

// A version 1.1 file: the load computes the neighbours.
void BM_SceneLoad11(benchmark::State& state) {
    for (auto _ : state) {
        VXM_SCENE s;
        scene_load_cpu(&s, Str255(old_scene()));
        scene_free(&s);
    }
}
BENCHMARK(BM_SceneLoad11)->Unit(benchmark::kMillisecond);

void BM_SceneNeighbours(benchmark::State& state) {
    Grid g(500, (int)state.range(0) / 1000);
    std::vector<VXM_FACE> out(g.faces.size());
    for (auto _ : state) {
        scene_neighbours(g.faces.data(), (int32_t)g.faces.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["faces"] = (double)g.faces.size();
}
BENCHMARK(BM_SceneNeighbours)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The pairwise search grows with the square of the face count: measured on
// smaller meshes (200 000 faces would take minutes).
void BM_SceneNeighboursPairwise(benchmark::State& state) {
    Grid g(500, (int)state.range(0) / 1000);
    std::vector<VXM_FACE> out(g.faces.size());
    for (auto _ : state) {
        scene_neighbours_pairwise(g.faces.data(), (int32_t)g.faces.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["faces"] = (double)g.faces.size();
}
BENCHMARK(BM_SceneNeighboursPairwise)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    base_open(argc, argv);
    benchmark::Initialize(&argc, argv);
    big_scene(); // the fixtures are written before any timing
    old_scene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
