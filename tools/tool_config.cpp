// orvath-tool config: a scene's settings as a text file an author edits, and
// back into a scene file.
//   config write SCENE OUT               the configuration file of SCENE
//   config read SCENE CONFIG -o FILE     SCENE with CONFIG applied, written to FILE
//   config read SCENE CONFIG             the same without writing: checks the file
// Scenes are loaded without GL, so every material counts as a 24-bit texture
// (the depth of the real image is only known once it is bound): the suggested
// blend and pass lines say 0 or 1, never 2.
#include "tools/tool.h"
#include "core/exit_codes.h"
#include "scene/config.h"
#include "scene/loader.h"
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "platform/fileio.h"
#include "tools/latin1.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

using nlohmann::json;

namespace {

// Loads a scene without GL; false with the fault named on stderr (the
// player's loader would end the program with its own codes).
bool load_input(VXM_SCENE& s, const std::string& path) {
    std::string error;
    if (tool_load_scene(s, path, error)) return true;
    tool_fail("scene " + error);
    return false;
}

// Names whose lines will not come back as written: a name several records
// share (reading applies their lines to the last of them), or one holding
// ".", ")", "=" or a line end (the key would be read from the wrong place).
template <typename R>
void name_warnings(const char* head, const R* records, int32_t count, json& warnings) {
    std::map<std::string, std::vector<int32_t>> users;
    for (int32_t i = 0; records && i < count; i++)
        users[latin1_to_utf8(records[i].name.view())].push_back(i);
    for (const auto& [name, indices] : users) {
        std::string w;
        if (indices.size() > 1) {
            w = std::string(head) + "s";
            for (size_t k = 0; k < indices.size(); k++)
                w += (k ? ", " : " ") + std::to_string(indices[k]);
            w += " share the name \"" + name + "\": reading applies their lines to " + head + " " +
                 std::to_string(indices.back());
        } else if (name.find_first_of(".)=\r\n") != std::string::npos) {
            w = std::string(head) + " " + std::to_string(indices[0]) + " \"" + name +
                "\": a name holding \".\", \")\", \"=\" or a line end addresses no key when read "
                "back";
        }
        if (w.empty()) continue;
        fprintf(stderr, "orvath-tool: warning: %s\n", terminal_text(w).c_str());
        warnings.push_back(w);
    }
}

// Whether the scene file holds chunk `id`, walking its chunks as the loader
// does: a marker word starts a chunk, anything else is skipped word by word.
bool file_has_chunk(const std::vector<uint8_t>& bytes, uint8_t id) {
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        if (bytes[pos] != 0x46 || bytes[pos + 1] != 0x21) {
            pos += 4;
            continue;
        }
        if (bytes[pos + 3] == id) return true;
        if (pos + VXM_CHUNK_HEADER > bytes.size()) return false;
        int32_t size = 0, packed = 0;
        memcpy(&size, &bytes[pos + 8], 4);
        memcpy(&packed, &bytes[pos + 12], 4);
        pos += VXM_CHUNK_HEADER;
        // A negative size leaves the payload length unknown: the loader goes on
        // right after the header.
        if (size >= 0 && packed >= 0) pos += size_t(packed ? packed : size);
    }
    return false;
}

// A reported line, "PATH:LINE: TEXT: why": the path as given, the line's text
// as the Latin-1 bytes the file holds.
std::string problem_text(const std::string& problem, const std::string& config) {
    std::string head = config + ":";
    if (problem.compare(0, head.size(), head) != 0) return message_text(problem);
    size_t text = problem.find(": ", head.size());
    if (text == std::string::npos) return message_text(problem);
    return message_text(problem.substr(0, text + 2)) + latin1_to_utf8(problem.substr(text + 2));
}

int config_write(const std::vector<std::string>& args) {
    if (args.size() != 3) return tool_fail("usage: config write SCENE OUT");
    const std::string& scene_path = args[1];
    const std::string& out = args[2];
    VXM_SCENE s;
    if (!load_input(s, scene_path)) return EXIT_TOOL_FAILED;
    json warnings = json::array();
    name_warnings("material", s.materials, s.materialcount, warnings);
    name_warnings("object", s.objects, s.objectcount, warnings);
    name_warnings("light", s.lights, VXM_LIGHTS, warnings);
    std::string text = scene_config_text(&s), error;
    if (!tool_write_file(out, std::vector<uint8_t>(text.begin(), text.end()), error)) {
        scene_free(&s);
        return tool_fail_write(error);
    }
    json j = {{"scene", message_text(scene_path)},
              {"config", message_text(out)},
              {"materials", s.materialcount},
              {"objects", s.objectcount},
              {"lights", VXM_LIGHTS},
              {"warnings", warnings}};
    printf("%s\n", j.dump(1).c_str());
    scene_free(&s);
    return EXIT_TOOL_DONE;
}

int config_read(const std::vector<std::string>& args) {
    std::string scene_path, config, out;
    for (size_t i = 1; i < args.size(); i++) {
        if (args[i] == "-o" && i + 1 < args.size())
            out = args[++i];
        else if (scene_path.empty())
            scene_path = args[i];
        else if (config.empty())
            config = args[i];
        else
            return tool_fail("config read: unexpected argument " + args[i]);
    }
    if (scene_path.empty() || config.empty())
        return tool_fail("usage: config read SCENE CONFIG [-o FILE]");
    std::vector<uint8_t> config_bytes;
    std::string error;
    if (!tool_read_input(config, config_bytes, error)) return tool_fail("configuration " + error);
    VXM_SCENE s;
    if (!load_input(s, scene_path)) return EXIT_TOOL_FAILED;
    SceneConfigReport report = scene_config_apply(
        &s,
        std::string_view(reinterpret_cast<const char*>(config_bytes.data()), config_bytes.size()),
        config);
    json problems = json::array();
    for (const std::string& p : report.problems) {
        fprintf(stderr, "%s\n", terminal_text(p).c_str());
        problems.push_back(problem_text(p, config));
    }
    // The scene goes back as it came: its version, with or without version
    // chunks, and the neighbour lists its file brought.
    SceneWriteOptions options;
    options.versionmajor = s.versionmajor;
    options.versionminor = s.versionminor;
    options.keep_neighbours = true;
    if (!out.empty()) {
        std::vector<uint8_t> bytes;
        int err = 0;
        if (file_read_all(scene_path, bytes, &err))
            options.version_chunks = file_has_chunk(bytes, 1) || file_has_chunk(bytes, 2);
    }
    bool written = out.empty() || tool_write_file(out, scene_write_bytes(&s, options), error);
    int32_t maxpass = s.maxpass;
    scene_free(&s);
    if (!written) return tool_fail_write(error);
    json j = {{"scene", message_text(scene_path)},
              {"config", message_text(config)},
              {"file", out.empty() ? json(nullptr) : json(message_text(out))},
              {"lines", report.lines},
              {"applied", report.applied},
              {"ignored", report.ignored},
              {"skipped", report.problems.size()},
              {"problems", problems},
              {"maxpass", maxpass}};
    printf("%s\n", j.dump(1).c_str());
    return EXIT_TOOL_DONE;
}

} // namespace

int tool_config(const std::vector<std::string>& args) {
    if (args.empty())
        return tool_fail("usage: config write SCENE OUT | config read SCENE CONFIG [-o FILE]");
    if (args[0] == "write") return config_write(args);
    if (args[0] == "read") return config_read(args);
    return tool_fail("config: unknown command " + args[0]);
}
