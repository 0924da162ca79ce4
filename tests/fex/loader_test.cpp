// The project loader with real scene and layer files in a data folder of its
// own: the scene cache, the loading ticks, and operators writing through the
// cache into every project that shares a scene.
#include "fex/player.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "render/render_settings.h"
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "tests/fex/fex_fixtures.h"
#include "tests/harness/harness.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and a load
// straight after the call reads the complete file. A file already at the path is replaced.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A scene of `objects` empty objects and one material.
std::vector<uint8_t> scene_bytes(int32_t objects) {
    // `list` and `material` are locals that the scene merely points to, so both have to live until
    // scene_write_bytes has turned them into bytes. The returned vector holds the file's content.
    std::vector<VXM_OBJECT> list(size_t(objects), VXM_OBJECT{});
    for (VXM_OBJECT& o : list) {
        o.visible = 1;
        o.name = Str255("object");
    }
    VXM_MATERIAL material{};
    material.name = Str255("material");
    VXM_SCENE scene{};
    scene.versionmajor = 1;
    scene.versionminor = 2;
    scene.name = Str255("fixture scene");
    scene.materialcount = 1;
    scene.materials = &material;
    scene.objectcount = objects;
    scene.objects = list.data();
    scene.camerafov = 1.0f;
    return scene_write_bytes(&scene, SceneWriteOptions{});
}

// Every test runs in a folder of its own holding data/, with an empty cache.
class ProjectLoader : public GLTest {
  protected:
    std::string old_dir;
    size_t log_start = 0;

    // The order matters. The old folder is read before the change of folder, since TearDown goes
    // back to it. The cache is shared by all tests and keeps addresses of scenes inside projects,
    // so entries from an earlier test must go before anything loads. The log position is taken
    // last, so that new_log() leaves out whatever the set-up itself logged.
    void SetUp() override {
        GLTest::SetUp();
        old_dir = fs::current_path().string();
        std::string dir = test_temp_dir("fex-loader");
        fs::create_directories(dir + "/data");
        fs::current_path(dir);
        fex_scene_cache_clear();
        log_start = test_log_text().size();
    }
    void TearDown() override {
        fs::current_path(old_dir);
        GLTest::TearDown();
    }
    std::string new_log() { return test_log_text().substr(log_start); }
    // `name` is relative to data/ and is written with a forward slash. The tests then load the
    // same file as "data\\name", so each load also goes through the loader's handling of
    // backslashes.
    void project_file(const std::string& name, const FEX_ProjectImage& image) {
        write_file("data/" + name, fex_write_project(image));
    }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The log lines searched for here cannot overlap themselves, so for them
// this is the plain number of occurrences.
size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// A scene without camera keys is said once, when its file loads, naming the
// scene and the project that asks for it (drawing it logs the design's line
// every time).
TEST_F(ProjectLoader, ASceneWithoutACameraIsNamedOnce) {
    // scene_bytes sets no camera keys, which is what brings the message about. The scene is asked
    // for three times, once by a.fex and twice by b.fex, but its file is read for the first
    // request alone.
    write_file("data/blind.vxm", scene_bytes(1));
    project_file("a.fex", fixture_image({"blind.vxm"}, {}));
    project_file("b.fex", fixture_image({"blind.vxm", "blind.vxm"}, {}));
    testing::internal::CaptureStderr();
    FEX_Project a, b;
    fex_load_project(a, Str255("data\\a.fex"));
    fex_load_project(b, Str255("data\\b.fex"));
    std::string err = testing::internal::GetCapturedStderr();
    // The whole of stderr is compared, so a second notice from b.fex, or any other output during
    // the two loads, fails the test as well.
    EXPECT_EQ(err, "orvath: data/blind.vxm: scene \"fixture scene\" has no camera position keys "
                   "and no camera target keys: it is drawn with the camera of the scene drawn "
                   "before it (asked for by scene 0 of data/a.fex)\n");
}

// Four scene requests lead to two file loads. In one.fex the first path loads hall.vxm and the
// second, despite its other folder, finds it in the cache, because entries are named by the file
// name without its folder. In two.fex the first path is another hit, and HALL.vxm differs in case
// and loads anew.
TEST_F(ProjectLoader, SharedSceneLoadsOnceAndLetterCaseMakesANewEntry) {
    write_file("data/hall.vxm", scene_bytes(3));
    write_file("data/HALL.vxm", scene_bytes(3));
    std::ofstream("data/layers.ife") << "0\n0\n";
    project_file("one.fex",
                 fixture_image({"data\\hall.vxm", "c:\\elsewhere\\hall.vxm"}, {"art\\layers.ife"}));
    project_file("two.fex", fixture_image({"hall.vxm", "data\\HALL.vxm"}, {}));

    // The counter is global and keeps running, so only differences count. The first project adds
    // two scenes and one interface file, 3 ticks; the second adds two scenes, making 5. Cached
    // scenes tick like loaded ones.
    int32_t ticks = ife_loading_counter;
    FEX_Project one, two;
    fex_load_project(one, Str255("data\\one.fex"), ife_loading_tick);
    EXPECT_EQ(ife_loading_counter - ticks, 3) << "one tick per scene and per interface file";
    fex_load_project(two, Str255("data\\two.fex"), ife_loading_tick);
    EXPECT_EQ(ife_loading_counter - ticks, 5);

    std::string log = new_log();
    EXPECT_EQ(count(log, "[vxm] load: "), 2u) << log;
    EXPECT_EQ(count(log, "[vxm] load: data\\hall.vxm\n"), 1u) << log;
    EXPECT_EQ(count(log, "[vxm] load: data\\HALL.vxm\n"), 1u) << log;
    EXPECT_EQ(count(log, "[CACHE] cached load hall.vxm\n"), 2u) << log;
    EXPECT_EQ(count(log, "[ife] load: data\\layers.ife\n"), 1u) << log;
    EXPECT_LT(log.find("[vxm] load: data\\hall.vxm"), log.find("[CACHE] cached load hall.vxm"));

    EXPECT_EQ(fex_scene_cache.count, 2);
    EXPECT_EQ(fex_scene_cache.names[0].view(), "hall.vxm");
    EXPECT_EQ(fex_scene_cache.names[1].view(), "HALL.vxm");
    // The cache holds the address of the scene inside the project that loaded it first, not a
    // copy. That project's scene list therefore has to stay in place for as long as the entry is
    // in use.
    EXPECT_EQ(fex_scene_cache.scenes[0], &one.scenes[0]);
    EXPECT_EQ(fex_scene_cache.scenes[1], &two.scenes[1]);
    // Copies share the first-loaded scene's objects; the upper-case file is its own scene.
    EXPECT_EQ(one.scenes[1].objects, one.scenes[0].objects);
    EXPECT_EQ(two.scenes[0].objects, one.scenes[0].objects);
    EXPECT_NE(two.scenes[1].objects, one.scenes[0].objects);
    EXPECT_EQ(one.scenes[0].objectcount, 3);

    EXPECT_EQ(one.name.view(), "fixture");
    EXPECT_EQ(one.start_ms, 20000);
    EXPECT_EQ(one.end_ms, 40000);
    EXPECT_EQ(one.interface_count, 1);
    EXPECT_EQ(one.interfaces[0].layer_count, 0);
    // These asserts stop the test before operators[1] or keys[1] is indexed in a list that came
    // out too short. The values expected below are those of the fixture's default second operator.
    ASSERT_EQ(one.operator_count, 2);
    ASSERT_EQ(one.operators[1].key_count, 2);
    EXPECT_EQ(one.operators[1].keys[1].start, 400);
    EXPECT_EQ(one.operators[1].keys[1].value_end, 1000);
}

// Both words hold values that would be useless as a place to find keys. The keys must still come
// out as the fixture wrote them, with middle values 90 and 500, and each operator must get a list
// of its own.
TEST_F(ProjectLoader, StoredKeysWordHasNoEffect) {
    FEX_ProjectImage image = fixture_image({}, {});
    image.operators[0].stored_keys = 0xFFFFFFFF;
    image.operators[1].stored_keys = 12345;
    project_file("keys.fex", image);
    FEX_Project project;
    fex_load_project(project, Str255("data\\keys.fex"));
    ASSERT_EQ(project.operator_count, 2);
    EXPECT_EQ(project.operators[0].keys[0].value_mid, 90);
    EXPECT_EQ(project.operators[1].keys[0].value_mid, 500);
    EXPECT_NE(project.operators[0].keys, project.operators[1].keys);
}

TEST_F(ProjectLoader, EmptyProjectLoadsItsFilesAndDrawsNothing) {
    write_file("data/room.vxm", scene_bytes(1));
    std::ofstream("data/layers.ife") << "0\n0\n";
    project_file("empty.fex", fixture_image({"room.vxm"}, {"layers.ife", "layers.ife"}, {}));
    int32_t ticks = ife_loading_counter;
    FEX_Project project;
    fex_load_project(project, Str255("data\\empty.fex"), ife_loading_tick);
    EXPECT_EQ(ife_loading_counter - ticks, 3);
    EXPECT_EQ(count(new_log(), "[ife] load: data\\layers.ife\n"), 2u)
        << "layer files are not cached";
    EXPECT_EQ(project.operator_count, 0);

    // With no operators there is no first action to set up the frame's GL state, so the odd
    // viewport and clear colour chosen here must still be in force after playing.
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glViewport(10, 20, 30, 40);
    fex_play_project(project, 500);
    GLint viewport[4];
    GLfloat clear[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(clear[1], 0.5f);
}

TEST_F(ProjectLoader, ScenesBeyondTheCacheLoadUncached) {
    std::vector<uint8_t> scene = scene_bytes(1);
    std::vector<std::string> paths;
    // The bound is inclusive, so this writes s0 to s256, 257 files, one more than the cache has
    // room for. The last one, s256, finds it full.
    for (int i = 0; i <= FEX_SCENE_CACHE_SIZE; i++) {
        std::string name = "s" + std::to_string(i) + ".vxm";
        write_file("data/" + name, scene);
        paths.push_back(name);
    }
    paths.push_back("s256.vxm"); // the uncached one, named again
    paths.push_back("s0.vxm");   // a cached one
    project_file("many.fex", fixture_image(paths, {}, {}));
    FEX_Project project;
    fex_load_project(project, Str255("data\\many.fex"));

    std::string log = new_log();
    EXPECT_EQ(fex_scene_cache.count, FEX_SCENE_CACHE_SIZE);
    EXPECT_EQ(fex_scene_cache.names[255].view(), "s255.vxm");
    // 257 different scenes load once each, and s256 loads a second time because it never got an
    // entry, which makes 258. The repeated s0 is served from the cache and adds nothing.
    EXPECT_EQ(count(log, "[vxm] load: "), 258u);
    EXPECT_EQ(count(log, "[CACHE] cache full, loaded uncached s256.vxm\n"), 2u)
        << log.substr(log.size() - 300);
    EXPECT_EQ(count(log, "[CACHE] cached load s0.vxm\n"), 1u);
    // Both entries name s256.vxm, yet each has its own objects: an uncached load shares nothing,
    // not even with the same file in the same project.
    EXPECT_NE(project.scenes[257].objects, project.scenes[256].objects);
}

// A draw fraction the arcs set for an object goes when the object's scene is
// freed (a reload): a scene loaded later may take its place in memory, and
// none of its objects may draw fewer faces for it. Freeing another set keeps
// it.
TEST_F(ProjectLoader, FreeingASceneForgetsTheDrawFractionOfItsObjects) {
    write_file("data/core.vxm", scene_bytes(5));
    write_file("data/other.vxm", scene_bytes(1));
    project_file("arcs.fex",
                 fixture_image({"core.vxm"}, {},
                               {fixture_operator(FEX_OP_ARCS, 0, {},
                                                 {fixture_key(0, 1000, 250, 250, 250)})}));
    project_file("other.fex", fixture_image({"other.vxm"}, {}, {}));
    const Str255 arcs_file("data\\arcs.fex"), other_file("data\\other.fex");
    FEX_Project arcs, other;
    std::string error;
    ASSERT_TRUE(fex_load_project_set(&arcs, &arcs_file, 1, error)) << error;
    ASSERT_TRUE(fex_load_project_set(&other, &other_file, 1, error)) << error;
    // The key is 250 throughout, in thousandths, so the fraction becomes 0.25. The operator's
    // parameters are all zero, which selects object 0 of the scene.
    fex_play_project(arcs, 500);
    EXPECT_EQ(scene_draw_fraction, 0.25f);
    EXPECT_EQ(scene_draw_fraction_object, &arcs.scenes[0].objects[0]);
    fex_free_project_set(&other, 1);
    EXPECT_EQ(scene_draw_fraction, 0.25f);
    EXPECT_NE(scene_draw_fraction_object, nullptr);
    fex_free_project_set(&arcs, 1);
    // A fraction of -1 together with a null object is the state in which no object has a fraction
    // set. The two are reset as a pair.
    EXPECT_EQ(scene_draw_fraction, -1.0f);
    EXPECT_EQ(scene_draw_fraction_object, nullptr);
}

// Object values written by one project's operators are seen by every project
// that shares the scene; the field of view belongs to each project's copy.
TEST_F(ProjectLoader, OperatorsWriteThroughTheCacheIntoEverySharingProject) {
    // The emitter switch acts on object 99, so the scene needs at least 100 objects. 120 also
    // gives the rotation with its "all" flag a long list to cover.
    write_file("data/hall.vxm", scene_bytes(120));
    FEX_ProjectImage first = fixture_image(
        {"hall.vxm"}, {},
        {fixture_operator(FEX_OP_OBJECT_ROTATION, 0, {0, 0, 1, 1},
                          {fixture_key(0, 1000, 45, 45, 45)}),
         fixture_operator(FEX_OP_FIELD_OF_VIEW, 0, {}, {fixture_key(0, 1000, 90, 90, 90)}),
         fixture_operator(FEX_OP_EMITTER_SWITCH, 5, {}, {fixture_key(0, 1000, 1, 1, 1)})});
    project_file("first.fex", first);
    project_file("second.fex", fixture_image({"data\\hall.vxm"}, {}, {}));
    FEX_Project a, b;
    fex_load_project(a, Str255("data\\first.fex"));
    fex_load_project(b, Str255("data\\second.fex"));
    // Taken before playing, because the last check wants b's field of view unchanged. camerafov is
    // a value inside each project's own VXM_SCENE, whereas `objects` is a pointer that both scenes
    // share.
    float fov = b.scenes[0].camerafov;

    fex_play_project(a, 500);
    for (int32_t i = 0; i < 120; i++)
        EXPECT_EQ(b.scenes[0].objects[i].rotation.y, 45) << i;
    // The switch names target 5 in a project with one scene and still acts, since this operator
    // works on the first scene whatever its target. A positive value hides the object and turns
    // its particles on.
    EXPECT_EQ(b.scenes[0].objects[99].visible, 0);
    EXPECT_EQ(b.scenes[0].objects[99].particledata.particleenabled, 1);
    EXPECT_NEAR(a.scenes[0].camerafov, M_PI / 2, 1e-6);
    EXPECT_EQ(b.scenes[0].camerafov, fov);
}

} // namespace
