// libFuzzer target for the scene configuration reader: any text is applied
// to a small scene made here (two materials, two objects, eight lights); no
// line may reach outside the records, and the writer must then describe
// whatever values the lines left behind.
#include "platform/base.h"
#include "scene/config.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VXM_MATERIAL materials[2]{};
    VXM_OBJECT objects[2]{};
    VXM_SCENE scene{};
    const char* material_names[2] = {"Stone", "a.b"};
    const char* object_names[2] = {"Wall", "Stone"};
    for (int i = 0; i < 2; i++) {
        materials[i].name = material_names[i];
        materials[i].texturebits = uint8_t(24 + 8 * i);
        objects[i].name = object_names[i];
        objects[i].material = i;
    }
    for (int i = 0; i < VXM_LIGHTS; i++)
        scene.lights[i].name = i < 4 ? "Sun" : "";
    scene.materials = materials;
    scene.materialcount = 2;
    scene.objects = objects;
    scene.objectcount = 2;
    scene_config_apply(&scene, std::string_view(reinterpret_cast<const char*>(data), size),
                       "fuzz.cfg");
    for (const VXM_OBJECT& o : objects)
        if (o.material < 0 || o.material >= scene.materialcount) abort();
    scene_config_write(&scene, Str255("/dev/null"));
    return 0;
}
