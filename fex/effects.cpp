// The built-in drawn effects: noise overlay, textured ring, floor grid, arcs
// inside a line tunnel, and the point field. The geometry goes out in
// immediate mode every frame, except the point field's 20 001 points, which
// are drawn from arrays made with the field. The ring, grid, arcs and
// point field draw in the camera space the operator before them left.
#include "fex/effects.h"
#include "ife/ife.h"
#include "core/random.h"
#include "platform/settings.h"
#include "render/render_settings.h"

#include <cmath>

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;

// A line width in pixels of the design's screen.
void line_width(float pixels) {
    glLineWidth(pixels * fex_pixel_scale);
}

// Additive lines, smoothed when the player asks for it (smooth_lines, --aa
// lines). A smoothed line holds each pixel's coverage in its alpha, so the blend
// weights by alpha; the colours' alpha is 1, so a plain line adds its colour
// whole, as with GL_ONE.
void additive_lines() {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    if (smooth_lines)
        glEnable(GL_LINE_SMOOTH);
    else
        glDisable(GL_LINE_SMOOTH);
}

void identity_matrices_to_texture() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
}

// The tunnel: 21 rings of radius 140 around the z axis, 20 apart, moving
// along z by v / 50, with lines along the tunnel between them.
void draw_tunnel(float v) {
    glBegin(GL_LINES);
    for (int a = -10; a <= 10; a++) {
        float z0 = v / 50.0f + 20.0f * float(a);
        for (int b = 0; b <= 35; b++) {
            float s0 = float(140.0 * std::sin(10.0 * b * DEG)),
                  c0 = float(140.0 * std::cos(10.0 * b * DEG));
            float s1 = float(140.0 * std::sin(10.0 * (b + 1) * DEG));
            float c1 = float(140.0 * std::cos(10.0 * (b + 1) * DEG));
            glVertex3f(s0, c0, z0);
            glVertex3f(s1, c1, z0);
            glVertex3f(s0, c0, z0);
            glVertex3f(s0, c0, z0 + 20.0f);
        }
    }
    glEnd();
}

} // namespace

// The noise texture of the frame: one number of the random sequence (the
// last of the 32 textures is never picked).
static int noise_pick() {
    return random_int(31);
}

void fex_noise_overlay(float v) {
    float f = v / 1000.0f;
    glBindTexture(GL_TEXTURE_2D, fex_noise_textures[noise_pick()]);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    identity_matrices_to_texture();
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor3f(f, f, f);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glEnd();
}

void fex_op_noise(const FEX_Project&, const FEX_Operator&, float v) {
    fex_noise_overlay(v);
}

void fex_op_ring(const FEX_Project& project, const FEX_Operator& op, float v) {
    ife_interface* second = fex_project_interface(project, 1);
    if (!second || second->layer_count < 1 || !second->layers) {
        fex_report_once(op, "the ring needs a second interface with a layer");
        return;
    }
    float f = v / 1000.0f;
    glColor3f(0, 0, 0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(second->layers[0].texture));
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    double base = -0.15 - double(f);
    glBegin(GL_QUADS);
    for (int i = 0; i <= 180; i++) {
        float c = float(std::sin(i * DEG));
        glColor3f(c, c, c);
        float s0 = float(1.0 - (base + 0.002 * i)), s1 = float(1.0 - (base + 0.002 * (i + 1)));
        double a0 = 2.0 * i * DEG, a1 = 2.0 * (i + 1) * DEG;
        glTexCoord2f(s0, 1);
        glVertex3f(float(90 * std::sin(a0)), float(90 * std::cos(a0)), -10);
        glTexCoord2f(s1, 1);
        glVertex3f(float(90 * std::sin(a1)), float(90 * std::cos(a1)), -10);
        glTexCoord2f(s1, 0);
        glVertex3f(float(60 * std::sin(a1)), float(60 * std::cos(a1)), -10);
        glTexCoord2f(s0, 0);
        glVertex3f(float(60 * std::sin(a0)), float(60 * std::cos(a0)), -10);
    }
    glEnd();
}

void fex_op_grid(const FEX_Project&, const FEX_Operator&, float v) {
    float c = v / 1000.0f;
    glColor3f(0.1f, 0.1f, 0.1f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    additive_lines();
    line_width(1); // the arcs leave theirs wider
    glBegin(GL_LINES);
    for (int i = 0; i <= 100; i++) {
        float q = float((i - 50) * 80);
        auto segment = [c](float c0, VXM_VECTOR a, float c1, VXM_VECTOR b) {
            glColor3f(c0 * c, c0 * c, c0 * c);
            glVertex3f(a.x, a.y, a.z);
            glColor3f(c1 * c, c1 * c, c1 * c);
            glVertex3f(b.x, b.y, b.z);
        };
        segment(0, {q, -170, -4000}, 1, {q, -170, 0});
        segment(1, {q, -170, 0}, 0, {q, -170, 4000});
        segment(0, {-4000, -170, q}, 1, {0, -170, q});
        segment(1, {0, -170, q}, 0, {4000, -170, q});
    }
    glEnd();
}

int fex_arc_points(VXM_VECTOR from, VXM_VECTOR to, VXM_VECTOR q[12]) {
    int n = 6 + random_int(6);
    VXM_VECTOR d = {(to.x - from.x) / n, (to.y - from.y) / n, (to.z - from.z) / n};
    for (int i = 0; i <= n; i++)
        q[i] = {from.x + i * d.x, from.y + i * d.y, from.z + i * d.z};
    // Jitter is drawn for i = 1 … n; the last point stays on the target.
    for (int i = 1; i <= n; i++) {
        float jx = float(random_int(100)) / 30.0f;
        float jy = float(random_int(100)) / 30.0f;
        float jz = float(random_int(100)) / 30.0f;
        if (i < n) {
            q[i].x += jx;
            q[i].y += jy;
            q[i].z += jz;
        }
    }
    q[n] = to;
    return n;
}

void fex_draw_arc(VXM_VECTOR from, VXM_VECTOR to) {
    VXM_VECTOR q[12];
    int n = fex_arc_points(from, to, q);
    auto segments = [&] {
        glBegin(GL_LINES);
        for (int i = 0; i < n; i++) {
            glVertex3f(q[i].x, q[i].y, q[i].z);
            glVertex3f(q[i + 1].x, q[i + 1].y, q[i + 1].z);
        }
        glEnd();
    };
    glColor3f(0.5f, 0.5f, 0.5f);
    line_width(1);
    segments();
    glColor3f(0, 0, 0.3f);
    line_width(8);
    segments();
}

// The arc start of object k: its track position at scene time v (its pivot
// alone when it has no position keys) plus its pivot.
static VXM_VECTOR arc_start(const VXM_SCENE* scene, int k, float v) {
    const VXM_OBJECT& o = scene->objects[k];
    VXM_VECTOR p = {0, 0, 0};
    if (o.poskeycount > 0 && o.poskeys) p = scene_object_position_eval(scene, k, v);
    return {p.x + o.pivot.x, p.y + o.pivot.y, p.z + o.pivot.z};
}

// The arcs with `draw` set; without it only what the operator leaves for
// later frames: the draw fraction and the arcs' random numbers.
static void arcs(const FEX_Project& project, const FEX_Operator& op, float v, bool draw) {
    VXM_SCENE* scene = fex_project_scene(project, 0);
    if (!scene || scene->objectcount < 5 || !scene->objects) {
        fex_report_once(op, "the arcs need a first scene with objects 0 to 4");
        return;
    }
    float f = v / 1000.0f;
    if (draw) {
        glColor3f(1, 1, 1);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        additive_lines();
    }
    const VXM_OBJECT& target = scene->objects[0];
    // Only the object the arcs walk over builds up; every other object of
    // every scene keeps drawing all its faces.
    scene_draw_fraction = f;
    scene_draw_fraction_object = &target;

    int32_t faces = target.facecount;
    if (faces > 0 && target.faces && target.vertices) {
        for (int k = 1; k <= 4; k++) {
            if (!draw) {
                VXM_VECTOR q[12];
                fex_arc_points({0, 0, 0}, {0, 0, 0}, q);
                continue;
            }
            VXM_VECTOR from = arc_start(scene, k, v);
            int64_t face = int64_t(std::trunc(double(v) / 4000.0 * double(faces - 1))) * 4 + k - 1;
            // Near the top of the envelope the face number passes the last face.
            if (face >= faces) face = faces - 1;
            if (face < 0) face = 0;
            VXM_VECTOR c = {0, 0, 0};
            for (int corner = 0; corner < 3; corner++) {
                const VXM_VECTOR& p = target.vertices[face_vertex(&target, int32_t(face), corner)];
                c.x += p.x;
                c.y += p.y;
                c.z += p.z;
            }
            fex_draw_arc(from, {c.x / 3.0f, c.y / 3.0f, c.z / 3.0f});
        }
    }
    if (!draw) return;
    line_width(1);
    glEnable(GL_DEPTH_TEST);
    glColor3f(0.3f, 0.3f, 0.3f);
    draw_tunnel(v);
    line_width(5);
    glColor3f(0.1f, 0.1f, 0.1f);
    draw_tunnel(v);
}

void fex_op_arcs(const FEX_Project& project, const FEX_Operator& op, float v) {
    arcs(project, op, v, true);
}

void fex_simulate_arcs(const FEX_Project& project, const FEX_Operator& op, float v) {
    arcs(project, op, v, false);
}

void fex_simulate_noise(const FEX_Project&, const FEX_Operator&, float) {
    noise_pick();
}

void fex_op_point_field(const FEX_Project&, const FEX_Operator&, float) {
    glColor3f(1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glPointSize(fex_pixel_scale);
    // One draw from the field's arrays: the points of the immediate-mode
    // sequence, in its order, at a fraction of its cost.
    const FEX_PointField& p = fex_point_field;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p.vertices);
    glColorPointer(3, GL_FLOAT, 0, p.colours);
    glDrawArrays(GL_POINTS, 0, FEX_POINT_COUNT);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The current colour afterwards is that of the last point, as it was
    // after the immediate-mode sequence (GL leaves it undefined after arrays).
    float last = p.brightness[FEX_POINT_COUNT - 1];
    glColor3f(last, last, last);
}
