// What loading uploads into the GL buffers, measured by the sizes GL reports:
// 12 bytes a vertex for positions and normals, 12 a face for indices, 8 a
// vertex for texture coordinates only under a textured material, and 72 bytes
// a face of the whole scene for the shadow-volume indices.
#include "tests/render/render_fixture.h"

#include "platform/gl.h"

namespace {

constexpr GLenum BUFFER_SIZE = 0x8764;
using GetBufferParameterFn = void (*)(GLenum, GLenum, GLint*);

// The size in bytes of buffer `name` (-1 when it cannot be asked).
GLint buffer_size(GLenum target, int32_t name) {
    static auto get =
        reinterpret_cast<GetBufferParameterFn>(gl_get_proc_address("glGetBufferParameterivARB"));
    if (!get) return -1;
    GLint size = -1;
    glBindBufferARB(target, GLuint(name));
    get(target, BUFFER_SIZE, &size);
    glBindBufferARB(target, 0);
    return size;
}

class SceneBuffers : public RenderTest {};

TEST_F(SceneBuffers, UploadSizesFollowTheCountsAndTheMaterial) {
    struct Case {
        const char* what;
        bool textured, uvs, normals;
        Mesh mesh;
        GLint vertex, index, normal, uv;
    };
    const Mesh quad = facing_quad(0, 0, 0);
    Mesh bare = quad;
    bare.uvs.clear();
    Mesh flat = quad;
    flat.normals.clear();
    Mesh no_faces = quad;
    no_faces.faces.clear();
    const Case cases[] = {
        {"textured with uvs", true, true, true, quad, 48, 24, 48, 32},
        {"untextured with uvs", false, true, true, quad, 48, 24, 48, 0},
        {"textured without uvs", true, false, true, bare, 48, 24, 48, 0},
        {"without normals", true, true, false, flat, 48, 24, 0, 32},
        {"box, untextured", false, true, true, mesh_box(v3(-1, -1, -1), v3(1, 1, 1)), 288, 144, 288,
         0},
        {"box, textured", true, true, true, mesh_box(v3(-1, -1, -1), v3(1, 1, 1)), 288, 144, 288,
         192},
        {"no faces", true, true, true, no_faces, 48, 0, 48, 32},
    };
    SceneSpec plan;
    VXM_MATERIAL plain = unlit({1, 1, 1});
    VXM_MATERIAL textured = plain;
    textured.textured = 1;
    textured.texturename = "none.png";
    int32_t untextured_material = plan.add_material(plain),
            textured_material = plan.add_material(textured);
    int64_t faces = 0;
    for (const Case& c : cases) {
        plan.add_object(object_plain(c.textured ? textured_material : untextured_material), c.mesh);
        faces += int64_t(c.mesh.faces.size());
    }
    VXM_SCENE* s = keep(plan.load("buffers"));
    ASSERT_EQ(s->objectcount, int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const VXM_OBJECT& o = s->objects[i];
        ASSERT_EQ(bool(o.hasuv), c.uvs) << c.what;
        ASSERT_EQ(bool(o.hasnormals), c.normals) << c.what;
        EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, o.vertexbuffer), c.vertex) << c.what;
        EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER_ARB, o.indexbuffer), c.index) << c.what;
        EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, o.normalbuffer), c.normal) << c.what;
        EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, o.uvbuffer), c.uv) << c.what;
    }
    // Three quads of two triangles per face, three 32-bit indices each.
    EXPECT_EQ(faces, 2 + 2 + 2 + 2 + 12 + 12 + 0);
    EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER_ARB, s->volumeindexbuffer), GLint(72 * faces));
    // The volume vertices are streamed by the shadow pass; loading leaves
    // the buffer empty.
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, s->volumevertexbuffer), 0);
}

// A scene without faces uploads an empty volume index buffer.
TEST_F(SceneBuffers, SceneWithoutFacesHasAnEmptyVolumeIndexBuffer) {
    SceneSpec plan;
    Mesh points = facing_quad(0, 0, 0);
    points.faces.clear();
    plan.add_object(object_plain(plan.add_material(unlit({1, 1, 1}))), points);
    VXM_SCENE* s = keep(plan.load("nofaces"));
    EXPECT_NE(s->volumeindexbuffer, 0);
    EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER_ARB, s->volumeindexbuffer), 0);
    EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER_ARB, s->objects[0].indexbuffer), 0);
}

} // namespace
