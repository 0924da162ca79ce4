// Readable timelines: named operator types and parameters, named easings and
// times in show milliseconds or beats, to and from the project image.
#include "tools/fex_timeline.h"
#include "fex/player.h"

#include <cmath>
#include <cstring>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

struct TypeName {
    int32_t type;
    const char* name;
    bool uses_target;
};
const TypeName type_names[] = {
    {FEX_OP_VIEWPORT, "viewport", false},         {FEX_OP_OBJECT_ROTATION, "object_rotation", true},
    {FEX_OP_FIELD_OF_VIEW, "field_of_view", true}, {FEX_OP_CLEAR, "clear", false},
    {FEX_OP_SCENE, "scene", true},                 {FEX_OP_INTERFACE, "interface", true},
    {FEX_OP_NOISE, "noise", false},                {FEX_OP_OVERLAY, "overlay", false},
    {FEX_OP_BLUR_H, "blur_h", false},              {FEX_OP_BLUR_V, "blur_v", false},
    {FEX_OP_BLUR_HV, "blur_hv", false},            {FEX_OP_CAPTURE, "capture", false},
    {FEX_OP_EMITTER_FLICKER, "emitter_flicker", false}, {FEX_OP_RING, "ring", false},
    {FEX_OP_GRID, "grid", false},                  {FEX_OP_ARCS, "arcs", false},
    {FEX_OP_POINT_FIELD, "point_field", false},    {FEX_OP_EMITTER_SWITCH, "emitter_switch", false},
};

const char* easing_names[] = {"linear", "sine", "cosine"};
const char* clear_names[] = {"colour", "depth", "accum", "stencil"};
const char* blend_names[] = {"off", "add", "colour"};
const char* axis_names[] = {"x", "y", "z"};

// The parameters each type names, and where they live in the 32 bytes.
enum class Kind { Byte, Word, Flag, Colour, ClearSet, Blend, Axis };
struct Param {
    int32_t type;
    const char* name;
    Kind kind;
    int at;
};
const Param params[] = {
    {FEX_OP_VIEWPORT, "x", Kind::Word, 0},        {FEX_OP_VIEWPORT, "y", Kind::Word, 2},
    {FEX_OP_VIEWPORT, "width", Kind::Word, 4},    {FEX_OP_VIEWPORT, "height", Kind::Word, 6},
    {FEX_OP_CAPTURE, "x", Kind::Word, 0},         {FEX_OP_CAPTURE, "y", Kind::Word, 2},
    {FEX_OP_CAPTURE, "width", Kind::Word, 4},     {FEX_OP_CAPTURE, "height", Kind::Word, 6},
    {FEX_OP_CAPTURE, "slot", Kind::Byte, 8},      {FEX_OP_OBJECT_ROTATION, "object", Kind::Word, 0},
    {FEX_OP_OBJECT_ROTATION, "axis", Kind::Axis, 2}, {FEX_OP_OBJECT_ROTATION, "all", Kind::Flag, 3},
    {FEX_OP_CLEAR, "colour", Kind::Colour, 0},    {FEX_OP_CLEAR, "clear", Kind::ClearSet, 3},
    {FEX_OP_SCENE, "particles", Kind::Flag, 1},   {FEX_OP_SCENE, "shadows", Kind::Flag, 2},
    {FEX_OP_OVERLAY, "colour", Kind::Colour, 0},  {FEX_OP_OVERLAY, "slot", Kind::Byte, 3},
    {FEX_OP_OVERLAY, "blend", Kind::Blend, 4},    {FEX_OP_BLUR_H, "slot", Kind::Byte, 0},
    {FEX_OP_BLUR_V, "slot", Kind::Byte, 0},       {FEX_OP_BLUR_HV, "slot", Kind::Byte, 0},
};

const TypeName* type_by_name(const std::string& name) {
    for (const TypeName& t : type_names)
        if (name == t.name) return &t;
    return nullptr;
}
const TypeName* type_by_number(int32_t type) {
    for (const TypeName& t : type_names)
        if (type == t.type) return &t;
    return nullptr;
}

int index_of(const char* const* names, int count, const std::string& name) {
    for (int i = 0; i < count; i++)
        if (name == names[i]) return i;
    return -1;
}

bool read_int(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    if (d != std::floor(d) || d < double(lo) || d > double(hi)) return false;
    out = int64_t(d);
    return true;
}

bool set_param(const Param& p, const json& v, uint8_t* bytes, std::string& error) {
    int64_t n = 0;
    auto bad = [&](const char* what) {
        error = std::string("\"") + p.name + "\": " + what;
        return false;
    };
    switch (p.kind) {
    case Kind::Byte:
        if (!read_int(v, 0, 255, n)) return bad("a whole number 0 to 255");
        bytes[p.at] = uint8_t(n);
        return true;
    case Kind::Word:
        if (!read_int(v, 0, 65535, n)) return bad("a whole number 0 to 65535");
        bytes[p.at] = uint8_t(n & 0xff);
        bytes[p.at + 1] = uint8_t(n >> 8);
        return true;
    case Kind::Flag:
        if (!v.is_boolean()) return bad("true or false");
        bytes[p.at] = v.get<bool>() ? 1 : 0;
        return true;
    case Kind::Colour:
        if (!v.is_array() || v.size() != 3) return bad("three numbers 0 to 255");
        for (int i = 0; i < 3; i++) {
            if (!read_int(v[size_t(i)], 0, 255, n)) return bad("three numbers 0 to 255");
            bytes[p.at + i] = uint8_t(n);
        }
        return true;
    case Kind::ClearSet:
        if (!v.is_array()) return bad("a list of \"colour\", \"depth\", \"accum\", \"stencil\"");
        for (const json& e : v) {
            int i = e.is_string() ? index_of(clear_names, 4, e.get<std::string>()) : -1;
            if (i < 0) return bad("a list of \"colour\", \"depth\", \"accum\", \"stencil\"");
            bytes[p.at + i] = 1;
        }
        return true;
    case Kind::Blend: {
        int i = v.is_string() ? index_of(blend_names, 3, v.get<std::string>()) : -1;
        if (i < 0) return bad("\"off\", \"add\" or \"colour\"");
        bytes[p.at] = uint8_t(i);
        return true;
    }
    case Kind::Axis: {
        int i = v.is_string() ? index_of(axis_names, 3, v.get<std::string>()) : -1;
        if (i < 0) return bad("\"x\", \"y\" or \"z\"");
        bytes[p.at] = uint8_t(i);
        return true;
    }
    }
    return false;
}

ordered_json get_param(const Param& p, const uint8_t* b) {
    switch (p.kind) {
    case Kind::Byte: return b[p.at];
    case Kind::Word: return b[p.at] | b[p.at + 1] << 8;
    case Kind::Flag: return b[p.at] != 0;
    case Kind::Colour: return ordered_json::array({b[p.at], b[p.at + 1], b[p.at + 2]});
    case Kind::ClearSet: {
        ordered_json set = ordered_json::array();
        for (int i = 0; i < 4; i++)
            if (b[p.at + i]) set.push_back(clear_names[i]);
        return set;
    }
    case Kind::Blend: return b[p.at] < 3 ? ordered_json(blend_names[b[p.at]]) : ordered_json(b[p.at]);
    case Kind::Axis: return b[p.at] < 3 ? ordered_json(axis_names[b[p.at]]) : ordered_json(b[p.at]);
    }
    return nullptr;
}

bool parse_key(const json& k, double bpm, double offset, int32_t start_ms, int32_t end_ms,
               FEX_Key& key, std::string& error) {
    if (!k.is_object()) {
        error = "a key is an object";
        return false;
    }
    double from = 0, to = 0;
    if (!k.contains("from") || !k.contains("to")) {
        error = "a key needs \"from\" and \"to\"";
        return false;
    }
    if (!fex_timeline_ms(k["from"], bpm, offset, from, error) ||
        !fex_timeline_ms(k["to"], bpm, offset, to, error))
        return false;
    if (to <= from) {
        error = "a key's \"to\" must come after its \"from\"";
        return false;
    }
    key = FEX_Key{};
    key.start = int32_t(std::ceil(fex_timeline_thousandths(from, start_ms, end_ms) - 1e-9));
    key.end = int32_t(std::ceil(fex_timeline_thousandths(to, start_ms, end_ms) - 1e-9)) - 1;
    if (key.end < key.start) key.end = key.start;
    int64_t a = 0, b = 0, c = 0;
    if (k.contains("value")) {
        if (!read_int(k["value"], INT32_MIN, INT32_MAX, a)) {
            error = "\"value\" must be a whole number";
            return false;
        }
        b = c = a;
    } else if (k.contains("values")) {
        const json& v = k["values"];
        if (!v.is_array() || v.size() != 3 || !read_int(v[0], INT32_MIN, INT32_MAX, a) ||
            !read_int(v[1], INT32_MIN, INT32_MAX, b) || !read_int(v[2], INT32_MIN, INT32_MAX, c)) {
            error = "\"values\" must be three whole numbers: start, middle, end";
            return false;
        }
    } else if (!k.value("random", false)) {
        error = "a key needs \"value\" or \"values\"";
        return false;
    }
    if (k.value("random", false)) a = -303;
    key.value_start = int32_t(a);
    key.value_mid = int32_t(b);
    key.value_end = int32_t(c);
    std::string easing = k.value("easing", std::string("linear"));
    int e = index_of(easing_names, 3, easing);
    if (e < 0) {
        error = "\"easing\" must be \"linear\", \"sine\" or \"cosine\"";
        return false;
    }
    key.easing = uint8_t(e);
    return true;
}

bool parse_operator(const json& o, double bpm, double offset, int32_t start_ms, int32_t end_ms,
                    FEX_OperatorImage& out, std::string& error) {
    if (!o.is_object() || !o.contains("type") || !o["type"].is_string()) {
        error = "an operator needs a \"type\" name";
        return false;
    }
    std::string name = o["type"].get<std::string>();
    const TypeName* t = type_by_name(name);
    if (!t) {
        error = "unknown operator type \"" + name + "\"";
        return false;
    }
    out = FEX_OperatorImage{};
    out.record.type = t->type;
    out.record.name = Str255(o.value("name", name));
    int64_t target = 0;
    if (o.contains("target") && !read_int(o["target"], 0, INT32_MAX, target)) {
        error = "\"target\" must be a whole number";
        return false;
    }
    out.record.target = int32_t(target);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string& field = it.key();
        if (field == "type" || field == "name" || field == "target" || field == "keys") continue;
        const Param* found = nullptr;
        for (const Param& p : params)
            if (p.type == t->type && field == p.name) found = &p;
        if (!found) {
            error = "\"" + name + "\" has no parameter \"" + field + "\"";
            return false;
        }
        if (!set_param(*found, it.value(), out.record.params, error)) return false;
    }
    if (!o.contains("keys") || !o["keys"].is_array()) {
        error = "an operator needs a list of \"keys\"";
        return false;
    }
    for (size_t i = 0; i < o["keys"].size(); i++) {
        FEX_Key key;
        if (!parse_key(o["keys"][i], bpm, offset, start_ms, end_ms, key, error)) {
            error = "key " + std::to_string(i) + ": " + error;
            return false;
        }
        out.keys.push_back(key);
    }
    out.record.key_count = int32_t(out.keys.size());
    out.stored_keys = 0;
    return true;
}

} // namespace

bool fex_timeline_ms(const json& v, double bpm, double offset_ms, double& ms, std::string& error) {
    if (v.is_number()) {
        ms = v.get<double>();
        return true;
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.size() > 1 && s.back() == 'b') {
            char* end = nullptr;
            double beats = strtod(s.c_str(), &end);
            if (end == s.c_str() + s.size() - 1) {
                if (bpm <= 0) {
                    error = "a time in beats needs \"tempo\": {\"bpm\": ...}";
                    return false;
                }
                ms = offset_ms + beats * 60000.0 / bpm;
                return true;
            }
        }
    }
    error = "a time is milliseconds (a number) or beats (\"16b\"), not " + v.dump();
    return false;
}

double fex_timeline_thousandths(double ms, int32_t start_ms, int32_t end_ms) {
    return (ms - double(start_ms)) / (double(end_ms) - double(start_ms)) * 1000.0;
}

static bool fex_timeline_to_image_body(const json& j, FEX_ProjectImage& image, std::string& error) {
    image = FEX_ProjectImage{};
    double bpm = 0, offset = 0;
    if (j.contains("tempo")) {
        bpm = j["tempo"].value("bpm", 0.0);
        offset = j["tempo"].value("offset_ms", 0.0);
    }
    if (!j.contains("window") || !j["window"].is_array() || j["window"].size() != 2) {
        error = "\"window\" must be [start, end]";
        return false;
    }
    double start = 0, end = 0;
    if (!fex_timeline_ms(j["window"][0], bpm, offset, start, error) ||
        !fex_timeline_ms(j["window"][1], bpm, offset, end, error))
        return false;
    image.header.start_ms = int32_t(std::lround(start));
    image.header.end_ms = int32_t(std::lround(end));
    if (image.header.end_ms <= image.header.start_ms) {
        error = "\"window\" must end after it starts";
        return false;
    }
    image.header.name = Str255(j.value("name", std::string()));
    for (const char* list : {"scenes", "interfaces"}) {
        if (!j.contains(list)) continue;
        for (const json& p : j[list]) {
            if (!p.is_string()) {
                error = std::string("\"") + list + "\" holds file names";
                return false;
            }
            (std::strcmp(list, "scenes") == 0 ? image.scene_paths : image.interface_paths)
                .push_back(Str255("data\\" + p.get<std::string>()));
        }
    }
    if (j.contains("operators")) {
        for (size_t i = 0; i < j["operators"].size(); i++) {
            FEX_OperatorImage op;
            if (!parse_operator(j["operators"][i], bpm, offset, image.header.start_ms,
                                image.header.end_ms, op, error)) {
                error = "operator " + std::to_string(i) + ": " + error;
                return false;
            }
            image.operators.push_back(op);
        }
    }
    image.header.scene_count = int32_t(image.scene_paths.size());
    image.header.interface_count = int32_t(image.interface_paths.size());
    image.header.operator_count = int32_t(image.operators.size());
    return true;
}

ordered_json fex_image_to_timeline(const FEX_ProjectImage& image) {
    const FEX_Project& h = image.header;
    ordered_json j;
    j["format"] = "timeline";
    j["name"] = h.name.str();
    j["window"] = {h.start_ms, h.end_ms};
    ordered_json scenes = ordered_json::array(), interfaces = ordered_json::array();
    for (const Str255& p : image.scene_paths) scenes.push_back(std::string(fex_file_name_part(p).view()));
    for (const Str255& p : image.interface_paths)
        interfaces.push_back(std::string(fex_file_name_part(p).view()));
    j["scenes"] = scenes;
    j["interfaces"] = interfaces;
    ordered_json ops = ordered_json::array();
    double span = double(h.end_ms) - double(h.start_ms);
    for (const FEX_OperatorImage& op : image.operators) {
        ordered_json o;
        const TypeName* t = type_by_number(op.record.type);
        o["type"] = t ? ordered_json(t->name) : ordered_json(op.record.type);
        if (op.record.name.len && (!t || op.record.name.view() != t->name)) o["name"] = op.record.name.str();
        if (!t || t->uses_target) o["target"] = op.record.target;
        for (const Param& p : params)
            if (p.type == op.record.type) o[p.name] = get_param(p, op.record.params);
        ordered_json keys = ordered_json::array();
        for (const FEX_Key& k : op.keys) {
            ordered_json kj;
            kj["from"] = std::round((double(h.start_ms) + k.start * span / 1000.0) * 1000.0) / 1000.0;
            kj["to"] = std::round((double(h.start_ms) + (k.end + 1) * span / 1000.0) * 1000.0) / 1000.0;
            if (k.value_start == -303) kj["random"] = true;
            if (k.value_start == k.value_mid && k.value_mid == k.value_end) kj["value"] = k.value_mid;
            else kj["values"] = {k.value_start, k.value_mid, k.value_end};
            kj["easing"] = k.easing < 3 ? ordered_json(easing_names[k.easing]) : ordered_json(k.easing);
            keys.push_back(kj);
        }
        o["keys"] = keys;
        ops.push_back(o);
    }
    j["operators"] = ops;
    return j;
}

// A field of the wrong kind ("bpm": "fast") is refused, not thrown.
bool fex_timeline_to_image(const json& j, FEX_ProjectImage& image, std::string& error) {
    try {
        return fex_timeline_to_image_body(j, image, error);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("a value of the wrong kind: ") + e.what();
        return false;
    }
}
