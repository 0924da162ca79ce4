// The project loader and the program-wide scene cache.
//
// The whole file is read and checked before anything else happens, so a
// cut-short or malformed file stops the program before a single scene loads,
// with one message naming the file and the offset or field. Then, in file
// order: one loading tick and one scene per scene path (a scene whose
// file-name part is already in the cache is copied from it, shallowly, so the
// copies share every object, material and buffer), one tick and one
// interface-layer file per interface path, then the operators and their keys.
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/subsys.h"
#include "render/render.h"
#include "scene/scene.h"

#include <cerrno> // Required for: ENOMEM
#include <cstdio> // Required for: fprintf (a scene without a camera)
#include <memory> // Required for: std::uninitialized_value_construct_n

FEX_SceneCache fex_scene_cache;

void fex_scene_cache_clear() {
    for (Str255& name : fex_scene_cache.names)
        name = Str255();
    for (VXM_SCENE*& scene : fex_scene_cache.scenes)
        scene = nullptr;
    fex_scene_cache.count = 0;
}

namespace {

// A zeroed, value-initialised list of `count` records in tagged memory; the
// program never frees project lists.
template <typename T> T* project_list(int32_t count, const char* tag, const std::string& path) {
    if (count <= 0) return nullptr;
    T* list = mem_get<T>(uint64_t(count), tag);
    if (!list)
        file_fatal(path, "out of memory for " + std::to_string(count) + " records (" + tag + ")",
                   ENOMEM);
    std::uninitialized_value_construct_n(list, count);
    return list;
}

VXM_SCENE* cache_find(const Str255& name) {
    for (int32_t k = 0; k < fex_scene_cache.count; k++)
        if (fex_scene_cache.names[k].view() == name.view()) return fex_scene_cache.scenes[k];
    return nullptr;
}

// Loading a scene from disk: the file, then its textures and particle pool.
// A scene the renderer cannot place a camera in is said once, when it loads
// (the renderer's own log line comes every time it is drawn).
void tell_camera_problem(const VXM_SCENE* scene, const std::string& path) {
    if (scene->cameraposcount > 0 && scene->cameratargetcount > 0) return;
    std::string what = scene->cameraposcount > 0 ? "no camera target keys"
                       : scene->cameratargetcount > 0
                           ? "no camera position keys"
                           : "no camera position keys and no camera target keys";
    std::string msg = "orvath: " + path + ": scene \"" + scene->name.str() + "\" has " + what +
                      ": it is drawn with the camera of the scene drawn before it" +
                      file_asker_note();
    log_line(Str255(msg));
    fprintf(stderr, "%s\n", msg.c_str());
}

// `who` names the project and the scene's place in it, for messages.
void load_scene_from_disk(VXM_SCENE* scene, const Str255& name, const std::string& who) {
    std::string path = "data/" + name.str();
    {
        FileAsker asker(who);
        scene_load(scene, Str255("data\\") + name.view());
        tell_camera_problem(scene, path);
    }
    FileAsker asker(path + " (" + who + ")");
    scene_bind_textures(scene, Str255("textures"));
    scene_particles_create(scene, SCENE_PARTICLE_POOL);
}

// A cache hit copies the record; a miss loads the scene and registers it
// while the table has room, else loads it uncached.
void load_scene(VXM_SCENE* scene, const Str255& path, const std::string& who) {
    Str255 name = fex_file_name_part(path);
    if (VXM_SCENE* cached = cache_find(name)) {
        *scene = *cached;
        log_line(Str255("[CACHE] cached load ") + name.view());
        return;
    }
    load_scene_from_disk(scene, name, who);
    if (fex_scene_cache.count >= FEX_SCENE_CACHE_SIZE) {
        log_line(Str255("[CACHE] cache full, loaded uncached ") + name.view());
        return;
    }
    fex_scene_cache.names[fex_scene_cache.count] = name;
    fex_scene_cache.scenes[fex_scene_cache.count] = scene;
    fex_scene_cache.count++;
}

} // namespace

void fex_load_project(FEX_Project& project, const Str255& file_name, void (*progress)()) {
    std::string path = file_native_path(file_name.view());
    std::vector<uint8_t> bytes = file_read_or_die(path);
    FEX_ProjectImage image;
    std::string error;
    int code = 0;
    if (!fex_parse_project(bytes.data(), bytes.size(), image, error, code))
        file_fatal(path, error, code);

    project = image.header;
    project.scenes = project_list<VXM_SCENE>(project.scene_count, "fex scenes", path);
    project.interfaces =
        project_list<ife_interface>(project.interface_count, "fex interfaces", path);
    for (int32_t i = 0; i < project.scene_count; i++) {
        if (progress) progress();
        load_scene(&project.scenes[i], image.scene_paths[size_t(i)],
                   "scene " + std::to_string(i) + " of " + path);
    }
    for (int32_t i = 0; i < project.interface_count; i++) {
        if (progress) progress();
        Str255 name = fex_file_name_part(image.interface_paths[size_t(i)]);
        FileAsker asker("interface " + std::to_string(i) + " of " + path);
        ife_load(project.interfaces[i], Str255("data\\") + name.view(), Str255("textures"));
    }

    project.operators = project_list<FEX_Operator>(project.operator_count, "fex operators", path);
    for (int32_t i = 0; i < project.operator_count; i++) {
        const FEX_OperatorImage& op = image.operators[size_t(i)];
        FEX_Operator& o = project.operators[i];
        o = op.record;
        o.keys = project_list<FEX_Key>(o.key_count, "fex keys", path);
        for (int32_t k = 0; k < o.key_count; k++)
            o.keys[k] = op.keys[size_t(k)];
    }
}
