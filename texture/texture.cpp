// The texture manager (see texture.h). One fixed table of 1001 slots, scanned
// linearly: loads happen while the show loads its projects, never per frame.
//
// Decisions beyond the table's plain rules:
// - A file the loader cannot read keeps its slot and gets a 64 × 64
//   magenta-and-grey checkerboard, so a missing picture shows where it is
//   used; later loads of the same name and mode share that placeholder.
// - No free slot: a log line and 0 (no texture).
// - The texture names of data files never leave their folder. Every caller
//   builds directory + "/" + name with a one-part folder of the program
//   ("textures", "data"), so this is the one gate: a relative path must be
//   exactly two parts, and no part may be ".." or empty (an absolute or
//   "/"-led name becomes an empty part after the folder). "\" counts as a
//   separator, because opening a file turns it into "/". Absolute paths that
//   the program itself builds (tools, tests) pass with the same part checks.
// - The loader is told a compressed format is accepted only when the driver
//   lists it, the compressed upload entry point exists and compressed upload
//   is wanted (tex_compressed_upload).
#include "texture/texture.h"
#include "platform/gl.h"
#include "platform/subsys.h"
#include "platform/fileio.h"
#include "platform/tl.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

txNode slots[TEX_SLOTS];

struct ModeFilters {
    GLint mag, min;
    bool single; // one level; modes 2 and 3 need the full chain
};
constexpr ModeFilters MODE_FILTERS[4] = {
    {GL_NEAREST, GL_NEAREST, true},
    {GL_LINEAR, GL_LINEAR, true},
    {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, false},
    {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false},
};

constexpr int PLACEHOLDER_SIZE = 64;
constexpr int PLACEHOLDER_CELL = 8;

bool is_live(const txNode& n) {
    return n.uploaded && !n.free;
}

void tell_loader_formats() {
    if (!txOptions) return;
    bool upload = tex_compressed_upload && glCompressedTexImage2DARB != nullptr;
    txOptions(TX_OPTION_DXT1, dxt1_supported && upload ? 1 : 0);
    txOptions(TX_OPTION_DXT3, dxt3_supported && upload ? 1 : 0);
    txOptions(TX_OPTION_DXT5, dxt5_supported && upload ? 1 : 0);
}

// A texture the show cannot have is said once on stderr, with what asked for
// it; the log keeps the design's lines.
void tell_author(const Str255& name, const char* what) {
    static std::set<std::string> told;
    if (!told.insert(name.str()).second) return;
    fprintf(stderr, "orvath: %s: %s%s\n", file_native_path(name.view()).c_str(), what,
            file_asker_note().c_str());
}

// The checkerboard that stands in for a picture the loader cannot read.
const txBitmap& placeholder_image() {
    static std::vector<uint8_t> pixels;
    static txBitmap image{};
    if (pixels.empty()) {
        pixels.resize(PLACEHOLDER_SIZE * PLACEHOLDER_SIZE * 3);
        for (int y = 0; y < PLACEHOLDER_SIZE; y++)
            for (int x = 0; x < PLACEHOLDER_SIZE; x++) {
                bool odd = ((x / PLACEHOLDER_CELL) + (y / PLACEHOLDER_CELL)) & 1;
                uint8_t* p = &pixels[size_t(y * PLACEHOLDER_SIZE + x) * 3];
                p[0] = odd ? 64 : 255;
                p[1] = odd ? 64 : 0;
                p[2] = odd ? 64 : 255;
            }
        image.kind = TX_KIND_PIXELS;
        image.width = image.height = PLACEHOLDER_SIZE;
        image.bpp = 24;
        image.levels = 1;
        image.level_size[0] = int32_t(pixels.size());
        image.level_data[0] = pixels.data();
    }
    return image;
}

// Every level the image carries, with glTexImage2D or the compressed call.
void upload_levels(const txBitmap& image, GLenum pixel_format, GLint components) {
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
    int32_t levels = image.levels > TX_MAX_LEVELS ? TX_MAX_LEVELS : image.levels;
    int32_t w = image.width, h = image.height;
    for (int32_t i = 0; i < levels; i++) {
        if (w < 1) w = 1;
        if (h < 1) h = 1;
        if (image.kind == TX_KIND_COMPRESSED) {
            if (glCompressedTexImage2DARB)
                glCompressedTexImage2DARB(GL_TEXTURE_2D, i, GLenum(image.format), w, h, 0,
                                          image.level_size[i], image.level_data[i]);
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, components, w, h, 0, pixel_format, GL_UNSIGNED_BYTE,
                         image.level_data[i]);
        }
        w /= 2;
        h /= 2;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

} // namespace

bool tex_compressed_upload = true;

void tex_init() {
    for (txNode& n : slots) {
        n.name = "empty";
        n.gl_name = 0;
        n.uploaded = false;
        n.free = true;
        n.filter_mode = 3;
        n.ref_count = 0;
    }
}

void tex_upload(const txBitmap& image, bool single) {
    // Rows of RGB levels are packed: 3 × width bytes, whatever the width.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum pixel_format = image.format ? GL_RGBA : GL_RGB;
    GLint components = image.bpp / 8;
    if (image.kind == TX_KIND_COMPRESSED || image.levels > 1)
        upload_levels(image, pixel_format, components);
    else if (single)
        glTexImage2D(GL_TEXTURE_2D, 0, components, image.width, image.height, 0, pixel_format,
                     GL_UNSIGNED_BYTE, image.level_data[0]);
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, components, image.width, image.height, pixel_format,
                          GL_UNSIGNED_BYTE, image.level_data[0]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

uint32_t tex_load(const Str255& name, int32_t mode) {
    tell_loader_formats();
    if (!file_stays_in_folder(name.view())) {
        log_line(Str255("[tex] refused texture name ( ") + name.view() +
                 " ): it leaves the texture folder");
        tell_author(name, "refused: the name leaves its folder, nothing is drawn with it");
        return 0;
    }
    uint32_t result = 0;
    for (txNode& n : slots)
        if (is_live(n) && n.name == name && n.filter_mode == mode) {
            result = uint32_t(n.gl_name);
            n.ref_count++;
        }
    if (result != 0) return result;

    txNode* slot = nullptr;
    for (txNode& n : slots)
        if (n.free) {
            slot = &n;
            break;
        }
    if (!slot) {
        log_line(Str255("[tex] texture table full, not loaded ( ") + name.view() + " )");
        return 0;
    }
    slot->name = name;
    slot->free = false;
    slot->filter_mode = mode;
    slot->ref_count = 1;

    txBitmap* image = tl_load_image(name);
    if (!image) {
        log_line(Str255("Error occoured ! Texture Loader Error. ( ") + name.view() + " )");
        tell_author(name, "cannot be loaded, a checkerboard stands in for it");
    }
    const txBitmap& picture = image ? *image : placeholder_image();

    GLuint gl_name = 0;
    glGenTextures(1, &gl_name);
    slot->gl_name = int32_t(gl_name);
    glBindTexture(GL_TEXTURE_2D, gl_name);
    slot->depth = picture.bpp;
    if (mode >= 0 && mode <= 3) {
        const ModeFilters& f = MODE_FILTERS[mode];
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f.mag);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f.min);
        tex_upload(picture, f.single);
    }
    slot->uploaded = true;
    if (image && txFree) txFree(&image);
    return gl_name;
}

int tex_reload(const Str255& name) {
    int holders = 0;
    for (const txNode& n : slots)
        holders += is_live(n) && n.name == name ? 1 : 0;
    if (!holders) return 0;
    tell_loader_formats();
    txBitmap* image = tl_load_image(name);
    if (!image) return -1;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (txNode& n : slots) {
        if (!is_live(n) || n.name != name) continue;
        glBindTexture(GL_TEXTURE_2D, GLuint(n.gl_name));
        n.depth = image->bpp;
        if (n.filter_mode < 0 || n.filter_mode > 3) continue;
        // The levels of the old picture go: a smaller one has fewer, and a
        // chain read from a file set the last level.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
        tex_upload(*image, MODE_FILTERS[n.filter_mode].single);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    if (txFree) txFree(&image);
    return holders;
}

void tex_release(uint32_t gl_name) {
    for (txNode& n : slots) {
        if (!is_live(n) || uint32_t(n.gl_name) != gl_name) continue;
        n.ref_count--;
        if (n.ref_count < 1) {
            GLuint name = gl_name;
            glDeleteTextures(1, &name);
            n.free = true;
            n.uploaded = false;
        }
    }
}

int32_t tex_depth(uint32_t gl_name) {
    int32_t depth = 0;
    for (const txNode& n : slots)
        if (is_live(n) && uint32_t(n.gl_name) == gl_name) depth = n.depth;
    return depth;
}

const txNode& tex_slot(int i) {
    return slots[i];
}
