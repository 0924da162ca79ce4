// Scene records as JSON and back (see scene_json.h).
#include "tools/scene_json.h"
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
// Fields of the records, visited by name for both directions.
// ---------------------------------------------------------------------------

template <typename V> void visit_material(V& v, VXM_MATERIAL& m) {
    v("name", m.name);
    v("texturename", m.texturename);
    v("transparency", m.transparency);
    v("textureid", m.textureid);
    v("utile", m.utile);
    v("vtile", m.vtile);
    v("texturebits", m.texturebits);
    v("textured", m.textured);
    v("ambient", m.ambient);
    v("diffuse", m.diffuse);
    v("specular", m.specular);
    v("shine", m.shine);
    v("envmaptexture", m.envmaptexture);
    v("envmap", m.envmap);
    v("envmapid", m.envmapid);
    v("magtype", m.magtype);
    v("receivelight", m.receivelight);
    v("alphatest", m.alphatest);
    v("depthtest", m.depthtest);
    v("blend", m.blend);
    v("texturewrap", m.texturewrap);
    v("constantalpha", m.constantalpha);
    v("flaresize", m.flaresize);
    v("depthfunc", m.depthfunc);
    v("envcolor", m.envcolor);
    v("envalpha", m.envalpha);
    v("envblend", m.envblend);
}

template <typename V> void visit_particledata(V& v, VXM_PARTICLEDATA& p) {
    v("particleenabled", p.particleenabled);
    v("deltavector", p.deltavector);
    v("deltavectorspread", p.deltavectorspread);
    v("color", p.color);
    v("colorspread", p.colorspread);
    v("colorattrib", p.colorattrib);
    v("power", p.power);
    v("deltapower", p.deltapower);
    v("newparticle", p.newparticle);
    v("particletexture", p.particletexture);
    v("size", p.size);
}

// Object fields other than the blocks and the emitter.
template <typename V> void visit_object(V& v, VXM_OBJECT& o) {
    v("name", o.name);
    v("rendermode", o.rendermode);
    v("hasnormals", o.hasnormals);
    v("hasuv", o.hasuv);
    v("hascolors", o.hascolors);
    v("visible", o.visible);
    v("vertexcount", o.vertexcount);
    v("facecount", o.facecount);
    v("material", o.material);
    v("poskeycount", o.poskeycount);
    v("rotkeycount", o.rotkeycount);
    v("scalekeycount", o.scalekeycount);
    v("stripcount", o.stripcount);
    v("backfacecull", o.backfacecull);
    v("passno", o.passno);
    v("distancecull", o.distancecull);
    v("matrix", o.matrix);
    v("pivot", o.pivot);
    v("extraflag1", o.extraflag1);
    v("extraflag2", o.extraflag2);
    v("texturescroll", o.texturescroll);
    v("castshadow", o.castshadow);
    v("receiveshadow", o.receiveshadow);
    v("fog", o.fog);
    v("fogmode", o.fogmode);
    v("fogparam", o.fogparam);
    v("fogcolor", o.fogcolor);
}

template <typename V> void visit_light(V& v, VXM_LIGHT& l) {
    v("name", l.name);
    v("pos", l.pos);
    v("poskeycount", l.poskeycount);
    v("ambient", l.ambient);
    v("diffuse", l.diffuse);
    v("specular", l.specular);
    v("enabled", l.enabled);
}

// Scene fields that the build form may set.
template <typename V> void visit_scene(V& v, VXM_SCENE& s) {
    v("chunkcount", s.chunkcount);
    v("versionmajor", s.versionmajor);
    v("versionminor", s.versionminor);
    v("name", s.name);
    v("reserved1", s.reserved1);
    v("materialcount", s.materialcount);
    v("objectcount", s.objectcount);
    v("camerafov", s.camerafov);
    v("cameranear", s.cameranear);
    v("camerafar", s.camerafar);
    v("cameraposcount", s.cameraposcount);
    v("cameratargetcount", s.cameratargetcount);
    v("culldistance", s.culldistance);
    v("shadowdim", s.shadowdim);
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

template <typename T> json keys_json(const T* keys, int32_t count) {
    json a = json::array();
    for (int32_t i = 0; keys && i < count; i++)
        a.push_back(to_json(keys[i]));
    return a;
}

// Geometry rows: [x, y, z], [u, v], [a, b, c].
json rows(const VXM_VECTOR* v, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; v && i < n; i++)
        a.push_back({json_float(v[i].x), json_float(v[i].y), json_float(v[i].z)});
    return a;
}
json rows(const VXM_RGB* v, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; v && i < n; i++)
        a.push_back({json_float(v[i].r), json_float(v[i].g), json_float(v[i].b)});
    return a;
}
json rows(const VXM_TEXTCOORD* v, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; v && i < n; i++)
        a.push_back({json_float(v[i].u), json_float(v[i].v)});
    return a;
}
json rows(const VXM_FACE* f, int32_t n) {
    json a = json::array();
    for (int32_t i = 0; f && i < n; i++)
        a.push_back({f[i][0], f[i][1], f[i][2]});
    return a;
}

json object_json(VXM_OBJECT& o, bool geometry) {
    json j;
    Dumper d{j};
    visit_object(d, o);
    json p;
    Dumper dp{p};
    visit_particledata(dp, o.particledata);
    j["particledata"] = p;
    j["rotation"] = to_json(o.rotation);
    j["poskeys"] = keys_json(o.poskeys, o.poskeycount);
    j["rotkeys"] = keys_json(o.rotkeys, o.rotkeycount);
    j["scalekeys"] = keys_json(o.scalekeys, o.scalekeycount);
    if (geometry) {
        json strip = json::array();
        for (int32_t i = 0; o.strip && i < o.stripcount; i++)
            strip.push_back(o.strip[i]);
        j["strip"] = strip;
        j["vertices"] = rows(o.vertices, o.vertexcount);
        j["faces"] = rows(o.faces, o.facecount);
        j["topofaces"] = rows(o.topofaces, o.facecount);
        j["neighbours"] = rows(o.neighbours, o.facecount);
        if (o.hascolors) j["colors"] = rows(o.colors, o.vertexcount);
        if (o.hasuv) j["uvs"] = rows(o.uvs, o.vertexcount);
        if (o.hasnormals) j["normals"] = rows(o.normals, o.vertexcount);
        j["facenormals"] = rows(o.facenormals, o.facecount);
        j["facecenters"] = rows(o.facecenters, o.facecount);
    }
    return j;
}

json scene_json(VXM_SCENE& s, bool geometry) {
    json j;
    Dumper d{j};
    visit_scene(d, s);
    j["maxpass"] = s.maxpass;
    j["maxfaces"] = s.maxfaces;
    j["volumeextrude"] = json_float(s.volumeextrude);
    json materials = json::array();
    for (int32_t i = 0; i < s.materialcount; i++) {
        json m;
        Dumper dm{m};
        visit_material(dm, s.materials[i]);
        materials.push_back(m);
    }
    j["materials"] = materials;
    json objects = json::array();
    for (int32_t i = 0; i < s.objectcount; i++)
        objects.push_back(object_json(s.objects[i], geometry));
    j["objects"] = objects;
    json lights = json::array();
    for (VXM_LIGHT& l : s.lights) {
        json lj;
        Dumper dl{lj};
        visit_light(dl, l);
        lj["poskeys"] = keys_json(l.poskeys, l.poskeycount);
        lights.push_back(lj);
    }
    j["lights"] = lights;
    j["cameraposkeys"] = keys_json(s.cameraposkeys, s.cameraposcount);
    j["cameratargetkeys"] = keys_json(s.cameratargetkeys, s.cameratargetcount);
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
    template <typename T> T* make(size_t n) {
        blocks.emplace_back(n * sizeof(T) + 1);
        return reinterpret_cast<T*>(blocks.back().data());
    }
    std::vector<VXM_MATERIAL> materials;
    std::vector<VXM_OBJECT> objects;
};

// An array of rows into a new block; the count is the array's length.
template <typename T, int N>
T* read_rows(BuildStore& st, const json& j, const std::string& w, int32_t* count) {
    if (!j.is_array()) throw BuildError{w + ": an array is needed"};
    T* out = st.make<T>(j.size());
    for (size_t i = 0; i < j.size(); i++) {
        float f[4] = {};
        std::string wi = w + "[" + std::to_string(i) + "]";
        if constexpr (std::is_same_v<T, VXM_FACE>) {
            if (!j[i].is_array() || j[i].size() != 3)
                throw BuildError{wi + ": three indices are needed"};
            for (int k = 0; k < 3; k++)
                out[i][k] = get_int(j[i][k], wi);
        } else {
            get_floats(j[i], wi,
                       N == 2 ? std::initializer_list<const char*>{"u", "v"}
                              : std::initializer_list<const char*>{"x", "y", "z"},
                       f);
            memcpy(&out[i], f, sizeof(T));
        }
    }
    *count = (int32_t)j.size();
    return out;
}

template <typename K>
K* read_keys(BuildStore& st, const json& j, const std::string& w, int32_t* count) {
    if (!j.is_array()) throw BuildError{w + ": an array of keys is needed"};
    K* out = st.make<K>(j.size());
    for (size_t i = 0; i < j.size(); i++) {
        std::string wi = w + "[" + std::to_string(i) + "]";
        if (!j[i].is_object() || !j[i].contains("time"))
            throw BuildError{wi + ": a key needs a time"};
        out[i].time = get_int(j[i]["time"], wi + ".time");
        if constexpr (std::is_same_v<K, VXM_KEYQUAT>)
            get_floats(j[i], wi, {"x", "y", "z", "w"}, &out[i].x);
        else
            get_floats(j[i], wi, {"x", "y", "z"}, &out[i].x);
    }
    *count = (int32_t)j.size();
    return out;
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

// "objects[2] (\"tower\")": the index after expansion and the name, when there is one.
std::string object_label(const json& j, size_t i) {
    std::string w = "objects[" + std::to_string(i) + "]";
    if (j.is_object() && j.contains("name") && j["name"].is_string())
        w += " (\"" + j["name"].get<std::string>() + "\")";
    return w;
}

void build_object(BuildStore& st, const json& j, const std::string& w, VXM_OBJECT& o) {
    if (!j.is_object()) throw BuildError{w + ": an object is needed"};
    int32_t n = 0;
    if (j.contains("vertices"))
        o.vertices = read_rows<VXM_VECTOR, 3>(st, j["vertices"], w + ".vertices", &o.vertexcount);
    if (j.contains("faces"))
        o.faces = read_rows<VXM_FACE, 3>(st, j["faces"], w + ".faces", &o.facecount);
    if (j.contains("topofaces")) {
        o.topofaces = read_rows<VXM_FACE, 3>(st, j["topofaces"], w + ".topofaces", &n);
        if (n != o.facecount) throw BuildError{w + ".topofaces: one entry per face is needed"};
    }
    // Per-vertex arrays: one entry for each vertex.
    auto per_vertex = [&](const char* field) {
        if (n != o.vertexcount)
            throw BuildError{w + "." + field + ": " + std::to_string(n) + " entries for " +
                             std::to_string(o.vertexcount) + " vertices: one per vertex is needed"};
    };
    if (j.contains("normals")) {
        o.normals = read_rows<VXM_VECTOR, 3>(st, j["normals"], w + ".normals", &n);
        per_vertex("normals");
        o.hasnormals = 1;
    }
    if (j.contains("colors")) {
        o.colors = reinterpret_cast<VXM_RGB*>(
            read_rows<VXM_VECTOR, 3>(st, j["colors"], w + ".colors", &n));
        per_vertex("colors");
        o.hascolors = 1;
    }
    if (j.contains("uvs")) {
        o.uvs = read_rows<VXM_TEXTCOORD, 2>(st, j["uvs"], w + ".uvs", &n);
        per_vertex("uvs");
        o.hasuv = 1;
    }
    if (j.contains("strip")) {
        const json& s = j["strip"];
        if (!s.is_array()) throw BuildError{w + ".strip: an array is needed"};
        o.strip = st.make<uint16_t>(s.size());
        for (size_t i = 0; i < s.size(); i++) {
            int32_t v = get_int(s[i], w + ".strip");
            if (v < 0 || v > 65535)
                throw BuildError{w + ".strip: " + std::to_string(v) + " is not a 16-bit index"};
            o.strip[i] = (uint16_t)v;
        }
        o.stripcount = (int32_t)s.size();
    }
    if (j.contains("poskeys"))
        o.poskeys = read_keys<VXM_KEYVECTOR>(st, j["poskeys"], w + ".poskeys", &o.poskeycount);
    if (j.contains("rotkeys"))
        o.rotkeys = read_keys<VXM_KEYQUAT>(st, j["rotkeys"], w + ".rotkeys", &o.rotkeycount);
    if (j.contains("scalekeys"))
        o.scalekeys =
            read_keys<VXM_KEYVECTOR>(st, j["scalekeys"], w + ".scalekeys", &o.scalekeycount);
    check_count(j, w, "vertexcount", "vertices", size_t(o.vertexcount));
    check_count(j, w, "facecount", "faces", size_t(o.facecount));
    check_count(j, w, "poskeycount", "poskeys", size_t(o.poskeycount));
    check_count(j, w, "rotkeycount", "rotkeys", size_t(o.rotkeycount));
    check_count(j, w, "scalekeycount", "scalekeys", size_t(o.scalekeycount));
    check_count(j, w, "stripcount", "strip", size_t(o.stripcount));
    o.visible = 1; // an object is visible unless the source says otherwise
    Reader r{j, w};
    visit_object(r, o);
    // A has-flag set by hand needs its array when there are vertices to cover.
    const struct {
        const char* flag;
        uint8_t set;
        const void* block;
        const char* array;
    } flags[] = {{"hasnormals", o.hasnormals, o.normals, "normals"},
                 {"hascolors", o.hascolors, o.colors, "colors"},
                 {"hasuv", o.hasuv, o.uvs, "uvs"}};
    for (const auto& f : flags)
        if (f.set && !f.block && o.vertexcount > 0)
            throw BuildError{w + "." + f.flag + ": set, but \"" + f.array + "\" is not given"};
    if (j.contains("particledata")) {
        if (!j["particledata"].is_object())
            throw BuildError{w + ".particledata: an object is needed"};
        Reader rp{j["particledata"], w + ".particledata"};
        visit_particledata(rp, o.particledata);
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
        Reader r{materials[i], w};
        visit_material(r, st.materials[i]);
    }
    st.objects.assign(objects.size(), VXM_OBJECT{});
    for (size_t i = 0; i < objects.size(); i++)
        build_object(st, objects[i], object_label(objects[i], i), st.objects[i]);
    s.materials = st.materials.data();
    s.materialcount = (int32_t)st.materials.size();
    s.objects = st.objects.data();
    s.objectcount = (int32_t)st.objects.size();
    if (j.contains("cameraposkeys"))
        s.cameraposkeys =
            read_keys<VXM_KEYVECTOR>(st, j["cameraposkeys"], "cameraposkeys", &s.cameraposcount);
    if (j.contains("cameratargetkeys"))
        s.cameratargetkeys = read_keys<VXM_KEYVECTOR>(st, j["cameratargetkeys"], "cameratargetkeys",
                                                      &s.cameratargetcount);
    if (j.contains("lights")) {
        const json& lights = j["lights"];
        if (!lights.is_array() || lights.size() > VXM_LIGHTS)
            throw BuildError{"lights: at most 8 lights"};
        for (size_t i = 0; i < lights.size(); i++) {
            std::string w = "lights[" + std::to_string(i) + "]";
            if (!lights[i].is_object()) throw BuildError{w + ": an object is needed"};
            VXM_LIGHT& l = s.lights[i];
            if (lights[i].contains("poskeys"))
                l.poskeys = read_keys<VXM_KEYVECTOR>(st, lights[i]["poskeys"], w + ".poskeys",
                                                     &l.poskeycount);
            check_count(lights[i], w, "poskeycount", "poskeys", size_t(l.poskeycount));
            Reader r{lights[i], w};
            visit_light(r, l);
        }
    }
    // The arrays decide the record counts; a count given beside them must agree.
    check_count(j, "scene", "materialcount", "materials", size_t(s.materialcount));
    check_count(j, "scene", "objectcount", "objects", size_t(s.objectcount));
    check_count(j, "scene", "cameraposcount", "cameraposkeys", size_t(s.cameraposcount));
    check_count(j, "scene", "cameratargetcount", "cameratargetkeys", size_t(s.cameratargetcount));
    Reader r{j, "scene"};
    visit_scene(r, s);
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
