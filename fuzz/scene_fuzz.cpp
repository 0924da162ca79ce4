// libFuzzer target for the scene file reader: any byte string is read, checked
// and, when it passes the checks, preprocessed, without GL. A cut-short or
// inconsistent file is reported through the parse result, never by ending
// the process.
#include "platform/base.h"
#include "scene/scene.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VXM_SCENE scene;
    SceneParseResult r = scene_parse(&scene, data, size, "fuzz.vxm");
    if (r.ok) scene_finish_cpu(&scene);
    scene_free(&scene);
    return 0;
}
