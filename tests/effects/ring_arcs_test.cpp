// The textured ring and the arcs with their tunnel on the real context: where
// the ring shows which texels, where each arc starts and ends (read back as
// GL feedback, so the random jitter between the ends does not matter), and
// the draw fraction the arcs leave for the object they walk over.
#include "fex/effects.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/gl.h"
#include "render/render_settings.h"
#include "tests/render/render_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Feedback mode: not used by the program, so looked up here.
constexpr GLenum FEEDBACK = 0x1C01;
constexpr GLenum RENDER = 0x1C00;
constexpr GLenum COLOR_3D = 0x0602; // x, y, z, r, g, b, a per vertex
constexpr GLfloat PASS_THROUGH_TOKEN = 0x0700, POINT_TOKEN = 0x0701, LINE_TOKEN = 0x0702,
                  POLYGON_TOKEN = 0x0703, LINE_RESET_TOKEN = 0x0707;
using FeedbackBufferFn = void (*)(GLsizei, GLenum, GLfloat*);

struct Vertex {
    float x, y, z, r, g, b;
};
struct Segment {
    Vertex a, b;
};

// The line segments `draw` sends, in window coordinates with their colours.
template <typename Draw> std::vector<Segment> feedback_lines(Draw draw) {
    auto feedback = reinterpret_cast<FeedbackBufferFn>(gl_get_proc_address("glFeedbackBuffer"));
    EXPECT_NE(feedback, nullptr);
    if (!feedback) return {};
    std::vector<GLfloat> buffer(1 << 18);
    feedback(GLsizei(buffer.size()), COLOR_3D, buffer.data());
    glRenderMode(FEEDBACK);
    draw();
    GLint used = glRenderMode(RENDER);
    EXPECT_GE(used, 0) << "feedback buffer too small";
    std::vector<Segment> lines;
    auto vertex = [&](GLint at) {
        const GLfloat* v = &buffer[size_t(at)];
        return Vertex{v[0], v[1], v[2], v[3], v[4], v[5]};
    };
    for (GLint i = 0; i < used;) {
        GLfloat token = buffer[size_t(i)];
        if (token == LINE_TOKEN || token == LINE_RESET_TOKEN) {
            lines.push_back({vertex(i + 1), vertex(i + 8)});
            i += 15;
        } else if (token == POINT_TOKEN) {
            i += 8;
        } else if (token == POLYGON_TOKEN) {
            i += 2 + 7 * GLint(buffer[size_t(i + 1)]);
        } else if (token == PASS_THROUGH_TOKEN) {
            i += 2;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return lines;
}

bool grey(const Vertex& v, float c) {
    return std::fabs(v.r - c) < 1e-4f && std::fabs(v.g - c) < 1e-4f && std::fabs(v.b - c) < 1e-4f;
}

// The thin grey cores of the arcs, one chain of joined segments per arc.
std::vector<std::vector<Segment>> arc_cores(const std::vector<Segment>& lines) {
    std::vector<std::vector<Segment>> arcs;
    bool in_arc = false;
    for (const Segment& s : lines) {
        bool core = grey(s.a, 0.5f) && grey(s.b, 0.5f);
        if (core && !in_arc) arcs.emplace_back();
        if (core) arcs.back().push_back(s);
        in_arc = core;
    }
    return arcs;
}

class RingAndArcs : public RenderTest {
  protected:
    void TearDown() override {
        glDisable(GL_TEXTURE_2D);
        glLineWidth(1);
        RenderTest::TearDown(); // the draw fraction back to -1
    }
    // Window coordinates equal to world x and y.
    static void window_space() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 800, 0, 600, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
};

// Object 0: `faces` small triangles in a row, face j centred at
// (100 + 60 j, 100, 0). Objects 1 ... 4: pivots along y = 450, each on the
// same track from (0, 0, 0) at time 0 to (40, 20, 0) at time 1000.
SceneSpec arcs_scene(int faces) {
    SceneSpec plan;
    int32_t material = plan.add_material(unlit({1, 1, 1}));
    Mesh row;
    for (int j = 0; j < faces; j++) {
        float cx = 100.0f + 60.0f * float(j), cy = 100.0f;
        int32_t base = int32_t(row.vertices.size());
        row.vertices.insert(row.vertices.end(),
                            {v3(cx - 5, cy - 5, 0), v3(cx + 5, cy - 5, 0), v3(cx, cy + 10, 0)});
        row.faces.push_back({{base, base + 1, base + 2}});
    }
    plan.add_object(object_plain(material), row);
    for (int k = 1; k <= 4; k++) {
        VXM_OBJECT o = object_plain(material);
        o.pivot = v3(100.0f + 150.0f * float(k - 1), 450, 0);
        plan.add_object(o, mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)),
                        {{0, 0, 0, 0}, {1000, 40, 20, 0}});
    }
    return plan;
}

// One arcs operator keyed over the whole window with the constant value v.
struct ArcsProject {
    FEX_Key key{};
    FEX_Operator op{};
    FEX_Project project;
    ArcsProject(VXM_SCENE* scene, float v) {
        key.start = 0;
        key.end = 1000;
        key.value_start = key.value_mid = key.value_end = int32_t(v);
        op.type = FEX_OP_ARCS;
        op.keys = &key;
        op.key_count = 1;
        project.scene_count = 1;
        project.scenes = scene;
        project.operator_count = 1;
        project.operators = &op;
    }
    // The project's frame, from the state every frame starts from.
    void play() { fex_play_project(project, 500.0f); }
    // The action alone, in the camera space the caller set (as the
    // operator before it in a project would).
    void act() { fex_op_arcs(project, op, float(key.value_mid)); }
};

// Arc k starts at object k's track position at v plus its pivot and ends at
// the centre of face trunc(v / 4000 · (F − 1)) · 4 + k − 1 of object 0; a face
// number past the last face takes the last face.
TEST_F(RingAndArcs, ArcsRunFromTheMovingObjectsToTheirFacesOfObjectZero) {
    struct Case {
        int faces;
        float v;
        int end_face[4];
    } cases[] = {
        {8, 0, {0, 1, 2, 3}},    {8, 500, {0, 1, 2, 3}},   {8, 999, {4, 5, 6, 7}},
        {10, 600, {4, 5, 6, 7}}, {10, 1000, {8, 9, 9, 9}}, {2, 1000, {0, 1, 1, 1}},
        {1, 1000, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        VXM_SCENE* s = keep(arcs_scene(c.faces).load("arcs"));
        window_space();
        ArcsProject arcs(s, c.v);
        std::vector<Segment> lines = feedback_lines([&] { arcs.act(); });
        auto cores = arc_cores(lines);
        ASSERT_EQ(cores.size(), 4u) << c.faces << " faces, v " << c.v;
        for (int k = 1; k <= 4; k++) {
            const auto& arc = cores[size_t(k - 1)];
            std::string what = std::to_string(c.faces) + " faces, v " + std::to_string(c.v) +
                               ", arc " + std::to_string(k);
            EXPECT_GE(arc.size(), 6u) << what;
            EXPECT_LE(arc.size(), 11u) << what;
            float tx = 100.0f + 150.0f * float(k - 1) + 0.04f * c.v, ty = 450.0f + 0.02f * c.v;
            EXPECT_NEAR(arc.front().a.x, tx, 0.01) << what;
            EXPECT_NEAR(arc.front().a.y, ty, 0.01) << what;
            float cx = 100.0f + 60.0f * float(c.end_face[k - 1]);
            EXPECT_NEAR(arc.back().b.x, cx, 0.01) << what;
            EXPECT_NEAR(arc.back().b.y, 100.0f, 0.01) << what;
            for (size_t i = 1; i < arc.size(); i++)
                EXPECT_EQ(arc[i].a.x, arc[i - 1].b.x) << what;
        }
        // The tunnel follows twice, thin and wide: the same segments in its two
        // greys (around the z axis, so only partly inside this view).
        size_t thin = 0, wide = 0;
        for (const Segment& l : lines) {
            thin += grey(l.a, 0.3f);
            wide += grey(l.a, 0.1f);
        }
        EXPECT_GT(thin, 0u) << c.v;
        EXPECT_EQ(thin, wide) << c.v;
    }
}

// The arcs action sets the share of faces that the object they walk over
// (object 0 of the first scene) draws in every later standard draw, until
// the next arcs action. The arcs scene's other objects and every object of
// any other scene keep drawing all their faces, and so does the shadow-base
// draw of object 0.
TEST_F(RingAndArcs, ArcsCutOnlyTheObjectTheyWalkOver) {
    struct Strip {
        int faces;
        float z;
    };
    const Strip first = {8, 0.8f}, second = {6, -0.8f};
    auto strips = [&](int hidden_triangles) {
        SceneSpec plan;
        int32_t white = plan.add_material(unlit({1, 1, 1}));
        for (const Strip& strip : {first, second})
            plan.add_object(object_plain(white), mesh_strip(strip.faces, 0.6f, 1.0f),
                            {{0, 0, 0, strip.z}});
        // Objects 2 ... 4, out of sight, as the arcs need five objects.
        for (int k = 0; k < hidden_triangles; k++)
            plan.add_object(object_plain(white),
                            mesh_triangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)), {{0, 0, 0, 50}});
        return plan;
    };
    VXM_SCENE* walked = keep(strips(3).load("walked"));
    VXM_SCENE* other = keep(strips(0).load("strips"));
    auto shown = [&](const Strip& strip) {
        // The faces drawn are the first ones: the count of lit faces, -1 when
        // a lit face follows an unlit one.
        int n = 0;
        for (int i = 0; i < strip.faces; i++) {
            float x = -float(strip.faces) * 0.6f / 2 + (float(i) + 0.5f) * 0.6f;
            if (pixel_at(v3(x, 0, strip.z - 0.2f)).r != 255) continue;
            if (n != i) return -1;
            n++;
        }
        return n;
    };
    struct Case {
        float v;
        int walked; // faces of object 0 of the arcs scene
    } cases[] = {{500, 4}, {250, 2}, {1000, 8}, {0, 0}, {750, 6}};
    for (const Case& c : cases) {
        ArcsProject(walked, c.v).play();
        for (int frame = 0; frame < 2; frame++) { // nothing resets it in between
            std::string what = "v " + std::to_string(c.v) + " frame " + std::to_string(frame);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            scene_render(walked, 0);
            EXPECT_EQ(shown(first), c.walked) << what;
            EXPECT_EQ(shown(second), second.faces) << "the arcs scene's object 1, " << what;
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            scene_render(other, 0);
            EXPECT_EQ(shown(first), first.faces) << "another scene, " << what;
            EXPECT_EQ(shown(second), second.faces) << "another scene, " << what;
        }
        EXPECT_FLOAT_EQ(scene_draw_fraction, c.v / 1000.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_render_shadow_base(walked, 0);
        EXPECT_EQ(shown(first), first.faces) << "shadow base, v " << c.v;
        EXPECT_EQ(shown(second), second.faces) << "shadow base, v " << c.v;
    }
}

// The ring lies between radius 60 and 90 in the plane z = -10, quad i from
// angle 2i to 2i + 2 degrees (clockwise from +y), in grey sin(i) times its
// texel. The texture is 2 × 2: inner row (t near 0) red | blue, outer row
// green | white. s starts at 1.15 + f at quad 0 and falls by 0.002 per quad,
// repeated, so the left column shows where frac(s) < 0.5.
TEST_F(RingAndArcs, RingShowsItsTextureScrolledByTheEnvelope) {
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);

    ife_layer layer{};
    layer.texture = int32_t(texture);
    ife_interface interfaces[2] = {{0, 0, nullptr}, {1, 0, &layer}};
    FEX_Project project;
    project.interface_count = 2;
    project.interfaces = interfaces;
    FEX_Operator op{};
    op.type = FEX_OP_RING;

    const int red[3] = {255, 0, 0}, blue[3] = {0, 0, 255}, green[3] = {0, 255, 0},
              white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    struct Case {
        int quad;
        float radius;
        float v;
        const int* texel;
        float grey; // sin(quad degrees)
    } cases[] = {
        {90, 67, 0, blue, 1},      {90, 83, 0, white, 1},        // s = 0.97
        {90, 67, 100, red, 1},     {90, 83, 100, green, 1},      // s = 1.07
        {90, 67, 600, blue, 1},    {90, 83, 600, white, 1},      // s = 1.57
        {45, 67, 0, red, 0.7071f}, {135, 83, 0, white, 0.7071f}, // s = 1.06, 0.88
        {0, 75, 300, black, 0},    {90, 55, 0, black, 0},        {90, 95, 0, black, 0},
    };
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-400.0 / 3, 400.0 / 3, -100, 100, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        fex_op_ring(project, op, c.v);
        double angle = (2.0 * c.quad + 1.0) * M_PI / 180.0;
        Rgba p =
            pixel_at(v3(float(c.radius * std::sin(angle)), float(c.radius * std::cos(angle)), -10));
        EXPECT_TRUE(near_rgb(p, int(std::lround(c.texel[0] * c.grey)),
                             int(std::lround(c.texel[1] * c.grey)),
                             int(std::lround(c.texel[2] * c.grey)), 2))
            << "quad " << c.quad << " radius " << c.radius << " v " << c.v;
    }
    // It keeps repeat wrapping on the layer's texture and blends by alpha.
    GLint wrap_s = 0, wrap_t = 0, src = 0, dst = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(wrap_s, GL_REPEAT);
    EXPECT_EQ(wrap_t, GL_REPEAT);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glDeleteTextures(1, &texture);
}

// The ring's repeat wrapping stays with the ring: a layer that shows the same
// texture afterwards draws it clamped, as its loader left it, so its edge is
// the same as before the ring ran. The texture is 2 x 2, red on the left,
// blue on the right, filtered linearly: at the layer's left edge a repeating
// texture blends in the blue of the far side, a clamped one black.
TEST_F(RingAndArcs, LayersKeepTheirWrappingAfterTheRing) {
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);

    // The layer: 512 x 384 of the 1024 x 768 frame, centred, opaque, white:
    // pixels 200 ... 599 across on the 800 x 600 screen.
    ife_keys keys[2] = {{0, 512, 384, 0, 0, 512, 384, 255, 255, 255, 255},
                        {1000, 512, 384, 0, 0, 512, 384, 255, 255, 255, 255}};
    ife_layer layer{};
    layer.name = Str255("picture.png");
    layer.texture = int32_t(texture);
    layer.key_count = 2;
    layer.keys = keys;
    ife_interface interfaces[2] = {{1, 0, &layer}, {1, 0, &layer}};
    FEX_Project project;
    project.interface_count = 2;
    project.interfaces = interfaces;
    FEX_Operator op{};
    op.type = FEX_OP_RING;

    auto edge = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        ife_render(interfaces[0], 500);
        return pixel(200, 300);
    };
    Rgba before = edge();
    EXPECT_GT(before.r, 60);
    EXPECT_LT(before.b, 20) << "clamped: black beyond the edge";
    fex_op_ring(project, op, 0);
    Rgba after = edge();
    EXPECT_TRUE(near_rgb(after, before.r, before.g, before.b, 2))
        << int(after.r) << " " << int(after.g) << " " << int(after.b);
    glDisable(GL_BLEND);
    glDeleteTextures(1, &texture);
}

} // namespace
