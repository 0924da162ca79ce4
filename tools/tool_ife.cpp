// orvath-tool ife: inspection of interface-layer files. `ife dump FILE` prints
// the records the loader makes of FILE, without GL (texture names are not
// resolved: "texture" is left out).
#include "ife/ife.h"
#include "platform/fileio.h"
#include "tools/latin1.h"
#include "tools/tool.h"
#include "core/exit_codes.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// ordered_json keeps the fields in the order written here; the default json type would sort them
// by name.
nlohmann::ordered_json key_json(const ife_keys& k) {
    return {
        {"time", k.time},         {"x", k.x},         {"y", k.y},           {"easing", k.easing},
        {"rotation", k.rotation}, {"width", k.width}, {"height", k.height}, {"red", k.red},
        {"green", k.green},       {"blue", k.blue},   {"alpha", k.alpha}};
}

// Texts are Latin-1 bytes: each shows as the character of its value.
std::string text(const Str255& s) {
    // Converted because the JSON library's dump throws on strings that are not valid UTF-8.
    return latin1_to_utf8(s.view());
}

// Both loops trust the stored counts, so `layer_count` and each `key_count` must match the arrays
// they belong to. A count of 0 gives an empty list without touching the array. The result holds
// its own copies of the values.
nlohmann::ordered_json interface_json(const ife_interface& ifc) {
    nlohmann::ordered_json layers = nlohmann::ordered_json::array();
    for (int32_t i = 0; i < ifc.layer_count; i++) {
        const ife_layer& l = ifc.layers[i];
        nlohmann::ordered_json keys = nlohmann::ordered_json::array();
        for (int32_t k = 0; k < l.key_count; k++)
            keys.push_back(key_json(l.keys[k]));
        layers.push_back({{"name", text(l.name)},
                          {"text2", text(l.text2)},
                          {"text3", text(l.text3)},
                          {"key_count", l.key_count},
                          {"blend", l.blend},
                          {"keys", keys}});
    }
    return {{"layer_count", ifc.layer_count},
            {"reserved_count", ifc.reserved_count},
            {"layers", layers}};
}

// Messages name the path as file_native_path returns it, which need not be the text given on the
// command line.
int dump(const std::string& file) {
    std::string path = file_native_path(file);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tool_read_input(path, bytes, error)) return tool_fail(error);
    ife_interface ifc{};
    if (!ife_parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ifc, error))
        return tool_fail(path + ": " + error);
    // Turned into text before ife_free, since interface_json reads the layers and keys that the
    // interface owns. Nothing after the free uses `ifc`.
    std::string out = interface_json(ifc).dump(2);
    ife_free(ifc);
    printf("%s\n", out.c_str());
    return EXIT_TOOL_DONE;
}

} // namespace

int tool_ife(const std::vector<std::string>& args) {
    // Needs exactly one file after "dump"; everything else ends in the usage message and
    // EXIT_TOOL_FAILED.
    if (args.size() == 2 && args[0] == "dump") return dump(args[1]);
    return tool_fail("usage: orvath-tool ife dump FILE");
}
