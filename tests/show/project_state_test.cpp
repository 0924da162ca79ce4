// The built show, loaded as the player loads it: every project draws the same
// frame at a moment of its window whether it is played alone or right after
// any other project of the show. What one project's operators leave (GL
// state, the render globals, values written into scenes, capture slots) must
// never decide what another draws.
//
// Each comparison starts both plays from the same everything: the scenes'
// objects and particle pools, the render globals and the capture slots as
// they were when the test began, a cleared frame, and the program-wide random
// generator reset right before the compared project plays (noise textures,
// the arcs' jitter, the emitters' flicker and the particles draw from it). So
// only state the other project leaked can make the two pictures differ.
//
// The moments come from each project's window and operators, never from the
// show's contents: the window's start, its middle, and the moment where the
// most operators are active at once.
#include "app/timeline.h"
#include "core/random.h"
#include "fex/effects.h"
#include "fex/player.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/shader.h"
#include "platform/tl.h"
#include "render/render_settings.h"
#include "scene/scene.h"
#include "tests/harness/harness.h"
#include "texture/texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stb_image_write.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int PROJECTS = 5; // the player always plays five
constexpr GLbitfield SCISSOR_BIT = 0x00080000;

FEX_Project projects[PROJECTS];

bool show_built() {
    return fs::exists(test_build_dir() + "/data/part1.fex");
}

// The player's start-up steps that concern the projects: the effect
// resources, the capture slots as the layer files name them, the blur
// programs, the texture manager, then the five projects, from the build
// folder.
void load_show() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    fs::path before = fs::current_path();
    fs::current_path(test_build_dir());
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe"))) {
        scene_anisotropic = false;
        tex_compressed_upload = false;
    }
    fex_init_resources(800, 600);
    for (int i = 0; i < 4; i++) {
        ife_buffer_textures[i] = fex_capture_screen[i];
        ife_buffer_textures[4 + i] = fex_capture_small[i];
    }
    GLhandleARB vs = 0, fs_ = 0;
    shader_load_program(vs, fs_, fex_blur_program_h, "shaders/gauss_blur_h.ps",
                        "shaders/gauss_blur_h.vs");
    shader_load_program(vs, fs_, fex_blur_program_v, "shaders/gauss_blur_v.ps",
                        "shaders/gauss_blur_v.vs");
    if (!txLoad) tl_open();
    txOptions(TX_OPTION_TOP_FIRST, 1);
    tex_init();
    for (int i = 0; i < PROJECTS; i++)
        fex_load_project(projects[i], Str255("data\\part" + std::to_string(i + 1) + ".fex"));
    fs::current_path(before);
}

// Everything the plays change that a later frame reads, other than GL state:
// each scene record, its objects and its particle pool (shared copies once),
// the render globals and the images of the eight capture slots.
struct ShowState {
    std::vector<std::pair<VXM_SCENE*, VXM_SCENE>> scenes;
    std::map<VXM_OBJECT*, std::vector<VXM_OBJECT>> objects;
    std::map<VXM_PARTICLE*, std::vector<VXM_PARTICLE>> particles;
    VXM_VECTOR camera_position{}, camera_target{};
    float fraction = -1;
    const VXM_OBJECT* fraction_object = nullptr;
    struct Slot {
        GLint width = 0, height = 0;
        std::vector<uint8_t> rgb;
    } slots[8];

    void save() {
        for (FEX_Project& p : projects)
            for (int32_t s = 0; s < p.scene_count; s++) {
                VXM_SCENE* scene = &p.scenes[s];
                scenes.emplace_back(scene, *scene);
                if (scene->objects)
                    objects[scene->objects].assign(scene->objects,
                                                   scene->objects + scene->objectcount);
                if (scene->particles)
                    particles[scene->particles].assign(scene->particles,
                                                       scene->particles + scene->particlecount);
            }
        camera_position = scene_camera_position;
        camera_target = scene_camera_target;
        fraction = scene_draw_fraction;
        fraction_object = scene_draw_fraction_object;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int i = 0; i < 8; i++) {
            Slot& s = slots[i];
            glBindTexture(GL_TEXTURE_2D, fex_capture_slot(i));
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.height);
            s.rgb.resize(size_t(s.width) * size_t(s.height) * 3);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, s.rgb.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void restore() const {
        for (const auto& [scene, record] : scenes)
            *scene = record;
        for (const auto& [list, copy] : objects)
            std::copy(copy.begin(), copy.end(), list);
        for (const auto& [pool, copy] : particles)
            std::copy(copy.begin(), copy.end(), pool);
        scene_camera_position = camera_position;
        scene_camera_target = camera_target;
        scene_draw_fraction = fraction;
        scene_draw_fraction_object = fraction_object;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int i = 0; i < 8; i++) {
            const Slot& s = slots[i];
            glBindTexture(GL_TEXTURE_2D, fex_capture_slot(i));
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, s.width, s.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         s.rgb.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

// A black frame, depth 1 and stencil 0, leaving every setting (masks, clear
// values, scissor) as the project before left it.
void clear_frame_keeping_state() {
    using PushAttrib = void (*)(GLbitfield);
    using PopAttrib = void (*)();
    static auto push = reinterpret_cast<PushAttrib>(gl_get_proc_address("glPushAttrib"));
    static auto pop = reinterpret_cast<PopAttrib>(gl_get_proc_address("glPopAttrib"));
    ASSERT_TRUE(push && pop);
    push(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFFu);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pop();
}

// A moment of project `number` (1 ... 5) in show milliseconds.
struct Moment {
    const char* what;
    uint32_t ms;
};

void play_at(int number, uint32_t ms) {
    const FEX_Project& p = projects[number - 1];
    fex_play_project(p, timeline_project_time(number, ms, p.start_ms, p.end_ms));
}

void count_operator(const FEX_Project&, int32_t index, const FEX_Operator&, float, void* context) {
    static_cast<std::vector<bool>*>(context)->at(size_t(index)) = true;
}

// The operators with an active key at show time `ms`.
int active_operators(int number, uint32_t ms) {
    const FEX_Project& p = projects[number - 1];
    std::vector<bool> active(size_t(std::max(p.operator_count, 0)), false);
    fex_walk_project(p, timeline_project_time(number, ms, p.start_ms, p.end_ms), count_operator,
                     &active);
    return int(std::count(active.begin(), active.end(), true));
}

// The window's start and middle, and the first of a hundred moments across
// the window with the most operators active.
std::vector<Moment> moments(int number) {
    const FEX_Project& p = projects[number - 1];
    uint32_t start = uint32_t(std::max(p.start_ms, 0));
    uint32_t end = uint32_t(std::min<int64_t>(std::max(p.end_ms, p.start_ms), 125000));
    uint32_t busiest = start;
    int most = -1;
    for (int k = 0; k < 100; k++) {
        uint32_t ms = start + uint32_t(uint64_t(end - start) * uint64_t(k) / 100);
        int n = active_operators(number, ms);
        if (n > most) most = n, busiest = ms;
    }
    return {{"start", start}, {"middle", start + (end - start) / 2}, {"busiest", busiest}};
}

struct Difference {
    int pixels = 0; // pixels with a channel more than 16 apart
    int largest = 0;
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; c++)
            most = std::max(most, std::abs(int(a[i + c]) - int(b[i + c])));
        d.largest = std::max(d.largest, most);
        if (most > 16) d.pixels++;
    }
    return d;
}

class ProjectState : public GLTest, public testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        GLTest::SetUp();
        if (!show_built()) GTEST_SKIP() << "the show is not built";
        load_show();
        state.save();
    }
    void TearDown() override {
        if (show_built()) state.restore();
        GLTest::TearDown();
    }
    // Both plays start here: the show as the test found it, GL as the
    // harness leaves it, a cleared frame.
    void start() {
        state.restore();
        GLTest::SetUp();
        glLineWidth(1);
        glPointSize(1);
    }
    // Project `number` at `ms` from the generator's start state: the picture.
    std::vector<uint8_t> picture(int number, uint32_t ms) {
        clear_frame_keeping_state();
        random_reset();
        play_at(number, ms);
        return read_rgb();
    }
    ShowState state;
};

TEST_P(ProjectState, FramesDoNotDependOnTheProjectPlayedBefore) {
    int number = GetParam();
    std::vector<Moment> own = moments(number);
    std::string dir; // the pictures of a failure
    for (size_t k = 0; k < own.size(); k++) {
        start();
        std::vector<uint8_t> alone = picture(number, own[k].ms);
        for (int other = 1; other <= PROJECTS; other++) {
            if (other == number) continue;
            Moment before = moments(other)[k];
            start();
            random_reset();
            play_at(other, before.ms);
            std::vector<uint8_t> after = picture(number, own[k].ms);
            Difference d = compare(alone, after);
            // Rounding may move a few edge pixels; a leak moves whole objects.
            if (d.pixels <= 200) continue;
            if (dir.empty()) dir = test_temp_dir("project-state-part" + std::to_string(number));
            std::string name = dir + "/part" + std::to_string(number) + "-" + own[k].what;
            stbi_write_png((name + "-alone.png").c_str(), 800, 600, 3, alone.data(), 2400);
            stbi_write_png((name + "-after-part" + std::to_string(other) + ".png").c_str(), 800,
                           600, 3, after.data(), 2400);
            ADD_FAILURE() << "part" << number << " at " << own[k].ms << " ms (" << own[k].what
                          << ") after part" << other << " at " << before.ms << " ms (its "
                          << before.what << "): " << d.pixels
                          << " pixels differ by more than 16 (largest " << d.largest
                          << "); pictures in " << dir;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Show, ProjectState, testing::Range(1, PROJECTS + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Part" + std::to_string(info.param);
                         });

} // namespace
