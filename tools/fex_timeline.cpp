// Readable timelines: named operator types and parameters, named easings and
// times in show milliseconds or beats, to and from the project image.
#include "tools/fex_timeline.h"
#include "fex/project.h"
#include "tools/latin1.h"
#include "tools/source_check.h"

#include <cmath>
#include <cstring>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// One operator type as the timeline names it. The name is also the operator's default name:
// parse_operator stores it when the file gives a type name but no "name", and
// fex_image_to_timeline leaves "name" out when it finds it. uses_target marks the types whose
// target is an index into the project's scenes, or into its interfaces for FEX_OP_INTERFACE; only
// those are range checked.
struct TypeName {
    int32_t type;
    const char* name;
    bool uses_target;
};
// Searched by name or by number, so the order of the rows matters only for the list of known names
// in an error message. A number without a row can still be read and written, as a plain number
// with its parameters in "param_bytes".
const TypeName type_names[] = {
    {FEX_OP_VIEWPORT, "viewport", false},
    {FEX_OP_OBJECT_ROTATION, "object_rotation", true},
    {FEX_OP_FIELD_OF_VIEW, "field_of_view", true},
    {FEX_OP_CLEAR, "clear", false},
    {FEX_OP_SCENE, "scene", true},
    {FEX_OP_INTERFACE, "interface", true},
    {FEX_OP_NOISE, "noise", false},
    {FEX_OP_OVERLAY, "overlay", false},
    {FEX_OP_BLUR_H, "blur_h", false},
    {FEX_OP_BLUR_V, "blur_v", false},
    {FEX_OP_BLUR_HV, "blur_hv", false},
    {FEX_OP_CAPTURE, "capture", false},
    {FEX_OP_EMITTER_FLICKER, "emitter_flicker", false},
    {FEX_OP_RING, "ring", false},
    {FEX_OP_GRID, "grid", false},
    {FEX_OP_ARCS, "arcs", false},
    {FEX_OP_POINT_FIELD, "point_field", false},
    {FEX_OP_EMITTER_SWITCH, "emitter_switch", false},
};

// In these four tables the position of a name is what gets stored: for easing, blend and axis the
// index is the byte value, for clear it is the offset of the byte to set. Reordering a table would
// change the meaning of existing projects. The lengths 3 and 4 are repeated by hand at the
// index_of calls and in get_param and key_timeline.
const char* easing_names[] = {"linear", "sine", "cosine"};
const char* clear_names[] = {"colour", "depth", "accum", "stencil"};
const char* blend_names[] = {"off", "add", "colour"};
const char* axis_names[] = {"x", "y", "z"};

// The parameters each type names, and where they live in the 32 bytes.
enum class Kind { Byte, Word, Flag, Colour, ClearSet, Blend, Axis };
// One named parameter: `at` is its first byte in the operator's params, and `kind` decides how
// many bytes follow and how they are spelled. Word takes 2 bytes, Colour 3, ClearSet 4, the others
// 1. set_param, get_param and the width table in fex_image_to_timeline must agree on this. A name
// must not equal one of the common operator fields such as "name" or "keys", because
// parse_operator skips those before it looks here.
struct Param {
    int32_t type;
    const char* name;
    Kind kind;
    int at;
};
// Rows of one type must not overlap: clear has its colour in bytes 0 to 2 and its set in bytes 3
// to 6. The order of the rows is the order in which the parameters are written out.
const Param params[] = {
    {FEX_OP_VIEWPORT, "x", Kind::Word, 0},
    {FEX_OP_VIEWPORT, "y", Kind::Word, 2},
    {FEX_OP_VIEWPORT, "width", Kind::Word, 4},
    {FEX_OP_VIEWPORT, "height", Kind::Word, 6},
    {FEX_OP_CAPTURE, "x", Kind::Word, 0},
    {FEX_OP_CAPTURE, "y", Kind::Word, 2},
    {FEX_OP_CAPTURE, "width", Kind::Word, 4},
    {FEX_OP_CAPTURE, "height", Kind::Word, 6},
    {FEX_OP_CAPTURE, "slot", Kind::Byte, 8},
    {FEX_OP_OBJECT_ROTATION, "object", Kind::Word, 0},
    {FEX_OP_OBJECT_ROTATION, "axis", Kind::Axis, 2},
    {FEX_OP_OBJECT_ROTATION, "all", Kind::Flag, 3},
    {FEX_OP_CLEAR, "colour", Kind::Colour, 0},
    {FEX_OP_CLEAR, "clear", Kind::ClearSet, 3},
    {FEX_OP_SCENE, "particles", Kind::Flag, 1},
    {FEX_OP_SCENE, "shadows", Kind::Flag, 2},
    {FEX_OP_OVERLAY, "colour", Kind::Colour, 0},
    {FEX_OP_OVERLAY, "slot", Kind::Byte, 3},
    {FEX_OP_OVERLAY, "blend", Kind::Blend, 4},
    {FEX_OP_BLUR_H, "slot", Kind::Byte, 0},
    {FEX_OP_BLUR_V, "slot", Kind::Byte, 0},
    {FEX_OP_BLUR_HV, "slot", Kind::Byte, 0},
};

// The match is exact, case included. Null for an unknown name, which parse_operator turns into an
// error with a suggestion.
const TypeName* type_by_name(const std::string& name) {
    for (const TypeName& t : type_names)
        if (name == t.name) return &t;
    return nullptr;
}
// Null for a number without a row, which is no error: callers then fall back to the bare number.
const TypeName* type_by_number(int32_t type) {
    for (const TypeName& t : type_names)
        if (type == t.type) return &t;
    return nullptr;
}

// The match is exact; -1 when the name is not in the table. `count` must not exceed the table's
// length, since nothing else stops the loop.
int index_of(const char* const* names, int count, const std::string& name) {
    for (int i = 0; i < count; i++)
        if (name == names[i]) return i;
    return -1;
}

// False with `error` naming the first field of `j` that `known` lacks, and
// the nearest known name (or all of them, with `list`).
bool known_fields(const json& j, const std::vector<std::string>& known, std::string& error,
                  bool list = false) {
    // source_known_fields reports by throwing, while the readers here return false with a message,
    // so the exception is converted at this point. The path passed is empty; a caller reading a
    // nested object puts its own prefix before the message, as the tempo does.
    try {
        source_known_fields(j, "", known, list);
        return true;
    } catch (const SourceError& e) {
        error = e.message;
        return false;
    }
}

// Texts: Latin-1 characters; bytes kept past the length as a "tail" of hex
// digits ({"text": "name", "tail": "0a00ff"}) when they are not all zero.
std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Reverses hex and also takes capital digits: "0a" gives 0 * 16 + 10 = 10. An odd number of digits
// or any other character is refused, and `out` may then hold the pairs decoded before it. An empty
// string is valid and gives no bytes.
bool unhex(const std::string& s, std::vector<uint8_t>& out) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int a = nibble(s[i]), b = nibble(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(uint8_t(a * 16 + b));
    }
    return true;
}

// Length of the bytes past the text that are not all zero.
size_t tail_length(const Str255& s) {
    // Scans back from the end of the buffer, so zeros inside the tail are kept and only those
    // after its last non-zero byte are dropped. With a length of 4 followed by 0a 00 ff and then
    // zeros, `end` stops at 7 and the tail is 3 bytes.
    size_t end = sizeof s.text;
    while (end > s.len && s.text[end - 1] == 0)
        end--;
    return end - s.len;
}

// Gives a plain string when nothing but zeros follows the text, else the object with "text" and
// "tail". text_from_json accepts both forms.
ordered_json text_json(const Str255& s) {
    ordered_json text = latin1_to_utf8(s.view());
    size_t tail = tail_length(s);
    if (!tail) return text;
    return {{"text", text}, {"tail", hex(reinterpret_cast<const uint8_t*>(s.text) + s.len, tail)}};
}

// `s` is assigned before the tail is checked, so a refused tail leaves it already changed; use it
// only when the result is true.
bool text_from_json(const json& j, Str255& s, std::string& error) {
    const json* text = &j;
    if (j.is_object()) {
        if (!j.contains("text")) {
            error = "a text with a tail needs \"text\"";
            return false;
        }
        text = &j["text"];
    }
    if (!text->is_string()) {
        error = "a text is needed";
        return false;
    }
    std::string bytes;
    uint32_t bad = 0;
    if (!utf8_to_latin1(text->get_ref<const std::string&>(), bytes, &bad)) {
        error = latin1_refusal(bad);
        return false;
    }
    // Counted after the conversion, so the limit applies to Latin-1 bytes: an accented letter that
    // takes two bytes in UTF-8 counts once. The length has to be checked before the Str255 is
    // built from the bytes.
    if (bytes.size() > 255) {
        error = "longer than 255 characters";
        return false;
    }
    s = Str255(bytes);
    if (j.is_object() && j.contains("tail")) {
        std::vector<uint8_t> tail;
        // The sum keeps the memcpy below inside the buffer: with a text of 4 characters the tail
        // may fill at most sizeof s.text - 4 bytes. The length of `s` stays that of the text, so
        // the tail never becomes part of it.
        if (!j["tail"].is_string() || !unhex(j["tail"].get<std::string>(), tail) ||
            s.len + tail.size() > sizeof s.text) {
            error = "\"tail\" must be hex digits for the bytes past the text";
            return false;
        }
        memcpy(s.text + s.len, tail.data(), tail.size());
    }
    return true;
}

// A stored path: "name.vxm" for "data\\name.vxm", else the whole stored
// path as {"path": ...} (with its tail, if any).
ordered_json path_json(const Str255& p) {
    Str255 name = fex_file_name_part(p);
    // The short form is used only when path_from_json would rebuild the very same path from it: no
    // tail, the prefix plus the name equals the stored path, and exactly the 5 characters of
    // "data\" come before the name. Any other path is written whole, because the short form would
    // lose the difference.
    if (!tail_length(p) && Str255("data\\" + name.str()) == p && name.len == p.len - 5)
        return latin1_to_utf8(name.view());
    ordered_json j = {{"path", latin1_to_utf8(p.view())}};
    size_t tail = tail_length(p);
    if (tail) j["tail"] = hex(reinterpret_cast<const uint8_t*>(p.text) + p.len, tail);
    return j;
}

bool path_from_json(const json& j, Str255& p, std::string& error) {
    if (j.is_object()) {
        if (!j.contains("path")) {
            error = "a stored path is {\"path\": ...}";
            return false;
        }
        // Recast as a text object, so that the character, length and tail checks of text_from_json
        // serve for whole paths too. No prefix is added here: the path is stored as given.
        json text = {{"text", j["path"]}};
        if (j.contains("tail")) text["tail"] = j["tail"];
        return text_from_json(text, p, error);
    }
    Str255 name;
    if (!text_from_json(j, name, error)) return false;
    // The prefix "data\" takes 5 of the 255 characters a Str255 text may have, which leaves 250.
    if (name.len > 250) {
        error = "a file name is at most 250 characters";
        return false;
    }
    p = Str255("data\\" + name.str());
    return true;
}

// Goes through double, so 3.0 counts as whole and 2.5 does not. The range is tested before the
// cast, because converting an out-of-range double to an integer is undefined. `out` is left alone
// on failure, and callers rely on that for their defaults. The 32-bit limits used here are exact
// in a double; full 64-bit limits would not be.
bool read_int(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    if (d != std::floor(d) || d < double(lo) || d > double(hi)) return false;
    out = int64_t(d);
    return true;
}

// Writes one parameter into the operator's 32 bytes, the reverse of get_param. Bytes are only ever
// set, so the caller must start from a fresh record. A refusal may leave part of a colour or clear
// set written, and parse_operator then gives up the whole operator.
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
        // Low byte first, whatever the machine's byte order: 1920 is stored as 128, 7, and
        // get_param reads it back as 128 + 7 * 256.
        bytes[p.at] = uint8_t(n & 0xff);
        bytes[p.at + 1] = uint8_t(n >> 8);
        return true;
    case Kind::Flag:
        // Other byte values than 0 and 1 stand as numbers.
        if (v.is_number()) {
            if (!read_int(v, 0, 255, n)) return bad("true, false or a whole number 0 to 255");
            bytes[p.at] = uint8_t(n);
            return true;
        }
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
        // Four numbers stand for the four bytes when they are not all 0 or 1.
        if (v.size() == 4 && v[0].is_number()) {
            for (int i = 0; i < 4; i++) {
                if (!read_int(v[size_t(i)], 0, 255, n)) return bad("four whole numbers 0 to 255");
                bytes[p.at + i] = uint8_t(n);
            }
            return true;
        }
        // Each name sets its own byte to 1, so order and repeats do not matter: ["depth",
        // "colour"] gives 1, 1, 0, 0. Names that are absent are not cleared here, and an empty
        // list changes nothing.
        for (const json& e : v) {
            int i = e.is_string() ? index_of(clear_names, 4, e.get<std::string>()) : -1;
            if (i < 0) return bad("a list of \"colour\", \"depth\", \"accum\", \"stencil\"");
            bytes[p.at + i] = 1;
        }
        return true;
    case Kind::Blend: {
        if (v.is_number()) {
            if (!read_int(v, 0, 255, n)) return bad("a whole number 0 to 255");
            bytes[p.at] = uint8_t(n);
            return true;
        }
        int i = v.is_string() ? index_of(blend_names, 3, v.get<std::string>()) : -1;
        if (i < 0) return bad("\"off\", \"add\" or \"colour\"");
        bytes[p.at] = uint8_t(i);
        return true;
    }
    case Kind::Axis: {
        if (v.is_number()) {
            if (!read_int(v, 0, 255, n)) return bad("a whole number 0 to 255");
            bytes[p.at] = uint8_t(n);
            return true;
        }
        int i = v.is_string() ? index_of(axis_names, 3, v.get<std::string>()) : -1;
        if (i < 0) return bad("\"x\", \"y\" or \"z\"");
        bytes[p.at] = uint8_t(i);
        return true;
    }
    }
    return false;
}

// Chooses the readable spelling when the stored byte has one and the bare number otherwise, in a
// form that set_param takes back. A flag byte of 1 becomes true, while 7 stays 7.
ordered_json get_param(const Param& p, const uint8_t* b) {
    switch (p.kind) {
    case Kind::Byte:
        return b[p.at];
    case Kind::Word:
        return b[p.at] | b[p.at + 1] << 8;
    case Kind::Flag:
        return b[p.at] < 2 ? ordered_json(b[p.at] != 0) : ordered_json(b[p.at]);
    case Kind::Colour:
        return ordered_json::array({b[p.at], b[p.at + 1], b[p.at + 2]});
    case Kind::ClearSet: {
        ordered_json set = ordered_json::array();
        bool named = true;
        // One byte above 1 turns the whole set into numbers, since names can only say 0 or 1: the
        // bytes 1, 0, 1, 0 give ["colour", "accum"], but 1, 0, 2, 0 give [1, 0, 2, 0].
        for (int i = 0; i < 4; i++)
            named = named && b[p.at + i] < 2;
        for (int i = 0; i < 4; i++)
            if (!named)
                set.push_back(b[p.at + i]);
            else if (b[p.at + i])
                set.push_back(clear_names[i]);
        return set;
    }
    case Kind::Blend:
        return b[p.at] < 3 ? ordered_json(blend_names[b[p.at]]) : ordered_json(b[p.at]);
    case Kind::Axis:
        return b[p.at] < 3 ? ordered_json(axis_names[b[p.at]]) : ordered_json(b[p.at]);
    }
    return nullptr;
}

// How many scenes and interfaces the project lists.
struct Lists {
    size_t scenes = 0;
    size_t interfaces = 0;
};

// Reads one key into thousandths of the window start_ms to end_ms. Times come either as "from" and
// "to", in milliseconds or beats with an exclusive end, or as "start" and "end", the stored
// thousandths with an inclusive end. key_timeline also calls this to test its own output, so a
// change here alters which form gets written.
bool parse_key(const json& k, double bpm, double offset, int32_t start_ms, int32_t end_ms,
               FEX_Key& key, std::string& error) {
    if (!k.is_object()) {
        error = "a key is an object";
        return false;
    }
    if (!known_fields(
            k, {"from", "to", "start", "end", "value", "values", "random", "easing", "padding"},
            error, true))
        return false;
    if (k.contains("value") && k.contains("values")) {
        error = "a key gives \"value\" (one for start, middle and end) or \"values\" (three), "
                "not both";
        return false;
    }
    if (k.contains("random") && !k["random"].is_boolean()) {
        error = "\"random\" must be true or false";
        return false;
    }
    key = FEX_Key{};
    // Either stored field selects this form, and mixing it with "from" or "to" is refused. It
    // needs no usable window and does not ask that the end come after the start, so it can hold
    // keys that the millisecond form has to refuse.
    if (k.contains("start") || k.contains("end")) {
        // Thousandths of the window, as stored.
        int64_t start = 0, end = 0;
        if (!k.contains("start") || !k.contains("end") || k.contains("from") || k.contains("to") ||
            !read_int(k["start"], INT32_MIN, INT32_MAX, start) ||
            !read_int(k["end"], INT32_MIN, INT32_MAX, end)) {
            error = "a key gives \"start\" and \"end\" (whole thousandths of the window) or "
                    "\"from\" and \"to\"";
            return false;
        }
        key.start = int32_t(start);
        key.end = int32_t(end);
    } else {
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
        if (end_ms <= start_ms) {
            error = "a key in milliseconds needs a \"window\" that ends after it starts";
            return false;
        }
        // Rounding both ends up and taking one off the last makes neighbouring keys meet without
        // overlap. In a window of 0 to 60000, 1000 to 2000 gives 16.67 and 33.33, so the key runs
        // from 17 to 33, and a key from 2000 starts at 34. The 1e-9 keeps a time that falls on a
        // whole thousandth from being pushed to the next one by floating-point noise.
        double first = std::ceil(fex_timeline_thousandths(from, start_ms, end_ms) - 1e-9);
        double last = std::ceil(fex_timeline_thousandths(to, start_ms, end_ms) - 1e-9) - 1;
        // Written as a negated range so that a NaN, for which every comparison is false, is
        // refused too. This must come before the casts to int32_t.
        if (!(first >= INT32_MIN && first <= INT32_MAX && last >= INT32_MIN && last <= INT32_MAX)) {
            error = "a key's times lie too far outside the window";
            return false;
        }
        key.start = int32_t(first);
        key.end = int32_t(last);
        // A key shorter than a thousandth can round to nothing: in a window of 0 to 60000, 1000 to
        // 1010 gives a first of 17 and a last of 16. It is kept as the single thousandth 17.
        if (key.end < key.start) key.end = key.start;
    }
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
    // A start value of -303 is how a key is stored as random. It replaces the start value read
    // above but leaves the middle and end: "value": 5 with "random" stores -303, 5, 5, and
    // "random" alone stores -303, 0, 0.
    if (k.value("random", false)) a = -303;
    key.value_start = int32_t(a);
    key.value_mid = int32_t(b);
    key.value_end = int32_t(c);
    if (k.contains("easing") && k["easing"].is_number()) {
        int64_t e = 0;
        if (!read_int(k["easing"], 0, 255, e)) {
            error =
                "\"easing\" must be \"linear\", \"sine\", \"cosine\" or a whole number 0 to 255";
            return false;
        }
        key.easing = uint8_t(e);
    } else {
        // An easing that is neither a number nor a string makes value() throw;
        // fex_timeline_to_image catches that and refuses the file.
        std::string easing = k.value("easing", std::string("linear"));
        int e = index_of(easing_names, 3, easing);
        if (e < 0) {
            error = "\"easing\" must be \"linear\", \"sine\" or \"cosine\"";
            return false;
        }
        key.easing = uint8_t(e);
    }
    if (k.contains("padding")) {
        const json& p = k["padding"];
        int64_t v = 0;
        if (!p.is_array() || p.size() != 3) {
            error = "\"padding\" must be three bytes";
            return false;
        }
        for (size_t i = 0; i < 3; i++) {
            if (!read_int(p[i], 0, 255, v)) {
                error = "\"padding\" must be three bytes";
                return false;
            }
            key.padding[i] = uint8_t(v);
        }
    }
    return true;
}

// The names of every operator type, for messages.
std::vector<std::string> type_name_list() {
    std::vector<std::string> out;
    for (const TypeName& t : type_names)
        out.push_back(t.name);
    return out;
}

// The fields an operator of `type` may carry: the common ones and its parameters.
std::vector<std::string> operator_fields(int32_t type) {
    // The seven common fields must stay first: parse_operator lists a type's own parameters by
    // starting at index 7. A new common field has to be added here, in that number and in the
    // names its field loop skips.
    std::vector<std::string> out = {"type",        "name", "target",     "target_unchecked",
                                    "keys_stored", "keys", "param_bytes"};
    for (const Param& p : params)
        if (p.type == type) out.push_back(p.name);
    return out;
}

// The operator's "target" (or "target_unchecked") as a whole number. A
// target must name one of the project's scenes (or interfaces, for the
// interface operator): the player reads the list at that index. A target
// outside them is kept only as "target_unchecked", for files that hold one.
bool read_target(const json& o, int32_t& target, std::string& error) {
    // Stays 0 when the operator gives neither field. For a type that uses its target this means
    // the first scene or interface, and target_in_range still checks it, so a scene operator
    // without "target" is refused in a project without scenes.
    int64_t n = 0;
    if (o.contains("target") && o.contains("target_unchecked")) {
        error = "an operator gives \"target\" or \"target_unchecked\", not both";
        return false;
    }
    const char* field = o.contains("target_unchecked") ? "target_unchecked" : "target";
    if (o.contains(field) && !read_int(o[field], INT32_MIN, INT32_MAX, n)) {
        error = std::string("\"") + field + "\" must be a whole number";
        return false;
    }
    target = int32_t(n);
    return true;
}

// Checked once the operator's other fields are read, so their own messages come first.
bool target_in_range(const json& o, const TypeName* t, const Lists& lists, int64_t n,
                     std::string& error) {
    // Types that ignore their target and types without a name pass with any number, since nothing
    // here says what it would index. With two scenes, targets 0 and 1 pass and 2 is refused.
    if (!t || !t->uses_target || o.contains("target_unchecked")) return true;
    bool interface = t->type == FEX_OP_INTERFACE;
    size_t count = interface ? lists.interfaces : lists.scenes;
    if (n >= 0 && size_t(n) < count) return true;
    error = "\"target\": " + std::to_string(n) + " names no " +
            (interface ? "interface" : "scene") + ": the project has " + std::to_string(count) +
            (interface ? " in \"interfaces\"" : " in \"scenes\"") + ", counted from 0";
    return false;
}

// Reads one operator in steps that depend on each other: the type first, because it decides the
// default name and which parameters exist, then the common fields, the named parameters, the raw
// bytes and the keys. The scene and interface lists must already be counted in `lists`. `out` is
// complete only when the result is true.
bool parse_operator(const json& o, double bpm, double offset, int32_t start_ms, int32_t end_ms,
                    const Lists& lists, FEX_OperatorImage& out, std::string& error) {
    if (!o.is_object() || !o.contains("type") ||
        !(o["type"].is_string() || o["type"].is_number())) {
        error = "an operator needs a \"type\" name or number";
        return false;
    }
    out = FEX_OperatorImage{};
    const TypeName* t = nullptr;
    std::string name;
    if (o["type"].is_string()) {
        name = o["type"].get<std::string>();
        t = type_by_name(name);
        if (!t) {
            error = "unknown operator type \"" + name + "\"";
            std::string near = source_nearest(name, type_name_list());
            if (!near.empty()) {
                error += "; did you mean \"" + near + "\"?";
            } else {
                error += " (known: ";
                for (const TypeName& n : type_names)
                    error += std::string(&n == type_names ? "" : ", ") + n.name;
                error += ")";
            }
            return false;
        }
        out.record.type = t->type;
        // Only a default: a "name" field below replaces it. A type given by number gets no default
        // even when its number is known; the name found for it then serves the messages only.
        out.record.name = Str255(name);
    } else {
        // A type this tool has no name for: its number, with no parameter names.
        int64_t type = 0;
        if (!read_int(o["type"], INT32_MIN, INT32_MAX, type)) {
            error = "\"type\" must be a name or a whole number";
            return false;
        }
        out.record.type = int32_t(type);
        t = type_by_number(out.record.type);
        name = t ? t->name : std::to_string(type);
    }
    if (o.contains("name") && !text_from_json(o["name"], out.record.name, error)) {
        error = "\"name\": " + error;
        return false;
    }
    if (!read_target(o, out.record.target, error)) return false;
    if (o.contains("keys_stored")) {
        int64_t stored = 0;
        if (!read_int(o["keys_stored"], 0, UINT32_MAX, stored)) {
            error = "\"keys_stored\" must be a whole number 0 to 4294967295";
            return false;
        }
        // The key count as the file states it, kept apart from the record's key_count, which is
        // set below from the keys actually read. The two may differ.
        out.stored_keys = uint32_t(stored);
    }
    // Fields are checked here and not with known_fields, because the accepted names depend on the
    // type. A parameter of another type is refused like an unknown one: "slot" is valid for
    // overlay but not for clear.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string& field = it.key();
        if (field == "type" || field == "name" || field == "target" || field == "keys" ||
            field == "keys_stored" || field == "param_bytes" || field == "target_unchecked")
            continue;
        const Param* found = nullptr;
        for (const Param& p : params)
            if (p.type == out.record.type && field == p.name) found = &p;
        if (!found) {
            error = "\"" + name + "\" has no parameter \"" + field + "\"";
            std::vector<std::string> known = operator_fields(out.record.type);
            std::string near = source_nearest(field, known);
            if (!near.empty())
                error += "; did you mean \"" + near + "\"?";
            else if (known.size() > 7) {
                error += " (its parameters:";
                for (size_t i = 7; i < known.size(); i++)
                    error += (i > 7 ? ", " : " ") + known[i];
                error += ")";
            } else
                error += " (it has no parameters)";
            return false;
        }
        if (!set_param(*found, it.value(), out.record.params, error)) return false;
    }
    // Parameter bytes without a name: {"9": 12, ...}, by byte number.
    if (o.contains("param_bytes")) {
        const json& bytes = o["param_bytes"];
        if (!bytes.is_object()) {
            error = "\"param_bytes\" maps byte numbers 0 to 31 to values 0 to 255";
            return false;
        }
        // Runs after the named parameters, so a byte given here wins over a name that covers the
        // same byte.
        for (auto it = bytes.begin(); it != bytes.end(); ++it) {
            const std::string& at = it.key();
            int64_t v = 0;
            // At most two characters, all of them digits, so std::stoi can neither throw nor
            // overflow. "9" and "09" both mean byte 9, and "32" fails the range check below.
            bool number = !at.empty() && at.size() <= 2 &&
                          at.find_first_not_of("0123456789") == std::string::npos;
            int index = number ? std::stoi(at) : -1;
            if (index < 0 || index > 31 || !read_int(it.value(), 0, 255, v)) {
                error = "\"param_bytes\" maps byte numbers 0 to 31 to values 0 to 255";
                return false;
            }
            out.record.params[index] = uint8_t(v);
        }
    }
    if (!o.contains("keys") || !o["keys"].is_array()) {
        error = "an operator needs a list of \"keys\"";
        return false;
    }
    for (size_t i = 0; i < o["keys"].size(); i++) {
        FEX_Key key;
        if (!parse_key(o["keys"][i], bpm, offset, start_ms, end_ms, key, error)) {
            // Each level puts its position before the message, so a fault in a key reads "operator
            // 2: key 0: ...", both counted from 0.
            error = "key " + std::to_string(i) + ": " + error;
            return false;
        }
        out.keys.push_back(key);
    }
    out.record.key_count = int32_t(out.keys.size());
    return target_in_range(o, t, lists, out.record.target, error);
}

// Compares field by field, with the stored padding bytes included, so that key_timeline picks the
// millisecond form only when nothing at all is lost.
bool same_key(const FEX_Key& a, const FEX_Key& b) {
    return a.start == b.start && a.end == b.end && a.easing == b.easing &&
           a.value_start == b.value_start && a.value_mid == b.value_mid &&
           a.value_end == b.value_end && memcmp(a.padding, b.padding, sizeof a.padding) == 0;
}

} // namespace

// The offset applies to beats only; a plain number is already show time. At 120 bpm with an offset
// of 500, "16b" is 500 + 16 * 60000 / 120 = 8500 ms.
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
            // The number must end exactly at the final "b". This refuses "16xb", and text with no
            // number at all, where strtod stops at the start.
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

// The ends are widened to double before subtracting, so a window spanning the whole int32_t range
// does not overflow. The two ends must differ; parse_key makes sure of that before it calls. In a
// window of 1000 to 5000, 2000 ms is 250.
double fex_timeline_thousandths(double ms, int32_t start_ms, int32_t end_ms) {
    return (ms - double(start_ms)) / (double(end_ms) - double(start_ms)) * 1000.0;
}

// Fills the image in an order that matters: the tempo before any time that may be in beats, the
// window before the keys that are measured in it, and the scene and interface lists before the
// operators whose targets index them. The image is reset first and stays partly filled on failure.
// Wrong kinds that are not tested here throw, which the public wrapper handles.
static bool fex_timeline_to_image_body(const json& j, FEX_ProjectImage& image, std::string& error) {
    image = FEX_ProjectImage{};
    if (!j.is_object()) {
        error = "a timeline is a JSON object";
        return false;
    }
    if (!known_fields(j,
                      {"format", "name", "tempo", "window", "scenes", "interfaces", "operators",
                       "reserved1", "reserved2", "trailing"},
                      error, true))
        return false;
    double bpm = 0, offset = 0;
    if (j.contains("tempo")) {
        const json& tempo = j["tempo"];
        if (!tempo.is_object()) {
            error = "\"tempo\" must be {\"bpm\": N, \"offset_ms\": N}";
            return false;
        }
        if (!known_fields(tempo, {"bpm", "offset_ms"}, error, true)) {
            error = "tempo." + error;
            return false;
        }
        // Checked ahead of the value() calls, which would throw on a wrong kind, so that the
        // message can name the field.
        for (const char* field : {"bpm", "offset_ms"})
            if (tempo.contains(field) && !tempo[field].is_number()) {
                error = std::string("tempo.") + field + ": a number is needed, not " +
                        source_kind_of(tempo[field]);
                return false;
            }
        bpm = tempo.value("bpm", 0.0);
        offset = tempo.value("offset_ms", 0.0);
    }
    if (!j.contains("window") || !j["window"].is_array() || j["window"].size() != 2) {
        error = "\"window\" must be [start, end]";
        return false;
    }
    double start = 0, end = 0;
    if (!fex_timeline_ms(j["window"][0], bpm, offset, start, error) ||
        !fex_timeline_ms(j["window"][1], bpm, offset, end, error))
        return false;
    // The negated form also refuses NaN, which strtod can return for a beat text such as "nanb".
    // Once this holds, the rounded values fit in int32_t. A window that ends before it starts is
    // let through here and refused only by keys given in milliseconds.
    if (!(std::fabs(start) <= INT32_MAX && std::fabs(end) <= INT32_MAX)) {
        error = "\"window\" lies beyond the show's milliseconds";
        return false;
    }
    image.header.start_ms = int32_t(std::lround(start));
    image.header.end_ms = int32_t(std::lround(end));
    if (j.contains("name") && !text_from_json(j["name"], image.header.name, error)) {
        error = "\"name\": " + error;
        return false;
    }
    for (const char* field : {"reserved1", "reserved2"}) {
        int64_t v = 0;
        if (j.contains(field) && !read_int(j[field], INT32_MIN, INT32_MAX, v)) {
            error = std::string("\"") + field + "\" must be a whole number";
            // `v` stays 0 when the field is absent, which matches the writer: it leaves a reserved
            // field out when it is 0.
            return false;
        }
        (std::strcmp(field, "reserved1") == 0 ? image.header.reserved1 : image.header.reserved2) =
            int32_t(v);
    }
    for (const char* list : {"scenes", "interfaces"}) {
        if (!j.contains(list)) continue;
        if (!j[list].is_array()) {
            error = std::string("\"") + list + "\" holds file names";
            return false;
        }
        for (const json& p : j[list]) {
            Str255 path;
            if (!(p.is_string() || p.is_object()) || !path_from_json(p, path, error)) {
                error = std::string("\"") + list + "\" holds file names" +
                        (p.is_string() || p.is_object() ? ": " + error : "");
                return false;
            }
            (std::strcmp(list, "scenes") == 0 ? image.scene_paths : image.interface_paths)
                .push_back(path);
        }
    }
    if (j.contains("operators")) {
        if (!j["operators"].is_array()) {
            error = "\"operators\" must be a list";
            return false;
        }
        for (size_t i = 0; i < j["operators"].size(); i++) {
            FEX_OperatorImage op;
            if (!parse_operator(
                    j["operators"][i], bpm, offset, image.header.start_ms, image.header.end_ms,
                    Lists{image.scene_paths.size(), image.interface_paths.size()}, op, error)) {
                error = "operator " + std::to_string(i) + ": " + error;
                return false;
            }
            image.operators.push_back(op);
        }
    }
    if (j.contains("trailing") &&
        (!j["trailing"].is_string() || !unhex(j["trailing"].get<std::string>(), image.trailing))) {
        error = "\"trailing\" must be hex digits";
        return false;
    }
    // The header's counts are taken from the lists just read and never from the JSON, so they
    // agree with the image's contents.
    image.header.scene_count = int32_t(image.scene_paths.size());
    image.header.interface_count = int32_t(image.interface_paths.size());
    image.header.operator_count = int32_t(image.operators.size());
    return true;
}

namespace {

// The readable form of one key: times in show milliseconds when they give
// back the stored thousandths, else the thousandths themselves.
ordered_json key_timeline(const FEX_Key& k, int32_t start_ms, int32_t end_ms) {
    ordered_json kj;
    double span = double(end_ms) - double(start_ms);
    // Turns thousandths back into milliseconds: in a window of 0 to 60000, a key from 17 to 33
    // gives 17 * 60 = 1020 and, with the end made exclusive, 34 * 60 = 2040. Whole numbers
    // multiplied and divided by 1000 have at most three decimals, so rounding to three removes
    // only floating-point noise.
    kj["from"] = std::round((double(start_ms) + k.start * span / 1000.0) * 1000.0) / 1000.0;
    kj["to"] =
        std::round((double(start_ms) + (double(k.end) + 1) * span / 1000.0) * 1000.0) / 1000.0;
    if (k.value_start == -303) kj["random"] = true;
    if (k.value_start == k.value_mid && k.value_mid == k.value_end)
        kj["value"] = k.value_mid;
    else
        kj["values"] = {k.value_start, k.value_mid, k.value_end};
    kj["easing"] = k.easing < 3 ? ordered_json(easing_names[k.easing]) : ordered_json(k.easing);
    if (k.padding[0] || k.padding[1] || k.padding[2])
        kj["padding"] = {k.padding[0], k.padding[1], k.padding[2]};
    FEX_Key back;
    std::string error;
    // The proof of the millisecond form: it is printed, parsed and read as a file would be, and
    // used only if the same key comes back. A key whose end lies before its start fails here,
    // because its "to" does not come after its "from". The span is tested first, since a window
    // without length has no millisecond form.
    if (span > 0 && parse_key(json::parse(kj.dump()), 0, 0, start_ms, end_ms, back, error) &&
        same_key(back, k))
        return kj;
    ordered_json exact;
    exact["start"] = k.start;
    exact["end"] = k.end;
    // Carries everything but the times over to the exact form, in the same order, so that values,
    // easing and padding are spelled in one place only.
    for (auto it = kj.begin(); it != kj.end(); ++it)
        if (it.key() != "from" && it.key() != "to") exact[it.key()] = it.value();
    return exact;
}

} // namespace

// Writes the image in the form fex_timeline_to_image reads. What has no readable spelling is kept
// in a raw one: tails, whole paths, unchecked targets, parameter bytes and stored thousandths. No
// tempo is written, so a timeline that was authored in beats comes back in milliseconds.
ordered_json fex_image_to_timeline(const FEX_ProjectImage& image) {
    const FEX_Project& h = image.header;
    ordered_json j;
    j["format"] = "timeline";
    j["name"] = text_json(h.name);
    j["window"] = {h.start_ms, h.end_ms};
    if (h.reserved1) j["reserved1"] = h.reserved1;
    if (h.reserved2) j["reserved2"] = h.reserved2;
    ordered_json scenes = ordered_json::array(), interfaces = ordered_json::array();
    for (const Str255& p : image.scene_paths)
        scenes.push_back(path_json(p));
    for (const Str255& p : image.interface_paths)
        interfaces.push_back(path_json(p));
    j["scenes"] = scenes;
    j["interfaces"] = interfaces;
    ordered_json ops = ordered_json::array();
    for (const FEX_OperatorImage& op : image.operators) {
        ordered_json o;
        const TypeName* t = type_by_number(op.record.type);
        o["type"] = t ? ordered_json(t->name) : ordered_json(op.record.type);
        // The name is left out when it is what the type gives by default.
        Str255 plain(op.record.name.view());
        bool default_name = t ? plain == Str255(t->name) : plain.len == 0;
        if (!default_name || tail_length(op.record.name)) o["name"] = text_json(op.record.name);
        size_t targets = t && t->type == FEX_OP_INTERFACE ? image.interface_paths.size()
                                                          : image.scene_paths.size();
        // An index outside the list goes out as "target_unchecked", since the reader would refuse
        // it as "target". A type that ignores its target shows it only when it is not 0, the value
        // the reader assumes for a missing one. An unnamed type shows it even when it is 0.
        if (t && t->uses_target && (op.record.target < 0 || size_t(op.record.target) >= targets))
            o["target_unchecked"] = op.record.target;
        else if (!t || t->uses_target || op.record.target != 0)
            o["target"] = op.record.target;
        // Marks the bytes that named parameters already cover, so the rest can go out by number.
        // For overlay, bytes 0 to 4 are named; a 12 in byte 9 becomes "param_bytes": {"9": 12}.
        // Zero bytes are left out, which relies on the reader starting from a zeroed record.
        bool named[32] = {};
        for (const Param& p : params)
            if (p.type == op.record.type) {
                o[p.name] = get_param(p, op.record.params);
                int width = p.kind == Kind::Word       ? 2
                            : p.kind == Kind::Colour   ? 3
                            : p.kind == Kind::ClearSet ? 4
                                                       : 1;
                for (int i = 0; i < width; i++)
                    named[p.at + i] = true;
            }
        ordered_json bytes = ordered_json::object();
        for (int i = 0; i < 32; i++)
            if (!named[i] && op.record.params[i]) bytes[std::to_string(i)] = op.record.params[i];
        if (!bytes.empty()) o["param_bytes"] = bytes;
        if (op.stored_keys) o["keys_stored"] = op.stored_keys;
        ordered_json keys = ordered_json::array();
        for (const FEX_Key& k : op.keys)
            keys.push_back(key_timeline(k, h.start_ms, h.end_ms));
        o["keys"] = keys;
        ops.push_back(o);
    }
    j["operators"] = ops;
    if (!image.trailing.empty()) j["trailing"] = hex(image.trailing.data(), image.trailing.size());
    return j;
}

// A field of the wrong kind ("bpm": "fast") is refused, not thrown.
bool fex_timeline_to_image(const json& j, FEX_ProjectImage& image, std::string& error) {
    // json's value() and get() throw when a field has another kind than the one asked for.
    // Catching it here, around the whole body, lets the readers above use them without testing
    // each kind first. The image may be partly filled at that point, as after any other refusal.
    try {
        return fex_timeline_to_image_body(j, image, error);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("a value of the wrong kind: ") + e.what();
        return false;
    }
}
