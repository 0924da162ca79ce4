// Layer-file loading with GL: the file read and parsed (ife/parse.cpp), then
// every layer's texture name resolved in layer order.
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/gl.h"
#include "platform/subsys.h"
#include "texture/texture.h"

#include <new> // Required for: std::bad_alloc
#include <string>
#include <vector>

uint32_t ife_buffer_textures[8] = {};
uint32_t ife_rt_texture = 0;
uint32_t ife_glow_texture = 0;

namespace {

// Names of the render target, the glow and the capture slots ("BUF..."):
// textures the program made, not the texture manager's.
bool program_texture(std::string_view n) {
    return n == "RT" || n == "GLOW" || n.substr(0, 3) == "BUF";
}

uint32_t resolve_texture(const Str255& name, const Str255& texture_dir) {
    std::string_view n = name.view();
    if (n == "RT") return ife_rt_texture;
    if (n == "GLOW") return ife_glow_texture;
    if (n.substr(0, 3) == "BUF") {
        for (int i = 0; i < 8; i++)
            if (n == "BUF" + std::to_string(i) + ".JPG") return ife_buffer_textures[i];
        return 0; // a "BUF" name that is none of the eight capture slots
    }
    return tex_load(texture_dir + "/" + std::string(n), 1);
}

} // namespace

void ife_bind_textures(ife_interface& ifc, const Str255& texture_dir) {
    for (int32_t i = 0; i < ifc.layer_count; i++) {
        ife_layer& l = ifc.layers[i];
        FileAsker asker("layer " + std::to_string(i) + " of " +
                        (file_asker().empty() ? std::string("the layer file") : file_asker()));
        l.texture = int32_t(resolve_texture(l.name, texture_dir));
        // A picture loaded for the layer is drawn clamped. Set on it alone:
        // left to whatever happened to be bound, a reload of the layer files
        // clamped a scene's tiled texture (a floor drawn by the frame before).
        // The capture slots and program textures keep their own settings.
        if (!l.texture || l.name.view().substr(0, 3) == "BUF" || program_texture(l.name.view()))
            continue;
        glBindTexture(GL_TEXTURE_2D, GLuint(l.texture));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
}

void ife_release_textures(ife_interface& ifc) {
    for (int32_t i = 0; i < ifc.layer_count; i++) {
        ife_layer& l = ifc.layers[i];
        if (!program_texture(l.name.view()) && l.texture) tex_release(uint32_t(l.texture));
        l.texture = 0;
    }
}

// Reads and parses the file; false with `error` and `code` when it cannot.
static bool read_and_parse(ife_interface& ifc, const std::string& path, std::string& error,
                           int& code) {
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, bytes, &code)) {
        error = file_error_text(code);
        return false;
    }
    return ife_parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ifc, error, &code);
}

void ife_load(ife_interface& ifc, const Str255& file_name, const Str255& texture_dir) {
    log_line(Str255("[ife] load: ") + file_name.view());
    std::string path = file_native_path(file_name.view());
    std::string error;
    int code = 0;
    if (!read_and_parse(ifc, path, error, code)) file_fatal(path, error, code);
    // Its layers' textures are asked for by this file (and whoever asked for it).
    FileAsker asker(file_asker().empty() ? path : path + " (" + file_asker() + ")");
    ife_bind_textures(ifc, texture_dir);
}

bool ife_try_load(ife_interface& ifc, const Str255& file_name, const Str255& texture_dir,
                  std::string& error) {
    log_line(Str255("[ife] load: ") + file_name.view());
    std::string path = file_native_path(file_name.view());
    int code = 0;
    bool parsed = false;
    try {
        parsed = read_and_parse(ifc, path, error, code);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!parsed) {
        error = path + ": " + error;
        return false;
    }
    FileAsker asker(file_asker().empty() ? path : path + " (" + file_asker() + ")");
    ife_bind_textures(ifc, texture_dir);
    return true;
}
