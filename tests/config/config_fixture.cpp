/*
 * Builds the small scene that the configuration tests write out and read back, and moves whole
 * files to and from strings. The constructor fills the material and object vectors, then hands the
 * scene raw pointers into them, so those vectors must not be resized while the scene is in use.
 * Names, counts, texture depth, transparency and the marker 9 are set in both modes. The other
 * settings are given only to a filled scene, with numbers derived from the record index so that
 * mixed-up records or fields show.
 */
#include "tests/config/config_fixture.h"

#include <fstream>
#include <sstream>

const char* const config_material_names[4] = {"Stone", "Glass", "Leaves", "Dull"};
const char* const config_object_names[4] = {"Wall", "Window", "Tree", "Floor"};
const char* const config_light_names[8] = {"Sun",   "Fill",  "Rim",   "Lamp0",
                                           "Lamp1", "Lamp2", "Lamp3", "Moon"};

namespace {

// Components take consecutive bases: vec(10) gives 10.123456, 11.123456, 12.123456, and vec(-4)
// gives -4.123456, -3.123456, -2.123456.
VXM_VECTOR vec(int base) {
    return {six_decimals(base), six_decimals(base + 1), six_decimals(base + 2)};
}
VXM_RGB rgb(int base) {
    return {six_decimals(base), six_decimals(base + 1), six_decimals(base + 2)};
}

} // namespace

ConfigScene::ConfigScene(bool filled) {
    const uint8_t depth[4] = {24, 24, 32, 8};
    // Material 2 is both 32 bits deep and partly transparent, so it also settles which of the two
    // decides the suggestion.
    const float transparency[4] = {0.0f, 0.5f, 0.25f, 0.0f};
    materials.assign(4, VXM_MATERIAL{});
    for (int i = 0; i < 4; i++) {
        VXM_MATERIAL& m = materials[i];
        m.name = config_material_names[i];
        m.texturebits = depth[i];
        m.transparency = transparency[i];
        m.blend = 9;
        if (!filled) continue;
        // A step of four keeps the scalars at b + 1 to b + 4 apart between records: 1 to 4 for the
        // first, 5 to 8 for the second.
        int b = 4 * i;
        m.texturename = "tex" + std::to_string(i) + ".jpg";
        m.utile = six_decimals(b + 1);
        m.vtile = six_decimals(b + 2);
        m.textured = uint8_t(i % 2);
        m.ambient = rgb(b + 10);
        m.diffuse = rgb(b + 20);
        m.specular = rgb(-(b + 30));
        m.shine = 40 + i;
        // Runs opposite to textured, so swapping the two flags would show in each material.
        m.envmap = uint8_t(1 - i % 2);
        m.envmaptexture = "env" + std::to_string(i) + ".png";
        m.magtype = i;
        m.receivelight = 1;
        m.depthtest = uint8_t(i);
        m.alphatest = six_decimals(b + 3);
        m.texturewrap = uint8_t(i % 2);
        m.constantalpha = six_decimals(b + 4);
        m.flaresize = six_decimals(-(b + 5));
    }
    objects.assign(4, VXM_OBJECT{});
    for (int i = 0; i < 4; i++) {
        VXM_OBJECT& o = objects[i];
        o.name = config_object_names[i];
        o.material = i;
        // All objects share the same four vertices and two faces, in both modes, as the geometry
        // dump works on an unfilled scene.
        o.vertexcount = int32_t(vertices.size());
        o.facecount = int32_t(faces.size());
        o.vertices = vertices.data();
        o.faces = faces.data();
        o.passno = 9;
        if (!filled) continue;
        int b = 4 * i;
        o.rendermode = uint8_t(i);
        o.visible = uint8_t(i % 2);
        o.backfacecull = uint8_t(1 - i % 2);
        VXM_PARTICLEDATA& p = o.particledata;
        p.particleenabled = 1;
        p.deltavector = vec(b + 10);
        p.deltavectorspread = vec(b + 20);
        p.color = rgb(b + 30);
        p.colorspread = rgb(b + 40);
        p.colorattrib = uint8_t(200 + i);
        p.power = six_decimals(b + 1);
        p.deltapower = six_decimals(-(b + 2));
        // Too large for 16 bits, so narrower storage on the way would change it.
        p.newparticle = 70000 + i;
        p.particletexture = "spark" + std::to_string(i) + ".tga";
        p.size = six_decimals(b + 3);
    }
    for (int i = 0; i < VXM_LIGHTS; i++) {
        VXM_LIGHT& l = scene.lights[i];
        l.name = config_light_names[i];
        if (!filled) continue;
        // The last light has b = 28, so its largest component is 28 + 30 + 2 = 60, plus the
        // decimals.
        int b = 4 * i;
        l.enabled = uint8_t(i % 2);
        l.pos = vec(-b);
        l.ambient = rgb(b + 10);
        l.diffuse = rgb(b + 20);
        l.specular = rgb(b + 30);
    }
    scene.versionmajor = 1;
    scene.versionminor = 2;
    scene.name = "config";
    scene.materials = materials.data();
    scene.materialcount = 4;
    scene.objects = objects.data();
    scene.objectcount = 4;
    scene.maxpass = 9;
    if (filled) {
        scene.camerafov = six_decimals(0);
        scene.cameranear = six_decimals(1);
        scene.camerafar = six_decimals(50);
    }
}

// Binary mode keeps line ends as they are in the file. A file that can't be opened gives an empty
// string.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller goes on to read it.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
