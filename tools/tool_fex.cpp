// orvath-tool fex: an effect project file as JSON and back.
//
//   fex dump FILE                  every header field, path, operator and key
//   fex build SOURCE.json -o FILE  the same JSON form back to bytes
//
// The JSON field names are the record field names. Texts are read as Latin-1
// bytes (each byte one character), so any stored byte survives the trip. A
// text whose bytes past its length are not all zero is written as
// {"text": ..., "tail": HEX}, key padding that is not zero as "padding", the
// meaningless word at offset 40 of an operator as "keys_stored", and bytes
// after the last key as "trailing": dump then build gives the file back byte
// for byte.
#include "fex/project.h"
#include "platform/fileio.h"
#include "tools/tool.h"
#include "core/exit_codes.h"
#include "tools/fex_timeline.h"
#include "tools/latin1.h"
#include "tools/source_check.h"

#include <cstdio>
#include <nlohmann/json.hpp>

// Fields are written in record order.
using json = nlohmann::ordered_json;

namespace {

// Two lowercase digits per byte, high half first: the bytes 0x0A 0xFF become "0aff", and n of zero
// gives an empty string. from_hex is the way back.
std::string to_hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Reads both digit cases, though to_hex writes only lowercase. A bad digit or an odd length throws
// with `what` in front, so the caller's message names the field at fault; an empty string gives no
// bytes.
std::vector<uint8_t> from_hex(const std::string& s, const std::string& what) {
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error(what + ": not a hex digit: " + std::string(1, c));
    };
    // Must come before the loop, which takes digits in pairs and reads s[i + 1] without a check of
    // its own.
    if (s.size() % 2) throw std::runtime_error(what + ": odd number of hex digits");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2)
        out.push_back(uint8_t(nibble(s[i]) * 16 + nibble(s[i + 1])));
    return out;
}

// Gives a plain string when nothing but zeros follows the text, and the object with a tail
// otherwise. text_from_json accepts both shapes.
json text_json(const Str255& s) {
    size_t end = sizeof s.text;
    // Walks back over zeros from the end of the buffer, stopping at the text's length. With a
    // length of 3 and a last nonzero byte at index 10, end becomes 11 and the tail is the 8 bytes
    // 3 to 10, with any zeros between them kept.
    while (end > s.len && s.text[end - 1] == 0)
        end--;
    json text = latin1_to_utf8(s.view());
    if (end == s.len) return text;
    return {{"text", text},
            {"tail", to_hex(reinterpret_cast<const uint8_t*>(s.text) + s.len, end - s.len)}};
}

// A missing "text" in the object shape throws from at(), as the checks below do, so one
// std::exception handler further up covers both.
Str255 text_from_json(const json& j, const std::string& what) {
    const json& text = j.is_object() ? j.at("text") : j;
    std::string bytes;
    if (!text.is_string() || !utf8_to_latin1(text.get<std::string>(), bytes))
        throw std::runtime_error(what + ": expected a text of Latin-1 characters");
    // Tested before the Str255 is made. The limit counts Latin-1 bytes, so an accented letter that
    // takes two bytes in UTF-8 counts once.
    if (bytes.size() > 255) throw std::runtime_error(what + ": longer than 255 characters");
    Str255 s(bytes);
    if (j.is_object() && j.contains("tail")) {
        std::vector<uint8_t> tail = from_hex(j.at("tail").get<std::string>(), what + " tail");
        // The tail is copied right behind the text, so the two together may fill the buffer
        // exactly but not pass its end.
        if (s.len + tail.size() > sizeof s.text) throw std::runtime_error(what + ": tail too long");
        memcpy(s.text + s.len, tail.data(), tail.size());
    }
    return s;
}

// The one gate for numbers of the record form: the field must exist, be a whole number (3.0 and
// "3" are both refused) and lie between lo and hi, both ends included. `field` is the lookup key
// as well as the start of the message.
int64_t integer(const json& j, const std::string& field, int64_t lo, int64_t hi) {
    if (!j.contains(field)) throw std::runtime_error("missing field: " + field);
    const json& v = j.at(field);
    if (!v.is_number_integer()) throw std::runtime_error(field + ": expected a whole number");
    int64_t n = v.get<int64_t>();
    if (n < lo || n > hi)
        throw std::runtime_error(field + ": " + std::to_string(n) + " is out of range");
    return n;
}
int32_t i32(const json& j, const std::string& field) {
    // The limits given here are what lets the narrowing cast keep the value.
    return int32_t(integer(j, field, INT32_MIN, INT32_MAX));
}

// A count field is optional in the JSON form; when given it must match its list.
void check_count(const json& j, const std::string& field, size_t size) {
    // A wrong count is refused, not corrected: key_count 3 beside two keys throws. The callers
    // then store the list's own size, so a source without counts builds too.
    if (j.contains(field) && integer(j, field, 0, INT32_MAX) != int64_t(size))
        throw std::runtime_error(field + " does not match its list (" + std::to_string(size) + ")");
}

// Padding is left out when its three bytes are zero; if even one is set, all three are written,
// because key_from_json takes exactly three.
json key_json(const FEX_Key& k) {
    json j = {{"start", k.start},         {"end", k.end},
              {"easing", k.easing},       {"value_start", k.value_start},
              {"value_mid", k.value_mid}, {"value_end", k.value_end}};
    if (k.padding[0] || k.padding[1] || k.padding[2])
        j["padding"] = {k.padding[0], k.padding[1], k.padding[2]};
    return j;
}

// An unknown field of the record form is refused as the readable form's are.
void known(const json& j, const std::string& path, const std::vector<std::string>& fields) {
    // The text round trip turns the ordered JSON into the plain type that source_known_fields is
    // given. SourceError is rethrown as a runtime_error so that the handler in project_from_json
    // can put the operator's number in front.
    try {
        source_known_fields(nlohmann::json::parse(j.dump()), path, fields, true);
    } catch (const SourceError& e) {
        throw std::runtime_error(e.message);
    }
}

// Apart from the padding every field is required, since i32 and integer throw on a missing one.
FEX_Key key_from_json(const json& j) {
    known(j, "key", {"start", "end", "easing", "value_start", "value_mid", "value_end", "padding"});
    // The empty braces zero the record, which is what a key without "padding" relies on.
    FEX_Key k{};
    k.start = i32(j, "start");
    k.end = i32(j, "end");
    k.easing = uint8_t(integer(j, "easing", 0, 255));
    k.value_start = i32(j, "value_start");
    k.value_mid = i32(j, "value_mid");
    k.value_end = i32(j, "value_end");
    if (j.contains("padding")) {
        const json& p = j.at("padding");
        if (!p.is_array() || p.size() != 3) throw std::runtime_error("padding: expected 3 bytes");
        // integer() looks its value up by name, so each element is wrapped in a one-field object.
        // A bad byte is then reported under "padding".
        for (int i = 0; i < 3; i++)
            k.padding[i] = uint8_t(integer(json{{"padding", p[i]}}, "padding", 0, 255));
    }
    return k;
}

// key_count is the record's own number, not the length of the list written beside it.
// operator_from_json refuses the two if they differ.
json operator_json(const FEX_OperatorImage& op) {
    const FEX_Operator& o = op.record;
    json keys = json::array();
    for (const FEX_Key& k : op.keys)
        keys.push_back(key_json(k));
    return {{"type", o.type},
            {"target", o.target},
            {"params", std::vector<int>(o.params, o.params + 32)},
            {"keys_stored", op.stored_keys},
            {"key_count", o.key_count},
            {"name", text_json(o.name)},
            {"keys", keys}};
}

// type, target, params and keys must be present; keys_stored, key_count and name may be left out
// and become 0, the list's length and an empty text.
FEX_OperatorImage operator_from_json(const json& j) {
    known(j, "", {"type", "target", "params", "keys_stored", "key_count", "name", "keys"});
    FEX_OperatorImage op{};
    FEX_Operator& o = op.record;
    o.type = i32(j, "type");
    o.target = i32(j, "target");
    const json& params = j.at("params");
    if (!params.is_array() || params.size() != 32)
        throw std::runtime_error("params: expected 32 bytes");
    // Wrapped as in key_from_json, so that each of the 32 values gets the 0 to 255 check before it
    // is cut down to a byte.
    for (int i = 0; i < 32; i++)
        o.params[i] = uint8_t(integer(json{{"params", params[i]}}, "params", 0, 255));
    // The word is unsigned, so values above INT32_MAX, up to 4294967295, are valid here and i32
    // would refuse them.
    op.stored_keys =
        j.contains("keys_stored") ? uint32_t(integer(j, "keys_stored", 0, UINT32_MAX)) : 0;
    o.name = j.contains("name") ? text_from_json(j.at("name"), "operator name") : Str255();
    for (const json& k : j.at("keys"))
        op.keys.push_back(key_from_json(k));
    check_count(j, "key_count", op.keys.size());
    o.key_count = int32_t(op.keys.size());
    return op;
}

// Copies the header's counts and the image's lists independently. The order of the initialiser is
// the order in the output, because the ordered JSON type keeps insertion order.
json project_json(const FEX_ProjectImage& image) {
    const FEX_Project& h = image.header;
    json scenes = json::array(), interfaces = json::array(), operators = json::array();
    for (const Str255& s : image.scene_paths)
        scenes.push_back(text_json(s));
    for (const Str255& s : image.interface_paths)
        interfaces.push_back(text_json(s));
    for (const FEX_OperatorImage& op : image.operators)
        operators.push_back(operator_json(op));
    json j = {{"name", text_json(h.name)},
              {"start_ms", h.start_ms},
              {"end_ms", h.end_ms},
              {"reserved1", h.reserved1},
              {"reserved2", h.reserved2},
              {"scene_count", h.scene_count},
              {"interface_count", h.interface_count},
              {"operator_count", h.operator_count},
              {"scenes", scenes},
              {"interfaces", interfaces},
              {"operators", operators}};
    // Written only when there are bytes, so a project without them has no "trailing" field;
    // building then leaves image.trailing empty.
    if (!image.trailing.empty())
        j["trailing"] = to_hex(image.trailing.data(), image.trailing.size());
    return j;
}

// Required are start_ms and end_ms; names, reserved words, counts and lists all have defaults.
// Errors are thrown and become text in fex_build_bytes.
FEX_ProjectImage project_from_json(const json& j) {
    if (!j.is_object()) throw std::runtime_error("expected a JSON object");
    known(j, "",
          {"name", "start_ms", "end_ms", "reserved1", "reserved2", "scene_count", "interface_count",
           "operator_count", "scenes", "interfaces", "operators", "trailing"});
    FEX_ProjectImage image;
    FEX_Project& h = image.header;
    h.name = j.contains("name") ? text_from_json(j.at("name"), "name") : Str255();
    h.start_ms = i32(j, "start_ms");
    h.end_ms = i32(j, "end_ms");
    h.reserved1 = j.contains("reserved1") ? i32(j, "reserved1") : 0;
    h.reserved2 = j.contains("reserved2") ? i32(j, "reserved2") : 0;
    // Returns a reference so that no list is copied. The static empty array gives a missing field
    // something to refer to after the lambda returns; a local one would dangle.
    auto list = [&](const char* field) -> const json& {
        static const json empty = json::array();
        if (!j.contains(field)) return empty;
        if (!j.at(field).is_array())
            throw std::runtime_error(std::string(field) + ": expected a list");
        return j.at(field);
    };
    for (const json& s : list("scenes"))
        image.scene_paths.push_back(text_from_json(s, "scene path"));
    for (const json& s : list("interfaces"))
        image.interface_paths.push_back(text_from_json(s, "interface path"));
    for (const json& op : list("operators")) {
        try {
            image.operators.push_back(operator_from_json(op));
        } catch (const std::exception& e) {
            // An operator is appended only once it has been read whole, so the list's size is the
            // zero-based index of the one that failed: a fault in the third says "operator 2".
            throw std::runtime_error("operator " + std::to_string(image.operators.size()) + ": " +
                                     e.what());
        }
    }
    // Given counts are compared first, then the header takes the list sizes, so the header always
    // agrees with the lists that are written.
    check_count(j, "scene_count", image.scene_paths.size());
    check_count(j, "interface_count", image.interface_paths.size());
    check_count(j, "operator_count", image.operators.size());
    h.scene_count = int32_t(image.scene_paths.size());
    h.interface_count = int32_t(image.interface_paths.size());
    h.operator_count = int32_t(image.operators.size());
    if (j.contains("trailing"))
        image.trailing = from_hex(j.at("trailing").get<std::string>(), "trailing");
    return image;
}

// Read errors are passed on as they come, while parse errors get the path in front.
int fex_dump(const std::string& path, bool readable) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tool_read_input(path, bytes, error)) return tool_fail(error);
    FEX_ProjectImage image;
    int code = 0;
    if (!fex_parse_project(bytes.data(), bytes.size(), image, error, code))
        return tool_fail(path + ": " + error);
    // Stored texts went through latin1_to_utf8 on the way here. That matters because dump() throws
    // on a string that is not valid UTF-8.
    printf("%s\n", (readable ? fex_image_to_timeline(image) : project_json(image)).dump(2).c_str());
    return EXIT_TOOL_DONE;
}

// Why `j` is neither form `fex build` reads; empty when it is one of them.
std::string source_form_problem(const nlohmann::json& j) {
    // The order of the tests decides: "format" is looked at before "start_ms", so an object
    // holding both is judged as a timeline. The scene hint is reached only when neither is there.
    if (!j.is_object()) return "a timeline is a JSON object, not " + source_kind_of(j);
    if (j.contains("format"))
        return j["format"] == "timeline"
                   ? ""
                   : "\"format\": " + j["format"].dump() + " is no form this reads (\"timeline\")";
    if (j.contains("start_ms")) return "";
    if (j.contains("objects") || j.contains("materials") || j.contains("cameraposkeys"))
        return "this is a scene source: build it with \"orvath-tool scene build\"";
    return "missing \"format\": \"timeline\" (a readable timeline names its format; the "
           "record form that \"fex dump\" prints has \"start_ms\")";
}

} // namespace

// `out` is assigned only when the whole build succeeds; on false it is unchanged and `error`
// starts with the source name.
bool fex_build_bytes(const std::vector<uint8_t>& bytes, const std::string& source,
                     std::vector<uint8_t>& out, std::string& error) {
    try {
        // The readable timeline form names its format; the record form of
        // `fex dump` does not, and starts its window with "start_ms".
        nlohmann::json plain = source_parse(std::string(bytes.begin(), bytes.end()));
        if (std::string why = source_form_problem(plain); !why.empty()) {
            error = source + ": " + why;
            return false;
        }
        // source_form_problem has passed, so a "format" here is "timeline" and its absence means
        // that "start_ms" exists.
        if (plain.contains("format")) {
            FEX_ProjectImage image;
            if (!fex_timeline_to_image(plain, image, error)) {
                error = source + ": " + error;
                return false;
            }
            out = fex_write_project(image);
        } else {
            // The text is parsed a second time because project_from_json works on the ordered
            // type, while the form was decided on the plain one.
            out = fex_write_project(
                project_from_json(source_parse_ordered(std::string(bytes.begin(), bytes.end()))));
        }
    } catch (const SourceError& e) {
        // Joined by a bare colon, so that a message opening with its line and column continues the
        // source name; other exceptions get a colon and a space.
        error = source + ":" + e.message;
        return false;
    } catch (const std::exception& e) {
        error = source + ": " + e.what();
        return false;
    }
    return true;
}

bool fex_build_file(const std::string& source, const std::string& out_path, std::string& error,
                    size_t* written, int* code) {
    // Set in advance for the read and build failures, and changed only when writing fails. Success
    // leaves the failure value in place, so `code` may be read only after a false return.
    if (code) *code = EXIT_TOOL_FAILED;
    std::vector<uint8_t> bytes, out;
    // The output is built completely in memory first, so a faulty source never touches out_path.
    if (!tool_read_input(source, bytes, error) || !fex_build_bytes(bytes, source, out, error))
        return false;
    if (!tool_write_file(out_path, out, error)) {
        if (code) *code = EXIT_TOOL_CANNOT_WRITE;
        return false;
    }
    if (written) *written = out.size();
    return true;
}

namespace {

int fex_build(const std::string& source, const std::string& out_path) {
    std::string error;
    size_t written = 0;
    int code = 0;
    // Prints the error itself instead of going through tool_fail, so that the exit code can tell a
    // failed write from a bad source.
    if (!fex_build_file(source, out_path, error, &written, &code)) {
        fprintf(stderr, "orvath-tool: %s\n", terminal_text(error).c_str());
        return code;
    }
    printf("%s\n", json{{"written", message_text(out_path)}, {"bytes", written}}.dump().c_str());
    return EXIT_TOOL_DONE;
}

} // namespace

// Forms are matched by exact argument count. --readable may stand before or after the file, but
// build takes its source first and -o second.
int tool_fex(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "dump") return fex_dump(args[1], false);
    if (args.size() == 3 && args[0] == "dump" &&
        (args[1] == "--readable" || args[2] == "--readable"))
        return fex_dump(args[1] == "--readable" ? args[2] : args[1], true);
    if (args.size() == 4 && args[0] == "build" && args[2] == "-o")
        return fex_build(args[1], args[3]);
    return tool_fail("usage: fex dump FILE [--readable] | fex build SOURCE.json -o FILE");
}
