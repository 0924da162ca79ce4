// Program-wide resources of the effect sequencer, created once at start-up
// and kept for the whole run: the random point field, the noise textures, the
// eight capture textures and the screen scale factors.
#include "fex/effects.h"
#include "core/random.h"
#include "platform/subsys.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

FEX_PointField fex_point_field;
GLuint fex_noise_textures[FEX_NOISE_COUNT];
GLuint fex_capture_screen[4];
GLuint fex_capture_small[4];
GLhandleARB fex_blur_program_h = 0;
GLhandleARB fex_blur_program_v = 0;

static void make_capture_texture(GLuint& name, int width, int height) {
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
}

void fex_init_resources(int width, int height) {
    fex_scene_cache_clear();
    FEX_PointField& p = fex_point_field;
    for (int i = 0; i < FEX_POINT_COUNT; i++) {
        p.x[i] = float(random_int(5000) - 3000);
        p.y[i] = float(random_int(5000) - 3000);
        p.z[i] = float(random_int(5000) - 3000);
        p.brightness[i] = float(random_int(1000)) / 2000.0f + 0.5f;
        float* v = &p.vertices[3 * i];
        float* c = &p.colours[3 * i];
        v[0] = p.x[i], v[1] = p.y[i], v[2] = p.z[i];
        c[0] = c[1] = c[2] = p.brightness[i];
    }
    fex_scale_x = float(width) / 1024.0f;
    fex_scale_y = float(height) / 768.0f;
    // GL's default line width and point size (1 pixel), at the screen's
    // pixel scale, as every project's frame starts with them (player.cpp).
    fex_pixel_scale = std::max(1.0f, float(height) / 600.0f);
    glLineWidth(fex_pixel_scale);
    glPointSize(fex_pixel_scale);

    std::vector<uint8_t> noise(65536);
    for (GLuint& name : fex_noise_textures) {
        for (uint8_t& b : noise)
            b = uint8_t(random_int(256));
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, 1, 256, 256, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     noise.data());
    }
    for (GLuint& name : fex_capture_screen)
        make_capture_texture(name, width, height);
    // 256 × 256 on the design's screen; a capture makes the image the size it
    // copies, so this only sets the size of a slot nothing was copied into.
    int small = int(std::lround(256.0f * fex_pixel_scale));
    for (GLuint& name : fex_capture_small)
        make_capture_texture(name, small, small);
}

GLuint fex_capture_slot(int s) {
    if (s >= 0 && s < 4) return fex_capture_screen[s];
    if (s >= 4 && s < 8) return fex_capture_small[s - 4];
    return 0;
}

void fex_copy_frame(GLuint texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    if (w > 0 && h > 0 && width == w && height == h && (format == GL_RGB || format == 3))
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
    else
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, x, y, w, h, 0);
}

// A size beyond any GL's largest viewport or texture stands at FEX_RECT_LARGEST
// and a negative one at -1: GL takes them alike (the viewport is cut to its
// largest, a negative size is refused), and the envelope's whole range
// (v up to 2^31) no longer overflows the 32-bit size.
static int32_t rect_size(double size) {
    if (size > double(FEX_RECT_LARGEST)) return FEX_RECT_LARGEST;
    if (size < 0.0) return -1;
    return int32_t(size);
}

FEX_Rect fex_scaled_rect(const FEX_Operator& op, float v) {
    double f = double(v) / 1000.0;
    return {int32_t(fex_param16(op, 0)), int32_t(fex_param16(op, 2)),
            rect_size(std::nearbyint(f * fex_param16(op, 4) * double(fex_scale_x))),
            rect_size(std::nearbyint(f * fex_param16(op, 6) * double(fex_scale_y)))};
}

static std::set<const FEX_Operator*> reported_operators;

void fex_report_once(const FEX_Operator& op, const char* why) {
    if (!reported_operators.insert(&op).second) return;
    log_line(Str255(std::string("[fex] operator ") + op.name.str() + " (type " +
                    std::to_string(op.type) + ") does nothing: " + why));
}

void fex_forget_reports() {
    reported_operators.clear();
}
