// orvath-tool scene: scene files as JSON and back.
//   scene dump FILE [--geometry]     the scene after loading and preprocessing (no GL)
//   scene build SOURCE.json -o FILE [--version 1.1] [--pack]
//   scene camera FILE TIME           camera position and target at a scene time
// The JSON forms are those of tools/scene_json.h.
#include "tools/tool.h"
#include "core/exit_codes.h"
#include "scene/loader.h"
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "tools/latin1.h"
#include "tools/scene_json.h"
#include "tools/scene_source.h"
#include "tools/source_check.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Each part goes through scene_json_float, as the time in scene_camera does, so the numbers of one
// reply share one form.
json vector(const VXM_VECTOR& v) {
    return {
        {"x", scene_json_float(v.x)}, {"y", scene_json_float(v.y)}, {"z", scene_json_float(v.z)}};
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// Loads a scene without GL; false with `error` naming the file and the fault
// (the player's loader would end the program with its own codes).
bool scene_load_input(VXM_SCENE& s, const std::string& file, std::string& error) {
    // After false, the callers here return at once; scene_free is called only for a scene that
    // loaded.
    return tool_load_scene(s, file, error);
}

// --geometry may stand on either side of the file name, and a second file name is refused.
int scene_dump(const std::vector<std::string>& args) {
    std::string file;
    bool geometry = false;
    for (size_t i = 1; i < args.size(); i++) {
        if (args[i] == "--geometry")
            geometry = true;
        else if (file.empty())
            file = args[i];
        else
            return tool_fail("scene dump: unexpected argument " + args[i]);
    }
    if (file.empty()) return tool_fail("usage: scene dump FILE [--geometry]");
    VXM_SCENE s;
    std::string error;
    if (!scene_load_input(s, file, error)) return tool_fail(error);
    json j = {{"file", message_text(file)}};
    // update() merges the scene's fields into the object that already holds "file"; a field of the
    // same name would replace it.
    j.update(scene_to_json(s, geometry));
    printf("%s\n", j.dump(1).c_str());
    scene_free(&s);
    return EXIT_TOOL_DONE;
}

} // namespace

namespace {

// "SOURCE:LINE:COLUMN: WHY" for a place in the text, "SOURCE: WHY" else.
std::string source_message(const std::string& source, const std::string& message) {
    // "12:5: why" for a.json becomes "a.json:12:5: why", while "no objects" becomes "a.json: no
    // objects". The cast is needed because isdigit is undefined for a negative char.
    bool at_line = !message.empty() && isdigit(static_cast<unsigned char>(message[0]));
    return source + (at_line ? ":" : ": ") + message;
}

} // namespace

// Shared by scene_build_file and scene_import. `bytes` may already be filled when the last check
// fails, so it must not be used after a false return.
bool scene_build_bytes(json j, const std::string& name, const std::string& base_dir,
                       const std::string& out, const SceneWriteOptions& opt,
                       std::vector<uint8_t>& bytes, std::string& error) {
    try {
        // Runs on the source as written, before scene_build_image works on it. It reports by
        // throwing; the two later steps report through `error` and a returned text.
        scene_source_check(j);
    } catch (const SourceError& e) {
        error = source_message(name, e.message);
        return false;
    }
    if (!scene_build_image(j, base_dir, opt, out, bytes, error)) {
        error = name + ": " + error;
        return false;
    }
    // The expanded source is the build form: a scene the player cannot draw is refused.
    if (std::string why = scene_source_camera_problem(j); !why.empty()) {
        // This test has to follow the build, because it looks at the expanded form; moved up, it
        // would judge the source as the author wrote it.
        error = name + ": " + why;
        return false;
    }
    return true;
}

bool scene_build_file(const std::string& source, const std::string& out,
                      const SceneWriteOptions& opt, std::string& error, size_t* written,
                      int* code) {
    // As in fex_build_file, the code is preset to the general failure and is meaningful only when
    // the result is false. `written` is set only after the file is on disk.
    if (code) *code = EXIT_TOOL_FAILED;
    json j;
    try {
        j = source_read(source);
    } catch (const SourceError& e) {
        error = source_message(source, e.message);
        return false;
    }
    std::vector<uint8_t> bytes;
    // The source's own folder is the base folder for the build. `j` is moved from here and must
    // not be read again.
    if (!scene_build_bytes(std::move(j), source, tool_folder_of(source), out, opt, bytes, error))
        return false;
    if (!tool_write_file(out, bytes, error)) {
        if (code) *code = EXIT_TOOL_CANNOT_WRITE;
        return false;
    }
    if (written) *written = bytes.size();
    return true;
}

namespace {

// A minor version of 0 or 1 is printed as it stands, and 2 or more as "1.2".
void print_built(const std::string& out, size_t written, const SceneWriteOptions& opt) {
    printf("%s\n",
           json{{"file", message_text(out)},
                {"bytes", written},
                {"version", opt.versionminor < 2 ? "1." + std::to_string(opt.versionminor) : "1.2"},
                {"packed", opt.pack}}
               .dump()
               .c_str());
}

// Options may come in any order around the source, and a repeated -o or --version replaces the
// earlier one.
int scene_build(const std::vector<std::string>& args) {
    std::string source, out;
    SceneWriteOptions opt;
    for (size_t i = 1; i < args.size(); i++) {
        if (args[i] == "-o" && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == "--pack")
            opt.pack = true;
        else if (args[i] == "--version" && i + 1 < args.size()) {
            // Only the minor number is set; the major one keeps the default of SceneWriteOptions.
            // Other version texts are refused here, before the source is opened.
            std::string v = args[++i];
            if (v == "1.0")
                opt.versionminor = 0;
            else if (v == "1.1")
                opt.versionminor = 1;
            else if (v == "1.2")
                opt.versionminor = 2;
            else
                return tool_fail("scene build: --version takes 1.0, 1.1 or 1.2, not " + v);
        } else if (source.empty())
            source = args[i];
        else
            return tool_fail("scene build: unexpected argument " + args[i]);
    }
    if (source.empty() || out.empty())
        return tool_fail("usage: scene build SOURCE.json -o FILE [--version 1.1] [--pack]");
    std::string error;
    size_t written = 0;
    int code = 0;
    // The code comes from scene_build_file, which keeps a failed write apart from a bad source;
    // tool_fail would not take it.
    if (!scene_build_file(source, out, opt, error, &written, &code)) {
        fprintf(stderr, "orvath-tool: %s\n", terminal_text(error).c_str());
        return code;
    }
    print_built(out, written, opt);
    return EXIT_TOOL_DONE;
}

int scene_camera(const std::vector<std::string>& args) {
    if (args.size() != 3) return tool_fail("usage: scene camera FILE TIME");
    char* end = nullptr;
    float t = strtof(args[2].c_str(), &end);
    // strtof stops at the first character it cannot use, so "1.5s" leaves `end` on the "s" and is
    // refused. An empty argument needs its own test, because `end` then points at the terminator
    // just as after a full number.
    if (args[2].empty() || *end)
        return tool_fail("scene camera: TIME must be a number, not " + args[2]);
    VXM_SCENE s;
    std::string error;
    if (!scene_load_input(s, args[1], error)) return tool_fail(error);
    // Both key lists must have an entry before scene_camera_eval is called. The scene has loaded
    // by now, so this way out frees it too.
    if (s.cameraposcount < 1 || s.cameratargetcount < 1) {
        scene_free(&s);
        return tool_fail(args[1] +
                         ": the camera needs at least one position key and one target key");
    }
    VXM_VECTOR pos, target;
    scene_camera_eval(&s, t, &pos, &target);
    printf(
        "%s\n",
        json{{"time", scene_json_float(t)}, {"position", vector(pos)}, {"target", vector(target)}}
            .dump()
            .c_str());
    scene_free(&s);
    return EXIT_TOOL_DONE;
}

} // namespace

// scene import MODEL -o FILE: every mesh of a glTF or OBJ model becomes an
// object with a material of its own (base colour, base-colour texture), under
// a camera that looks at the whole model from the front.
int scene_import(const std::vector<std::string>& args) {
    // Works by writing a scene source in memory and handing it to scene_build_bytes, so an
    // imported model passes the same checks as a source file.
    std::string model, out;
    for (size_t i = 1; i < args.size(); i++) {
        if (args[i] == "-o" && i + 1 < args.size())
            out = args[++i];
        else if (model.empty())
            model = args[i];
        else
            return tool_fail("scene import: unexpected argument " + args[i]);
    }
    if (model.empty() || out.empty())
        return tool_fail("usage: scene import MODEL.(gltf|glb|obj) -o FILE");
    std::vector<ImportedObject> parts;
    std::string error;
    if (!tool_check_input(model, error) || !scene_import_model(model, parts, error))
        return tool_fail(error);
    json j;
    // Names keep their bytes: each becomes the Latin-1 character of its value.
    j["name"] = latin1_to_utf8(model.substr(model.find_last_of('/') + 1));
    json materials = json::array(), objects = json::array();
    // The box starts inside out, so the first vertex replaces both corners.
    VXM_VECTOR lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < parts.size(); i++) {
        const ImportedObject& p = parts[i];
        json m;
        m["name"] = latin1_to_utf8(p.name);
        m["diffuse"] = {p.color.r, p.color.g, p.color.b};
        // Ambient is a fifth of the base colour: 0.5 gives 0.1.
        m["ambient"] = {p.color.r * 0.2f, p.color.g * 0.2f, p.color.b * 0.2f};
        m["specular"] = {0.3, 0.3, 0.3};
        m["shine"] = 20;
        m["receivelight"] = 1;
        m["constantalpha"] = 1;
        m["utile"] = 1;
        m["vtile"] = 1;
        m["magtype"] = 3;
        if (!p.texture.empty()) {
            m["texturename"] = latin1_to_utf8(p.texture);
            m["textured"] = 1;
        }
        materials.push_back(m);
        json o;
        o["name"] = latin1_to_utf8(p.name);
        // Each part adds one material and one object in the same pass, so the part's index is also
        // its material's index. Skipping a part in only one of the lists would break this.
        o["material"] = int(i);
        o["visible"] = 1;
        o["backfacecull"] = 1;
        o["castshadow"] = 1;
        scene_source_mesh_fields(p.mesh, o);
        if (!p.mesh.colors.empty()) o["hascolors"] = 1;
        objects.push_back(o);
        // The box spans the vertices of all parts, since the camera and light below are placed for
        // the model as a whole.
        for (const VXM_VECTOR& v : p.mesh.positions) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        }
    }
    // With no parts the corners would still be the inverted start values; zeros put the centre at
    // the origin, and r becomes 1.
    if (parts.empty()) lo = hi = {0, 0, 0};
    VXM_VECTOR c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    // The longest side of the box, but at least 1, so that a single point or a tiny model still
    // gets usable clip distances and a camera away from its target.
    float r = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1.0f});
    j["materials"] = materials;
    j["objects"] = objects;
    j["camerafov"] = 0.8;
    // The clip distances scale with the model: a 4 by 2 by 1 box gives r = 4, so near is 0.04 and
    // far is 80.
    j["cameranear"] = r * 0.01;
    j["camerafar"] = r * 20;
    // For r = 4 the camera stands 8 units from the centre along negative y and 2 up in z. That is
    // about 8.2 away, well between the clip distances.
    j["cameraposkeys"] = {{{"time", 0}, {"x", c.x}, {"y", c.y - 2 * r}, {"z", c.z + r * 0.5f}}};
    j["cameratargetkeys"] = {{{"time", 0}, {"x", c.x}, {"y", c.y}, {"z", c.z}}};
    // The light is on the camera's side of the model, r to one side and 2r up, so the faces in
    // view are lit.
    j["lights"] = {{{"name", "key"},
                    {"enabled", 1},
                    {"pos", {c.x + r, c.y - 2 * r, c.z + 2 * r}},
                    {"ambient", {0.2, 0.2, 0.2}},
                    {"diffuse", {1, 1, 1}},
                    {"specular", {1, 1, 1}}}};
    // Built as a source would be, from memory: nothing is written beside the output.
    SceneWriteOptions opt;
    std::vector<uint8_t> bytes;
    // The model's path serves as the source name in error messages. The base folder is the current
    // one, not the model's own, unlike in scene_build_file.
    if (!scene_build_bytes(std::move(j), model, ".", out, opt, bytes, error))
        return tool_fail(error);
    if (!tool_write_file(out, bytes, error)) return tool_fail_write(error);
    print_built(out, bytes.size(), opt);
    return EXIT_TOOL_DONE;
}

// The whole argument list is passed on, so the handlers find their own command at index 0 and
// start reading at 1.
int tool_scene(const std::vector<std::string>& args) {
    if (args.empty()) return tool_fail("usage: scene dump|build|camera ...");
    if (args[0] == "dump") return scene_dump(args);
    if (args[0] == "build") return scene_build(args);
    if (args[0] == "camera") return scene_camera(args);
    if (args[0] == "import") return scene_import(args);
    return tool_fail("scene: unknown command " + args[0]);
}
