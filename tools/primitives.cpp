/*
 * Builds triangle meshes from JSON descriptions of simple solids and surfaces, and offers helpers
 * that transform, join and weld meshes. A description enters through primitive_mesh, which turns
 * exceptions into error text around primitive_mesh_body; that picks the shape, fills the vertices
 * (mostly through grid), then orients the faces, applies scale, rotation and position, and last
 * adds a colour. Positions, normals and texture coordinates run in parallel, one entry per vertex,
 * and faces index into them. Orientation has to come before the transform, because a mirroring
 * scale makes mesh_transform reverse the winding it finds.
 */
#include "tools/primitives.h"
#include "tools/source_check.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

using nlohmann::json;

namespace {

constexpr double PI = 3.14159265358979323846;

// A number, [x, y] (z 0, for flat things: a plane's or a terrain's size) or
// [x, y, z], read as the source check reads it; any other form is refused.
VXM_VECTOR vec(const json& j, const char* name, VXM_VECTOR fallback) {
    // Only an absent key takes the fallback; a key that is present but malformed goes on to
    // source_vector, whose SourceError primitive_mesh catches.
    if (!j.contains(name)) return fallback;
    std::array<float, 3> v = source_vector(j[name], std::string("\"") + name + "\"");
    return {v[0], v[1], v[2]};
}

// Scales a vector to length 1, so {3, 0, 4} becomes {0.6, 0, 0.8}. A zero vector comes back as
// zero instead of dividing by zero. The squares are summed in double, which keeps large floats
// from overflowing.
VXM_VECTOR normalize(VXM_VECTOR v) {
    double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (l <= 0) return {0, 0, 0};
    return {float(v.x / l), float(v.y / l), float(v.z / l)};
}

// Right-handed: x cross y gives z. Two edges of a counter-clockwise face therefore give a vector
// towards the viewer, which orient_faces relies on.
VXM_VECTOR cross(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
VXM_VECTOR sub(VXM_VECTOR a, VXM_VECTOR b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The three arrays grow together so that one index serves them all. Colours are left alone;
// primitive_mesh_body fills them once the vertex count is final.
void add_vertex(Mesh& m, VXM_VECTOR p, VXM_VECTOR n, float u, float v) {
    m.positions.push_back(p);
    m.normals.push_back(n);
    m.uvs.push_back({u, v});
}

// A (columns + 1) × (rows + 1) vertex grid from `at(i, j)`, two faces per cell,
// counter-clockwise seen from the side the normals point to.
template <typename F> void grid(Mesh& m, int columns, int rows, F at) {
    // Taken before any vertex is added, so several grids can share one mesh; the box calls this
    // six times.
    int32_t base = int32_t(m.positions.size());
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= columns; i++) {
            // Both are outputs: `at` has to set position and normal for every i and j, the last
            // column and row included.
            VXM_VECTOR p, n;
            at(i, j, p, n);
            add_vertex(m, p, n, float(i) / float(columns), float(j) / float(rows));
        }
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < columns; i++) {
            // Vertices lie row by row, columns + 1 to a row. With 2 columns and base 0, the cell i
            // = 1, j = 0 has a = 1, b = 2, c = 4, d = 5, and its two faces share the diagonal from
            // a to d.
            int32_t a = base + j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
            m.faces.push_back({{a, b, d}});
            m.faces.push_back({{a, d, c}});
        }
}

// Faces whose winding disagrees with their vertex normals are turned round.
// Faces with two corners in one place (the cells at a sphere's poles) are
// dropped: they cover no area, and a sliver of them reaching a pixel gives
// the rasteriser texture derivatives without meaning.
void orient_faces(Mesh& m) {
    // Flat faces go first, since their cross product is zero and could not tell a direction. A
    // sphere of 24 segments and 12 rings starts with 576 faces and loses one per segment at each
    // pole, leaving 528.
    std::vector<VXM_FACE> kept;
    for (const VXM_FACE& f : m.faces) {
        const VXM_VECTOR &a = m.positions[size_t(f.corner[0])],
                         &b = m.positions[size_t(f.corner[1])],
                         &c = m.positions[size_t(f.corner[2])];
        // Exact comparison is enough because the shapes write repeated points from identical
        // arithmetic, the poles included.
        auto same = [](const VXM_VECTOR& p, const VXM_VECTOR& q) {
            return p.x == q.x && p.y == q.y && p.z == q.z;
        };
        if (!same(a, b) && !same(b, c) && !same(c, a)) kept.push_back(f);
    }
    m.faces = std::move(kept);
    for (VXM_FACE& f : m.faces) {
        VXM_VECTOR a = m.positions[size_t(f.corner[0])], b = m.positions[size_t(f.corner[1])],
                   c = m.positions[size_t(f.corner[2])];
        // Only the sign of the dot product with the summed corner normals counts, so neither
        // vector is normalised.
        VXM_VECTOR n = cross(sub(b, a), sub(c, a));
        VXM_VECTOR vn = m.normals[size_t(f.corner[0])];
        vn.x += m.normals[size_t(f.corner[1])].x + m.normals[size_t(f.corner[2])].x;
        vn.y += m.normals[size_t(f.corner[1])].y + m.normals[size_t(f.corner[2])].y;
        vn.z += m.normals[size_t(f.corner[1])].z + m.normals[size_t(f.corner[2])].z;
        // Exchanging two corners reverses the winding while corner 0 stays first.
        if (n.x * vn.x + n.y * vn.y + n.z * vn.z < 0) std::swap(f.corner[1], f.corner[2]);
    }
}

// Smooth value noise on a lattice, deterministic in `seed`.
double lattice(int x, int y, uint32_t seed) {
    // The arithmetic is unsigned so that it wraps instead of overflowing, also for negative cells.
    // The same x, y and seed give the same value, from 0 to 1 inclusive.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xffff) / 65535.0;
}
// Blends the four lattice values around a point, giving 0 to 1. The weights 3t² - 2t³ are flat at
// both ends, so neighbouring cells meet without a crease: t = 0.25 gives 0.15625, t = 0.5 gives
// 0.5.
double value_noise(double x, double y, uint32_t seed) {
    // floor, not a plain cast, keeps the fraction in 0 to 1 below zero: x = -0.3 is cell -1 with
    // fraction 0.7.
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    double fx = x - xi, fy = y - yi;
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
    double c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

bool positive(const json& j, const char* name, double fallback, double& out, std::string& error) {
    out = j.value(name, fallback);
    // Written as a negation so that a NaN is refused as well. A value of the wrong JSON kind
    // throws in j.value and is reported by primitive_mesh.
    if (!(out > 0)) {
        error = std::string("\"") + name + "\" must be above 0";
        return false;
    }
    return true;
}

// A whole number `name` from `lo` to `hi` (`fallback` when absent). Read as a
// double first: a number of any size or kind is refused, never converted.
bool whole(const json& j, const char* name, double fallback, double lo, double hi, double& out,
           std::string& error) {
    out = j.value(name, fallback);
    if (out >= lo && out <= hi && out == std::floor(out)) return true;
    // The limits are printed through int64_t because the seed's upper limit, 4294967295, does not
    // fit a 32-bit int.
    error = std::string("\"") + name + "\" must be a whole number from " +
            std::to_string(int64_t(lo)) + " to " + std::to_string(int64_t(hi));
    return false;
}

// A whole number from `lo` to 4096, with a shorter message than whole gives. The ceiling holds a
// grid to 4097 × 4097 vertices, about 16.8 million, so vertex indices fit int32_t. `out` is
// written only on success.
bool count(const json& j, const char* name, int fallback, int lo, int& out, std::string& error) {
    double n = 0;
    if (!whole(j, name, fallback, lo, 4096, n, error)) {
        error = std::string("\"") + name + "\" must be " + std::to_string(lo) + " to 4096";
        return false;
    }
    out = int(n);
    return true;
}

} // namespace

// Scales, then turns about x, y and z in that order, in degrees, then moves. A turn of 90 about z
// takes {1, 0, 0} to {0, 1, 0}. The order matters: scaling follows the mesh's own axes, and the
// position is not rotated.
void mesh_transform(Mesh& m, VXM_VECTOR s, VXM_VECTOR r, VXM_VECTOR t) {
    double cx = std::cos(r.x * PI / 180), sx = std::sin(r.x * PI / 180);
    double cy = std::cos(r.y * PI / 180), sy = std::sin(r.y * PI / 180);
    double cz = std::cos(r.z * PI / 180), sz = std::sin(r.z * PI / 180);
    auto rotate = [&](VXM_VECTOR v) {
        double x = v.x, y = v.y * cx - v.z * sx, z = v.y * sx + v.z * cx;
        double x2 = x * cy + z * sy, z2 = -x * sy + z * cy;
        double x3 = x2 * cz - y * sz, y3 = x2 * sz + y * cz;
        return VXM_VECTOR{float(x3), float(y3), float(z2)};
    };
    for (VXM_VECTOR& p : m.positions) {
        p = rotate({p.x * s.x, p.y * s.y, p.z * s.z});
        p = {p.x + t.x, p.y + t.y, p.z + t.z};
    }
    // Normals are divided by the scale so that they stay perpendicular to a stretched surface:
    // with x doubled, {1, 0, 1} leans to {0.5, 0, 1} before it is normalised. They are not moved.
    for (VXM_VECTOR& n : m.normals)
        n = normalize(rotate({n.x / s.x, n.y / s.y, n.z / s.z}));
    // A mirroring scale turns the faces inside out; keep them facing out.
    if (s.x * s.y * s.z < 0)
        for (VXM_FACE& f : m.faces)
            std::swap(f.corner[1], f.corner[2]);
}

// Adds b after a, shifting b's face indices by a's old vertex count, which must be read before the
// insertions.
void mesh_append(Mesh& a, const Mesh& b) {
    int32_t base = int32_t(a.positions.size());
    bool colors = !a.colors.empty() || !b.colors.empty();
    // White fills a's missing colours before b's are added, so that b's land on b's own vertices.
    // If a has 4 plain vertices and b has 3 coloured ones, the result is 4 whites and then b's 3.
    // If only a has colours, the later resize gives b white.
    if (colors && a.colors.size() < a.positions.size())
        a.colors.resize(a.positions.size(), {1, 1, 1});
    a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
    a.normals.insert(a.normals.end(), b.normals.begin(), b.normals.end());
    a.uvs.insert(a.uvs.end(), b.uvs.begin(), b.uvs.end());
    if (colors) {
        a.colors.insert(a.colors.end(), b.colors.begin(), b.colors.end());
        a.colors.resize(a.positions.size(), {1, 1, 1});
    }
    for (VXM_FACE f : b.faces)
        a.faces.push_back({{f.corner[0] + base, f.corner[1] + base, f.corner[2] + base}});
}

// Returns the faces in the same order, each corner replaced by the lowest index that has the same
// position, so faces split by differing normals or texture coordinates count as joined. Positions
// must match exactly; there is no tolerance.
std::vector<VXM_FACE> mesh_welded_topology(const std::vector<VXM_VECTOR>& positions,
                                           const std::vector<VXM_FACE>& faces) {
    std::map<std::tuple<float, float, float>, int32_t> first;
    std::vector<int32_t> weld(positions.size());
    for (size_t i = 0; i < positions.size(); i++) {
        const VXM_VECTOR& p = positions[i];
        // -0 and +0 are one position.
        auto key = std::make_tuple(p.x + 0.0f, p.y + 0.0f, p.z + 0.0f);
        // emplace leaves an existing entry as it is and returns it, so the first vertex at a place
        // wins: if vertices 0 and 5 coincide, both map to 0.
        weld[i] = first.emplace(key, int32_t(i)).first->second;
    }
    std::vector<VXM_FACE> topo(faces.size());
    for (size_t f = 0; f < faces.size(); f++)
        for (int k = 0; k < 3; k++) {
            // An index that names no vertex stays as it is (the loader refuses it).
            int32_t c = faces[f].corner[k];
            topo[f].corner[k] = c >= 0 && size_t(c) < weld.size() ? weld[size_t(c)] : c;
        }
    return topo;
}

// Does the work of primitive_mesh and may throw on a value of the wrong kind. On failure the mesh
// can be partly filled, so its contents count only when the result is true.
static bool primitive_mesh_body(const json& j, Mesh& m, std::string& error) {
    m = Mesh{};
    std::string kind = j.value("primitive", std::string());
    if (kind == "plane") {
        double w, h;
        int nx, ny;
        VXM_VECTOR size = vec(j, "size", {100, 100, 0});
        w = size.x;
        h = size.y;
        if (!(w > 0 && h > 0)) {
            error = "\"size\" must be above 0";
            return false;
        }
        if (!count(j, "segments", 1, 1, nx, error)) return false;
        ny = nx;
        float tile = j.value("uv_tile", 1.0f);
        grid(m, nx, ny, [&](int i, int k, VXM_VECTOR& p, VXM_VECTOR& n) {
            // Centred on the origin: a width of 100 with one segment puts the columns at x = -50
            // and 50.
            p = {float(-w / 2 + w * i / nx), float(-h / 2 + h * k / ny), 0};
            n = {0, 0, 1};
        });
        for (VXM_TEXTCOORD& uv : m.uvs)
            uv = {uv.u * tile, uv.v * tile};
    } else if (kind == "box") {
        // A box has depth: [x, y] would make it flat.
        if (j.contains("size") && j["size"].is_array() && j["size"].size() != 3) {
            error = "\"size\" of a box is one number or three, [x, y, z], not " +
                    std::to_string(j["size"].size());
            return false;
        }
        VXM_VECTOR s = vec(j, "size", {10, 10, 10});
        if (!(s.x > 0 && s.y > 0 && s.z > 0)) {
            error = "\"size\" must be above 0";
            return false;
        }
        VXM_VECTOR h = {s.x / 2, s.y / 2, s.z / 2};
        // One face of the box: the outward normal and the two directions its grid runs in. u cross
        // v equals n on all six, so the grid's winding already faces outwards.
        struct Side {
            VXM_VECTOR n, u, v;
        };
        const Side sides[6] = {
            {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
            {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}};
        // Each side gets four vertices of its own, 24 in all, so that normals are not shared
        // across an edge and the edges stay sharp.
        for (const Side& sd : sides)
            grid(m, 1, 1, [&](int i, int k, VXM_VECTOR& p, VXM_VECTOR& n) {
                // Maps the grid index 0 or 1 to -1 or 1. On the +x side, i = 0 and k = 1 give the
                // corner (h.x, -h.y, h.z).
                float a = float(i * 2 - 1), b = float(k * 2 - 1);
                p = {(sd.n.x + sd.u.x * a + sd.v.x * b) * h.x,
                     (sd.n.y + sd.u.y * a + sd.v.y * b) * h.y,
                     (sd.n.z + sd.u.z * a + sd.v.z * b) * h.z};
                n = sd.n;
            });
    } else if (kind == "sphere") {
        double r;
        int seg, rings;
        if (!positive(j, "radius", 10, r, error) || !count(j, "segments", 24, 3, seg, error) ||
            !count(j, "rings", 12, 2, rings, error))
            return false;
        grid(m, seg, rings, [&](int i, int k, VXM_VECTOR& p, VXM_VECTOR& n) {
            // The last column repeats the first exactly and the poles are
            // exact, so welding closes the seam and the caps.
            double th = 2 * PI * (i % seg) / seg, ph = PI * k / rings - PI / 2;
            // Cosine of a rounded quarter turn is not exactly zero, so computed poles would
            // scatter into slightly different points, and orient_faces would not find their flat
            // faces.
            if (k == 0 || k == rings)
                n = {0, 0, k ? 1.0f : -1.0f};
            else
                n = {float(std::cos(ph) * std::cos(th)), float(std::cos(ph) * std::sin(th)),
                     float(std::sin(ph))};
            p = {float(r * n.x), float(r * n.y), float(r * n.z)};
        });
    } else if (kind == "cylinder") {
        double r, h;
        int seg;
        if (!positive(j, "radius", 10, r, error) || !positive(j, "height", 20, h, error) ||
            !count(j, "segments", 24, 3, seg, error))
            return false;
        // Rim points: the seam column repeats the first, and the caps use
        // the very same points, so welding closes the solid.
        auto rim = [&](int i, double z) {
            double th = 2 * PI * (i % seg) / seg;
            return VXM_VECTOR{float(r * std::cos(th)), float(r * std::sin(th)), float(z)};
        };
        // The solid stands on z = 0 and reaches up to the height, unlike the box and sphere, which
        // are centred.
        grid(m, seg, 1, [&](int i, int k, VXM_VECTOR& p, VXM_VECTOR& n) {
            double th = 2 * PI * (i % seg) / seg;
            n = {float(std::cos(th)), float(std::sin(th)), 0};
            p = rim(i, h * k);
        });
        if (j.value("caps", true))
            for (int top = 0; top < 2; top++) {
                // Each cap has its own centre and rim vertices because its normal points along z
                // while the wall's points sideways.
                int32_t centre = int32_t(m.positions.size());
                VXM_VECTOR n = {0, 0, top ? 1.0f : -1.0f};
                add_vertex(m, {0, 0, float(h * top)}, n, 0.5f, 0.5f);
                for (int i = 0; i <= seg; i++) {
                    // Not wrapped at the seam, as this angle feeds only the texture coordinates;
                    // the position comes from rim.
                    double th = 2 * PI * i / seg;
                    add_vertex(m, rim(i, h * top), n, float(0.5 + 0.5 * std::cos(th)),
                               float(0.5 + 0.5 * std::sin(th)));
                }
                // A fan around the centre, wound for the upper cap; orient_faces turns the lower
                // one, whose normals point down.
                for (int i = 0; i < seg; i++)
                    m.faces.push_back({{centre, centre + 1 + i, centre + 2 + i}});
            }
    } else if (kind == "torus" || kind == "torus_knot") {
        double r, tube;
        int seg, sides;
        if (!positive(j, "radius", 20, r, error) || !positive(j, "tube", 5, tube, error) ||
            !count(j, "segments", kind == "torus" ? 32 : 128, 3, seg, error) ||
            !count(j, "sides", 12, 3, sides, error))
            return false;
        double p = j.value("p", 2.0), q = j.value("q", 3.0);
        // The centre line and its frame.
        auto centre = [&](double t) -> VXM_VECTOR {
            if (kind == "torus") return {float(r * std::cos(t)), float(r * std::sin(t)), 0};
            // The knot's distance from the z axis swings between r / 3 and r, q times over the
            // curve, while the angle makes p turns.
            double rr = r * (2 + std::cos(q * t)) / 3;
            return {float(rr * std::cos(p * t)), float(rr * std::sin(p * t)),
                    float(r * std::sin(q * t) / 3)};
        };
        grid(m, seg, sides, [&](int i, int k, VXM_VECTOR& pos, VXM_VECTOR& n) {
            // Seams repeat the first column and row exactly.
            double t = 2 * PI * (i % seg) / seg, dt = 1e-3;
            // The direction of the curve is taken from a second point a small step further on,
            // which serves ring and knot alike.
            VXM_VECTOR c = centre(t), c2 = centre(t + dt);
            VXM_VECTOR tangent = normalize(sub(c2, c));
            // A rough outward direction: away from the z axis for the ring, away from the origin
            // for the knot. It need not be perpendicular to the curve yet.
            VXM_VECTOR out = kind == "torus" ? normalize({c.x, c.y, 0}) : normalize(c);
            VXM_VECTOR b = normalize(cross(tangent, out));
            // Crossing back with the tangent leaves the part of `out` that is perpendicular to the
            // curve, so nrm and b span the tube's cross-section.
            VXM_VECTOR nrm = normalize(cross(b, tangent));
            double a = 2 * PI * (k % sides) / sides;
            n = normalize({float(nrm.x * std::cos(a) + b.x * std::sin(a)),
                           float(nrm.y * std::cos(a) + b.y * std::sin(a)),
                           float(nrm.z * std::cos(a) + b.z * std::sin(a))});
            pos = {float(c.x + tube * n.x), float(c.y + tube * n.y), float(c.z + tube * n.z)};
        });
    } else if (kind == "terrain") {
        VXM_VECTOR size = vec(j, "size", {1000, 1000, 0});
        int seg;
        if (!count(j, "segments", 64, 1, seg, error)) return false;
        double height = j.value("height", 50.0), scale = j.value("noise_scale", 4.0);
        double seed_number = 0, octave_number = 0;
        // The finest octave's lattice stays within 32-bit cells.
        if (!(std::fabs(scale) <= 10000)) {
            error = "\"noise_scale\" must be from -10000 to 10000";
            return false;
        }
        if (!whole(j, "seed", 1, 0, 4294967295.0, seed_number, error) ||
            !whole(j, "octaves", 4, 1, 16, octave_number, error))
            return false;
        // Converted only after the range check, so the whole 32-bit range is usable as a seed.
        uint32_t seed = uint32_t(seed_number);
        int octaves = int(octave_number);
        float tile = j.value("uv_tile", 1.0f);
        // Sums octaves of halving strength and doubling frequency. Dividing by the summed
        // strengths (1.875 for four octaves) brings the result to 0 to 1, which is then spread
        // over -height to height: an average of 0.75 with height 50 gives 25.
        auto h_at = [&](double x, double y) {
            double sum = 0, amp = 1, freq = scale, norm = 0;
            for (int o = 0; o < octaves; o++) {
                sum += amp * value_noise(x * freq, y * freq, seed + uint32_t(o));
                norm += amp;
                amp *= 0.5;
                // At the largest scale the sixteenth octave runs at 10000 × 32768 = 327,680,000
                // cells per side, which still fits an int.
                freq *= 2;
            }
            return height * (sum / norm - 0.5) * 2;
        };
        grid(m, seg, seg, [&](int i, int k, VXM_VECTOR& p, VXM_VECTOR& n) {
            double u = double(i) / seg, v = double(k) / seg, e = 1.0 / seg;
            p = {float((u - 0.5) * size.x), float((v - 0.5) * size.y), float(h_at(u, v))};
            // The slope between the neighbours one cell to either side, over their real distance:
            // 31.25 for size 1000 and 64 segments. At the rim the noise is sampled beyond the
            // edge, so border vertices need no special case.
            double dx = (h_at(u + e, v) - h_at(u - e, v)) / (2 * e * size.x);
            double dy = (h_at(u, v + e) - h_at(u, v - e)) / (2 * e * size.y);
            n = normalize({float(-dx), float(-dy), 1});
        });
        for (VXM_TEXTCOORD& uv : m.uvs)
            uv = {uv.u * tile, uv.v * tile};
    } else {
        error = "unknown primitive \"" + kind +
                "\" (plane, box, sphere, cylinder, torus, torus_knot, terrain)";
        return false;
    }
    orient_faces(m);
    mesh_transform(m, vec(j, "scale", {1, 1, 1}), vec(j, "rotation", {0, 0, 0}),
                   vec(j, "position", {0, 0, 0}));
    // Without "color" the array stays empty, which mesh_append treats as white when the other mesh
    // has colours.
    if (j.contains("color")) {
        VXM_VECTOR c = vec(j, "color", {1, 1, 1});
        m.colors.assign(m.positions.size(), {c.x, c.y, c.z});
    }
    return true;
}

// A parameter of the wrong kind ("radius": "big") is refused, not thrown.
bool primitive_mesh(const json& j, Mesh& m, std::string& error) {
    // Covers the transform and colour values too, which are read after the shape has been built.
    try {
        return primitive_mesh_body(j, m, error);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("a value of the wrong kind: ") + e.what();
        return false;
    } catch (const SourceError& e) {
        error = e.message;
        return false;
    }
}
