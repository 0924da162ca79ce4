// gen_textures: the show's texture generator. Reads a list of textures
// (content/textures/textures.json), paints each one procedurally and writes
// it in the format its file name asks for, so that every decoder of the
// texture loader is used:
//   .png .tga  8-bit RGB, or RGBA when the entry has "alpha": true (stb_image_write)
//   .jpg .bmp  8-bit RGB (stb_image_write)
//   .dds       DXT1 ("dxt": 1) or DXT5 ("dxt": 5) blocks with every mip level
//              down to 1 × 1, compressed by libsquish (formats/dds.h)
//
// Kinds of picture: "noise" (tileable fractal gradient noise through a colour
// ramp), "gradient" (vertical, horizontal or radial ramp), "stars" (a
// tileable star field), "sprite" (soft particle, spark, smoke, flare), "envmap" (a sphere map of a
// sky with lights), "surface" (stone, metal, glass, windows), "text" (titles and credits
// rendered with stb_truetype from a TrueType font) and "bolt" (lightning).
//
// Pictures with alpha are stored premultiplied (colour times alpha, no
// colour where the picture is transparent) or straight, as the entry's
// "premultiplied" says; by default sprites and bolts, which are drawn
// additively, are premultiplied and every other kind is straight
// (docs/textures.md). Painters work in straight colour.
//
// Deterministic: every random choice comes from a hash of the entry's seed
// and the pixel or lattice position; no clock, no threads.
//
// usage: gen_textures --list FILE --out DIR [--only NAME]
#include "formats/dds.h"

#include <nlohmann/json.hpp>
#include <squish.h>          // Required for: the DXT block formats and compressor options
#include <stb_image_write.h> // Required for: stbi_write_png/tga/jpg/bmp
#include <stb_truetype.h>    // Required for: glyph outlines and rasterising

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

constexpr double PI = 3.14159265358979323846;

// Ends the whole run with status 1, so callers use it in place of error returns. The noreturn mark
// matters where a branch ends in die: in paint_gradient, t has no value on that branch and is
// still read after the chain.
[[noreturn]] void die(const std::string& what) {
    fprintf(stderr, "gen_textures: %s\n", what.c_str());
    exit(1);
}

// ------------------------------------------------------------------ pictures

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

// Blends all four channels, alpha included, and does not clamp t. Callers keep t within 0..1, as
// anything outside would extrapolate past the two colours.
Colour mix(const Colour& x, const Colour& y, double t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// Floating-point RGBA picture, rows top first.
struct Picture {
    // px must hold exactly w * h entries before at is used, because at does no bounds check.
    // make_texture sets all three together before a painter runs.
    int w = 0, h = 0;
    std::vector<Colour> px;
    Colour& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Turns hex pairs into channels of 0..1, with alpha 1 when the last pair is absent. "#80a0ff"
// gives 128/255 = 0.502, 160/255 = 0.627 and 1.0. A value that is not a JSON string throws
// instead, and main reports it.
Colour parse_colour(const json& j) {
    std::string s = j.get<std::string>();
    if (s.size() != 7 && s.size() != 9) die("colour \"" + s + "\" is not #rrggbb or #rrggbbaa");
    if (s[0] != '#') die("colour \"" + s + "\" must start with #");
    auto byte = [&](size_t i) {
        unsigned v = 0;
        if (sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1) die("bad colour \"" + s + "\"");
        return double(v) / 255.0;
    };
    Colour c{byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0};
    return c;
}

// A piecewise linear colour scale. The search in at relies on stops being non-empty, which
// parse_ramp checks, and listed by rising position. Two stops at one position make a hard edge: t
// up to that position ends on the earlier colour, and anything above starts from the later one.
struct Ramp {
    std::vector<std::pair<double, Colour>> stops;
    Colour at(double t) const {
        t = std::clamp(t, 0.0, 1.0);
        if (t <= stops.front().first) return stops.front().second;
        for (size_t i = 1; i < stops.size(); i++)
            if (t <= stops[i].first) {
                // With stops at 0, 0.5 and 1, t = 0.75 stops at i = 2: span is 0.5 and u is 0.25 /
                // 0.5 = 0.5, halfway between the last two colours.
                double span = stops[i].first - stops[i - 1].first;
                double u = span > 0 ? (t - stops[i - 1].first) / span : 1.0;
                return mix(stops[i - 1].second, stops[i].second, u);
            }
        return stops.back().second;
    }
};

Ramp parse_ramp(const json& j) {
    Ramp r;
    for (const auto& stop : j)
        r.stops.push_back({stop.at(0).get<double>(), parse_colour(stop.at(1))});
    if (r.stops.empty()) die("empty colour ramp");
    return r;
}

// ------------------------------------------------------------------ noise

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the same inputs give the same bits on every
    // platform. Multiplication only carries changes upwards, so the shifts between the
    // multiplications feed the high bits back into the low ones.
    uint32_t h = seed * 0x9e3779b9u ^ x * 0x85ebca6bu ^ y * 0xc2b2ae35u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Dividing by 2^32 gives 0 up to but not including 1. Tests of the form hash < share therefore
// never pass for a share of 0 and always pass for a share of 1.
double hash_unit(uint32_t x, uint32_t y, uint32_t seed) {
    return hash3(x, y, seed) / 4294967296.0;
}

// The curve runs from 0 to 1 with zero slope and zero curvature at both ends, so neighbouring
// noise cells join without a visible crease. fade(0.5) is 0.5.
double fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

// Gradient noise on a lattice that repeats every `period_x` × `period_y`
// cells, about -1..1.
double gradient_noise(double x, double y, int period_x, int period_y, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    double dx = x - fx, dy = y - fy;
    // Contribution of one lattice corner: a unit vector at a hashed angle, dotted with the offset
    // from that corner to the sample. It is zero at the corner itself, so the noise passes through
    // zero at each lattice point.
    auto grad = [&](int cx, int cy, double qx, double qy) {
        // Wrapping the corner index is what makes the noise tile: with period 4, the corner right
        // of cell 3 is index 4, which becomes 0. Adding the period before the second % handles
        // negative indices, where -1 % 4 is -1 and ends up as 3.
        uint32_t gx = uint32_t(((cx % period_x) + period_x) % period_x);
        uint32_t gy = uint32_t(((cy % period_y) + period_y) % period_y);
        double a = hash_unit(gx, gy, seed) * 2 * PI;
        return std::cos(a) * qx + std::sin(a) * qy;
    };
    double n00 = grad(ix, iy, dx, dy), n10 = grad(ix + 1, iy, dx - 1, dy);
    double n01 = grad(ix, iy + 1, dx, dy - 1), n11 = grad(ix + 1, iy + 1, dx - 1, dy - 1);
    double u = fade(dx), v = fade(dy);
    // Blends along x on both rows, then along y. With unit gradients the plain blend peaks near
    // 0.707, so the factor of about the square root of 2 stretches it to roughly -1..1.
    return 1.4142 * ((n00 + (n10 - n00) * u) * (1 - v) + (n01 + (n11 - n01) * u) * v);
}

// Fractal sum over octaves; u, v in 0..1 across the picture, which tiles
// because every octave's lattice period divides it. `stretch_x`/`stretch_y`
// scale the lattice per axis (brushed streaks). `ridged` folds each octave
// (1 − |n|) for cracks and veins. Result 0..1.
double fbm(double u, double v, int scale, int octaves, double gain, bool ridged, uint32_t seed,
           double stretch_x = 1, double stretch_y = 1) {
    double sum = 0, amp = 1, norm = 0;
    // Periods must be whole numbers for the picture to tile, and at least 1 because gradient_noise
    // takes a remainder by them. Fractions from the stretch are cut off.
    int sx = std::max(1, int(scale * stretch_x)), sy = std::max(1, int(scale * stretch_y));
    for (int o = 0; o < octaves; o++) {
        // Each octave doubles the lattice: scale 4 with 5 octaves uses 4, 8, 16, 32 and 64 cells
        // across.
        int px = sx << o, py = sy << o;
        // A separate seed per octave keeps the finer layers from being shrunken copies of the
        // first one.
        double n = gradient_noise(u * px, v * py, px, py, seed + uint32_t(o) * 1013u);
        // Plain noise is moved from -1..1 to 0..1. Ridged noise is brightest where n crosses zero,
        // which happens along thin curves, and those curves become the cracks.
        sum += (ridged ? 1.0 - std::fabs(n) : 0.5 + 0.5 * n) * amp;
        norm += amp;
        amp *= gain;
    }
    // Dividing by the summed weights keeps the range the same for any octave count; gain 0.5 over
    // 5 octaves gives a norm of 1.9375. The clamp catches values that stray past the approximate
    // range of gradient_noise.
    return std::clamp(sum / norm, 0.0, 1.0);
}

// ------------------------------------------------------------------ painters

uint32_t seed_of(const json& e) {
    return e.value("seed", 1u);
}

// Maps fractal noise through the ramp. The fields used for warping have seeds of their own, so the
// bend is unrelated to the pattern being bent.
void paint_noise(Picture& p, const json& e) {
    Ramp ramp = parse_ramp(e.at("ramp"));
    int scale = e.value("scale", 4), octaves = e.value("octaves", 5);
    double gain = e.value("gain", 0.5), contrast = e.value("contrast", 1.0);
    double warp = e.value("warp", 0.0);
    bool ridged = e.value("ridged", false);
    uint32_t seed = seed_of(e);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            // Samples sit at pixel centres, so u and v stay strictly between 0 and 1 and the
            // spacing across the wrapped edge equals the spacing inside.
            double u = (x + 0.5) / p.w, v = (y + 0.5) / p.h;
            if (warp > 0) {
                // Domain warp: a second noise field bends the first into swirls.
                double wu = fbm(u, v, scale, 3, 0.5, false, seed + 77) - 0.5;
                double wv = fbm(u, v, scale, 3, 0.5, false, seed + 91) - 0.5;
                u += wu * warp, v += wv * warp;
                // Brings warped coordinates back into 0..1, so 1.03 becomes 0.03. As the noise
                // repeats with period 1 in u and v, this changes no value and leaves no seam.
                u -= std::floor(u), v -= std::floor(v);
            }
            double n = fbm(u, v, scale, octaves, gain, ridged, seed);
            // Stretches values around the middle: with contrast 2, 0.7 becomes 0.9 and 0.5 stays
            // where it is. Results beyond the ends are cut off.
            n = std::clamp(0.5 + (n - 0.5) * contrast, 0.0, 1.0);
            p.at(x, y) = ramp.at(n);
        }
}

void paint_gradient(Picture& p, const json& e) {
    Ramp ramp = parse_ramp(e.at("ramp"));
    std::string dir = e.value("direction", "vertical");
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            // For the radial direction t is 0 at the centre, 1 at the middle of each side and more
            // than 1 towards the corners, where Ramp::at clamps it to the last stop.
            double u = (x + 0.5) / p.w, v = (y + 0.5) / p.h, t;
            if (dir == "vertical")
                t = v;
            else if (dir == "horizontal")
                t = u;
            else if (dir == "radial")
                t = std::hypot(u - 0.5, v - 0.5) * 2.0;
            else
                die("gradient direction \"" + dir + "\" is not vertical, horizontal or radial");
            p.at(x, y) = ramp.at(t);
        }
}

// A tileable field of stars: each cell of a grid holds at most one star at
// a random place, most of them faint, a few bright with a soft halo. Pixels
// look at the neighbouring cells (wrapping at the edges) so stars near a
// cell border are whole.
void paint_stars(Picture& p, const json& e) {
    Ramp tint = parse_ramp(e.at("tint"));
    Colour back = parse_colour(e.value("background", json("#000000")));
    int cell = e.value("cell", 8);
    double density = e.value("density", 0.5);
    uint32_t seed = seed_of(e);
    // Number of cells along each side, used for the wrap below. The field tiles only if cell
    // divides both sides: a width of 256 with cell 8 gives 32 cells, and the last one ends exactly
    // at the edge.
    int cx_n = std::max(1, p.w / cell), cy_n = std::max(1, p.h / cell);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            Colour c = back;
            int cx = x / cell, cy = y / cell;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    // The hashes use the wrapped cell, so cell -1 of 32 draws the same star as
                    // cell 31. Adding the count first keeps the left operand of % from going
                    // negative.
                    uint32_t gx = uint32_t((cx + dx + cx_n) % cx_n),
                             gy = uint32_t((cy + dy + cy_n) % cy_n);
                    // Each property of a star has its own seed offset: presence, x, y, brightness
                    // and tint. Sharing one would tie them together, for instance making position
                    // depend on brightness.
                    if (hash_unit(gx, gy, seed) >= density) continue;
                    // The position uses the unwrapped cell, unlike the hashes, so that a star from
                    // across the edge is placed next to this pixel and not a full picture width
                    // away.
                    double sx = (cx + dx + hash_unit(gx, gy, seed + 1)) * cell;
                    double sy = (cy + dy + hash_unit(gx, gy, seed + 2)) * cell;
                    // The sixth power makes bright stars rare: a draw of 0.5 gives 0.016 and a
                    // draw of 0.9 gives 0.53. Radius follows brightness, from 0.55 to 1.65 pixels.
                    double bright = std::pow(hash_unit(gx, gy, seed + 3), 6.0);
                    double radius = 0.55 + 1.1 * bright;
                    double d2 = (x + 0.5 - sx) * (x + 0.5 - sx) + (y + 0.5 - sy) * (y + 0.5 - sy);
                    double k = (0.25 + 1.5 * bright) * std::exp(-d2 / (2 * radius * radius));
                    k += bright * 0.25 * std::exp(-std::sqrt(d2) / (2.5 * radius)); // halo
                    Colour t = tint.at(hash_unit(gx, gy, seed + 4));
                    // Light from overlapping stars adds up and may pass 1; to_bytes clamps it when
                    // the picture is written.
                    c.r += t.r * k, c.g += t.g * k, c.b += t.b * k;
                }
            c.a = 1;
            p.at(x, y) = c;
        }
}

// Sprites are white-hot in the middle and fade to transparent at the rim,
// which stays fully transparent: stored premultiplied (the default for
// sprites), the rim is black and no square edge shows where the sprite is
// added onto the frame.
void paint_sprite(Picture& p, const json& e) {
    std::string shape = e.value("shape", "soft");
    Colour core = parse_colour(e.value("core", json("#ffffff")));
    Colour tint = parse_colour(e.value("colour", json("#ffffff")));
    double falloff = e.value("falloff", 2.0);
    int rays = e.value("rays", 4);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            // Coordinates run from -1 to 1, so r reaches 1 at the middle of each side and exceeds
            // it in the corners.
            double dx = (x + 0.5) / p.w * 2 - 1, dy = (y + 0.5) / p.h * 2 - 1;
            double r = std::hypot(dx, dy);
            // Full up to r = 0.85, then falling in a straight line to 0 at r = 1; r = 0.925 gives
            // 0.5. It multiplies the alpha of every shape, because exponentials and the flare's
            // ring do not reach zero by themselves.
            double edge = std::clamp((1.0 - r) / 0.15, 0.0, 1.0);
            double a = 0, hot = 0;
            if (shape == "soft") {
                // The max comes before pow because a negative base with a fractional exponent
                // gives NaN, and r exceeds 1 in the corners.
                a = std::pow(std::max(0.0, 1.0 - r), falloff);
                hot = std::pow(std::max(0.0, 1.0 - r * 1.6), 3.0);
            } else if (shape == "spark") {
                double ang = std::atan2(dy, dx);
                // The cosine peaks once every 2 * PI / rays, so 4 rays lie 90 degrees apart, and
                // the 40th power narrows each peak to a thin beam. Cosine is even, so the jump of
                // atan2 from PI to -PI shows no seam.
                double ray = std::pow(std::fabs(std::cos(ang * rays * 0.5)), 40.0);
                a = std::exp(-r * 9.0) + ray * std::pow(std::max(0.0, 1.0 - r), 2.5) * 0.9;
                hot = std::exp(-r * 18.0);
            } else if (shape == "smoke") {
                // A soft puff broken up by tileable noise, for smoke and dust.
                double n = fbm((x + 0.5) / p.w, (y + 0.5) / p.h, 3, 4, 0.55, false, seed_of(e));
                // The noise is remapped so that values under about 0.19 become holes and values
                // over 0.75 leave the puff at full strength.
                a = std::pow(std::max(0.0, 1.0 - r), falloff) *
                    std::clamp(n * 1.8 - 0.35, 0.0, 1.0);
                hot = 0;
            } else if (shape == "flare") {
                // A ring centred on r = 0.62; at 0.06 to either side it has dropped to 37% of its
                // peak.
                double ring = std::exp(-std::pow((r - 0.62) / 0.06, 2.0)) * 0.55;
                a = std::exp(-r * 6.0) * 0.9 + ring + std::pow(std::max(0.0, 1.0 - r), 3.0) * 0.2;
                hot = std::exp(-r * 14.0);
            } else {
                die("sprite shape \"" + shape + "\" is not soft, spark, smoke or flare");
            }
            a = std::clamp(a * edge, 0.0, 1.0);
            // The colour keeps its full strength out to the rim and only alpha carries the shape,
            // so filtering does not pull in dark edges. The alpha given with the core and tint
            // colours is replaced by a.
            Colour c = mix(tint, core, std::clamp(hot, 0.0, 1.0));
            c.a = a;
            p.at(x, y) = c;
        }
}

// A lightning bolt, from the top edge to the bottom: a path of midpoint
// displacements with a few thinner, dimmer branches. Its light is its
// alpha; stored premultiplied (the default for bolts) it is black where
// there is no light and adds onto the frame as it is.
void paint_bolt(Picture& p, const json& e) {
    Colour core = parse_colour(e.value("core", json("#ffffff")));
    Colour tint = parse_colour(e.value("colour", json("#80a0ff")));
    double roughness = e.value("roughness", 0.32);
    int branches = e.value("branches", 4);
    uint32_t seed = seed_of(e);
    uint32_t draw = 0;
    auto random = [&](double lo, double hi) { return lo + (hi - lo) * hash_unit(draw++, 7, seed); };
    struct Segment {
        double x0, y0, x1, y1, light;
    };
    std::vector<Segment> segments;
    // Coordinates in pixels; displacement across the bolt, in proportion to the
    // piece's length, squeezed across a narrow picture and kept inside it.
    double w = p.w, h = p.h;
    double squeeze = std::min(1.0, 2.0 * w / h), margin = w / 16.0;
    auto bolt = [&](double x0, double y0, double x1, double y1, int depth, double light) {
        std::vector<std::pair<double, double>> pts = {{x0, y0}, {x1, y1}};
        for (int d = 0; d < depth; d++) {
            std::vector<std::pair<double, double>> next;
            for (size_t i = 0; i + 1 < pts.size(); i++) {
                auto [ax, ay] = pts[i];
                auto [bx, by] = pts[i + 1];
                double len = std::hypot(bx - ax, by - ay);
                double off = random(-1, 1) * roughness * len;
                next.push_back(pts[i]);
                double mx = (ax + bx) / 2 + off * (ay - by) / len * squeeze;
                next.push_back(
                    {std::clamp(mx, margin, w - margin), (ay + by) / 2 + off * (bx - ax) / len});
            }
            next.push_back(pts.back());
            pts = next;
        }
        for (size_t i = 0; i + 1 < pts.size(); i++)
            segments.push_back(
                {pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, light});
        return pts;
    };
    auto main_path = bolt(w * random(0.4, 0.6), 0, w * random(0.3, 0.7), h, 7, 1.0);
    for (int b = 0; b < branches; b++) {
        auto [sx, sy] = main_path[size_t(random(0.1, 0.8) * double(main_path.size() - 1))];
        double len = h * random(0.15, 0.35);
        double ang = random(0.25, 0.75) * (random(0, 1) < 0.5 ? -1 : 1);
        double ex = std::clamp(sx + std::sin(ang) * len, margin, w - margin);
        bolt(sx, sy, ex, std::min(h, sy + std::cos(ang) * len), 5, 0.55);
    }
    double core_width = std::max(1.0, w / 50.0);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            double px = x + 0.5, py = y + 0.5, light = 0;
            for (const Segment& s : segments) {
                double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
                double t = std::clamp(
                    ((px - s.x0) * dx + (py - s.y0) * dy) / (dx * dx + dy * dy + 1e-12), 0.0, 1.0);
                double d = std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy)) / core_width;
                double l = s.light * (std::exp(-d * d) + 0.45 * std::exp(-d / 3.0));
                light = std::max(light, l);
            }
            light = std::clamp(light, 0.0, 1.0);
            // The edges fade so a stretched quad shows no border.
            double v = (y + 0.5) / h;
            light *= std::clamp(std::min(v, 1 - v) * 12.0, 0.0, 1.0);
            Colour c = mix(tint, core, std::clamp(light * 1.4 - 0.4, 0.0, 1.0));
            p.at(x, y) = {c.r, c.g, c.b, light};
        }
}

// A sphere map: each pixel of the disc is the direction a mirror ball
// reflects towards the viewer; sky above the horizon, ground below, and soft
// light spots at given azimuth and elevation (degrees).
void paint_envmap(Picture& p, const json& e) {
    Ramp sky = parse_ramp(e.at("sky")), ground = parse_ramp(e.at("ground"));
    struct Light {
        double x, y, z, size;
        Colour c;
    };
    std::vector<Light> lights;
    for (const auto& l : e.value("lights", json::array())) {
        // Converts angles to a unit vector with x right, y up and z towards the viewer. Azimuth 0
        // at elevation 0 is (0, 0, 1), azimuth 90 is (1, 0, 0) and elevation 90 is (0, 1, 0).
        double az = l.at("azimuth").get<double>() * PI / 180,
               el = l.at("elevation").get<double>() * PI / 180;
        lights.push_back({std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az),
                          l.value("size", 10.0) * PI / 180, parse_colour(l.at("colour"))});
    }
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            // v is flipped because rows run from the top down while y points up here.
            double u = (x + 0.5) / p.w * 2 - 1, v = 1 - (y + 0.5) / p.h * 2;
            double rr = std::min(1.0, u * u + v * v);
            double s = std::sqrt(rr);
            if (s > 0.999)
                u /= s * 1.0011, v /= s * 1.0011, rr = 0.998; // the rim repeats the horizon
            // (u, v, nz) is the ball's surface normal. The next line mirrors the view axis (0, 0,
            // 1) about it: the centre of the disc reflects straight back to the viewer, and
            // directions swing round behind the ball towards the rim.
            double nz = std::sqrt(1.0 - rr);
            double rx = 2 * nz * u, ry = 2 * nz * v, rz = 2 * nz * nz - 1;
            // Elevation as a share of a right angle. Both ramps therefore start at the horizon
            // with 0 and reach 1 straight up for the sky and straight down for the ground.
            double el = std::asin(std::clamp(ry, -1.0, 1.0)) / (PI / 2);
            Colour c = el >= 0 ? sky.at(el) : ground.at(-el);
            for (const Light& l : lights) {
                // The clamp guards against rounding: a dot product slightly above 1 would make
                // acos return NaN and spoil the pixel.
                double d = std::acos(std::clamp(rx * l.x + ry * l.y + rz * l.z, -1.0, 1.0));
                // Bell-shaped falloff over the angle d; at d equal to the light's size 37% of its
                // colour is left. The sums may exceed 1 and are clamped on writing.
                double k = std::exp(-std::pow(d / l.size, 2.0));
                c.r += l.c.r * k, c.g += l.c.g * k, c.b += l.c.b * k;
            }
            c.a = 1;
            p.at(x, y) = c;
        }
}

// Windows are laid out in pixel cells and handled in a loop of their own that returns early. The
// other materials share the second loop, each turning fractal noise into a ramp position and then
// adding its own detail.
void paint_surface(Picture& p, const json& e) {
    std::string m = e.at("material").get<std::string>();
    uint32_t seed = seed_of(e);
    Ramp ramp = parse_ramp(e.at("ramp"));
    if (m == "windows") {
        int cw = e.value("cell", 16);
        Ramp lit = parse_ramp(e.at("lit"));
        double lit_share = e.value("lit_share", 0.4);
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                double u = (x + 0.5) / p.w, v = (y + 0.5) / p.h;
                Colour c = ramp.at(fbm(u, v, 4, 4, 0.5, false, seed));
                int cx = x / cw, cy = y / cw, lx = x % cw, ly = y % cw;
                // With the default cell of 16 the window spans columns 3 to 12 and rows 4 to 13,
                // leaving wall on all four sides.
                bool window = lx >= cw / 5 && lx < cw - cw / 5 && ly >= cw / 4 && ly < cw - cw / 6;
                if (window) {
                    // Hashing the cell and not the pixel gives the whole window one state and one
                    // colour. The colour uses another seed offset so that it does not depend on
                    // how close pick was to lit_share.
                    double pick = hash_unit(uint32_t(cx), uint32_t(cy), seed);
                    if (pick < lit_share) {
                        Colour w = lit.at(hash_unit(uint32_t(cx), uint32_t(cy), seed + 5));
                        // Lit windows are a little brighter at the top: in a cell of 16 the factor
                        // falls from 0.95 on row 4 to about 0.84 on row 13.
                        double glow = 0.8 + 0.2 * (1.0 - double(ly) / cw);
                        c = {w.r * glow, w.g * glow, w.b * glow, 1};
                    } else {
                        c = mix(c, Colour{0.02, 0.03, 0.05, 1}, 0.7);
                    }
                }
                p.at(x, y) = c;
            }
        return;
    }
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            double u = (x + 0.5) / p.w, v = (y + 0.5) / p.h;
            Colour c;
            if (m == "stone") {
                double base = fbm(u, v, 6, 6, 0.55, false, seed);
                double cracks = fbm(u, v, 3, 4, 0.5, true, seed + 3);
                // A hash per pixel adds fine grain that the smooth noise cannot give.
                double t = base * 0.85 + 0.15 * hash_unit(uint32_t(x), uint32_t(y), seed);
                c = ramp.at(t);
                // Only the crests of the ridged noise darken the stone: 0.82 and below add
                // nothing, and 0.91 gives 0.5^1.5 = 0.35, a 28% blend after the factor below.
                double dark = std::pow(std::clamp((cracks - 0.82) / 0.18, 0.0, 1.0), 1.5);
                c = mix(c, Colour{0.05, 0.045, 0.04, 1}, dark * 0.8);
            } else if (m == "metal") {
                // Brushed: noise stretched along x, plus broad uneven sheen and seams.
                double brush = fbm(u, v, 2, 5, 0.6, false, seed, 1, 48);
                // The brush field above has 2 cells across and 2 * 48 = 96 down, hence long
                // horizontal streaks. The sheen is unstretched and has its own seed, so it varies
                // independently.
                double sheen = fbm(u, v, 2, 3, 0.5, false, seed + 9);
                c = ramp.at(brush * 0.55 + sheen * 0.45);
                int seam = e.value("seam", 0);
                // A dark line on every seam-th column and row, followed one pixel later by a light
                // line, reads as a bevelled joint. A seam of 0 disables both and must be tested
                // first, since it is also the divisor.
                if (seam > 0 && (x % seam == 0 || y % seam == 0))
                    c = mix(c, Colour{0, 0, 0, 1}, 0.55);
                if (seam > 0 && (x % seam == 1 || y % seam == 1))
                    c = mix(c, Colour{1, 1, 1, 1}, 0.2);
            } else if (m == "glass") {
                double ripple = fbm(u, v, 3, 4, 0.5, false, seed);
                double streak =
                    std::pow(std::fabs(std::sin((u + v * 0.6 + ripple * 0.1) * PI * 3)), 24.0);
                c = ramp.at(ripple);
                c.r += streak * 0.6, c.g += streak * 0.6, c.b += streak * 0.6;
                c.a = std::clamp(c.a + streak * 0.5, 0.0, 1.0);
            } else {
                die("surface material \"" + m + "\" is not stone, metal, glass or windows");
            }
            p.at(x, y) = c;
        }
}

// ------------------------------------------------------------------ text

std::vector<int> utf8_codepoints(const std::string& s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The leading byte tells the sequence length. The mask on the next line keeps its payload
        // bits: 0x1f for 2 bytes, 0x0f for 3 and 0x07 for 4. Bytes C3 A9 give 3, then (3 << 6) |
        // 0x29 = 0xE9.
        int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        int cp = n == 1 ? c : c & (0x3f >> (n - 1));
        // The second condition stops at the end of the string, so a sequence that is cut short
        // reads nothing beyond it.
        for (int k = 1; k < n && i + size_t(k) < s.size(); k++)
            cp = (cp << 6) | (s[i + size_t(k)] & 0x3f);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot open " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Blurs a coverage map with three box passes each way (close to a Gaussian).
void blur(std::vector<float>& m, int w, int h, int radius) {
    if (radius < 1) return;
    // Sums need the unblurred neighbours, so each direction writes to the other buffer: rows go
    // from m to tmp, columns from tmp back to m. Coordinates are clamped, repeating the border
    // pixel, which keeps the divisor at 2 * radius + 1 everywhere.
    std::vector<float> tmp(m.size());
    for (int pass = 0; pass < 3; pass++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                float s = 0;
                for (int k = -radius; k <= radius; k++)
                    s += m[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
                tmp[size_t(y) * w + x] = s / float(2 * radius + 1);
            }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                float s = 0;
                for (int k = -radius; k <= radius; k++)
                    s += tmp[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
                m[size_t(y) * w + x] = s / float(2 * radius + 1);
            }
    }
}

// Lines of text, centred, laid out from the top margin or centred as a
// block; each line has its own size, colour and space above. A blurred copy
// of the coverage makes a coloured glow around the letters.
void paint_text(Picture& p, const json& e) {
    std::vector<unsigned char> font_data = read_file(e.at("font").get<std::string>());
    stbtt_fontinfo font;
    if (!stbtt_InitFont(&font, font_data.data(), stbtt_GetFontOffsetForIndex(font_data.data(), 0)))
        die("not a TrueType font: " + e.at("font").get<std::string>());
    int ascent, descent, line_gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &line_gap);
    struct Line {
        std::vector<int> cps;
        double size, scale, width, tracking, space;
        Colour colour;
    };
    std::vector<Line> lines;
    double block = 0;
    for (const auto& lj : e.at("lines")) {
        Line l;
        l.cps = utf8_codepoints(lj.at("text").get<std::string>());
        l.size = lj.value("size", 32.0);
        l.scale = stbtt_ScaleForPixelHeight(&font, float(l.size));
        l.tracking = lj.value("tracking", 0.0);
        l.space = lj.value("space", 0.0);
        l.colour = parse_colour(lj.value("colour", json("#ffffff")));
        l.width = 0;
        for (size_t i = 0; i < l.cps.size(); i++) {
            int adv, lsb;
            stbtt_GetCodepointHMetrics(&font, l.cps[i], &adv, &lsb);
            l.width += adv * l.scale + l.tracking;
            if (i + 1 < l.cps.size())
                l.width += stbtt_GetCodepointKernAdvance(&font, l.cps[i], l.cps[i + 1]) * l.scale;
        }
        block += l.space + (ascent - descent) * l.scale;
        lines.push_back(l);
    }
    std::vector<float> cov(size_t(p.w) * p.h, 0.0f);
    std::vector<Colour> col(cov.size(), Colour{1, 1, 1, 1});
    double y = e.value("valign", "center") == "top" ? e.value("margin", 0.0) : (p.h - block) / 2;
    for (const Line& l : lines) {
        y += l.space;
        double baseline = y + ascent * l.scale;
        double x = (p.w - l.width) / 2;
        for (size_t i = 0; i < l.cps.size(); i++) {
            int adv, lsb, x0, y0, x1, y1;
            stbtt_GetCodepointHMetrics(&font, l.cps[i], &adv, &lsb);
            float shift = float(x - std::floor(x));
            stbtt_GetCodepointBitmapBoxSubpixel(&font, l.cps[i], float(l.scale), float(l.scale),
                                                shift, 0, &x0, &y0, &x1, &y1);
            int gw = x1 - x0, gh = y1 - y0;
            if (gw > 0 && gh > 0) {
                std::vector<unsigned char> g(size_t(gw) * gh);
                stbtt_MakeCodepointBitmapSubpixel(&font, g.data(), gw, gh, gw, float(l.scale),
                                                  float(l.scale), shift, 0, l.cps[i]);
                int ox = int(std::floor(x)) + x0, oy = int(std::lround(baseline)) + y0;
                for (int gy = 0; gy < gh; gy++)
                    for (int gx = 0; gx < gw; gx++) {
                        int px = ox + gx, py = oy + gy;
                        if (px < 0 || py < 0 || px >= p.w || py >= p.h) continue;
                        size_t k = size_t(py) * p.w + px;
                        float a = g[size_t(gy) * gw + gx] / 255.0f;
                        if (a > cov[k]) cov[k] = a, col[k] = l.colour;
                    }
            }
            x += adv * l.scale + l.tracking;
            if (i + 1 < l.cps.size())
                x += stbtt_GetCodepointKernAdvance(&font, l.cps[i], l.cps[i + 1]) * l.scale;
        }
        y += (ascent - descent) * l.scale;
    }
    std::vector<float> glow = cov;
    Colour glow_colour{0, 0, 0, 0};
    double strength = 0;
    if (e.contains("glow")) {
        blur(glow, p.w, p.h, e["glow"].value("radius", 6));
        glow_colour = parse_colour(e["glow"].at("colour"));
        strength = e["glow"].value("strength", 1.0);
    }
    // Where the picture is transparent it keeps the colour of its rim (the
    // glow's, or the first line's without a glow), so that filtering a
    // letter's edge mixes in no black.
    Colour rim = e.contains("glow") ? glow_colour : lines.empty() ? Colour{} : lines[0].colour;
    for (size_t k = 0; k < cov.size(); k++) {
        double c = cov[k], gl = std::min(1.0, glow[k] * strength) * glow_colour.a * (1 - c);
        double a = c + gl;
        Colour out{rim.r, rim.g, rim.b, a};
        if (a > 0) {
            out.r = (col[k].r * c + glow_colour.r * gl) / a;
            out.g = (col[k].g * c + glow_colour.g * gl) / a;
            out.b = (col[k].b * c + glow_colour.b * gl) / a;
        }
        p.px[k] = out;
    }
}

// ------------------------------------------------------------------ writers

// Whether an entry's picture is stored premultiplied: "premultiplied" when
// the entry gives it, otherwise by kind. Pictures without alpha are put on
// black either way.
bool premultiplied(const json& e) {
    std::string kind = e.value("kind", "");
    return e.value("premultiplied", kind == "sprite" || kind == "bolt");
}

// 8-bit RGBA: with alpha, straight or premultiplied; without alpha, the
// picture put on black (its colour times its alpha) and opaque.
std::vector<uint8_t> to_bytes(const Picture& p, bool alpha, bool premultiply) {
    std::vector<uint8_t> out(size_t(p.w) * p.h * 4);
    for (size_t i = 0; i < p.px.size(); i++) {
        const Colour& c = p.px[i];
        double k = alpha && !premultiply ? 1.0 : std::clamp(c.a, 0.0, 1.0);
        auto q = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        out[i * 4 + 0] = q(c.r * k);
        out[i * 4 + 1] = q(c.g * k);
        out[i * 4 + 2] = q(c.b * k);
        out[i * 4 + 3] = alpha ? q(c.a) : 255;
    }
    return out;
}

// Only discards the fourth byte. Any blending onto black must already have been done by to_bytes
// with alpha false.
std::vector<uint8_t> drop_alpha(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size() / 4; i++)
        memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    return rgb;
}

// Halves an RGBA image with a 2 × 2 box (sides stay at least 1).
std::vector<uint8_t> half(const std::vector<uint8_t>& src, int w, int h, int& nw, int& nh) {
    nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<uint8_t> dst(size_t(nw) * nh * 4);
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
            for (int c = 0; c < 4; c++) {
                int sum = 0, n = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++) {
                        // Clamping the source position lets a side of 1 be read twice, so an 8 × 1
                        // level becomes 4 × 1 by averaging pairs.
                        int sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        sum += src[(size_t(sy) * w + sx) * 4 + size_t(c)];
                        n++;
                    }
                // Adding n / 2 rounds to nearest: a sum of 10 over 4 samples gives 3 where plain
                // division would give 2. Without it each level would get slightly darker.
                dst[(size_t(y) * nw + x) * 4 + size_t(c)] = uint8_t((sum + n / 2) / n);
            }
    return dst;
}

// DXT5 colour for a premultiplied picture. A block's four colours lie on
// the line between its two end points; where a block holds clear texels
// (colour and alpha 0) beside light, the best line for the light may miss
// black, and the clear texels take a faint colour, which shows as the
// block's edge where the picture is added onto the frame. Such a block is
// also tried with a line from black (the other end point along the light's
// main direction) and keeps whichever of the two errs less, a clear texel
// that is not black counting a hundredfold.
namespace dxt5 {

struct Rgb {
    int r, g, b;
};

uint16_t to565(double r, double g, double b) {
    auto q = [](double v, int top) {
        return unsigned(std::lround(std::clamp(v, 0.0, 255.0) * top / 255.0));
    };
    return uint16_t(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

Rgb from565(uint16_t c) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The block's 16 texels (those outside the level repeat its last row and
// column; `mask` bit k set for texel k inside).
void texels(const std::vector<uint8_t>& rgba, int w, int h, int bx, int by, uint8_t out[64],
            int& mask) {
    mask = 0;
    for (int k = 0; k < 16; k++) {
        int x = bx * 4 + k % 4, y = by * 4 + k / 4;
        if (x < w && y < h) mask |= 1 << k;
        memcpy(out + k * 4, &rgba[(size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)) * 4], 4);
    }
}

double cost(const uint8_t* block, const uint8_t src[64], int mask) {
    uint8_t got[64];
    squish::Decompress(got, block, squish::kDxt5);
    double e = 0;
    for (int k = 0; k < 16; k++) {
        if (!(mask >> k & 1)) continue;
        const uint8_t *s = src + k * 4, *d = got + k * 4;
        double de = 0;
        for (int c = 0; c < 3; c++)
            de += double(d[c] - s[c]) * (d[c] - s[c]);
        bool clear = s[0] == 0 && s[1] == 0 && s[2] == 0;
        e += clear ? 100 * de : de;
    }
    return e;
}

// The colour half (8 bytes) of a block whose line runs from black.
void from_black(const uint8_t src[64], int mask, uint8_t out[8]) {
    // Main direction of the light through black: a few steps of the power
    // method on the texels' sum of outer products.
    double m[3][3] = {};
    double dir[3] = {1, 1, 1};
    for (int k = 0; k < 16; k++)
        if (mask >> k & 1)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    m[i][j] += double(src[k * 4 + i]) * src[k * 4 + j];
    for (int step = 0; step < 8; step++) {
        double n[3] = {};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                n[i] += m[i][j] * dir[j];
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0) break;
        for (int i = 0; i < 3; i++)
            dir[i] = n[i] / len;
    }
    double reach = 0;
    for (int k = 0; k < 16; k++)
        if (mask >> k & 1)
            reach = std::max(reach, src[k * 4] * dir[0] + src[k * 4 + 1] * dir[1] +
                                        src[k * 4 + 2] * dir[2]);
    uint16_t c0 = to565(dir[0] * reach, dir[1] * reach, dir[2] * reach), c1 = 0;
    Rgb e0 = from565(c0);
    // The four colours as DXT5 always reads them: c0, c1, 2/3 c0 + 1/3 c1, 1/3 c0 + 2/3 c1.
    Rgb palette[4] = {
        e0, {0, 0, 0}, {2 * e0.r / 3, 2 * e0.g / 3, 2 * e0.b / 3}, {e0.r / 3, e0.g / 3, e0.b / 3}};
    uint32_t indices = 0;
    for (int k = 0; k < 16; k++) {
        const uint8_t* s = src + k * 4;
        int best = 1, best_e = 1 << 30;
        for (int p = 0; p < 4; p++) {
            int e = (palette[p].r - s[0]) * (palette[p].r - s[0]) +
                    (palette[p].g - s[1]) * (palette[p].g - s[1]) +
                    (palette[p].b - s[2]) * (palette[p].b - s[2]);
            if (e < best_e) best = p, best_e = e;
        }
        indices |= uint32_t(best) << (2 * k);
    }
    out[0] = uint8_t(c0 & 0xFF), out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1 & 0xFF), out[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; i++)
        out[4 + i] = uint8_t(indices >> (8 * i));
}

// Rewrites the colour half of every block of a premultiplied level that
// holds clear texels, where the line from black errs less.
void keep_clear_black(std::vector<uint8_t>& blocks, const std::vector<uint8_t>& rgba, int w,
                      int h) {
    int bw = (w + 3) / 4, bh = (h + 3) / 4;
    for (int by = 0; by < bh; by++)
        for (int bx = 0; bx < bw; bx++) {
            uint8_t src[64];
            int mask;
            texels(rgba, w, h, bx, by, src, mask);
            bool clear = false;
            for (int k = 0; k < 16; k++)
                clear =
                    clear || ((mask >> k & 1) && !src[k * 4] && !src[k * 4 + 1] && !src[k * 4 + 2]);
            if (!clear) continue;
            uint8_t* block = &blocks[(size_t(by) * bw + bx) * 16];
            uint8_t other[16];
            memcpy(other, block, 8);
            from_black(src, mask, other + 8);
            if (cost(other, src, mask) < cost(block, src, mask)) memcpy(block + 8, other + 8, 8);
        }
}

} // namespace dxt5

// A DDS file of DXT1 or DXT5 blocks: every level from the full size down to
// 1 × 1, each halved from the one before and compressed by libsquish. A
// straight picture's colour is fitted weighted by its alpha (a transparent
// texel's colour hardly shows); a premultiplied picture's colour is what is
// drawn, so every texel counts alike, and the black of its transparent
// texels is kept. The 2 × 2 box is right for premultiplied levels and, for
// straight ones, for the alpha and for colour that changes little across
// the alpha's edges.
std::vector<uint8_t> encode_dds(const std::vector<uint8_t>& rgba, int w, int h, int dxt,
                                bool premultiply) {
    int flags = (dxt == 1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
    if (dxt == 5 && !premultiply) flags |= squish::kWeightColourByAlpha;
    uint32_t levels = 1;
    for (int m = std::max(w, h); m > 1; m >>= 1)
        levels++;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> level = rgba;
    int lw = w, lh = h;
    for (uint32_t i = 0; i < levels; i++) {
        blocks.push_back(dds_compress(level.data(), lw, lh, flags));
        if (dxt == 5 && premultiply) dxt5::keep_clear_black(blocks.back(), level, lw, lh);
        if (i + 1 < levels) {
            int nw, nh;
            level = half(level, lw, lh, nw, nh);
            lw = nw, lh = nh;
        }
    }
    return dds_file(uint32_t(w), uint32_t(h), flags, blocks);
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    // The checks run in order, so a failed open never reaches fwrite. The result of fclose counts
    // too, since buffered data may only reach the disk there and a full disk can first show up at
    // that point.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0)
        die("cannot write " + path);
}

// Returns the part after the last dot in lower case, so "A.PNG" is handled as png. The cast is
// needed because tolower is undefined for negative char values.
std::string extension(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext)
        c = char(tolower(static_cast<unsigned char>(c)));
    return ext;
}

void write_picture(const Picture& p, const json& e, const std::string& path) {
    std::string ext = extension(path);
    bool alpha = e.value("alpha", false), premultiply = premultiplied(e);
    std::vector<uint8_t> rgba = to_bytes(p, alpha, premultiply);
    bool ok = true;
    if (ext == "png") {
        stbi_write_png_compression_level = 9;
        ok = alpha ? stbi_write_png(path.c_str(), p.w, p.h, 4, rgba.data(), p.w * 4)
                   : stbi_write_png(path.c_str(), p.w, p.h, 3, drop_alpha(rgba).data(), p.w * 3);
    } else if (ext == "tga") {
        ok = alpha ? stbi_write_tga(path.c_str(), p.w, p.h, 4, rgba.data())
                   : stbi_write_tga(path.c_str(), p.w, p.h, 3, drop_alpha(rgba).data());
    } else if (ext == "jpg") {
        ok = stbi_write_jpg(path.c_str(), p.w, p.h, 3, drop_alpha(rgba).data(),
                            e.value("quality", 92));
    } else if (ext == "bmp") {
        ok = stbi_write_bmp(path.c_str(), p.w, p.h, 3, drop_alpha(rgba).data());
    } else if (ext == "dds") {
        int dxt = e.value("dxt", 1);
        if (dxt != 1 && dxt != 5) die(path + ": \"dxt\" must be 1 or 5");
        if (dxt == 1) // DXT1 stores no alpha here: the picture goes on black
            rgba = to_bytes(p, false, true);
        write_bytes(path, encode_dds(rgba, p.w, p.h, dxt, premultiply));
    } else {
        die(path + ": unknown image type ." + ext);
    }
    if (!ok) die("cannot write " + path);
}

void make_texture(const json& e, const std::string& dir) {
    // The name is joined to the output directory at the end, so separators, an empty name and a
    // leading dot are refused to keep it a single plain component.
    std::string name = e.at("name").get<std::string>();
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.empty() || name[0] == '.')
        die("texture name \"" + name + "\" must be a plain file name");
    Picture p;
    p.w = e.at("size").at(0).get<int>();
    p.h = e.at("size").at(1).get<int>();
    // A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64. The test for v >= 1
    // is needed because 0 would pass the bit test.
    auto pow2 = [](int v) { return v >= 1 && v <= 4096 && (v & (v - 1)) == 0; };
    if (!pow2(p.w) || !pow2(p.h)) die(name + ": sides must be powers of two up to 4096");
    // Starts as opaque black, the default of Colour. Each painter then sets every pixel.
    p.px.assign(size_t(p.w) * p.h, Colour{});
    std::string kind = e.at("kind").get<std::string>();
    if (kind == "noise")
        paint_noise(p, e);
    else if (kind == "gradient")
        paint_gradient(p, e);
    else if (kind == "sprite")
        paint_sprite(p, e);
    else if (kind == "stars")
        paint_stars(p, e);
    else if (kind == "envmap")
        paint_envmap(p, e);
    else if (kind == "surface")
        paint_surface(p, e);
    else if (kind == "text")
        paint_text(p, e);
    else if (kind == "bolt")
        paint_bolt(p, e);
    else
        die(name + ": unknown kind \"" + kind + "\"");
    write_picture(p, e, dir + "/" + name);
}

} // namespace

int main(int argc, char** argv) {
    std::string list_path, out_dir, only;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Every option takes a value, so an argument in last position is an error whatever its
        // name is.
        if (i + 1 >= argc) die("missing value after " + a);
        if (a == "--list")
            list_path = argv[++i];
        else if (a == "--out")
            out_dir = argv[++i];
        else if (a == "--only")
            only = argv[++i];
        else
            die("unknown argument " + a);
    }
    if (list_path.empty() || out_dir.empty())
        die("usage: gen_textures --list FILE --out DIR [--only NAME]");
    std::ifstream in(list_path);
    if (!in) die("cannot open " + list_path);
    // Covers the parsing of the file and also missing keys or wrong types met inside the painters,
    // which throw from at, get or value. Textures are written one by one, so files finished before
    // an error remain.
    try {
        json list = json::parse(in);
        for (const auto& e : list.at("textures"))
            if (only.empty() || e.at("name").get<std::string>() == only) make_texture(e, out_dir);
    } catch (const json::exception& ex) {
        die(list_path + ": " + ex.what());
    }
    return 0;
}
