// Scene texture binding: turns the texture names a loaded scene stores
// (material textures, environment maps, particle sprites) into GL texture
// names through the texture manager. Runs once per scene file; the
// references taken here are held for the whole run.
#include "render/render.h"

#include "platform/fileio.h"
#include "texture/texture.h"

#include <string>

int32_t scene_framebuffer_textures[8] = {};

// directory + "/" + name, each step cut at 255 characters.
static Str255 texture_path(const Str255& directory, const Str255& name) {
    return (directory + "/") + name.view();
}

// "material 2 of data/city.vxm (...)": the record, then who asked for the scene.
static std::string asker_of(const char* record, int32_t index) {
    std::string scene = file_asker().empty() ? std::string("the scene") : file_asker();
    return std::string(record) + " " + std::to_string(index) + " of " + scene;
}

void scene_bind_textures(VXM_SCENE* scene, const Str255& directory) {
    for (int32_t i = 0; i < scene->materialcount; i++) {
        FileAsker asker(asker_of("material", i));
        VXM_MATERIAL& m = scene->materials[i];
        if (m.textured) {
            if (m.texturename.view() == "$framebuffer$.jpg") {
                m.textureid = scene_framebuffer_textures[0];
            } else {
                m.textureid = int32_t(tex_load(texture_path(directory, m.texturename), m.magtype));
                m.texturebits = uint8_t(tex_depth(uint32_t(m.textureid)) & 0xFF);
            }
        }
        if (m.envmap) m.envmapid = int32_t(tex_load(texture_path(directory, m.envmaptexture), 3));
    }
    for (int32_t j = 0; j < scene->objectcount; j++) {
        VXM_PARTICLEDATA& p = scene->objects[j].particledata;
        // An emitter switched off in the file gets no sprite; its id says so,
        // so that the release gives back exactly the references taken here,
        // whatever operators switched on or off since.
        if (!p.particleenabled || p.particletexture.len == 0) {
            p.textureid = 0;
            continue;
        }
        FileAsker asker(asker_of("object", j));
        p.textureid = int32_t(tex_load(texture_path(directory, p.particletexture), 3));
    }
}
