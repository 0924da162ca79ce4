// Scene records as JSON and back (see scene_json.h).
#include "tools/scene_json.h"
#include "scene/format.h"
#include "tools/latin1.h"
#include "tools/scene_source.h"

#include <cfloat>   // Required for: FLT_MAX
#include <charconv> // Required for: std::to_chars (shortest float text)
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <type_traits>

using nlohmann::json;

namespace {

// A float as the double that prints as its shortest single-precision text.
double json_float(float f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    *r.ptr = 0;
    return strtod(buf, nullptr);
}

// ---------------------------------------------------------------------------
// Fields of the records, visited by name for both directions: the field rows
// of the format table (scene/format.h), and the few fields the JSON form
// carries beyond the file's chunks.
// ---------------------------------------------------------------------------

// The field rows of a record kind (the emitter's when `particle`); `v` gets
// each name and the field as a reference to its C++ type.
template <typename V> void visit_fields(V& v, FormatGroup group, bool particle, uint8_t* record) {
    for (const FormatRow& row : format_rows())
        if (row.group == group && row.particle == particle && row.role != FormatRole::Array)
            format_visit_field(row.value, record + row.offset,
                               [&](auto& value) { v(row.name, value); });
}

// The texture names the texture manager gives a material (0 in a file).
template <typename V> void visit_material_extras(V& v, VXM_MATERIAL& m) {
    v("textureid", m.textureid);
    v("envmapid", m.envmapid);
}

uint8_t* bytes_of(void* record) {
    return static_cast<uint8_t*>(record);
}

// ---------------------------------------------------------------------------
// Record to JSON
// ---------------------------------------------------------------------------

json to_json(float f) {
    return json_float(f);
}
json to_json(int32_t i) {
    return i;
}
json to_json(uint8_t b) {
    return b;
}
json to_json(const Str255& s) {
    return latin1_to_utf8(s.view());
}
json to_json(const VXM_VECTOR& v) {
    return {{"x", json_float(v.x)}, {"y", json_float(v.y)}, {"z", json_float(v.z)}};
}
json to_json(const VXM_RGB& c) {
    return {{"r", json_float(c.r)}, {"g", json_float(c.g)}, {"b", json_float(c.b)}};
}
json to_json(const VXM_RGBA& c) {
    return {{"r", json_float(c.r)},
            {"g", json_float(c.g)},
            {"b", json_float(c.b)},
            {"a", json_float(c.a)}};
}
json to_json(const VXM_FOGPARAM& f) {
    return {{"density", json_float(f.density)},
            {"start", json_float(f.start)},
            {"end", json_float(f.end)}};
}
json to_json(const VXM_MATRIX& m) {
    json rows = json::array();
    for (const auto& row : m.m)
        rows.push_back(
            {json_float(row[0]), json_float(row[1]), json_float(row[2]), json_float(row[3])});
    return rows;
}
json to_json(const VXM_KEYVECTOR& k) {
    return {
        {"time", k.time}, {"x", json_float(k.x)}, {"y", json_float(k.y)}, {"z", json_float(k.z)}};
}
json to_json(const VXM_KEYQUAT& k) {
    return {{"time", k.time},
            {"x", json_float(k.x)},
            {"y", json_float(k.y)},
            {"z", json_float(k.z)},
            {"w", json_float(k.w)}};
}

struct Dumper {
    json& out;
    template <typename T> void operator()(const char* name, const T& value) {
        out[name] = to_json(value);
    }
};

// An array element: keys are objects with "time", geometry rows arrays
// ([x, y, z], [r, g, b], [u, v], [a, b, c]), strip entries numbers.
template <typename T> json element_json(const T& e) {
    if constexpr (std::is_same_v<T, VXM_VECTOR>)
        return {json_float(e.x), json_float(e.y), json_float(e.z)};
    else if constexpr (std::is_same_v<T, VXM_RGB>)
        return {json_float(e.r), json_float(e.g), json_float(e.b)};
    else if constexpr (std::is_same_v<T, VXM_TEXTCOORD>)
        return {json_float(e.u), json_float(e.v)};
    else if constexpr (std::is_same_v<T, VXM_FACE>)
        return {e[0], e[1], e[2]};
    else if constexpr (std::is_same_v<T, uint16_t>)
        return e;
    else
        return to_json(e);
}

// The elements of one array row's block, as many as its count says.
json block_json(uint8_t* record, const FormatRow& row) {
    json a = json::array();
    uint8_t* block = static_cast<uint8_t*>(format_block(record, row));
    for (int32_t i = 0; block && i < format_count(record, row); i++)
        format_visit_element(row.value, block + size_t(i) * row.size,
                             [&](auto& e) { a.push_back(element_json(e)); });
    return a;
}

// Geometry rows of the blocks that only the loading makes.
json rows(const VXM_VECTOR* v, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; v && i < n; i++)
        a.push_back(element_json(v[i]));
    return a;
}

// The field rows of a record kind, and its array rows: the tracks (keys)
// always, the geometry with `geometry`, an array that a flag announces only
// when the flag is set.
json record_json(FormatGroup group, bool particle, uint8_t* record, bool geometry) {
    json j;
    Dumper d{j};
    visit_fields(d, group, particle, record);
    if (particle) return j;
    for (const FormatRow& row : format_rows()) {
        if (row.group != group || row.role != FormatRole::Array) continue;
        bool track = row.value == FormatValue::Key || row.value == FormatValue::Quat;
        if (!track && !geometry) continue;
        if (row.write == FormatWrite::IfFlag && !record[row.flag]) continue;
        j[row.name] = block_json(record, row);
    }
    return j;
}

json object_json(VXM_OBJECT& o, bool geometry) {
    json j = record_json(FormatGroup::Object, false, bytes_of(&o), geometry);
    j["particledata"] = record_json(FormatGroup::Object, true, bytes_of(&o), false);
    j["rotation"] = to_json(o.rotation);
    if (geometry) {
        j["facenormals"] = rows(o.facenormals, o.facecount);
        j["facecenters"] = rows(o.facecenters, o.facecount);
    }
    return j;
}

json scene_json(VXM_SCENE& s, bool geometry) {
    json j = record_json(FormatGroup::Scene, false, bytes_of(&s), geometry);
    j["maxpass"] = s.maxpass;
    j["maxfaces"] = s.maxfaces;
    j["volumeextrude"] = json_float(s.volumeextrude);
    json materials = json::array();
    for (int32_t i = 0; i < s.materialcount; i++) {
        json m = record_json(FormatGroup::Material, false, bytes_of(&s.materials[i]), geometry);
        Dumper dm{m};
        visit_material_extras(dm, s.materials[i]);
        materials.push_back(m);
    }
    j["materials"] = materials;
    json objects = json::array();
    for (int32_t i = 0; i < s.objectcount; i++)
        objects.push_back(object_json(s.objects[i], geometry));
    j["objects"] = objects;
    json lights = json::array();
    for (VXM_LIGHT& l : s.lights)
        lights.push_back(record_json(FormatGroup::Light, false, bytes_of(&l), geometry));
    j["lights"] = lights;
    if (s.cameraposease) j["cameraposease"] = rows(s.cameraposease, s.cameraposcount);
    if (s.cameratargetease) j["cameratargetease"] = rows(s.cameratargetease, s.cameratargetcount);
    return j;
}

// ---------------------------------------------------------------------------
// JSON to record (build form)
// ---------------------------------------------------------------------------

// A problem in the source; caught in tool_scene and reported.
struct BuildError {
    std::string message;
};

// A number a float holds: beyond the float range it is refused.
float get_float(const json& j, const std::string& where) {
    if (!j.is_number()) throw BuildError{where + ": a number is needed"};
    double d = j.get<double>();
    if (!(std::fabs(d) <= double(FLT_MAX)))
        throw BuildError{where + ": " + (std::isnan(d) ? std::string("NaN") : j.dump()) +
                         " is beyond the range of a float"};
    return float(d);
}
int32_t get_int(const json& j, const std::string& where) {
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (!j.is_number_integer()) throw BuildError{where + ": a whole number is needed"};
    if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT32_MAX))
        throw BuildError{where + ": " + j.dump() + " is out of range"};
    int64_t v = j.get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX)
        throw BuildError{where + ": " + std::to_string(v) + " is out of range"};
    return (int32_t)v;
}
// Members by name ({"x": ..}) or in order ([x, y, z]).
void get_floats(const json& j, const std::string& where, std::initializer_list<const char*> names,
                float* out) {
    size_t i = 0;
    for (const char* n : names) {
        if (j.is_array()) {
            if (i >= j.size())
                throw BuildError{where + ": " + std::to_string(names.size()) +
                                 " numbers are needed"};
            out[i] = get_float(j[i], where);
        } else if (j.is_object()) {
            out[i] = j.contains(n) ? get_float(j[n], where + "." + n) : 0.0f;
        } else {
            throw BuildError{where + ": an object or an array is needed"};
        }
        i++;
    }
}

void from_json_value(const json& j, const std::string& w, float& f) {
    f = get_float(j, w);
}
void from_json_value(const json& j, const std::string& w, int32_t& i) {
    i = get_int(j, w);
}
void from_json_value(const json& j, const std::string& w, uint8_t& b) {
    int32_t v = get_int(j, w);
    if (v < 0 || v > 255) throw BuildError{w + ": " + std::to_string(v) + " is not a byte"};
    b = (uint8_t)v;
}
// Names and texts: Latin-1 characters, one byte each.
void from_json_value(const json& j, const std::string& w, Str255& s) {
    if (!j.is_string()) throw BuildError{w + ": a text is needed"};
    std::string bytes;
    uint32_t bad = 0;
    if (!utf8_to_latin1(j.get_ref<const std::string&>(), bytes, &bad))
        throw BuildError{w + ": " + latin1_refusal(bad)};
    if (bytes.size() > 255) throw BuildError{w + ": longer than 255 characters"};
    s = Str255(bytes);
}
void from_json_value(const json& j, const std::string& w, VXM_VECTOR& v) {
    get_floats(j, w, {"x", "y", "z"}, &v.x);
}
void from_json_value(const json& j, const std::string& w, VXM_RGB& c) {
    get_floats(j, w, {"r", "g", "b"}, &c.r);
}
void from_json_value(const json& j, const std::string& w, VXM_RGBA& c) {
    get_floats(j, w, {"r", "g", "b", "a"}, &c.r);
}
void from_json_value(const json& j, const std::string& w, VXM_FOGPARAM& f) {
    get_floats(j, w, {"density", "start", "end"}, &f.density);
}
void from_json_value(const json& j, const std::string& w, VXM_MATRIX& m) {
    if (!j.is_array() || j.size() != 4)
        throw BuildError{w + ": four rows of four numbers are needed"};
    for (int r = 0; r < 4; r++)
        get_floats(j[r], w, {"0", "1", "2", "3"}, m.m[r]);
}

struct Reader {
    const json& in;
    std::string where;
    template <typename T> void operator()(const char* name, T& value) {
        if (in.contains(name)) from_json_value(in[name], where + "." + name, value);
    }
};

// Blocks of a built scene live here until the file is written.
struct BuildStore {
    std::list<std::vector<uint8_t>> blocks;
    uint8_t* make(size_t bytes) {
        blocks.emplace_back(bytes + 1);
        return blocks.back().data();
    }
    std::vector<VXM_MATERIAL> materials;
    std::vector<VXM_OBJECT> objects;
};

// One element of an array; `w` names the array, `wi` the element.
void read_element(const json& j, const std::string& w, const std::string&, uint16_t& index) {
    int32_t v = get_int(j, w);
    if (v < 0 || v > 65535)
        throw BuildError{w + ": " + std::to_string(v) + " is not a 16-bit index"};
    index = (uint16_t)v;
}
void read_element(const json& j, const std::string&, const std::string& wi, VXM_VECTOR& v) {
    get_floats(j, wi, {"x", "y", "z"}, &v.x);
}
// Colour rows given as objects name their members as vectors do.
void read_element(const json& j, const std::string&, const std::string& wi, VXM_RGB& c) {
    get_floats(j, wi, {"x", "y", "z"}, &c.r);
}
void read_element(const json& j, const std::string&, const std::string& wi, VXM_TEXTCOORD& t) {
    get_floats(j, wi, {"u", "v"}, &t.u);
}
void read_element(const json& j, const std::string&, const std::string& wi, VXM_FACE& f) {
    if (!j.is_array() || j.size() != 3) throw BuildError{wi + ": three indices are needed"};
    for (int k = 0; k < 3; k++)
        f[k] = get_int(j[k], wi);
}
int32_t key_time(const json& j, const std::string& wi) {
    if (!j.is_object() || !j.contains("time")) throw BuildError{wi + ": a key needs a time"};
    return get_int(j["time"], wi + ".time");
}
void read_element(const json& j, const std::string&, const std::string& wi, VXM_KEYVECTOR& k) {
    k.time = key_time(j, wi);
    get_floats(j, wi, {"x", "y", "z"}, &k.x);
}
void read_element(const json& j, const std::string&, const std::string& wi, VXM_KEYQUAT& k) {
    k.time = key_time(j, wi);
    get_floats(j, wi, {"x", "y", "z", "w"}, &k.x);
}

bool is_track(const FormatRow& row) {
    return row.value == FormatValue::Key || row.value == FormatValue::Quat;
}

// An array of the source into a new block of the record; returns its length.
int32_t read_block(BuildStore& st, const json& j, const std::string& w, const FormatRow& row,
                   uint8_t* record) {
    if (!j.is_array())
        throw BuildError{w +
                         (is_track(row) ? ": an array of keys is needed" : ": an array is needed")};
    uint8_t* block = st.make(j.size() * row.size);
    for (size_t i = 0; i < j.size(); i++)
        format_visit_element(row.value, block + i * row.size, [&](auto& e) {
            read_element(j[i], w, w + "[" + std::to_string(i) + "]", e);
        });
    format_set_block(record, row, block);
    return (int32_t)j.size();
}

// The first array row of the record that goes with the row's count field.
const FormatRow& count_owner(const FormatRow& row) {
    for (const FormatRow& r : format_rows())
        if (r.group == row.group && r.role == FormatRole::Array && r.count == row.count) return r;
    return row;
}

// The arrays of a record, each named `prefix` + its name in messages. The
// first array of a count sets the count; a later one (topology faces, the
// per-vertex arrays) must hold as many entries and sets the flag that
// announces it. Neighbour lists are the writer's to make.
void read_arrays(BuildStore& st, const json& j, const std::string& prefix, FormatGroup group,
                 uint8_t* record) {
    for (const FormatRow& row : format_rows()) {
        if (row.group != group || row.role != FormatRole::Array) continue;
        if (row.write == FormatWrite::Neighbours || !j.contains(row.name)) continue;
        std::string w = prefix + row.name;
        int32_t n = read_block(st, j[row.name], w, row, record);
        if (&count_owner(row) == &row) {
            format_set_count(record, row, n);
            continue;
        }
        int32_t count = format_count(record, row);
        if (row.write != FormatWrite::IfFlag && n != count)
            throw BuildError{w + ": one entry per face is needed"};
        if (row.write != FormatWrite::IfFlag) continue;
        if (n != count)
            throw BuildError{w + ": " + std::to_string(n) + " entries for " +
                             std::to_string(count) + " vertices: one per vertex is needed"};
        record[row.flag] = 1;
    }
}

// A count the source gives beside its array must be the array's length (0
// when the array is left out): the writer reads exactly that many entries.
void check_count(const json& j, const std::string& w, const char* count_field,
                 const char* array_field, size_t length) {
    if (!j.contains(count_field)) return;
    int32_t n = get_int(j[count_field], w + "." + count_field);
    if (n >= 0 && size_t(n) == length) return;
    throw BuildError{w + "." + count_field + ": " + std::to_string(n) + " does not match the " +
                     std::to_string(length) + " entries of \"" + array_field + "\"" +
                     (j.contains(array_field) ? "" : " (not given)")};
}

// A record of the build form: its arrays, the counts given beside them, its
// fields, and the flags set by hand that need their arrays (when there are
// entries to cover).
void build_record(BuildStore& st, const json& j, const std::string& w, const std::string& prefix,
                  FormatGroup group, uint8_t* record) {
    read_arrays(st, j, prefix, group, record);
    for (const FormatRow& row : format_rows())
        if (row.group == group && row.role == FormatRole::Array && &count_owner(row) == &row)
            check_count(j, w, format_field_at(group, row.count)->name, row.name,
                        size_t(format_count(record, row)));
    Reader r{j, w};
    visit_fields(r, group, false, record);
    for (const FormatRow& row : format_rows())
        if (row.group == group && row.write == FormatWrite::IfFlag && record[row.flag] &&
            !format_block(record, row) && format_count(record, row) > 0)
            throw BuildError{w + "." + format_field_at(group, row.flag)->name + ": set, but \"" +
                             row.name + "\" is not given"};
}

// "objects[2] (\"tower\")": the index after expansion and the name, when there is one.
std::string object_label(const json& j, size_t i) {
    std::string w = "objects[" + std::to_string(i) + "]";
    if (j.is_object() && j.contains("name") && j["name"].is_string())
        w += " (\"" + j["name"].get<std::string>() + "\")";
    return w;
}

void build_object(BuildStore& st, const json& j, const std::string& w, VXM_OBJECT& o) {
    if (!j.is_object()) throw BuildError{w + ": an object is needed"};
    o.visible = 1; // an object is visible unless the source says otherwise
    build_record(st, j, w, w + ".", FormatGroup::Object, bytes_of(&o));
    if (j.contains("particledata")) {
        if (!j["particledata"].is_object())
            throw BuildError{w + ".particledata: an object is needed"};
        Reader rp{j["particledata"], w + ".particledata"};
        visit_fields(rp, FormatGroup::Object, true, bytes_of(&o));
    }
}

void build_scene(BuildStore& st, const json& j, VXM_SCENE& s) {
    if (!j.is_object()) throw BuildError{"the source must be a JSON object"};
    const json empty = json::array();
    const json& materials = j.contains("materials") ? j["materials"] : empty;
    const json& objects = j.contains("objects") ? j["objects"] : empty;
    if (!materials.is_array() || !objects.is_array())
        throw BuildError{"materials and objects must be arrays"};
    st.materials.assign(materials.size(), VXM_MATERIAL{});
    for (size_t i = 0; i < materials.size(); i++) {
        std::string w = "materials[" + std::to_string(i) + "]";
        if (!materials[i].is_object()) throw BuildError{w + ": an object is needed"};
        build_record(st, materials[i], w, w + ".", FormatGroup::Material,
                     bytes_of(&st.materials[i]));
        Reader r{materials[i], w};
        visit_material_extras(r, st.materials[i]);
    }
    st.objects.assign(objects.size(), VXM_OBJECT{});
    for (size_t i = 0; i < objects.size(); i++)
        build_object(st, objects[i], object_label(objects[i], i), st.objects[i]);
    s.materials = st.materials.data();
    s.materialcount = (int32_t)st.materials.size();
    s.objects = st.objects.data();
    s.objectcount = (int32_t)st.objects.size();
    if (j.contains("lights")) {
        const json& lights = j["lights"];
        if (!lights.is_array() || lights.size() > VXM_LIGHTS)
            throw BuildError{"lights: at most 8 lights"};
        for (size_t i = 0; i < lights.size(); i++) {
            std::string w = "lights[" + std::to_string(i) + "]";
            if (!lights[i].is_object()) throw BuildError{w + ": an object is needed"};
            build_record(st, lights[i], w, w + ".", FormatGroup::Light, bytes_of(&s.lights[i]));
        }
    }
    // The arrays decide the record counts; a count given beside them must agree.
    check_count(j, "scene", "materialcount", "materials", size_t(s.materialcount));
    check_count(j, "scene", "objectcount", "objects", size_t(s.objectcount));
    build_record(st, j, "scene", "", FormatGroup::Scene, bytes_of(&s));
}

} // namespace

json scene_to_json(VXM_SCENE& scene, bool geometry) {
    return scene_json(scene, geometry);
}

double scene_json_float(float f) {
    return json_float(f);
}

bool scene_build_image(json& source, const std::string& base_dir, const SceneWriteOptions& options,
                       const std::string& name, std::vector<uint8_t>& image, std::string& error,
                       size_t max_generated) {
    // Primitives, imported meshes and instances become inline geometry.
    if (!scene_source_expand(source, base_dir, error, max_generated)) return false;
    BuildStore st;
    VXM_SCENE s{};
    try {
        build_scene(st, source, s);
    } catch (const BuildError& e) {
        error = e.message;
        return false;
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
    image = scene_write_bytes(&s, options);
    // The file must load: check it with the loader's own checks.
    VXM_SCENE check;
    SceneParseResult r = scene_parse(&check, image.data(), image.size(), Str255(name));
    scene_free(&check);
    if (!r.ok) {
        error = r.problem;
        return false;
    }
    return true;
}
