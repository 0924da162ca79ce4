// libFuzzer target for the per-frame CPU work: a fuzzed scene, project and
// layer file are loaded as the player loads them (the scene checked and
// preprocessed, given the player's particle pool; every scene and interface
// of the project is that scene or that layer set, as cached copies are), and
// FRAMES frames of the project's window are stepped without GL: the walk
// over operators and active keys with their envelopes, the actions that
// write into scenes, and for every scene action the camera, the object and
// light tracks, the particles' emission and motion; for every interface
// action the layers' animation. A frame that runs away is a finding through
// libFuzzer's -timeout (scripts/fuzz.sh gives this target a short one).
//
// Input: the scene file, the project file and the layer file, separated by
// the marker FRAME_PART ("\n--part--\n"); a missing part is empty. A scene
// that does not load leaves the project without scenes; a project that does
// not read is replaced by one scene operator with particles and one
// interface operator, each with a key over the whole window.
// Seeds: make_frame_seeds ORVATH_TOOL DIR (fuzz/make_frame_seeds.sh).
#include "fex/frame.h"
#include "ife/ife.h"
#include "platform/base.h"
#include "scene/scene.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view FRAME_PART = "\n--part--\n";
constexpr int FRAMES = 300;

// The three parts of the input.
std::vector<std::string_view> split(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() < 2) {
        size_t at = all.find(FRAME_PART);
        if (at == std::string_view::npos) break;
        parts.push_back(all.substr(0, at));
        all.remove_prefix(at + FRAME_PART.size());
    }
    parts.push_back(all);
    parts.resize(3);
    return parts;
}

// A scene action's CPU work, as the renderer, the shadow pass and the
// particle pass do it.
void scene_frame(VXM_SCENE* scene, const FEX_Operator& op, float v) {
    volatile float sink = 0;
    VXM_VECTOR eye{}, target{};
    bool camera = scene->cameraposcount > 0 && scene->cameratargetcount > 0 &&
                  scene->cameraposease && scene->cameratargetease;
    if (camera) scene_camera_eval(scene, v, &eye, &target);
    for (int32_t pass = -1; scene_next_pass(scene, pass);)
        for (int32_t i = 0; i < scene->objectcount; i++) {
            const VXM_OBJECT& o = scene->objects[i];
            if (o.visible && o.passno == pass && o.poskeycount > 0 && o.poskeys)
                sink = sink + scene_object_position_eval(scene, i, v).x;
        }
    for (int32_t l = 0; l < VXM_LIGHTS; l++)
        if (scene->lights[l].poskeycount > 0 && scene->lights[l].poskeys)
            sink = sink + scene_light_position_eval(scene, l, v).y;
    VXM_VECTOR r, u;
    if (op.params[1] == 1 && camera && scene_particle_axes(eye, target, &r, &u))
        scene_particles_step(scene, v, nullptr, nullptr);
}

void visit(const FEX_Project& project, int32_t, const FEX_Operator& op, float v, void*) {
    switch (op.type) {
    case FEX_OP_SCENE:
        if (VXM_SCENE* scene = fex_project_scene(project, op.target)) scene_frame(scene, op, v);
        break;
    case FEX_OP_INTERFACE:
        if (ife_interface* ifc = fex_project_interface(project, op.target)) {
            volatile float sink = 0;
            ife_layer_state state;
            for (int32_t i = 0; i < ifc->layer_count; i++)
                if (ife_layer_at(ifc->layers[i], v, state)) sink = sink + state.alpha;
        }
        break;
    case FEX_OP_ARCS:
        if (VXM_SCENE* scene = fex_project_scene(project, 0))
            for (int32_t k = 1; k <= 4 && k < scene->objectcount; k++)
                if (scene->objects[k].poskeycount > 0 && scene->objects[k].poskeys)
                    scene_object_position_eval(scene, k, v);
        break;
    case FEX_OP_OBJECT_ROTATION:
        fex_op_object_rotation(project, op, v);
        break;
    case FEX_OP_FIELD_OF_VIEW:
        fex_op_field_of_view(project, op, v);
        break;
    case FEX_OP_EMITTER_FLICKER:
        fex_op_emitter_flicker(project, op, v);
        break;
    case FEX_OP_EMITTER_SWITCH:
        fex_op_emitter_switch(project, op, v);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> parts = split(data, size);

    VXM_SCENE scene{};
    bool have_scene = scene_parse(&scene, reinterpret_cast<const uint8_t*>(parts[0].data()),
                                  parts[0].size(), "fuzz.vxm")
                          .ok;
    if (have_scene) {
        scene_finish_cpu(&scene);
        scene_particles_create(&scene, SCENE_PARTICLE_POOL);
    }
    ife_interface layers{};
    std::string error;
    bool have_layers = ife_parse(parts[2].data(), parts[2].size(), layers, error);

    FEX_ProjectImage image;
    int code = 0;
    if (!fex_parse_project(reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size(),
                           image, error, code)) {
        image = FEX_ProjectImage{};
        image.header.scene_count = 1;
        image.header.interface_count = 1;
        image.scene_paths.resize(1);
        image.interface_paths.resize(1);
        for (int32_t type : {FEX_OP_SCENE, FEX_OP_INTERFACE}) {
            FEX_OperatorImage op{};
            op.record.type = type;
            op.record.params[1] = 1;
            op.keys.push_back(FEX_Key{0, 999, 0, {}, 0, 500, 1000});
            op.record.key_count = 1;
            image.operators.push_back(op);
        }
        image.header.operator_count = int32_t(image.operators.size());
    }

    FEX_Project project = image.header;
    std::vector<VXM_SCENE> scenes(have_scene ? image.scene_paths.size() : 0, scene);
    std::vector<ife_interface> interfaces(have_layers ? image.interface_paths.size() : 0, layers);
    std::vector<FEX_Operator> operators;
    for (FEX_OperatorImage& op : image.operators) {
        operators.push_back(op.record);
        operators.back().keys = op.keys.data();
        operators.back().key_count = int32_t(op.keys.size());
    }
    project.scene_count = int32_t(scenes.size());
    project.scenes = scenes.data();
    project.interface_count = int32_t(interfaces.size());
    project.interfaces = interfaces.data();
    project.operator_count = int32_t(operators.size());
    project.operators = operators.data();

    for (int frame = 0; frame < FRAMES; frame++)
        fex_walk_project(project, float(frame) * 1000.0f / float(FRAMES), visit, nullptr);

    if (have_layers) ife_free(layers);
    scene_free(&scene);
    return 0;
}
