// Scene configuration file (see config.h): the writer, the reader, the
// texture release and the geometry dump.
//
// Both directions work from the format table (scene/format.h): the rows a
// record kind shows in the file, in the order of their configuration places,
// each with its value form and the place of its field in the record. A key
// that the writer does not write (`blend`, `passno`) holds the place of its
// suggestion line.
#include "scene/config.h"
#include "scene/format.h"

#include "platform/fileio.h" // Required for: file_native_path, file_read_all, file_fatal
#include "platform/subsys.h" // Required for: log_line

#include <algorithm> // Required for: std::sort
#include <array>
#include <cerrno>   // Required for: errno
#include <charconv> // Required for: std::to_chars, std::from_chars (no locale)
#include <cstdio>   // Required for: fopen, fwrite, fclose
#include <cstring>  // Required for: memcpy, strerror
#include <string_view>

namespace {

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

using Kind = ConfigKind;

// The keys of a record kind (the rows of the format table that the file
// shows), in the order the file lists them.
const std::vector<const FormatRow*>& config_fields(FormatGroup group) {
    static const std::array<std::vector<const FormatRow*>, 4> fields = [] {
        std::array<std::vector<const FormatRow*>, 4> by_group;
        for (const FormatRow& row : format_rows())
            if (row.config != Kind::None) by_group[size_t(row.group)].push_back(&row);
        for (std::vector<const FormatRow*>& rows : by_group)
            std::sort(rows.begin(), rows.end(), [](const FormatRow* a, const FormatRow* b) {
                return a->config_order < b->config_order;
            });
        return by_group;
    }();
    return fields[size_t(group)];
}

const FormatRow* find_field(FormatGroup group, std::string_view key) {
    for (const FormatRow* f : config_fields(group))
        if (key == f->name) return f;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

template <typename T> T get(const uint8_t* record, size_t offset) {
    T v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}
template <typename T> void put(uint8_t* record, size_t offset, T v) {
    memcpy(record + offset, &v, sizeof v);
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}
std::string_view trim_blanks(std::string_view s) {
    s = skip_blanks(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// What the decimal conversion yields: the number the text starts with (after
// blanks and an optional "+"), 0 when it starts with none.
float lenient_float(std::string_view s) {
    s = skip_blanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0.0f;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return 0.0f;
    return v;
}
int64_t lenient_int(std::string_view s) {
    s = skip_blanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return 0;
    return v;
}
// A whole number: optional sign and digits only (blanks around allowed), in
// the range of a 32-bit integer.
bool whole_number(std::string_view s, int32_t* out) {
    s = trim_blanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    int32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    *out = v;
    return true;
}

// The texts before the first ",", between the first and the second, and
// after the second; a part that is not there is empty.
void split_triple(std::string_view s, std::string_view part[3]) {
    size_t a = s.find(',');
    if (a == std::string_view::npos) {
        part[0] = s;
        part[1] = part[2] = {};
        return;
    }
    part[0] = s.substr(0, a);
    size_t b = s.find(',', a + 1);
    if (b == std::string_view::npos) {
        part[1] = s.substr(a + 1);
        part[2] = {};
        return;
    }
    part[1] = s.substr(a + 1, b - a - 1);
    part[2] = s.substr(b + 1);
}

std::string format_value(const uint8_t* record, const FormatRow& f) {
    switch (f.config) {
    case Kind::Float:
        return scene_config_float(get<float>(record, f.offset));
    case Kind::Int:
    case Kind::Whole:
    case Kind::Material:
        return std::to_string(get<int32_t>(record, f.offset));
    case Kind::WholeByte:
    case Kind::Byte:
        return std::to_string(get<uint8_t>(record, f.offset));
    case Kind::Flag:
        return get<uint8_t>(record, f.offset) ? "1" : "0";
    case Kind::Text:
        return get<Str255>(record, f.offset).str();
    case Kind::None:
        break;
    case Kind::Triple:
        return scene_config_float(get<float>(record, f.offset)) + "," +
               scene_config_float(get<float>(record, f.offset + 4)) + "," +
               scene_config_float(get<float>(record, f.offset + 8));
    }
    return {};
}

// Stores `value` into the field; false with `why` set when the line must be
// skipped.
bool store_value(uint8_t* record, const FormatRow& f, std::string_view value,
                 const VXM_SCENE* scene, std::string* why) {
    int32_t whole = 0;
    switch (f.config) {
    case Kind::Float:
        put<float>(record, f.offset, lenient_float(value));
        return true;
    case Kind::Int:
        put<int32_t>(record, f.offset, int32_t(lenient_int(value)));
        return true;
    case Kind::Byte:
        put<uint8_t>(record, f.offset, uint8_t(lenient_int(value)));
        return true;
    case Kind::Flag:
        put<uint8_t>(record, f.offset, value == "1" ? 1 : 0);
        return true;
    case Kind::Text:
        put<Str255>(record, f.offset, Str255(value.substr(0, 255)));
        return true;
    case Kind::Triple: {
        std::string_view part[3];
        split_triple(value, part);
        for (int k = 0; k < 3; k++)
            put<float>(record, f.offset + 4 * k, lenient_float(part[k]));
        return true;
    }
    case Kind::None:
        break;
    case Kind::Whole:
    case Kind::WholeByte:
    case Kind::Material:
        if (!whole_number(value, &whole)) {
            *why = "not a whole number";
            return false;
        }
        if (f.config == Kind::Material && (whole < 0 || whole >= scene->materialcount)) {
            *why = "the scene has no material " + std::to_string(whole) + " (it has " +
                   std::to_string(scene->materialcount) + ")";
            return false;
        }
        if (f.config == Kind::WholeByte)
            put<uint8_t>(record, f.offset, uint8_t(whole));
        else
            put<int32_t>(record, f.offset, whole);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Creates or replaces the file with `text`, or ends the program.
void write_text_file(const std::string& native, const std::string& text) {
    FILE* f = fopen(native.c_str(), "wb");
    if (!f) file_fatal(native, strerror(errno), errno ? errno : 5);
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) file_fatal(native, strerror(err ? err : 5), err ? err : 5);
}

// The suggested blend and pass for a material: 0 for an opaque 24-bit
// texture, 1 for a transparent one, 2 for a 32-bit (alpha) texture; -1 none.
int suggestion(const VXM_MATERIAL& m) {
    if (m.texturebits == 24 && m.transparency == 0.0f) return 0;
    if (m.texturebits == 24 && m.transparency > 0.0f) return 1;
    if (m.texturebits == 32) return 2;
    return -1;
}

// The record's lines for every written key; `hint` writes the suggestion
// lines in the place of the unwritten key.
template <typename Hint>
void write_record(std::string& out, const char* head, const Str255& name, const uint8_t* record,
                  FormatGroup group, Hint hint) {
    std::string prefix = std::string(head) + "(" + name.str() + ").";
    for (const FormatRow* f : config_fields(group)) {
        if (!f->config_hint)
            out += prefix + f->name + "=" + format_value(record, *f) + "\n";
        else
            hint(prefix);
    }
}

const char* const legend[] = {
    "# Material Info",
    "# ",
    "#                  Texture min/mag filters:",
    "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)",
    "# ",
    "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A",
    "# Alphatest : 0 -N/A ; 0..1 -alpha testing value",
    "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA",
    "# ",
};

const char* const pass_comment[] = {
    "#standard texture :", "#transparent material :", "#alpha channel texture :"};

std::string config_text(const VXM_SCENE* s) {
    std::string out = "# Voxmere config file\n#\n";
    const uint8_t* scene_record = reinterpret_cast<const uint8_t*>(s);
    for (const FormatRow* f : config_fields(FormatGroup::Scene))
        out += std::string(f->name) + "=" + format_value(scene_record, *f) + "\n";
    out += "#\n";
    for (const char* line : legend)
        out += std::string(line) + "\n";

    for (int32_t i = 0; s->materials && i < s->materialcount; i++) {
        const VXM_MATERIAL& m = s->materials[i];
        write_record(out, "material", m.name, reinterpret_cast<const uint8_t*>(&m),
                     FormatGroup::Material, [&](const std::string& prefix) {
                         int blend = suggestion(m);
                         if (blend >= 0) out += prefix + "blend=" + std::to_string(blend) + "\n";
                     });
        out += "#\n";
    }

    out += "# Object Info\n";
    for (int32_t i = 0; s->objects && i < s->objectcount; i++) {
        const VXM_OBJECT& o = s->objects[i];
        // An object whose material index is outside the scene gets no suggestion.
        const VXM_MATERIAL* m = s->materials && o.material >= 0 && o.material < s->materialcount
                                    ? &s->materials[o.material]
                                    : nullptr;
        write_record(out, "object", o.name, reinterpret_cast<const uint8_t*>(&o),
                     FormatGroup::Object, [&](const std::string& prefix) {
                         int pass = m ? suggestion(*m) : -1;
                         if (pass < 0) return;
                         out += prefix + "passno=" + std::to_string(pass) + "\n";
                         out += std::string(pass_comment[pass]) + m->texturename.str() + "\n";
                     });
        out += "#\n";
    }

    out += "# Light Info\n";
    for (const VXM_LIGHT& l : s->lights) {
        write_record(out, "light", l.name, reinterpret_cast<const uint8_t*>(&l), FormatGroup::Light,
                     [](const std::string&) {});
        out += "#\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// The text between the first `open` and the first `close`; empty when either
// is missing or they stand the other way round.
std::string_view between(std::string_view line, char open, char close) {
    size_t a = line.find(open), b = line.find(close);
    if (a == std::string_view::npos || b == std::string_view::npos || b <= a) return {};
    return line.substr(a + 1, b - a - 1);
}

// The last record in index order whose name is `name`; -1 when none.
template <typename R> int32_t find_record(const R* records, int32_t count, std::string_view name) {
    int32_t found = -1;
    for (int32_t i = 0; records && i < count; i++)
        if (records[i].name.view() == name) found = i;
    return found;
}

enum class Outcome { Applied, Ignored, Skipped };

Outcome apply_line(VXM_SCENE* s, std::string_view line, std::string* why) {
    size_t cut = line.find_first_of("=(.");
    std::string_view head = line.substr(0, cut);
    size_t eq = line.find('=');
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);

    if (const FormatRow* f = find_field(FormatGroup::Scene, head))
        return store_value(reinterpret_cast<uint8_t*>(s), *f, value, s, why) ? Outcome::Applied
                                                                             : Outcome::Skipped;

    std::string_view name = between(line, '(', ')');
    std::string_view key = between(line, '.', '=');
    uint8_t* record = nullptr;
    const FormatRow* f = nullptr;
    int32_t index = -1;
    if (head == "material") {
        index = find_record(s->materials, s->materialcount, name);
        if (index >= 0) record = reinterpret_cast<uint8_t*>(&s->materials[index]);
        f = find_field(FormatGroup::Material, key);
    } else if (head == "object") {
        index = find_record(s->objects, s->objectcount, name);
        if (index >= 0) record = reinterpret_cast<uint8_t*>(&s->objects[index]);
        f = find_field(FormatGroup::Object, key);
    } else if (head == "light") {
        index = find_record(s->lights, VXM_LIGHTS, name);
        if (index >= 0) record = reinterpret_cast<uint8_t*>(&s->lights[index]);
        f = find_field(FormatGroup::Light, key);
    } else {
        return Outcome::Ignored;
    }
    if (!record) {
        *why = "no " + std::string(head) + " is named \"" + std::string(name) + "\"";
        return Outcome::Skipped;
    }
    if (!f) return Outcome::Ignored;
    return store_value(record, *f, value, s, why) ? Outcome::Applied : Outcome::Skipped;
}

} // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

std::string scene_config_float(float value) {
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

std::string scene_config_text(const VXM_SCENE* scene) {
    return config_text(scene);
}

void scene_config_write(const VXM_SCENE* scene, const Str255& path) {
    write_text_file(file_native_path(path.view()), config_text(scene));
}

SceneConfigReport scene_config_read(VXM_SCENE* scene, const Str255& path) {
    std::string native = file_native_path(path.view());
    std::vector<uint8_t> data;
    int err = 0;
    if (!file_read_all(native, data, &err)) {
        log_line(Str255("Config file (") + path.view() + ") not found.");
        file_fatal(native, file_error_text(err), err);
    }
    return scene_config_apply(
        scene, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
        path.view());
}

SceneConfigReport scene_config_apply(VXM_SCENE* scene, std::string_view text,
                                     std::string_view name) {
    SceneConfigReport report;
    while (!text.empty()) {
        // Lines end with "\n"; a "\r" before it (a file saved on Windows) is part of the line end.
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        report.lines++;
        if (!line.empty() && line.front() == '#') continue;
        std::string why;
        switch (apply_line(scene, line, &why)) {
        case Outcome::Applied:
            report.applied++;
            break;
        case Outcome::Ignored:
            report.ignored++;
            break;
        case Outcome::Skipped: {
            std::string problem = std::string(name) + ":" + std::to_string(report.lines) + ": " +
                                  std::string(line) + ": " + why + "; line skipped";
            log_line(Str255(std::string_view(problem).substr(0, 255)));
            report.problems.push_back(problem);
            break;
        }
        }
    }
    int32_t maxpass = 0;
    for (int32_t i = 0; scene->objects && i < scene->objectcount; i++)
        if (scene->objects[i].passno > maxpass) maxpass = scene->objects[i].passno;
    scene->maxpass = maxpass;
    return report;
}

void scene_dump_geometry(const VXM_SCENE* scene, const Str255& path) {
    std::string vertices, faces;
    for (int32_t i = 0; scene->objects && i < scene->objectcount; i++) {
        const VXM_OBJECT& o = scene->objects[i];
        vertices += o.name.str() + "\n \n";
        for (int32_t v = 0; o.vertices && v < o.vertexcount; v++)
            vertices += std::to_string(v + 1) + " " + scene_config_float(o.vertices[v].x) + " " +
                        scene_config_float(o.vertices[v].y) + " " +
                        scene_config_float(o.vertices[v].z) + "\n";
        faces += o.name.str() + "\n \n";
        for (int32_t f = 0; o.faces && f < o.facecount; f++)
            faces += std::to_string(f + 1) + " " + std::to_string(o.faces[f][0]) + " " +
                     std::to_string(o.faces[f][1]) + " " + std::to_string(o.faces[f][2]) + "\n";
    }
    std::string native = file_native_path(path.view());
    write_text_file(native + "v", vertices);
    write_text_file(native + "f", faces);
}
