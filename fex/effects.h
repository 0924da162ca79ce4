// The effect sequencer's program-wide resources (point field, noise textures,
// capture textures, screen scale), the built-in drawn effects and the
// post-processing operators that work on the finished image.
#pragma once
#include "fex/player.h"
#include "platform/gl.h"
#include "scene/scene.h"

constexpr int FEX_POINT_COUNT = 20001;
constexpr int FEX_NOISE_COUNT = 32;

struct FEX_PointField {
    float x[FEX_POINT_COUNT];
    float y[FEX_POINT_COUNT];
    float z[FEX_POINT_COUNT];
    float brightness[FEX_POINT_COUNT];
    // The same points as GL vertex and colour arrays (x y z, and the
    // brightness three times), filled with the field.
    float vertices[3 * FEX_POINT_COUNT];
    float colours[3 * FEX_POINT_COUNT];
};
extern FEX_PointField fex_point_field;
extern GLuint fex_noise_textures[FEX_NOISE_COUNT];
// Capture slots 0 … 3: screen-sized RGB textures; 4 … 7: 256 × 256.
extern GLuint fex_capture_screen[4];
extern GLuint fex_capture_small[4];
// The blur programs the blur operators draw with (built at start-up).
extern GLhandleARB fex_blur_program_h;
extern GLhandleARB fex_blur_program_v;

// Creates every resource for a screen of width × height; needs a current
// GL context. Empties the scene cache first.
void fex_init_resources(int width, int height);
// The texture of capture slot s; 0 for a slot outside 0 … 7.
GLuint fex_capture_slot(int s);
// Copies the w × h rectangle of the frame at (x, y) into capture texture
// `texture` (bound to GL_TEXTURE_2D on return), which then holds an RGB
// image of exactly that size. When it already holds an RGB image of that
// size the pixels are copied into it in place instead of the image being
// made anew: the same texels, without a new image every frame.
void fex_copy_frame(GLuint texture, int32_t x, int32_t y, int32_t w, int32_t h);

// Built-in effects.
void fex_noise_overlay(float v);
void fex_draw_arc(VXM_VECTOR from, VXM_VECTOR to);
// An arc's points from `from` to `to`: 6 to 11 segments, the inner points
// jittered; takes 1 + 3n numbers of the random sequence. Returns n.
int fex_arc_points(VXM_VECTOR from, VXM_VECTOR to, VXM_VECTOR q[12]);
void fex_op_noise(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_ring(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_grid(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_arcs(const FEX_Project& project, const FEX_Operator& op, float v);
// What the arcs and noise operators leave for later frames, without drawing
// (fex_simulate_project): the draw fraction and their random numbers.
void fex_simulate_arcs(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_simulate_noise(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_point_field(const FEX_Project& project, const FEX_Operator& op, float v);

// Post-processing.
void fex_op_capture(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_overlay(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_blur_h(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_blur_v(const FEX_Project& project, const FEX_Operator& op, float v);
void fex_op_blur_hv(const FEX_Project& project, const FEX_Operator& op, float v);
// Whether blur_hv reads its source back to scissor its passes to where they
// can leave anything but black (the picture is the same either way). The
// read waits for the rasteriser: where frames are finished one by one
// (capture, video, bench) it saves fill; in real-time play it stalls the
// frame the driver would otherwise overlap with the next, and costs more
// than it saves, so the window plays without it.
extern bool fex_blur_scissor;

// The viewport and capture rectangle rule: x = P(0), y = P(2), width and
// height f · P(4) · sx and f · P(6) · sy rounded to the nearest (ties to even).
struct FEX_Rect {
    int32_t x, y, w, h;
};
// Sizes stay within -1 … FEX_RECT_LARGEST, whatever the envelope says.
constexpr int32_t FEX_RECT_LARGEST = 1 << 20;
FEX_Rect fex_scaled_rect(const FEX_Operator& op, float f);

// Logs `why` once for this operator (not once per frame).
void fex_report_once(const FEX_Operator& op, const char* why);
// Forgets the operators reported so far (their projects were freed; new
// operators may take their places in memory).
void fex_forget_reports();
