/*
 * Builds small scenes in memory and sends them through a real file, so renderer tests draw what
 * the loader produces. The mesh and material helpers return plain values, which SceneSpec collects
 * in parallel vectors. Its load points a temporary scene at those vectors, writes it to disk and
 * reads it back as a separate scene. RenderTest sets a known GL state before each test, holds the
 * loaded scenes until teardown, and turns world points into pixels using the matrices current at
 * that moment.
 */
#include "tests/render/render_fixture.h"

#include "scene/scene_write.h"

#include <cmath>

namespace {

VXM_VECTOR sub(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
VXM_VECTOR cross(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(VXM_VECTOR a, VXM_VECTOR b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Divides by the length without a zero check, so the mesh builders need corners that are not
// collinear.
VXM_VECTOR unit(VXM_VECTOR v) {
    float l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

} // namespace

// The normal comes from a, b and c alone and is shared by all four vertices, so d must lie in
// their plane. Both triangles start at a and split the quad along a-c.
Mesh mesh_quad(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c, VXM_VECTOR d) {
    Mesh m;
    VXM_VECTOR n = unit(cross(sub(b, a), sub(c, a)));
    m.vertices = {a, b, c, d};
    m.normals = {n, n, n, n};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.faces = {{{0, 1, 2}}, {{0, 2, 3}}};
    return m;
}

Mesh mesh_box(VXM_VECTOR lo, VXM_VECTOR hi) {
    Mesh m;
    // The bits of i choose hi over lo: 1 for x, 2 for y, 4 for z. Corner 5 is (hi.x, lo.y, hi.z).
    auto corner = [&](int i) {
        return VXM_VECTOR{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    };
    VXM_VECTOR centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    // Each side as four corners around it; turned to face outwards below.
    const int sides[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (const auto& s : sides) {
        int k[4] = {s[0], s[1], s[2], s[3]};
        VXM_VECTOR a = corner(k[0]), b = corner(k[1]), c = corner(k[2]);
        VXM_VECTOR n = unit(cross(sub(b, a), sub(c, a)));
        VXM_VECTOR mid = {(a.x + c.x) / 2, (a.y + c.y) / 2, (a.z + c.z) / 2};
        // A negative dot product means the normal points into the box. Swapping the second and
        // fourth corners reverses the winding but keeps the a-c diagonal, and the normal is
        // negated to match. Side 0, 2, 6, 4 at lo.x first gets a normal along +x, so it becomes 0,
        // 4, 6, 2 with -x.
        if (dot(n, sub(mid, centre)) < 0) {
            std::swap(k[1], k[3]);
            n = {-n.x, -n.y, -n.z};
        }
        // Taken before the four vertices are added, so the faces index this side's own copies; the
        // third side starts at 8.
        int32_t base = (int32_t)m.vertices.size();
        for (int i = 0; i < 4; i++) {
            m.vertices.push_back(corner(k[i]));
            m.normals.push_back(n);
        }
        m.uvs.insert(m.uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        m.faces.push_back({{base, base + 1, base + 2}});
        m.faces.push_back({{base, base + 2, base + 3}});
        // Uses corner numbers 0 to 7, which the sides share, in the same order as the two faces
        // above, so entry i of topo and of faces is the same triangle.
        m.topo.push_back({{k[0], k[1], k[2]}});
        m.topo.push_back({{k[0], k[2], k[3]}});
    }
    return m;
}

Mesh mesh_triangle(VXM_VECTOR a, VXM_VECTOR b, VXM_VECTOR c) {
    Mesh m;
    VXM_VECTOR n = unit(cross(sub(b, a), sub(c, a)));
    m.vertices = {a, b, c};
    m.normals = {n, n, n};
    m.uvs = {{0, 0}, {1, 0}, {0, 1}};
    m.faces = {{{0, 1, 2}}};
    return m;
}

Mesh mesh_strip(int count, float width, float height) {
    Mesh m;
    for (int i = 0; i < count; i++) {
        // Centres the strip on x = 0: seven triangles 0.6 wide start at -2.1.
        float x0 = -count * width / 2 + i * width;
        int32_t v = (int32_t)m.vertices.size();
        m.vertices.insert(
            m.vertices.end(),
            {{x0, 0, -height / 2}, {x0 + width, 0, -height / 2}, {x0 + width / 2, 0, height / 2}});
        m.faces.push_back({{v, v + 1, v + 2}});
    }
    // Matches the winding above, whose cross product points along -y. No uvs are filled in, so
    // add_object clears hasuv for a strip.
    m.normals.assign(m.vertices.size(), {0, -1, 0});
    return m;
}

VXM_MATERIAL material_plain(VXM_RGB ambient, VXM_RGB diffuse) {
    VXM_MATERIAL m{};
    m.name = "plain";
    m.ambient = ambient;
    m.diffuse = diffuse;
    m.constantalpha = 1.0f;
    m.utile = 1.0f;
    m.vtile = 1.0f;
    m.receivelight = 1;
    m.magtype = 0;
    return m;
}

VXM_OBJECT object_plain(int32_t material) {
    VXM_OBJECT o{};
    o.name = "object";
    o.material = material;
    o.visible = 1;
    return o;
}

VXM_LIGHT light_at(VXM_VECTOR pos, VXM_RGB diffuse) {
    VXM_LIGHT l{};
    l.name = "light";
    l.enabled = 1;
    l.pos = pos;
    l.diffuse = diffuse;
    return l;
}

int32_t SceneSpec::add_material(const VXM_MATERIAL& m) {
    materials.push_back(m);
    return (int32_t)materials.size() - 1;
}

// The caller's three flags are overwritten from the mesh. The three vectors grow together, so one
// index addresses an object, its mesh and its track.
int32_t SceneSpec::add_object(const VXM_OBJECT& o, const Mesh& mesh,
                              std::vector<VXM_KEYVECTOR> track) {
    VXM_OBJECT copy = o;
    copy.hasnormals = !mesh.normals.empty();
    copy.hasuv = !mesh.uvs.empty();
    copy.hascolors = !mesh.colors.empty();
    objects.push_back(copy);
    meshes.push_back(mesh);
    tracks.push_back(std::move(track));
    return (int32_t)objects.size() - 1;
}

// The pointers are set here rather than in add_object because a later push_back may move the
// vectors' storage. The temporary scene only borrows this memory; the returned one needs
// scene_free, which tests arrange through keep.
VXM_SCENE SceneSpec::load(const std::string& name) {
    for (size_t i = 0; i < objects.size(); i++) {
        VXM_OBJECT& o = objects[i];
        Mesh& m = meshes[i];
        o.vertexcount = (int32_t)m.vertices.size();
        o.facecount = (int32_t)m.faces.size();
        o.vertices = m.vertices.data();
        o.normals = m.normals.empty() ? nullptr : m.normals.data();
        o.uvs = m.uvs.empty() ? nullptr : m.uvs.data();
        o.colors = m.colors.empty() ? nullptr : m.colors.data();
        o.faces = m.faces.data();
        o.topofaces = m.topo.empty() ? nullptr : m.topo.data();
        o.poskeycount = (int32_t)tracks[i].size();
        o.poskeys = tracks[i].empty() ? nullptr : tracks[i].data();
    }
    // Locals that the temporary scene points at, so the write has to happen before this function
    // returns.
    VXM_KEYVECTOR pos = {0, eye.x, eye.y, eye.z}, tgt = {0, target.x, target.y, target.z};
    VXM_SCENE s{};
    s.name = name;
    s.materialcount = (int32_t)materials.size();
    s.materials = materials.data();
    s.objectcount = (int32_t)objects.size();
    s.objects = objects.data();
    s.camerafov = fov;
    s.cameranear = nearplane;
    s.camerafar = farplane;
    s.cameraposcount = camera_keys ? 1 : 0;
    s.cameratargetcount = camera_keys ? 1 : 0;
    s.cameraposkeys = &pos;
    s.cameratargetkeys = &tgt;
    for (int i = 0; i < VXM_LIGHTS; i++)
        s.lights[i] = lights[i];
    s.culldistance = culldistance;
    s.shadowdim = shadowdim;
    std::string path = test_temp_dir("render-" + name) + "/" + name + ".vxm";
    std::string error;
    // A failed write is recorded without stopping, because a fatal gtest assertion cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(scene_write(&s, path, SceneWriteOptions{}, &error)) << error;
    VXM_SCENE loaded;
    scene_load(&loaded, Str255(path));
    return loaded;
}

void RenderTest::SetUp() {
    GLTest::SetUp();
    for (int i = 0; i < 8; i++)
        glDisable(GLenum(GL_LIGHT0 + i));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Passes every fragment and, with the KEEP operations, leaves the stencil buffer unchanged.
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glCullFace(GL_BACK);
    scene_render_defaults();
}

void RenderTest::TearDown() {
    // The scenes hold GL buffers, so they are freed before the base class tears down.
    for (VXM_SCENE& s : scenes)
        scene_free(&s);
    scenes.clear();
    scene_render_defaults();
    GLTest::TearDown();
}

// Adding to the end of a deque leaves references to its elements valid, so pointers from earlier
// calls survive later ones; a vector could move them. The pointer lasts until TearDown, which also
// frees the scene.
VXM_SCENE* RenderTest::keep(VXM_SCENE s) {
    scenes.push_back(s);
    return &scenes.back();
}

// Repeats GL's vertex transform on the CPU: model-view, projection, divide by w, then viewport.
// The point must lie in front of the camera, since w is not checked.
RenderTest::Px RenderTest::screen_of(VXM_VECTOR w) {
    GLfloat mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    float v[4] = {w.x, w.y, w.z, 1}, e[4], c[4];
    // GL returns matrices column by column, so row r of column k is at index 4 * k + r.
    for (int r = 0; r < 4; r++)
        e[r] = mv[r] * v[0] + mv[4 + r] * v[1] + mv[8 + r] * v[2] + mv[12 + r] * v[3];
    for (int r = 0; r < 4; r++)
        c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    float x = vp[0] + (c[0] / c[3] + 1) / 2 * vp[2];
    float y = vp[1] + (c[1] / c[3] + 1) / 2 * vp[3];
    // GL counts y from the bottom, and the flip assumes a window 600 pixels high. In an 800 by 600
    // viewport a point at the centre gives x = 400 and y = 599 - 300 = 299.
    return {int(std::floor(x)), 599 - int(std::floor(y))};
}

Rgba RenderTest::pixel_at(VXM_VECTOR world) {
    Px p = screen_of(world);
    return pixel(p.x, p.y);
}

::testing::AssertionResult near_rgb(Rgba got, int r, int g, int b, int tol) {
    if (std::abs(got.r - r) <= tol && std::abs(got.g - g) <= tol && std::abs(got.b - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << "), want (" << r
           << ", " << g << ", " << b << ") ±" << tol;
}

// This corner order turns the normal towards -y: for h = 1 the edges (2, 0, 0) and (2, 0, 2) have
// the cross product (0, -4, 0).
Mesh facing_quad(float x, float y, float z, float h) {
    return mesh_quad({x - h, y, z - h}, {x + h, y, z - h}, {x + h, y, z + h}, {x - h, y, z + h});
}

VXM_MATERIAL unlit(VXM_RGB ambient) {
    VXM_MATERIAL m = material_plain(ambient, {0, 0, 0});
    m.receivelight = 0;
    return m;
}
