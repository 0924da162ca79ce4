// Pictures drawn additively (or weighted by their own colour) add their
// colour onto the frame whatever their alpha, so any colour where a picture is
// transparent shows the edge of its quad. Every such picture of the built
// show must be premultiplied: no channel above its alpha, in every level the
// loader gives GL. The uses are read from the built show as the player draws
// it: the scenes the projects list (materials with blend 1 or 4 that an
// object wears, additive environment maps, every emitter's sprite), and the
// layers with blend 1 or 4 of the layer files an interface operator draws.
#include "tests/content/content_fixture.h"

#include "fex/project.h"
#include "ife/ife.h"
#include "modules/tl/tl_decode.h"
#include "scene/loader.h"
#include "scene/scene_write.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

using nlohmann::json;

namespace {

// One place that draws a picture additively.
struct Use {
    std::string texture; // file name in textures/
    std::string where;   // "material 2 (\"halo\") of data/sculpture.vxm, blend 1"
};

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::string s = read_all(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool additive_blend(uint8_t blend) {
    return blend == 1 || blend == 4; // GL_ONE, GL_ONE / GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR
}

void scene_uses(const std::string& dir, const std::string& rel, std::vector<Use>& uses) {
    std::vector<uint8_t> bytes = bytes_of(dir + "/" + rel);
    VXM_SCENE s;
    SceneParseResult r = scene_parse(&s, bytes.data(), bytes.size(), Str255(rel));
    if (!r.ok) {
        ADD_FAILURE() << rel << ": " << r.problem;
        scene_free(&s);
        return;
    }
    std::set<int32_t> worn;
    for (int32_t j = 0; j < s.objectcount; j++)
        worn.insert(s.objects[j].material);
    for (int32_t i = 0; i < s.materialcount; i++) {
        const VXM_MATERIAL& m = s.materials[i];
        if (!worn.count(i)) continue;
        std::string of = "material " + std::to_string(i) + " (\"" + m.name.str() + "\") of " + rel;
        if (m.textured && additive_blend(m.blend) && m.texturename.view() != "$framebuffer$.jpg")
            uses.push_back({m.texturename.str(), of + ", blend " + std::to_string(m.blend)});
        if (m.envmap && m.envblend == 0)
            uses.push_back({m.envmaptexture.str(), of + ", its additive environment map"});
    }
    // Emitters are drawn additively; operators switch on emitters that a file
    // stores switched off, so every emitter with a sprite counts.
    for (int32_t j = 0; j < s.objectcount; j++) {
        const VXM_PARTICLEDATA& p = s.objects[j].particledata;
        if (p.particletexture.len > 0)
            uses.push_back({p.particletexture.str(), "the emitter of object " + std::to_string(j) +
                                                         " (\"" + s.objects[j].name.str() +
                                                         "\") of " + rel});
    }
    scene_free(&s);
}

void layer_uses(const std::string& dir, const std::string& rel, std::vector<Use>& uses) {
    std::string text = read_all(dir + "/" + rel);
    ife_interface ifc{};
    std::string error;
    if (!ife_parse(text.data(), text.size(), ifc, error)) {
        ADD_FAILURE() << rel << ": " << error;
        return;
    }
    for (int32_t i = 0; i < ifc.layer_count; i++) {
        const ife_layer& l = ifc.layers[i];
        std::string n = l.name.str();
        // Capture slots and render targets are no files; "white.tga" is drawn untextured.
        bool picture = n != "RT" && n != "GLOW" && n != "white.tga" && n.rfind("BUF", 0) != 0;
        if (picture && additive_blend(l.blend))
            uses.push_back({n, "layer " + std::to_string(i) + " of " + rel + ", blend " +
                                   std::to_string(l.blend)});
    }
    ife_free(ifc);
}

// Every additive use of a picture in the show folder `dir`, project by project.
std::vector<Use> additive_uses(const std::string& dir) {
    std::vector<Use> uses;
    std::set<std::string> scenes_seen;
    for (int part = 1; part <= 5; part++) {
        std::string file = "data/part" + std::to_string(part) + ".fex";
        std::vector<uint8_t> bytes = bytes_of(dir + "/" + file);
        FEX_ProjectImage image;
        std::string error;
        int code = 0;
        if (!fex_parse_project(bytes.data(), bytes.size(), image, error, code)) {
            ADD_FAILURE() << file << ": " << error;
            continue;
        }
        for (const Str255& path : image.scene_paths) {
            std::string rel = "data/" + fex_file_name_part(path).str();
            if (scenes_seen.insert(rel).second) scene_uses(dir, rel, uses);
        }
        std::set<int32_t> drawn;
        for (const FEX_OperatorImage& op : image.operators)
            if (op.record.type == FEX_OP_INTERFACE) drawn.insert(op.record.target);
        for (size_t i = 0; i < image.interface_paths.size(); i++)
            if (drawn.count(int32_t(i)))
                layer_uses(dir, "data/" + fex_file_name_part(image.interface_paths[i]).str(), uses);
    }
    return uses;
}

// What the loader gives GL of a picture, levels decoded to pixels.
struct Excess {
    bool read = false;
    int64_t texels = 0;  // texels with a channel above alpha + tolerance
    int worst = 0;       // the largest channel - alpha
    std::string example; // the first such texel
};

// Rounding: one step of 8 bits. DXT colour is two 5- and 6-bit end points
// per block of 4 × 4 and four colours between them, so a texel may miss its
// light by up to about a quarter of the range where the block holds light
// and dark; a clear texel (alpha 0, which DXT5 keeps exactly) is allowed two
// steps, so that no block's edge shows.
int tolerance(bool dxt, int alpha) {
    return !dxt ? 1 : alpha == 0 ? 2 : 64;
}

Excess colour_above_alpha(const std::string& path) {
    bool dxt = path.ends_with(".dds");
    Excess out;
    std::string data = read_all(path);
    tl_settings settings; // DXT decoded to pixels, as for a GL without S3TC
    txBitmap* b =
        tl_decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), settings, nullptr);
    if (!b) return out;
    out.read = true;
    if (b->bpp == 32) {
        for (int32_t level = 0; level < b->levels; level++) {
            int32_t w = std::max(1, b->width >> level);
            const uint8_t* px = b->level_data[level];
            for (int32_t i = 0; i < b->level_size[level] / 4; i++) {
                const uint8_t* p = px + size_t(i) * 4;
                int over = std::max({p[0], p[1], p[2]}) - p[3];
                if (over <= tolerance(dxt, p[3])) continue;
                if (out.texels++ == 0)
                    out.example = "level " + std::to_string(level) + " (" + std::to_string(i % w) +
                                  ", " + std::to_string(i / w) + "): colour " +
                                  std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                                  std::to_string(p[2]) + " at alpha " + std::to_string(p[3]);
                out.worst = std::max(out.worst, over);
            }
        }
    }
    tl_free(b);
    return out;
}

// Each picture once, with every place that draws it additively.
std::map<std::string, std::vector<std::string>> by_picture(const std::vector<Use>& uses) {
    std::map<std::string, std::vector<std::string>> out;
    for (const Use& u : uses)
        out[u.texture].push_back(u.where);
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : "; ") + p;
    return s;
}

} // namespace

TEST(AdditivePictures, EveryPictureTheShowAddsIsPremultiplied) {
    std::vector<Use> uses = additive_uses(test_build_dir());
    ASSERT_FALSE(uses.empty()) << "the show draws nothing additively";
    for (const auto& [name, where] : by_picture(uses)) {
        SCOPED_TRACE(name + ", drawn additively by " + joined(where));
        std::string path = test_build_dir() + "/textures/" + name;
        if (!std::filesystem::exists(path)) continue; // the show check reports a missing picture
        Excess e = colour_above_alpha(path);
        EXPECT_TRUE(e.read) << "textures/" << name << " cannot be decoded";
        EXPECT_EQ(e.texels, 0)
            << "textures/" << name << ": " << e.texels
            << " texels carry more colour than alpha (up to " << e.worst << " above; first "
            << e.example
            << "): added onto the frame they show where the picture should be clear; store it "
               "premultiplied (\"premultiplied\": true in content/textures/textures.json, "
               "docs/textures.md)";
    }
}

// ------------------------------------------------------------ the use reader

namespace {

VXM_MATERIAL material(const char* name, const char* texture, uint8_t blend) {
    VXM_MATERIAL m{};
    m.name = name;
    m.texturename = texture;
    m.textured = 1;
    m.blend = blend;
    m.utile = m.vtile = 1;
    m.constantalpha = 1;
    return m;
}

// A scene of one triangle per material (the last material worn by nothing),
// and the emitters given.
void write_scene(const std::string& path, std::vector<VXM_MATERIAL> materials, int32_t worn,
                 const std::vector<std::string>& emitters) {
    static VXM_VECTOR corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    static VXM_FACE face = {0, 1, 2};
    std::vector<VXM_OBJECT> objects(size_t(worn) + emitters.size());
    for (size_t j = 0; j < objects.size(); j++) {
        VXM_OBJECT& o = objects[j];
        o = VXM_OBJECT{};
        o.name = ("o" + std::to_string(j)).c_str();
        o.visible = 1;
        o.material = j < size_t(worn) ? int32_t(j) : 0;
        o.vertexcount = 3;
        o.facecount = 1;
        o.vertices = corners;
        o.faces = &face;
        if (j >= size_t(worn)) {
            o.particledata.particletexture = emitters[j - size_t(worn)].c_str();
            o.particledata.particleenabled = j == size_t(worn); // the others wait for an operator
            o.particledata.size = 1;
        }
    }
    VXM_KEYVECTOR key = {0, 0, -5, 0};
    VXM_SCENE s{};
    s.name = "fixture";
    s.materialcount = int32_t(materials.size());
    s.materials = materials.data();
    s.objectcount = int32_t(objects.size());
    s.objects = objects.data();
    s.camerafov = 1;
    s.cameranear = 1;
    s.camerafar = 100;
    s.cameraposcount = s.cameratargetcount = 1;
    s.cameraposkeys = s.cameratargetkeys = &key;
    std::string error;
    ASSERT_TRUE(scene_write(&s, path, SceneWriteOptions{}, &error)) << error;
}

// A layer file with one layer of each (name, blend), one key each.
void write_layers(const std::string& path, const std::vector<std::pair<std::string, int>>& layers) {
    std::string t = std::to_string(layers.size()) + "\n0\n";
    for (const auto& [name, blend] : layers)
        t += name + "\n-\n-\n1\n" + std::to_string(blend) +
             "\n0 512 384 1 0 100 100 255 255 255 255\n";
    std::ofstream(path, std::ios::binary) << t;
}

void write_project(const std::string& path, const std::vector<std::string>& scenes,
                   const std::vector<std::string>& interfaces, const std::vector<int32_t>& drawn) {
    FEX_ProjectImage image;
    image.header.start_ms = 0;
    image.header.end_ms = 1000;
    for (const std::string& s : scenes)
        image.scene_paths.push_back(Str255(("data\\" + s).c_str()));
    for (const std::string& i : interfaces)
        image.interface_paths.push_back(Str255(("data\\" + i).c_str()));
    for (int32_t target : drawn) {
        FEX_OperatorImage op{};
        op.record.type = FEX_OP_INTERFACE;
        op.record.target = target;
        op.keys.push_back(FEX_Key{0, 999, 0, {}, 0, 0, 1000});
        op.record.key_count = 1;
        image.operators.push_back(op);
    }
    std::vector<uint8_t> bytes = fex_write_project(image);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

TEST(AdditivePictures, UsesAreReadFromTheProjectsScenesAndDrawnLayers) {
    std::string dir = test_temp_dir("additive-uses");
    std::filesystem::create_directories(dir + "/data");
    std::vector<VXM_MATERIAL> m = {
        material("opaque", "a.png", 0), material("add", "b.png", 1),
        material("over", "c.png", 2),   material("inverse", "d.png", 3),
        material("colour", "e.png", 4), material("captured", "$framebuffer$.jpg", 1),
        material("unworn", "f.png", 1)};
    m[0].envmap = 1, m[0].envmaptexture = "env-add.png", m[0].envblend = 0;
    m[2].envmap = 1, m[2].envmaptexture = "env-over.png", m[2].envblend = 1;
    write_scene(dir + "/data/one.vxm", m, 6, {"spark.png", "ember.png"});
    write_scene(dir + "/data/two.vxm", {material("add", "g.png", 1)}, 1, {});
    write_layers(dir + "/data/drawn.ife", {{"h.png", 1},
                                           {"i.png", 2},
                                           {"j.png", 4},
                                           {"white.tga", 1},
                                           {"BUF0.JPG", 1},
                                           {"k.png", 0}});
    write_layers(dir + "/data/source.ife", {{"ring.png", 1}}); // never drawn as layers
    // Scene one listed twice (read once); two in the last project only.
    write_project(dir + "/data/part1.fex", {"one.vxm"}, {"source.ife", "drawn.ife"}, {1});
    write_project(dir + "/data/part2.fex", {"one.vxm"}, {}, {});
    write_project(dir + "/data/part3.fex", {}, {}, {});
    write_project(dir + "/data/part4.fex", {}, {"source.ife"}, {});
    write_project(dir + "/data/part5.fex", {"sub\\two.vxm"}, {}, {});

    std::vector<std::string> got;
    for (const Use& u : additive_uses(dir))
        got.push_back(u.texture + " <- " + u.where);
    std::vector<std::string> want = {
        "env-add.png <- material 0 (\"opaque\") of data/one.vxm, its additive environment map",
        "b.png <- material 1 (\"add\") of data/one.vxm, blend 1",
        "e.png <- material 4 (\"colour\") of data/one.vxm, blend 4",
        "spark.png <- the emitter of object 6 (\"o6\") of data/one.vxm",
        "ember.png <- the emitter of object 7 (\"o7\") of data/one.vxm",
        "h.png <- layer 0 of data/drawn.ife, blend 1",
        "j.png <- layer 2 of data/drawn.ife, blend 4",
        "g.png <- material 0 (\"add\") of data/two.vxm, blend 1",
    };
    EXPECT_EQ(got, want);
}

// ------------------------------------------------------------ the pictures

TEST(AdditivePictures, StraightPicturesAreFoundPremultipliedOnesPass) {
    // The generator's storage by kind and by the entry's setting, in each
    // file type a picture with alpha can have, through the loader.
    const char* sprite = R"("kind": "sprite", "size": [32, 32], "alpha": true, "shape": "soft",
                            "colour": "#ff9a40", "core": "#fff4d0")";
    const char* glow = R"("kind": "gradient", "size": [32, 32], "alpha": true,
                          "direction": "radial", "ramp": [[0, "#fff4e0ff"], [1, "#10082000"]])";
    struct Case {
        std::string name, fields;
        bool clean;
    };
    std::vector<Case> cases = {
        {"sprite.tga", sprite, true},
        {"sprite.png", sprite, true},
        {"sprite.dds", std::string(sprite) + R"(, "dxt": 5)", true},
        {"straight-sprite.tga", std::string(sprite) + R"(, "premultiplied": false)", false},
        {"straight-sprite.dds", std::string(sprite) + R"(, "dxt": 5, "premultiplied": false)",
         false},
        {"glow.png", glow, false},
        {"glow-premultiplied.png", std::string(glow) + R"(, "premultiplied": true)", true},
        {"glow-premultiplied.dds", std::string(glow) + R"(, "dxt": 5, "premultiplied": true)",
         true},
    };
    std::string dir = test_temp_dir("additive-pictures");
    std::string list = R"({"textures": [)";
    for (size_t i = 0; i < cases.size(); i++)
        list += (i ? "," : "") + std::string(R"({"name": ")") + cases[i].name + "\", " +
                cases[i].fields + "}";
    std::ofstream(dir + "/list.json") << list << "]}";
    ASSERT_EQ(test_run({GEN_TEXTURES_PATH, "--list", dir + "/list.json", "--out", dir}, {}, 60), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Excess e = colour_above_alpha(dir + "/" + c.name);
        ASSERT_TRUE(e.read);
        if (c.clean)
            EXPECT_EQ(e.texels, 0) << e.example << ", up to " << e.worst << " above";
        else
            EXPECT_GT(e.texels, 0) << "a straight picture's colour where it is clear";
    }
}
