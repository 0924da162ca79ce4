// The check of a show folder (see show_check.h). It walks the show in the
// player's order: the blur layer files and shader programs of the start-up,
// the five projects, each project's scenes and layer files, their textures;
// then the projects' operators against what those files hold, and the
// windows against the show's 125 seconds. Nothing is drawn and no GL is
// needed: files are read with the loaders' CPU halves, textures with the
// player's texture-loader library.
#include "tools/show_check.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/tl.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shader sources the player takes (platform/shader.h: 64 KiB and more end it).
constexpr size_t SHADER_LIMIT = 65536;
// Capture slots 0 ... 7 (four screen-sized, four 256 × 256).
constexpr int CAPTURE_SLOTS = 8;
// Objects the player's operators address by number in a project's first scene.
constexpr int FLICKER_OBJECTS[] = {111, 105, 114};
constexpr int SWITCH_OBJECT = 99;

// What the operators need to know of a scene file.
struct SceneFacts {
    // Set before the file is read, so a file that fails is reported to its first asker only; later
    // askers get the same entry with `ok` still false.
    bool loaded = false; // looked at (once per file, as the player's scene cache does)
    // The other facts mean something only while this is true: `objects` is 0 both for a failed
    // file and for an empty scene, so the operator checks test `ok` before they compare numbers.
    bool ok = false;     // and it loads
    int32_t objects = 0;
    int32_t object0_faces = 0;
    // Indexed by object number, so entry 0 is never set; entries past the scene's last object stay
    // false.
    bool arc_keys[5] = {}; // objects 1 ... 4 have position keys
    // Also empty when the file failed to load, so such a scene does not bring a second, camera
    // finding from the operators that draw it.
    std::string camera;    // why it draws nothing; empty when it can be drawn
};

// State of one run. The checks add to `found` and go on instead of stopping at the first problem,
// so one run lists everything it can reach.
struct Checker {
    std::string dir;
    bool loader = false; // the texture loader is open
    std::vector<ShowFinding> found;
    // Pointers to the entries are kept while a project is checked. That relies on std::map, which
    // leaves existing elements in place when others are inserted; a vector or a rehashing
    // container with inline storage would break it.
    std::map<std::string, SceneFacts> scenes; // by file-name part
    // Keys join the path with the asking file and place, so the same missing image is reported
    // once for each place that uses it, not once in all.
    std::set<std::string> textures_seen;

    void add(bool error, std::string file, std::string place, std::string problem) {
        found.push_back({error, std::move(file), std::move(place), std::move(problem)});
    }
    std::string full(const std::string& rel) const { return dir + "/" + rel; }

    // The whole file, or a finding for `asker` (file, place) and false.
    bool read(const std::string& rel, std::vector<uint8_t>& bytes, const std::string& file,
              const std::string& place) {
        int err = 0;
        if (file_read_all(full(rel), bytes, &err)) return true;
        // The path is put in front only when another file asked for it. A project that names an
        // unreadable scene gets "data/x: ..." in its finding, while a file checked for itself does
        // not repeat its own name.
        add(true, file, place,
            (file == rel ? "" : rel + ": ") + file_error_text(err) + ": the player stops here");
        return false;
    }

    void texture(const std::string& folder, const std::string& name, const std::string& file,
                 const std::string& place, bool drawn = true);
    // Fills `out` only on success, and the caller must then release it with ife_free. After a
    // failure `out` is as the caller left it, so it has to be zeroed beforehand.
    void layer_file(const std::string& rel, const std::string& texture_folder,
                    const std::string& file, const std::string& place, ife_interface* out);
    // The returned reference stays valid as long as the Checker does, even when the file failed to
    // load.
    SceneFacts& scene(const std::string& name, const std::string& file, const std::string& place);
    std::string stored_name(const Str255& path, const std::string& file, const std::string& place);
    void startup();
    // `window` and `unused` are set only when it returns true.
    bool project(int number, std::pair<int32_t, int32_t>& window, bool& unused);
    // `scene_list` and `layers` are indexed by the numbers that the project's operators use, so
    // both need one entry for each stored path, failed files included.
    void operators(const std::string& file, const FEX_ProjectImage& image,
                   const std::vector<const SceneFacts*>& scene_list,
                   const std::vector<int32_t>& layers);
    void coverage(const std::map<int, std::pair<int32_t, int32_t>>& windows);
};

// A texture as the texture manager will take it: refused names, files that
// are missing, files the loader cannot decode. A texture that is loaded but
// not `drawn` (a "white.tga" layer) only warns.
void Checker::texture(const std::string& folder, const std::string& name, const std::string& file,
                      const std::string& place, bool drawn) {
    std::string rel = folder + "/" + name;
    if (!file_stays_in_folder(rel)) {
        add(true, file, place,
            "texture \"" + name + "\": the player refuses it (a texture name is a file of " +
                folder + "/, with no folder of its own)");
        return;
    }
    // The set, the file test and the loader all take this one form of the path, so they speak of
    // the same file.
    std::string native = file_native_path(rel);
    // A material whose texture and environment map are the same image is judged once. So are the
    // textures of a layer file that two projects name, because file and place are then the same.
    if (!textures_seen.insert(native + "\n" + file + place).second) return;
    struct stat st {};
    // A directory passes stat, so the type is tested as well; the second stat below only picks the
    // wording.
    if (stat(full(native).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        add(drawn, file, place,
            native + ": " +
                (stat(full(native).c_str(), &st) != 0 ? "file not found" : "not a file") +
                ": a checkerboard stands in for it");
        return;
    }
    // Without the loader a texture counts as good once it is present as a regular file.
    if (!loader) return;
    // The whole path (a Str255 would cut it at 255 bytes).
    txBitmap* image = txLoad ? txLoad(full(native).c_str()) : nullptr;
    if (!image) {
        add(drawn, file, place,
            native + ": the texture loader cannot decode it (JPEG, PNG, BMP, TGA, DXT1/3/5 DDS "
                     "of 1 to 8192 pixels a side): a checkerboard stands in for it");
        return;
    }
    // Only whether it decodes matters, so the image is released at once.
    txFree(&image);
}

// An unreadable file is charged to the asker, `file` and `place`. Problems of the content are
// charged to the layer file itself, with the layer number as the place.
void Checker::layer_file(const std::string& rel, const std::string& texture_folder,
                         const std::string& file, const std::string& place, ife_interface* out) {
    std::vector<uint8_t> bytes;
    if (!read(rel, bytes, file, place)) return;
    ife_interface ifc{};
    std::string error;
    if (!ife_parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ifc, error)) {
        add(true, rel, "", error + ": the player stops here");
        return;
    }
    for (int32_t i = 0; i < ifc.layer_count; i++) {
        const ife_layer& l = ifc.layers[i];
        std::string where = "layer " + std::to_string(i);
        std::string n = l.name.str();
        // These names and those that begin with BUF stand for no file, so they never reach the
        // texture check. The comparison is exact and respects case.
        if (n == "RT" || n == "GLOW") {
            add(false, rel, where, "\"" + n + "\" has no texture: the layer is drawn untextured");
        } else if (n.compare(0, 3, "BUF") == 0) {
            // The whole name has to match: "BUF3.JPG" is a slot, while "BUF8.JPG", "BUF3.jpg" and
            // "BUF" alone get the warning.
            bool slot = false;
            for (int s = 0; s < CAPTURE_SLOTS; s++)
                slot = slot || n == "BUF" + std::to_string(s) + ".JPG";
            if (!slot)
                add(false, rel, where,
                    "\"" + n + "\" is none of the capture slots BUF0.JPG to BUF7.JPG: no texture");
        } else {
            // "white.tga" is loaded like any name, but drawn as a plain rectangle.
            texture(texture_folder, n, rel, where, n != "white.tga");
        }
        if (l.key_count == 0) add(false, rel, where, "no keys: the layer is never drawn");
    }
    // A caller that passes `out` takes over the parsed layers and has to free them; otherwise they
    // are freed here. Doing both would leave the caller with released data.
    if (out)
        *out = ifc;
    else
        ife_free(ifc);
}

// Loads a scene on the first request and answers later ones from `scenes`. Findings about the
// content are therefore added once, however many projects share the file.
SceneFacts& Checker::scene(const std::string& name, const std::string& file,
                           const std::string& place) {
    // The lookup creates an empty entry for a new name, which is what `loaded` then tells apart
    // from a known one.
    SceneFacts& facts = scenes[name];
    if (facts.loaded) return facts;
    facts.loaded = true;
    std::string rel = "data/" + name;
    std::vector<uint8_t> bytes;
    if (!read(rel, bytes, file, place)) return facts;
    VXM_SCENE s;
    SceneParseResult r = scene_parse(&s, bytes.data(), bytes.size(), Str255(rel));
    if (!r.ok) {
        add(true, rel, "", r.problem + ": the player stops here");
        scene_free(&s);
        return facts;
    }
    // Everything the operators will ask is copied out here, because the scene itself is freed
    // before the function returns.
    facts.ok = true;
    facts.objects = s.objectcount;
    facts.object0_faces = s.objectcount > 0 ? s.objects[0].facecount : 0;
    // Both bounds are needed: a scene of 3 objects sets only entries 1 and 2, and one of 10
    // objects stops at entry 4.
    for (int k = 1; k <= 4 && k < s.objectcount; k++)
        facts.arc_keys[k] = s.objects[k].poskeycount > 0;
    std::vector<std::string> why;
    if (s.cameraposcount <= 0) why.push_back("no camera position keys");
    if (s.cameratargetcount <= 0) why.push_back("no camera target keys");
    // Written as a negated comparison so that a NaN is refused too; `camerafov <= 0` would let it
    // pass. The near and far tests below use the same form.
    if (!(s.camerafov > 0)) why.push_back("a field of view that is not above 0");
    // The far plane is compared only once the near plane is valid, so a bad near plane gives one
    // reason, not two.
    if (!(s.cameranear > 0))
        why.push_back("a near plane that is not above 0");
    else if (!(s.camerafar > s.cameranear))
        why.push_back("a far plane not beyond the near one");
    // The reasons become one phrase, such as "it has no camera position keys, no camera target
    // keys", which the scene operator's error appends to its own text.
    for (size_t i = 0; i < why.size(); i++)
        facts.camera += (i ? ", " : "it has ") + why[i];
    for (int32_t i = 0; i < s.materialcount; i++) {
        const VXM_MATERIAL& m = s.materials[i];
        std::string where = "material " + std::to_string(i) + " (\"" + m.name.str() + "\")";
        // "$framebuffer$.jpg" is a name with no file behind it, so it is not looked up. The
        // environment map is checked separately, whatever the base texture is.
        if (m.textured && m.texturename.view() != "$framebuffer$.jpg")
            texture("textures", m.texturename.str(), rel, where);
        if (m.envmap) texture("textures", m.envmaptexture.str(), rel, where);
    }
    for (int32_t j = 0; j < s.objectcount; j++) {
        // An object with particles switched off, or with an empty texture name, asks for no file.
        const VXM_PARTICLEDATA& p = s.objects[j].particledata;
        if (p.particleenabled && p.particletexture.len > 0)
            texture("textures", p.particletexture.str(), rel,
                    "object " + std::to_string(j) + " (\"" + s.objects[j].name.str() + "\")");
    }
    scene_free(&s);
    return facts;
}

void Checker::startup() {
    // These layers take their textures from data/, unlike the projects' interfaces, which use
    // textures/. Each file is passed as its own asker, so a read error names it once.
    for (const char* blur : {"h_blur.ife", "h1_blur.ife", "v_blur.ife"})
        layer_file(std::string("data/") + blur, "data", std::string("data/") + blur, "", nullptr);
    for (const char* program : {"gauss_blur_h", "gauss_blur_v"})
        for (const char* ext : {".vs", ".ps"}) {
            std::string rel = std::string("shaders/") + program + ext;
            std::vector<uint8_t> bytes;
            // A missing shader does not end the loop, so all four sources are reported in one run.
            if (!read(rel, bytes, rel, "")) continue;
            // 65535 bytes still pass; 65536 do not.
            if (bytes.size() >= SHADER_LIMIT)
                add(true, rel, "",
                    std::to_string(bytes.size()) +
                        " bytes: the player takes shader sources under 64 KiB");
            else if (bytes.empty())
                add(true, rel, "", "empty: the blur program does not compile");
        }
    std::vector<uint8_t> music;
    int err = 0;
    // Problems with the music are warnings, since the show still runs without sound. The size is
    // tested before memcmp so that a file shorter than four bytes is not read past its end.
    if (!file_read_all(full("data/music.ogg"), music, &err))
        add(false, "data/music.ogg", "", file_error_text(err) + ": the show plays silently");
    else if (music.size() < 4 || memcmp(music.data(), "OggS", 4) != 0)
        add(false, "data/music.ogg", "", "not an Ogg stream: the show plays silently");
}

// "operator 3 ("scene")": its index and its label.
std::string operator_place(size_t i, const FEX_OperatorImage& op) {
    return "operator " + std::to_string(i) + " (\"" + op.record.name.str() + "\")";
}

// Reads an unsigned 16-bit value stored low byte first, independent of the machine's byte order
// and of alignment: bytes 0x2C 0x01 give 0x012C, which is 300.
uint32_t word(const uint8_t* p, int at) {
    return uint32_t(p[at] | p[at + 1] << 8);
}

// Needs the complete scene and layer lists of the project, so it runs after all its files have
// been looked at. Parameter bytes are read by fixed offset, and what an offset means depends on
// the operator's type.
void Checker::operators(const std::string& file, const FEX_ProjectImage& image,
                        const std::vector<const SceneFacts*>& scene_list,
                        const std::vector<int32_t>& layers) {
    for (size_t i = 0; i < image.operators.size(); i++) {
        const FEX_OperatorImage& op = image.operators[i];
        const uint8_t* p = op.record.params;
        std::string where = operator_place(i, op);
        auto error = [&](const std::string& what) { add(true, file, where, what); };
        auto warn = [&](const std::string& what) { add(false, file, where, what); };
        if (op.keys.empty()) warn("no keys: it never acts");
        for (size_t k = 0; k < op.keys.size(); k++) {
            const FEX_Key& key = op.keys[k];
            std::string at = "key " + std::to_string(k) + " (thousandths " +
                             std::to_string(key.start) + " to " + std::to_string(key.end) + ")";
            // Both ends of the window count as inside: a key from 999 to 1200 or from -50 to 0
            // passes, while one from 1000 to 1200 is warned about. Equal start and end pass as
            // well.
            if (key.end < key.start)
                warn(at + ": ends before it starts: never active");
            else if (key.start > 999 || key.end < 0)
                warn(at + ": outside the project's window (0 to 999): never active");
        }
        int32_t type = op.record.type, target = op.record.target;
        // Reports a bad index and returns null, which the other checks accept as nothing to test.
        // The sign is tested before the cast, since a negative index would turn into a huge
        // size_t. A scene that is returned may still have failed to load.
        auto scene_at = [&](int32_t index, const char* why) -> const SceneFacts* {
            if (index >= 0 && size_t(index) < scene_list.size()) return scene_list[size_t(index)];
            error(std::string(why) + ": scene " + std::to_string(index) +
                  " is none of the project's " + std::to_string(scene_list.size()) +
                  " (counted from 0)");
            return nullptr;
        };
        // Silent for a null or failed scene, because that problem already has its own finding.
        // With 5 objects, number 4 passes and number 5 is an error.
        auto object = [&](const SceneFacts* s, int32_t number, const std::string& what) {
            if (s && s->ok && number >= s->objects)
                error(what + " object " + std::to_string(number) + ": the scene has " +
                      std::to_string(s->objects) + " objects (counted from 0)");
        };
        // The parameter is an unsigned byte, so only the upper bound needs a test. The offset is
        // passed in because each operator keeps its slot elsewhere: byte 8 for a capture, 3 for an
        // overlay, 0 for the blurs.
        auto slot = [&](int at, const char* field) {
            if (p[at] >= CAPTURE_SLOTS)
                error(std::string(field) + " " + std::to_string(p[at]) +
                      ": capture slots are 0 to 7");
        };
        switch (type) {
        case FEX_OP_VIEWPORT:
        case FEX_OP_CAPTURE:
            // Viewport and capture share this layout, with the width and height as 16-bit values
            // at bytes 4 and 6; only the capture has a slot to check.
            if (word(p, 4) == 0 || word(p, 6) == 0)
                warn("a width or height of 0: it covers no pixel");
            if (type == FEX_OP_CAPTURE) slot(8, "slot");
            break;
        case FEX_OP_OBJECT_ROTATION: {
            const SceneFacts* s = scene_at(target, "target");
            // The object number in bytes 0 and 1 is checked only while byte 3 is not 1.
            if (p[3] != 1) object(s, int32_t(word(p, 0)), "\"object\":");
            if (p[2] > 2) warn("axis " + std::to_string(p[2]) + ": changes nothing (x, y or z)");
            break;
        }
        case FEX_OP_FIELD_OF_VIEW:
            scene_at(target, "target");
            break;
        case FEX_OP_CLEAR:
            // Bytes 3 to 6 are one switch for each buffer; the warning needs all four to be zero.
            if (!p[3] && !p[4] && !p[5] && !p[6]) warn("clears no buffer");
            break;
        case FEX_OP_SCENE:
            if (const SceneFacts* s = scene_at(target, "target"); s && !s->camera.empty())
                error("scene " + std::to_string(target) +
                      " is drawn with no camera of its own: " + s->camera);
            break;
        case FEX_OP_INTERFACE:
            // The range test has to come first, as it guards the index into `layers`. An interface
            // file that failed to load counts as 0 layers here.
            if (target < 0 || size_t(target) >= layers.size())
                error("target: interface " + std::to_string(target) + " is none of the project's " +
                      std::to_string(layers.size()) + " (counted from 0)");
            else if (layers[size_t(target)] == 0)
                warn("interface " + std::to_string(target) + " has no layers: draws nothing");
            break;
        case FEX_OP_OVERLAY:
            slot(3, "slot");
            if (p[4] > 2)
                warn("blend " + std::to_string(p[4]) +
                     ": keeps whatever blending was on (off, add or colour)");
            break;
        case FEX_OP_BLUR_H:
        case FEX_OP_BLUR_V:
        case FEX_OP_BLUR_HV:
            slot(0, "slot");
            break;
        case FEX_OP_EMITTER_FLICKER:
            // The numbers are held against scene 0, whatever the operator's target is. A first
            // scene of 110 objects has object 105 but gives errors for 111 and 114.
            for (int n : FLICKER_OBJECTS)
                object(scene_at(0, "the first scene"), n, "emitter");
            break;
        case FEX_OP_EMITTER_SWITCH:
            object(scene_at(0, "the first scene"), SWITCH_OBJECT, "emitter");
            break;
        case FEX_OP_RING:
            // Interface 1 is the second one, hence the size of at least 2. A count of 0 there
            // means that layer 0 is missing too.
            if (layers.size() < 2 || layers[1] == 0)
                error("the ring takes its texture from layer 0 of interface 1, which the project "
                      "does not have");
            break;
        case FEX_OP_ARCS:
            if (const SceneFacts* s = scene_at(0, "the first scene"); s && s->ok) {
                // Objects 0 to 4 are all needed, so 5 is the smallest scene that will do. The face
                // count is looked at only when there are enough objects.
                if (s->objects < 5)
                    error("the arcs run from objects 1 to 4 to object 0; the first scene has " +
                          std::to_string(s->objects) + " objects");
                else if (s->object0_faces == 0)
                    error("object 0 of the first scene has no faces for the arcs to end on");
                // Runs for smaller scenes too, stopping at their last object, so objects that do
                // not exist are not said to lack keys.
                for (int k = 1; k <= 4 && k < s->objects; k++)
                    if (!s->arc_keys[k])
                        warn("object " + std::to_string(k) +
                             " of the first scene has no position keys: its arc starts at its "
                             "pivot");
            }
            break;
        case FEX_OP_NOISE:
        case FEX_OP_GRID:
        case FEX_OP_POINT_FIELD:
            break;
        // An unknown type is only a warning; its keys have been checked above like those of the
        // known types.
        default:
            warn("type " + std::to_string(type) + ": the player has no such operator");
        }
    }
}

// False when the project file does not load (a finding says why).
// The file-name part of a path a project stores; a folder other than
// "data\" is dropped by the player, which a warning says.
std::string Checker::stored_name(const Str255& path, const std::string& file,
                                 const std::string& place) {
    std::string stored = path.str(), name = fex_file_name_part(path).str();
    // The comparison is exact, backslash included, so a bare file name or one stored with a
    // forward slash is warned about too. The name is returned either way and the check goes on
    // with it.
    if (stored != "data\\" + name)
        add(false, file, place,
            "stored as \"" + stored + "\": the folder part is dropped, the player reads data/" +
                name);
    return name;
}

// A project that names nothing and plays nothing is `unused`: its window is
// not held against the show's seconds.
bool Checker::project(int number, std::pair<int32_t, int32_t>& window, bool& unused) {
    std::string file = "data/part" + std::to_string(number) + ".fex";
    std::vector<uint8_t> bytes;
    int err = 0;
    // Read directly and not through read(), because the message here has to say that the five
    // project files are loaded at start-up.
    if (!file_read_all(full(file), bytes, &err)) {
        add(true, file, "",
            file_error_text(err) + ": the player loads data/part1.fex to data/part5.fex at "
                                   "start-up and stops here");
        return false;
    }
    FEX_ProjectImage image;
    std::string error;
    int code = 0;
    if (!fex_parse_project(bytes.data(), bytes.size(), image, error, code)) {
        add(true, file, "", error + ": the player stops here");
        return false;
    }
    window = {image.header.start_ms, image.header.end_ms};
    unused = image.operators.empty() && image.scene_paths.empty() && image.interface_paths.empty();
    std::vector<const SceneFacts*> scene_list;
    for (size_t i = 0; i < image.scene_paths.size(); i++) {
        std::string place = "scene " + std::to_string(i);
        std::string name = stored_name(image.scene_paths[i], file, place);
        // Pushed even when the scene failed to load. Leaving it out would shift the later scenes,
        // and operator targets would be held against the wrong file.
        scene_list.push_back(&scene(name, file, place));
    }
    std::vector<int32_t> layer_counts;
    for (size_t i = 0; i < image.interface_paths.size(); i++) {
        std::string place = "interface " + std::to_string(i);
        std::string name = stored_name(image.interface_paths[i], file, place);
        // Zeroed so that a failed layer_file leaves a count of 0 and an empty structure for
        // ife_free. The count is still pushed, which keeps the interface numbers in step.
        ife_interface ifc{};
        layer_file("data/" + name, "textures", file, place, &ifc);
        layer_counts.push_back(ifc.layer_count);
        ife_free(ifc);
    }
    // Only the layer counts and scene facts are needed from here on, so the parsed interfaces can
    // already be freed.
    operators(file, image, scene_list, layer_counts);
    return true;
}

// Seconds of the show no project draws, and windows the player never plays.
void Checker::coverage(const std::map<int, std::pair<int32_t, int32_t>>& windows) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const auto& [number, window] : windows) {
        auto [start, end] = window;
        std::string file = "data/part" + std::to_string(number) + ".fex";
        // An empty or reversed window covers no time, so it adds no span and the other window
        // tests are skipped.
        if (end <= start) {
            add(false, file, "window",
                std::to_string(start) + " to " + std::to_string(end) + " ms: never played");
            continue;
        }
        if (number == 1 && start != 0)
            add(false, file, "window",
                "starts at " + std::to_string(start) +
                    " ms: the player counts the first project's time from 0 ms, not from its "
                    "start, so its keys land later than they read");
        if (start >= SHOW_CHECK_LENGTH_MS || end <= 0)
            add(false, file, "window",
                std::to_string(start) + " to " + std::to_string(end) +
                    " ms lies outside the show's 0 to 125000 ms: never played");
        // Clipped to the show: -500 to 30000 ms becomes 0 to 30000, and 110000 to 130000 becomes
        // 110000 to 125000.
        spans.push_back(
            {std::max<int64_t>(start, 0), std::min<int64_t>(end, SHOW_CHECK_LENGTH_MS)});
    }
    // The sweep below needs the spans in order of their start; in any other order it would report
    // gaps that a later span fills.
    std::sort(spans.begin(), spans.end());
    int64_t covered = 0;
    auto gap = [&](int64_t from, int64_t to) {
        char text[160];
        snprintf(text, sizeof text,
                 "no project plays from %.3f s to %.3f s: the screen keeps the last frame drawn",
                 double(from) / 1000, double(to) / 1000);
        add(false, "data", "show", text);
    };
    // `covered` is the time up to which the show has been accounted for. Spans 0 to 30000, 20000
    // to 50000 and 60000 to 125000 move it to 30000, then 50000, and the third gives a gap from
    // 50.000 s to 60.000 s.
    for (auto [a, b] : spans) {
        if (a > covered) gap(covered, a);
        // The maximum matters for a span that lies inside an earlier one, which would otherwise
        // move the mark back.
        covered = std::max(covered, b);
    }
    // Catches the end of the show, and the whole of it when there are no spans.
    if (covered < SHOW_CHECK_LENGTH_MS) gap(covered, SHOW_CHECK_LENGTH_MS);
}

bool loader_library_present() {
    return access(SYS_PathGet(3, "libtl.so"), R_OK) == 0;
}

} // namespace

std::vector<ShowFinding> show_check(const std::string& dir, bool decode_textures) {
    Checker c;
    c.dir = dir;
    // When txLoad is already set the library is in use and is not opened again.
    if (decode_textures && txLoad) {
        c.loader = true;
    } else if (decode_textures && loader_library_present()) {
        tl_open();
        // Decoding is switched on only if opening the library really supplied the function.
        c.loader = txLoad != nullptr;
    } else if (decode_textures) {
        c.add(false, "textures", "",
              "the texture loader library is missing beside the program: textures are only "
              "checked to be present");
    }
    c.startup();
    std::map<int, std::pair<int32_t, int32_t>> windows;
    bool all_loaded = true;
    for (int n = 1; n <= SHOW_CHECK_PROJECTS; n++) {
        std::pair<int32_t, int32_t> window;
        bool unused = false;
        // Called before its result is combined with `all_loaded`; inside the && expression, the
        // first failure would keep the remaining projects from being checked.
        bool loaded = c.project(n, window, unused);
        all_loaded = all_loaded && loaded;
        // Unused projects are left out, so their windows neither cover time nor draw a warning.
        if (loaded && !unused) windows[n] = window;
    }
    // Without every project the show's seconds are not known.
    if (all_loaded) c.coverage(windows);
    // Puts errors before warnings; the stable sort keeps the player's order within each group.
    std::stable_sort(c.found.begin(), c.found.end(),
                     [](const ShowFinding& a, const ShowFinding& b) { return a.error > b.error; });
    return c.found;
}

// An empty place is left out together with its colon, giving "error: data/part3.fex: ..." instead
// of an empty field in the middle.
std::string show_finding_line(const ShowFinding& f) {
    return std::string(f.error ? "error: " : "warning: ") + f.file + ": " +
           (f.place.empty() ? "" : f.place + ": ") + f.problem;
}
