// The project loader and the program-wide scene cache.
//
// The whole file is read and checked before anything else happens, so a
// cut-short or malformed file stops the program before a single scene loads,
// with one message naming the file and the offset or field. Then, in file
// order: one loading tick and one scene per scene path (a scene whose
// file-name part is already in the cache is copied from it, shallowly, so the
// copies share every object, material and buffer), one tick and one
// interface-layer file per interface path, then the operators and their keys.
//
// A reload (the player's live reload) loads the five projects again as one
// set, into fresh records with an emptied cache, and keeps the set in use
// until the new one has loaded completely: a bad file is reported instead of
// ending the program, and what the failed load made is freed again.
#include "fex/project.h"
#include "fex/effects.h" // Required for: fex_forget_reports
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/subsys.h"
#include "render/render.h"
#include "scene/scene.h"

#include <cerrno>     // Required for: ENOMEM
#include <cstdio>     // Required for: fprintf (a scene without a camera)
#include <functional> // Required for: std::less
#include <new>        // Required for: std::bad_alloc
#include <memory>     // Required for: std::uninitialized_value_construct_n
#include <set>

FEX_SceneCache fex_scene_cache;

void fex_scene_cache_clear() {
    for (Str255& name : fex_scene_cache.names)
        name = Str255();
    for (VXM_SCENE*& scene : fex_scene_cache.scenes)
        scene = nullptr;
    fex_scene_cache.count = 0;
}

namespace {

// A zeroed, value-initialised list of `count` records in tagged memory; only a
// reload frees project lists (fex_free_project_set).
template <typename T> T* project_list(int32_t count, const char* tag, const std::string& path) {
    if (count <= 0) return nullptr;
    T* list = mem_get<T>(uint64_t(count), tag);
    if (!list && mem_failure_throws()) throw std::bad_alloc();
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

// One load of a project: in the start-up form (`error` null) a bad file ends
// the program as it always has; in the reload form it is reported in `error`
// and the load stops there, the project holding what was loaded so far.
struct ProjectLoad {
    std::string* error = nullptr;

    // Records the first fault; false.
    bool fail(const std::string& what) {
        if (error->empty()) *error = what;
        return false;
    }

    // A scene from disk: the file, then its textures and particle pool.
    // `who` names the project and the scene's place in it, for messages.
    bool scene_from_disk(VXM_SCENE* scene, const Str255& name, const std::string& who) {
        Str255 path = Str255("data\\") + name.view();
        std::string shown = "data/" + name.str();
        {
            FileAsker asker(who);
            std::string why;
            if (!error)
                scene_load(scene, path);
            else if (!scene_try_load(scene, path, why))
                return fail(why);
            tell_camera_problem(scene, shown);
        }
        FileAsker asker(shown + " (" + who + ")");
        scene_bind_textures(scene, Str255("textures"));
        scene_particles_create(scene, SCENE_PARTICLE_POOL);
        return true;
    }

    // A cache hit copies the record; a miss loads the scene and registers it
    // while the table has room, else loads it uncached.
    bool load_scene(VXM_SCENE* scene, const Str255& path, const std::string& who) {
        Str255 name = fex_file_name_part(path);
        if (VXM_SCENE* cached = cache_find(name)) {
            *scene = *cached;
            log_line(Str255("[CACHE] cached load ") + name.view());
            return true;
        }
        if (!scene_from_disk(scene, name, who)) return false;
        if (fex_scene_cache.count >= FEX_SCENE_CACHE_SIZE) {
            log_line(Str255("[CACHE] cache full, loaded uncached ") + name.view());
            return true;
        }
        fex_scene_cache.names[fex_scene_cache.count] = name;
        fex_scene_cache.scenes[fex_scene_cache.count] = scene;
        fex_scene_cache.count++;
        return true;
    }

    bool load_interface(ife_interface& ifc, const Str255& path, const std::string& who) {
        Str255 file = Str255("data\\") + fex_file_name_part(path).view();
        FileAsker asker(who);
        std::string why;
        if (!error)
            ife_load(ifc, file, Str255("textures"));
        else if (!ife_try_load(ifc, file, Str255("textures"), why))
            return fail(why);
        return true;
    }

    // The file read and checked into `image`.
    bool read_image(const std::string& path, FEX_ProjectImage& image) {
        std::vector<uint8_t> bytes;
        int code = 0;
        if (!file_read_all(path, bytes, &code)) {
            if (!error) file_fatal(path, file_error_text(code), code);
            return fail(path + ": " + file_error_text(code));
        }
        std::string why;
        if (fex_parse_project(bytes.data(), bytes.size(), image, why, code)) return true;
        if (!error) file_fatal(path, why, code);
        return fail(path + ": " + why);
    }

    bool load(FEX_Project& project, const Str255& file_name, void (*progress)()) {
        std::string path = file_native_path(file_name.view());
        FEX_ProjectImage image;
        if (!read_image(path, image)) return false;

        project = image.header;
        project.scenes = project_list<VXM_SCENE>(project.scene_count, "fex scenes", path);
        project.interfaces =
            project_list<ife_interface>(project.interface_count, "fex interfaces", path);
        for (int32_t i = 0; i < project.scene_count; i++) {
            if (progress) progress();
            if (!load_scene(&project.scenes[i], image.scene_paths[size_t(i)],
                            "scene " + std::to_string(i) + " of " + path))
                return false;
        }
        for (int32_t i = 0; i < project.interface_count; i++) {
            if (progress) progress();
            if (!load_interface(project.interfaces[i], image.interface_paths[size_t(i)],
                                "interface " + std::to_string(i) + " of " + path))
                return false;
        }

        project.operators =
            project_list<FEX_Operator>(project.operator_count, "fex operators", path);
        for (int32_t i = 0; i < project.operator_count; i++) {
            const FEX_OperatorImage& op = image.operators[size_t(i)];
            FEX_Operator& o = project.operators[i];
            o = op.record;
            o.keys = project_list<FEX_Key>(o.key_count, "fex keys", path);
            for (int32_t k = 0; k < o.key_count; k++)
                o.keys[k] = op.keys[size_t(k)];
        }
        return true;
    }
};

// Frees one scene's blocks, buffers and texture references. A draw fraction
// set for one of its objects goes with it (a later scene's object may take
// that object's place in memory).
void free_scene(VXM_SCENE* scene) {
    const VXM_OBJECT* named = scene_draw_fraction_object;
    std::less<const VXM_OBJECT*> before;
    if (named && scene->objects && !before(named, scene->objects) &&
        before(named, scene->objects + scene->objectcount)) {
        scene_draw_fraction = -1.0f;
        scene_draw_fraction_object = nullptr;
    }
    scene_release_textures(scene);
    scene_delete_buffers(scene);
    scene_free(scene);
}

} // namespace

void fex_load_project(FEX_Project& project, const Str255& file_name, void (*progress)()) {
    ProjectLoad{}.load(project, file_name, progress);
}

// The cache of the set being replaced, kept while its successor loads.
static FEX_SceneCache kept_cache;

bool fex_load_project_set(FEX_Project* projects, const Str255* file_names, int count,
                          std::string& error) {
    kept_cache = fex_scene_cache;
    fex_scene_cache_clear();
    error.clear();
    ProjectLoad load{&error};
    for (int i = 0; i < count; i++)
        projects[i] = FEX_Project{};
    bool ok = true;
    for (int i = 0; ok && i < count; i++) {
        try {
            ok = load.load(projects[i], file_names[i], nullptr);
        } catch (const std::bad_alloc&) {
            error = file_native_path(file_names[i].view()) + ": out of memory";
            ok = false;
        }
    }
    if (ok) return true;
    fex_free_project_set(projects, count);
    fex_scene_cache = kept_cache;
    return false;
}

void fex_free_project_set(FEX_Project* projects, int count) {
    // Every scene loaded from disk has a particle pool of its own, which its
    // cached copies share: one free per pool frees each scene once.
    std::set<const void*> freed;
    for (int i = 0; i < count; i++) {
        FEX_Project& p = projects[i];
        for (int32_t s = 0; p.scenes && s < p.scene_count; s++) {
            VXM_SCENE* scene = &p.scenes[s];
            if (scene->particles && freed.insert(scene->particles).second) free_scene(scene);
        }
        for (int32_t f = 0; p.interfaces && f < p.interface_count; f++) {
            ife_release_textures(p.interfaces[f]);
            ife_free(p.interfaces[f]);
        }
        for (int32_t o = 0; p.operators && o < p.operator_count; o++)
            if (p.operators[o].keys) mem_free(p.operators[o].keys);
        for (void* list : {static_cast<void*>(p.scenes), static_cast<void*>(p.interfaces),
                           static_cast<void*>(p.operators)})
            if (list) SYS_MemFree(&list);
        p = FEX_Project{};
    }
    fex_forget_reports();
}
