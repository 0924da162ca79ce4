// GL and GLU binding and the extension report.
#include "platform/gl.h"
#include "platform/base.h"
#include "platform/subsys.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

// Every entry point starts as a null pointer. Null is how the rest of the code recognises a
// function that has not been found, so nothing may be called before its lookup.
#define ORVATH_GL_DEFINE(ret, name, params) ret(GLAPIENTRYP name) params = nullptr;
ORVATH_GL_CORE(ORVATH_GL_DEFINE)
ORVATH_GL_EXT_REQUIRED(ORVATH_GL_DEFINE)
ORVATH_GL_EXT_OPTIONAL(ORVATH_GL_DEFINE)
ORVATH_GL_EXT_FRAMEBUFFER(ORVATH_GL_DEFINE)
ORVATH_GLU(ORVATH_GL_DEFINE)
#undef ORVATH_GL_DEFINE

bool has_compiled_vertex_array = false, has_texture_cube_map = false, has_multitexture = false,
     has_texture_env_combine = false, has_texture_env_dot3 = false, has_texture_compression = false,
     has_anisotropic_filter = false, has_multisample = false, has_fragment_shader = false,
     has_vertex_shader = false;
bool dxt1_supported = false, dxt3_supported = false, dxt5_supported = false;

// Null means the library is not open.
static void* gl_handle = nullptr;
static void* glu_handle = nullptr;

// F is deduced from the pointer variable itself, so the untyped address is cast to exactly the
// signature that the table in gl.h gives. A wrong signature there would compile and fail only at
// the call.
template <typename F> static void lookup(void* handle, F& var, const char* name) {
    var = reinterpret_cast<F>(SYS_DlGetProc(handle, name));
}

void gl_open() {
    gl_handle = SYS_DlOpen("libGL.so.1");
    // Without the library the core pointers stay null. Nothing is reported here;
    // gl_missing_entry_points lists them later.
    if (!gl_handle) return;
#define ORVATH_GL_LOOKUP(ret, name, params) lookup(gl_handle, name, #name);
    ORVATH_GL_CORE(ORVATH_GL_LOOKUP)
#undef ORVATH_GL_LOOKUP
}

void glu_open() {
    glu_handle = SYS_DlOpen("libGLU.so.1");
    if (!glu_handle) return;
#define ORVATH_GLU_LOOKUP(ret, name, params) lookup(glu_handle, name, #name);
    ORVATH_GLU(ORVATH_GLU_LOOKUP)
#undef ORVATH_GLU_LOOKUP
}

void gl_close() {
    // Clearing the handle after the close makes a second call do nothing.
    if (gl_handle) SYS_DlClose(gl_handle);
    gl_handle = nullptr;
}

void glu_close() {
    if (glu_handle) SYS_DlClose(glu_handle);
    glu_handle = nullptr;
}

void gl_register() {
    // This only records the procedures. The libraries are opened when the registry runs them, with
    // each init paired to an exit in the same slot.
    subsys_register_init("GL unit ...", 2, gl_open);
    subsys_register_exit("Uninit GL unit ...", 2, gl_close);
    subsys_register_init("GLU unit ...", 3, glu_open);
    subsys_register_exit("Uninit GLU unit ...", 3, glu_close);
}

void* gl_get_proc_address(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void gl_extension_report(const char* extensions, const std::vector<GLint>& formats) {
    struct Test {
        const char* name;
        bool* flag;
    };
    // Order matters where two rows share a flag, because the later row overwrites the earlier
    // result. A driver with GL_ARB_texture_compression but without the s3tc extension ends with
    // has_texture_compression false, and GL_ARB_fragment_shader decides has_fragment_shader in the
    // same way.
    const Test tests[] = {
        {"GL_EXT_compiled_vertex_array", &has_compiled_vertex_array},
        {"GL_EXT_texture_cube_map", &has_texture_cube_map},
        {"GL_ARB_multitexture", &has_multitexture},
        {"GL_ARB_texture_env_combine", &has_texture_env_combine},
        {"GL_ARB_texture_env_dot3", &has_texture_env_dot3},
        {"GL_ARB_texture_compression", &has_texture_compression},
        {"GL_EXT_texture_filter_anisotropic", &has_anisotropic_filter},
        {"GL_ARB_multisample", &has_multisample},
        {"GL_EXT_texture_compression_s3tc", &has_texture_compression},
        {"GL_ARB_shading_language_100", &has_fragment_shader},
        {"GL_ARB_fragment_shader", &has_fragment_shader},
        {"GL_ARB_vertex_shader", &has_vertex_shader},
    };
    // A null string counts as an empty one, so each test then reports "not available".
    const char* ext = extensions ? extensions : "";
    log_line("[gl] --- check extensions:");
    for (const Test& t : tests) {
        log_text(Str255("[gl] - ") + t.name + " : ");
        *t.flag = strstr(ext, t.name) != nullptr;
        if (!*t.flag) log_text("not ");
        log_line("available");
    }
    if (!has_texture_compression) {
        log_line("[gl] DXTC : not available.");
        return;
    }
    log_text(Str255("[gl]   - supported DXTC modes (") + std::to_string(formats.size()) + "):");
    // The count logged above covers every format in the list, but codes other than these three are
    // neither named nor flagged.
    for (GLint code : formats) {
        if (code == GL_COMPRESSED_RGB_S3TC_DXT1_EXT) {
            log_text(" DXT1");
            dxt1_supported = true;
        } else if (code == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) {
            log_text(" DXT3");
            dxt3_supported = true;
        } else if (code == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
            log_text(" DXT5");
            dxt5_supported = true;
        }
    }
    log_line("");
}

void gl_check_extensions() {
    // The pointer is null when the GL library did not open, and glGetString itself may return
    // null; both cases lead to a report with no extensions.
    const char* ext = glGetString ? reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) : "";
    // The compression flag is known only after the report's tests; the
    // format list is read up front so the report can log it in one place.
    std::vector<GLint> formats;
    bool compression = ext && (strstr(ext, "GL_EXT_texture_compression_s3tc") != nullptr);
    if (compression && glGetIntegerv) {
        GLint n = 0;
        glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
        // The driver gives the count first, since the second query writes that many values with no
        // bound of its own. A count of 0 leaves the list empty.
        if (n > 0) {
            GLint* block = mem_get<GLint>(uint64_t(n), "glInitExt: DDS Support");
            glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, block);
            formats.assign(block, block + n);
            mem_free(block);
        }
    }
    gl_extension_report(ext, formats);

    // Core names newer than 1.1 may be missing from the library's exports.
#define ORVATH_GL_CTX_FALLBACK(ret, name, params)                                                  \
    if (!name) name = reinterpret_cast<ret(GLAPIENTRYP) params>(gl_get_proc_address(#name));
    // Fills only the pointers that gl_open left null, so addresses from the library are kept. The
    // extension pointers below are assigned afresh on each call.
    ORVATH_GL_CORE(ORVATH_GL_CTX_FALLBACK)
#undef ORVATH_GL_CTX_FALLBACK
#define ORVATH_GL_CTX_LOOKUP(ret, name, params)                                                    \
    name = reinterpret_cast<ret(GLAPIENTRYP) params>(gl_get_proc_address(#name));
    ORVATH_GL_EXT_REQUIRED(ORVATH_GL_CTX_LOOKUP)
    ORVATH_GL_EXT_OPTIONAL(ORVATH_GL_CTX_LOOKUP)
    ORVATH_GL_EXT_FRAMEBUFFER(ORVATH_GL_CTX_LOOKUP)
#undef ORVATH_GL_CTX_LOOKUP
}

std::vector<const char*> gl_missing_entry_points() {
    std::vector<const char*> missing;
#define ORVATH_GL_CHECK(ret, name, params)                                                         \
    if (!name) missing.push_back(#name);
    // The optional and framebuffer tables are left out, so a driver without them still passes this
    // check. The GLU names are included, so a GLU library that failed to open shows up here.
    ORVATH_GL_CORE(ORVATH_GL_CHECK)
    ORVATH_GL_EXT_REQUIRED(ORVATH_GL_CHECK)
    ORVATH_GLU(ORVATH_GL_CHECK)
#undef ORVATH_GL_CHECK
    return missing;
}

std::vector<const char*> gl_missing_framebuffer_entry_points() {
    std::vector<const char*> missing;
    // GL 3.0 made them core; before it the extension brings the same names.
    auto text = [](GLenum name) {
        // Null from the driver becomes an empty string, because atoi and strstr both need a real
        // one.
        const GLubyte* s = glGetString ? glGetString(name) : nullptr;
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    // atoi stops at the first character that is not a digit: "2.1 Mesa" gives 2 and goes on to the
    // extension test, "4.6.0" gives 4 and skips it. An empty version gives 0.
    if (atoi(text(GL_VERSION)) < 3 && !strstr(text(GL_EXTENSIONS), "GL_ARB_framebuffer_object"))
        missing.push_back("GL_ARB_framebuffer_object");
#define ORVATH_GL_CHECK(ret, name, params)                                                         \
    if (!name) missing.push_back(#name);
    ORVATH_GL_EXT_FRAMEBUFFER(ORVATH_GL_CHECK)
#undef ORVATH_GL_CHECK
    return missing;
}

GlObjectCounts gl_object_counts() {
    GlObjectCounts counts;
    GLuint probe = 0;
    // The new name serves as the upper bound and is deleted after the count. If it is 5, names 1
    // to 4 are tested. A name that was generated but never bound is not yet a texture, so neither
    // such names nor the probe itself are counted.
    glGenTextures(1, &probe);
    for (GLuint name = 1; name < probe; name++)
        counts.textures += glIsTexture(name) ? 1 : 0;
    glDeleteTextures(1, &probe);
    // glIsBufferARB is an optional entry point; without it the buffer count stays 0.
    if (glIsBufferARB) {
        probe = 0;
        glGenBuffersARB(1, &probe);
        for (GLuint name = 1; name < probe; name++)
            counts.buffers += glIsBufferARB(name) ? 1 : 0;
        glDeleteBuffersARB(1, &probe);
    }
    return counts;
}
