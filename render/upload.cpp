// The GL half of loading a scene: the vertex buffer objects of every object
// and of the shadow volumes, and the release of a scene's textures.
#include "render/render.h"
#include "platform/gl.h"
#include "texture/texture.h"

#include <SDL.h> // Required for: SDL_GL_GetCurrentContext

// With no current GL context, or with one of these entry points null, both loaders skip
// scene_upload and the scene keeps only what the CPU load gave it.
static bool can_upload() {
    return SDL_GL_GetCurrentContext() && glGenBuffersARB && glBindBufferARB && glBufferDataARB;
}

void scene_load(VXM_SCENE* scene, const Str255& path) {
    scene_load_cpu(scene, path);
    if (can_upload()) scene_upload(scene);
}

// A failed CPU load returns before any GL call. A load that merely skips the upload still returns
// true.
bool scene_try_load(VXM_SCENE* scene, const Str255& path, std::string& error) {
    if (!scene_try_load_cpu(scene, path, error)) return false;
    if (can_upload()) scene_upload(scene);
    return true;
}

void scene_delete_buffers(VXM_SCENE* scene) {
    // Zeroing the name makes a second call harmless: GL never generates name 0, so 0 can mark "no
    // buffer".
    auto drop = [](int32_t& name) {
        GLuint n = GLuint(name);
        if (n) glDeleteBuffersARB(1, &n);
        name = 0;
    };
    drop(scene->volumeindexbuffer);
    drop(scene->volumevertexbuffer);
    for (int32_t i = 0; scene->objects && i < scene->objectcount; i++) {
        VXM_OBJECT& o = scene->objects[i];
        for (int32_t* name : {&o.vertexbuffer, &o.indexbuffer, &o.normalbuffer, &o.uvbuffer})
            drop(*name);
    }
}

// Binding is what turns the generated name into a buffer object. With `fill` false, `data` is not
// read and the buffer stays without storage, but its name is still valid to bind.
static int32_t upload_buffer(GLenum target, uint64_t bytes, const void* data, GLenum usage,
                             bool fill) {
    GLuint name = 0;
    glGenBuffersARB(1, &name);
    glBindBufferARB(target, name);
    if (fill) glBufferDataARB(target, (GLsizeiptrARB)bytes, data, usage);
    return (int32_t)name;
}

// Every object gets its four buffer names, filled or not; the last bound
// buffers stay bound.
void scene_upload(VXM_SCENE* scene) {
    // Summed in 64 bits, leaving out negative face counts. At 72 bytes a face, objects of 100 and
    // 50 faces need 72 * 150 = 10800 bytes.
    uint64_t total = 0;
    for (int32_t i = 0; i < scene->objectcount; i++)
        if (scene->objects[i].facecount > 0) total += (uint64_t)scene->objects[i].facecount;
    scene->volumeindexbuffer = upload_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 72 * total,
                                             scene->volumeindices, GL_DYNAMIC_DRAW_ARB, true);
    // Only the name is reserved here; no storage is given to it.
    GLuint vv = 0;
    glGenBuffersARB(1, &vv);
    scene->volumevertexbuffer = (int32_t)vv;
    for (int32_t i = 0; i < scene->objectcount; i++) {
        VXM_OBJECT& o = scene->objects[i];
        // Clamped before the cast, since a negative count would become a huge unsigned size.
        uint64_t v = (uint64_t)(o.vertexcount > 0 ? o.vertexcount : 0);
        uint64_t f = (uint64_t)(o.facecount > 0 ? o.facecount : 0);
        // The range test comes first so that an index outside the scene, such as -1, counts as
        // untextured instead of reading past the array.
        bool textured = o.material >= 0 && o.material < scene->materialcount &&
                        scene->materials[o.material].textured;
        // 12 bytes are three 4-byte components, so 8 vertices take 96 bytes.
        o.vertexbuffer =
            upload_buffer(GL_ARRAY_BUFFER_ARB, 12 * v, o.vertices, GL_STATIC_DRAW_ARB, v > 0);
        o.indexbuffer =
            upload_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 12 * f, o.faces, GL_STATIC_DRAW_ARB, f > 0);
        o.normalbuffer =
            upload_buffer(GL_ARRAY_BUFFER_ARB, 12 * v, o.normals, GL_STATIC_DRAW_ARB, o.hasnormals);
        // Texture coordinates take 8 bytes a vertex and are sent only if the material is textured
        // at this moment.
        o.uvbuffer = upload_buffer(GL_ARRAY_BUFFER_ARB, 8 * v, o.uvs, GL_STATIC_DRAW_ARB,
                                   o.hasuv && textured);
    }
}

// Ids and flags stay as they are, so a second call would release the same textures again.
void scene_release_textures(VXM_SCENE* scene) {
    for (int32_t i = 0; scene->materials && i < scene->materialcount; i++) {
        const VXM_MATERIAL& m = scene->materials[i];
        if (m.textured) tex_release(uint32_t(m.textureid));
        if (m.envmap) tex_release(uint32_t(m.envmapid));
    }
    for (int32_t j = 0; scene->objects && j < scene->objectcount; j++) {
        const VXM_PARTICLEDATA& p = scene->objects[j].particledata;
        // The sprites binding took (its id is 0 where it took none): the
        // operators switch emitters on and off after binding.
        if (p.textureid != 0 && p.particletexture.len > 0) tex_release(uint32_t(p.textureid));
    }
}
