// libFuzzer target for scene sources, the JSON that `scene build` reads: any
// byte string is parsed and built through the tool's own build path
// (expansion of primitives, instances and tracks, the build form, the writer,
// the loader's checks), into memory. A source that builds must load and
// preprocess, its dump must print, and the dump must build again into a
// scene that dumps the same.
//
// Each run stays small: the expansion may generate at most 8000 vertices
// and keys, and sources asking for primitives finer than 64 segments, rings
// or sides are skipped (the primitive tests cover the whole range). Files
// named by "mesh" are looked for in a folder that does not exist.
#include "platform/base.h"
#include "scene/scene.h"
#include "tools/scene_json.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr size_t max_generated = 8000;

// True when some "segments", "rings" or "sides" asks for more than 64.
bool too_fine(const json& j) {
    if (j.is_array()) {
        for (const json& e : j)
            if (too_fine(e)) return true;
    } else if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& k = it.key();
            if ((k == "segments" || k == "rings" || k == "sides") && it->is_number() &&
                !(it->get<double>() <= 64))
                return true;
            if (too_fine(*it)) return true;
        }
    }
    return false;
}

// The dump of a built image after loading and preprocessing; aborts when the
// image does not load.
json load_and_dump(const std::vector<uint8_t>& image) {
    VXM_SCENE scene;
    SceneParseResult r = scene_parse(&scene, image.data(), image.size(), "fuzz.vxm");
    if (!r.ok) {
        fprintf(stderr, "a built scene does not load: %s\n", r.problem.c_str());
        abort();
    }
    scene_finish_cpu(&scene);
    json dump = scene_to_json(scene, true);
    scene_free(&scene);
    return dump;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    json source = json::parse(data, data + size, nullptr, false);
    if (source.is_discarded() || too_fine(source)) return 0;
    std::vector<uint8_t> image;
    std::string error;
    if (!scene_build_image(source, "/nonexistent-fuzz-folder", SceneWriteOptions{}, "fuzz.vxm",
                           image, error, max_generated))
        return 0;
    json first = load_and_dump(image);
    // The dump prints (names of any bytes) and builds back to the same scene.
    json again = json::parse(first.dump());
    std::vector<uint8_t> image2;
    if (!scene_build_image(again, "/nonexistent-fuzz-folder", SceneWriteOptions{}, "fuzz.vxm",
                           image2, error, max_generated)) {
        fprintf(stderr, "a dump does not build: %s\n", error.c_str());
        abort();
    }
    if (load_and_dump(image2) != first) {
        fprintf(stderr, "a dump builds into another scene\n");
        abort();
    }
    return 0;
}
