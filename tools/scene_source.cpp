/*
 * Expands the shorthand of a scene source, in place, into the plain arrays and keys of the build
 * form. Each object that names a primitive or a model file becomes one mesh, is placed once or per
 * instance, and is written back as JSON rows; plain objects pass through. Overrides are merged
 * after that, because their indices count the expanded objects, and orbit tracks come last, so an
 * override may supply one. One budget of generated vertices and keys runs through both the
 * placement and the track steps. Wrong values surface as an error text or as exceptions, which the
 * outer entry turns into one.
 */
#include "tools/scene_source.h"
#include "tools/source_check.h"
#include "tools/tool.h"

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <sys/stat.h>
#include <cmath>
#include <tiny_gltf.h>
#include <tiny_obj_loader.h>

using nlohmann::json;

namespace {

constexpr double PI_SOURCE = 3.14159265358979323846;

// Starting from json::array() rather than a default json makes an empty vector come out as []
// instead of null.
json rows3(const std::vector<VXM_VECTOR>& v) {
    json a = json::array();
    for (const VXM_VECTOR& p : v)
        a.push_back({p.x, p.y, p.z});
    return a;
}

// Read as the source check reads it (a number, [x, y] with z 0, [x, y, z]).
VXM_VECTOR vec3(const json& j, const char* name, VXM_VECTOR fallback) {
    // The fallback stands in only for an absent field; one that is present is handed to
    // source_vector whatever its kind.
    if (!j.contains(name)) return fallback;
    std::array<float, 3> v = source_vector(j[name], std::string("\"") + name + "\"");
    return {v[0], v[1], v[2]};
}

// Column-major 4 × 4 transform of glTF.
using Mat4 = std::array<double, 16>;
// The translation of this layout sits in elements 12, 13 and 14, the first three of the last
// column.
Mat4 mat_identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
// Gives a · b, which applied to a point performs b first and a second. Element (row rr, column c)
// lives at c * 4 + rr, so the sum runs along row rr of a and down column c of b. Swapping the
// arguments changes the result.
Mat4 mat_mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int c = 0; c < 4; c++)
        for (int rr = 0; rr < 4; rr++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += a[size_t(k * 4 + rr)] * b[size_t(c * 4 + k)];
            r[size_t(c * 4 + rr)] = s;
        }
    return r;
}
// A node carries either a full matrix or separate translation, rotation and scale; the matrix wins
// when it has its 16 numbers. A part whose list does not have the expected length keeps its
// identity value.
Mat4 node_matrix(const tinygltf::Node& n) {
    if (n.matrix.size() == 16) {
        Mat4 m;
        for (size_t i = 0; i < 16; i++)
            m[i] = n.matrix[i];
        return m;
    }
    Mat4 t = mat_identity(), r = mat_identity(), s = mat_identity();
    if (n.translation.size() == 3)
        t[12] = n.translation[0], t[13] = n.translation[1], t[14] = n.translation[2];
    if (n.rotation.size() == 4) {
        double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
        // Written column by column, from a quaternion taken to be of unit length. A quarter turn
        // about z has z = w = 0.7071, so the first column becomes (1 - 2 · 0.5, 2 · 0.5, 0) = (0,
        // 1, 0): the x axis lands on y.
        r = {1 - 2 * (y * y + z * z),
             2 * (x * y + z * w),
             2 * (x * z - y * w),
             0,
             2 * (x * y - z * w),
             1 - 2 * (x * x + z * z),
             2 * (y * z + x * w),
             0,
             2 * (x * z + y * w),
             2 * (y * z - x * w),
             1 - 2 * (x * x + y * y),
             0,
             0,
             0,
             0,
             1};
    }
    if (n.scale.size() == 3) s[0] = n.scale[0], s[5] = n.scale[1], s[10] = n.scale[2];
    // Scale acts first, then rotation, then translation. The point (1, 0, 0) with scale 2, a
    // quarter turn about z and translation (5, 0, 0) goes to (2, 0, 0), (0, 2, 0) and finally (5,
    // 2, 0).
    return mat_mul(t, mat_mul(r, s));
}

// Reads accessor `index` as rows of `comps` floats (normalised integers too).
bool read_floats(const tinygltf::Model& model, int index, int comps, std::vector<float>& out) {
    // An absent attribute arrives as index -1 and fails here with `out` untouched, so the caller
    // can tell it from the size of the vector.
    if (index < 0 || size_t(index) >= model.accessors.size()) return false;
    const tinygltf::Accessor& acc = model.accessors[size_t(index)];
    if (acc.bufferView < 0) return false;
    const tinygltf::BufferView& view = model.bufferViews[size_t(acc.bufferView)];
    const tinygltf::Buffer& buf = model.buffers[size_t(view.buffer)];
    int have = tinygltf::GetNumComponentsInType(uint32_t(acc.type));
    int size = tinygltf::GetComponentSizeInBytes(uint32_t(acc.componentType));
    // An accessor may have more components than asked for: a four-part colour read with comps 3
    // simply loses its last part. Fewer than asked for is refused.
    if (have < comps || size <= 0) return false;
    // A stride of 0 means tightly packed elements, as in glTF. Otherwise the elements are
    // interleaved with other data and the stride is larger than the element.
    size_t stride = view.byteStride ? view.byteStride : size_t(have * size);
    size_t start = view.byteOffset + acc.byteOffset;
    // The last element needs only its own bytes, not a whole stride. Three positions of 12 bytes
    // at stride 32 end at start + 32 · 2 + 12 = start + 76. A count of 0 skips the test, since
    // count - 1 would wrap around.
    if (acc.count && start + stride * (acc.count - 1) + size_t(have * size) > buf.data.size())
        return false;
    out.resize(acc.count * size_t(comps));
    for (size_t i = 0; i < acc.count; i++)
        for (int c = 0; c < comps; c++) {
            const uint8_t* p = buf.data.data() + start + i * stride + size_t(c * size);
            double v = 0;
            switch (acc.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                // Copied byte by byte because p need not be aligned for a float.
                memcpy(&f, p, 4);
                v = f;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // Integer components are mapped to 0..1, so a byte of 255 gives 1.0 and 51 gives
                // 0.2.
                v = *p / 255.0;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                uint16_t s;
                memcpy(&s, p, 2);
                v = s / 65535.0;
                break;
            }
            default:
                return false;
            }
            out[i * size_t(comps) + size_t(c)] = float(v);
        }
    return true;
}

// Works as read_floats does, but keeps the numbers as integers, with no scaling, and reads one per
// element.
bool read_indices(const tinygltf::Model& model, int index, std::vector<uint32_t>& out) {
    if (index < 0 || size_t(index) >= model.accessors.size()) return false;
    const tinygltf::Accessor& acc = model.accessors[size_t(index)];
    if (acc.bufferView < 0) return false;
    const tinygltf::BufferView& view = model.bufferViews[size_t(acc.bufferView)];
    const tinygltf::Buffer& buf = model.buffers[size_t(view.buffer)];
    int size = tinygltf::GetComponentSizeInBytes(uint32_t(acc.componentType));
    size_t stride = view.byteStride ? view.byteStride : size_t(size);
    size_t start = view.byteOffset + acc.byteOffset;
    if (size <= 0 ||
        (acc.count && start + stride * (acc.count - 1) + size_t(size) > buf.data.size()))
        return false;
    out.resize(acc.count);
    for (size_t i = 0; i < acc.count; i++) {
        const uint8_t* p = buf.data.data() + start + i * stride;
        // Cleared first because an index of one or two bytes fills only the low part of the 32
        // bits.
        uint32_t v = 0;
        memcpy(&v, p, size_t(size));
        out[i] = v;
    }
    return true;
}

// The most node instances an import walks: a node listed many times as a
// child of nodes that are themselves listed many times is walked once per
// path, so a small file could ask for more copies than there are atoms.
constexpr size_t GLTF_NODE_VISITS = 100000;

// Walks a node and its children depth first, adding one object per triangle primitive with the
// vertices already in scene space. `parent` is the product of the matrices above the node.
// `visits` is shared by the whole import, and the caller must test it afterwards, since this
// function merely stops.
void gltf_node(const tinygltf::Model& model, int index, const Mat4& parent,
               std::vector<ImportedObject>& objects, int depth, size_t& visits) {
    // The depth test ends a walk through a node that is its own descendant, which would otherwise
    // recurse until the stack ran out.
    if (index < 0 || size_t(index) >= model.nodes.size() || depth > 64) return;
    // The visit numbered 100000 is still walked and the next is not. The counter is then above the
    // limit, which is how import_gltf learns that the walk was cut short.
    if (++visits > GLTF_NODE_VISITS) return;
    const tinygltf::Node& node = model.nodes[size_t(index)];
    Mat4 m = mat_mul(parent, node_matrix(node));
    if (node.mesh >= 0 && size_t(node.mesh) < model.meshes.size()) {
        const tinygltf::Mesh& mesh = model.meshes[size_t(node.mesh)];
        int part = 0;
        for (const tinygltf::Primitive& prim : mesh.primitives) {
            // Mode -1 is the reader's mark for a mode that was not given, which glTF defines as
            // triangles. Strips, fans, lines and points are passed over.
            if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
            ImportedObject o;
            o.name =
                (mesh.name.empty() ? "mesh" : mesh.name) + (part ? "." + std::to_string(part) : "");
            // Counted before the positions are read, so a primitive that is dropped for unreadable
            // positions still uses up its number. For a mesh "roof" the parts are "roof",
            // "roof.1", "roof.2".
            part++;
            std::vector<float> pos, nrm, uv, col;
            auto attr = [&](const char* n) {
                auto it = prim.attributes.find(n);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            // Positions are the one attribute a primitive cannot do without; the results of the
            // three reads below are judged by the size of their vectors instead.
            if (!read_floats(model, attr("POSITION"), 3, pos)) continue;
            size_t count = pos.size() / 3;
            read_floats(model, attr("NORMAL"), 3, nrm);
            read_floats(model, attr("TEXCOORD_0"), 2, uv);
            read_floats(model, attr("COLOR_0"), 3, col);
            for (size_t i = 0; i < count; i++) {
                double x = pos[i * 3], y = pos[i * 3 + 1], z = pos[i * 3 + 2];
                o.mesh.positions.push_back({float(m[0] * x + m[4] * y + m[8] * z + m[12]),
                                            float(m[1] * x + m[5] * y + m[9] * z + m[13]),
                                            float(m[2] * x + m[6] * y + m[10] * z + m[14])});
                // Used when the primitive has no normal per vertex, and when a transformed normal
                // has length 0 and cannot be normalised.
                VXM_VECTOR n = {0, 0, 1};
                if (nrm.size() == count * 3) {
                    double a = nrm[i * 3], b = nrm[i * 3 + 1], c = nrm[i * 3 + 2];
                    double nx = m[0] * a + m[4] * b + m[8] * c, ny = m[1] * a + m[5] * b + m[9] * c,
                           nz = m[2] * a + m[6] * b + m[10] * c;
                    double l = std::sqrt(nx * nx + ny * ny + nz * nz);
                    if (l > 0) n = {float(nx / l), float(ny / l), float(nz / l)};
                }
                o.mesh.normals.push_back(n);
                // Normals and texture coordinates get an entry per vertex even when the file has
                // none, which keeps these arrays as long as the positions. Colours are added for
                // the whole primitive or not at all.
                o.mesh.uvs.push_back(uv.size() == count * 2
                                         ? VXM_TEXTCOORD{uv[i * 2], uv[i * 2 + 1]}
                                         : VXM_TEXTCOORD{0, 0});
                if (col.size() == count * 3)
                    o.mesh.colors.push_back({col[i * 3], col[i * 3 + 1], col[i * 3 + 2]});
            }
            std::vector<uint32_t> idx;
            if (prim.indices >= 0) {
                if (!read_indices(model, prim.indices, idx)) continue;
            } else {
                // A primitive without indices uses its vertices in file order: 0, 1, 2 form the
                // first triangle, 3, 4, 5 the second.
                for (size_t i = 0; i < count; i++)
                    idx.push_back(uint32_t(i));
            }
            // The test is i + 2 < size, not i < size - 2, because size is unsigned and would wrap
            // for a short list. Seven indices give two triangles, and the seventh is ignored.
            for (size_t i = 0; i + 2 < idx.size(); i += 3) {
                // A triangle that names a vertex beyond the positions is dropped, and the rest of
                // the primitive is kept.
                if (idx[i] >= count || idx[i + 1] >= count || idx[i + 2] >= count) continue;
                o.mesh.faces.push_back(
                    {{int32_t(idx[i]), int32_t(idx[i + 1]), int32_t(idx[i + 2])}});
            }
            if (prim.material >= 0 && size_t(prim.material) < model.materials.size()) {
                const auto& pbr = model.materials[size_t(prim.material)].pbrMetallicRoughness;
                if (pbr.baseColorFactor.size() >= 3)
                    o.color = {float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                               float(pbr.baseColorFactor[2])};
                int tex = pbr.baseColorTexture.index;
                // The texture is reached in two steps, texture to image, and each index may be -1
                // for none. Only the image's file name is taken, since its pixels are not decoded.
                if (tex >= 0 && size_t(tex) < model.textures.size()) {
                    int src = model.textures[size_t(tex)].source;
                    if (src >= 0 && size_t(src) < model.images.size())
                        o.texture = model.images[size_t(src)].uri;
                }
            }
            objects.push_back(std::move(o));
        }
    }
    // Children receive the combined matrix m, not the node's own, so that their vertices too end
    // up in scene space.
    for (int child : node.children)
        gltf_node(model, child, m, objects, depth + 1, visits);
}

// Images stay files the texture folder provides: the importer does not decode them.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
    return true;
}

// The files a model names (buffers, images) are read as the tool reads its
// inputs: regular files only (a pipe would never end), within its size
// limit; names are taken as they stand, never expanded; nothing is written.
bool model_file_exists(const std::string& path, void*) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0; // a file of another kind is refused by its reading
}
std::string model_file_path(const std::string& path, void*) {
    return path;
}
bool model_file_read(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                     void*) {
    std::string why;
    if (tool_read_input(path, *out, why)) return true;
    // Appended, not assigned, so that messages the reader has already gathered are kept.
    if (err) *err += why + "\n";
    return false;
}
bool model_file_write(std::string* err, const std::string& path, const std::vector<unsigned char>&,
                      void*) {
    if (err) *err += path + ": the importer writes no file\n";
    return false;
}

// The JSON of a glTF file: the whole text, or a binary file's first chunk.
std::string_view gltf_json(const std::vector<uint8_t>& bytes, bool binary) {
    // A text file is its own JSON. A binary one starts with a 12-byte header, then the length and
    // the type of the first chunk at 4 bytes each, so the JSON begins at byte 20.
    if (!binary) return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    // Too short for both headers, so there is no JSON to measure; the empty view lets the reader
    // itself report the file. The result points into `bytes` and must not outlive it.
    if (bytes.size() < 20) return {};
    uint32_t length = 0;
    memcpy(&length, bytes.data() + 12, 4);
    // The length comes from the file and may claim too much: 100 in a file of 80 bytes is cut to
    // 60.
    return {reinterpret_cast<const char*>(bytes.data()) + 20,
            std::min<size_t>(length, bytes.size() - 20)};
}

// Reads the file once, checks its nesting and size, parses it from memory and then walks the nodes
// of one scene into `objects`.
bool import_gltf(const std::string& path, std::vector<ImportedObject>& objects,
                 std::string& error) {
    bool binary = path.size() > 4 && path.substr(path.size() - 4) == ".glb";
    std::vector<uint8_t> bytes;
    if (!tool_read_input(path, bytes, error)) return false;
    // The reader walks the document's values by recursion (its extras and
    // extensions): a depth the walk takes is checked first.
    size_t depth = source_text_depth(gltf_json(bytes, binary));
    if (depth > size_t(SOURCE_DEPTH_LIMIT)) {
        error = path + ": nested " + std::to_string(depth) + " deep (lists and objects inside " +
                "each other); the importer reads " + std::to_string(SOURCE_DEPTH_LIMIT) +
                " at most";
        return false;
    }
    // The reader takes the size as an unsigned int, so a larger one would be cut down by the casts
    // below. This test must therefore come before them.
    if (bytes.size() > UINT32_MAX) {
        error = path + ": larger than a glTF file can be";
        return false;
    }
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skip_image, nullptr);
    // Replaces the reader's own file access, so that buffers named inside the model go through the
    // same input checks as the model file.
    loader.SetFsCallbacks(
        {model_file_exists, model_file_path, model_file_read, model_file_write, nullptr});
    tinygltf::Model model;
    std::string err, warn, folder = tool_folder_of(path);
    bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                                   unsigned(bytes.size()), folder)
                     : loader.LoadASCIIFromString(&model, &err, &warn,
                                                  reinterpret_cast<const char*>(bytes.data()),
                                                  unsigned(bytes.size()), folder);
    if (!ok) {
        error = path + ": " + (err.empty() ? "not a glTF file" : err);
        // The reader ends its messages with a line break, while the errors here are single lines
        // that callers put a prefix to.
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        return false;
    }
    // The reader gives -1 when the file names no default scene; the first scene is then used.
    int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    size_t visits = 0;
    if (!model.scenes.empty() && size_t(scene) < model.scenes.size()) {
        for (int n : model.scenes[size_t(scene)].nodes)
            gltf_node(model, n, mat_identity(), objects, 0, visits);
    } else {
        for (size_t n = 0; n < model.nodes.size(); n++)
            gltf_node(model, int(n), mat_identity(), objects, 0, visits);
    }
    // The walk stops silently at the limit, so the half-made result is thrown away here and
    // becomes an error.
    if (visits > GLTF_NODE_VISITS) {
        objects.clear();
        error = path + ": its nodes stand for more than " + std::to_string(GLTF_NODE_VISITS) +
                " placed copies (nodes listed again and again as children)";
        return false;
    }
    return true;
}

// The material library an OBJ file names first ("mtllib NAME"), read from
// its folder as the tool reads its inputs; empty when it names none or the
// file cannot be read (the objects then have no materials, as the reader
// does without one).
std::string obj_materials(const std::string& path, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // At the last line this goes past the end of the text, which ends the loop.
        at = end + 1;
        size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos || line.compare(lead, 7, "mtllib ") != 0) continue;
        std::string name = line.substr(lead + 7);
        // A file with CRLF line ends leaves a '\r' on the name, which would otherwise be looked up
        // as part of it.
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        size_t first = name.find_first_not_of(" \t");
        if (first == std::string::npos) return "";
        name = name.substr(first);
        std::vector<uint8_t> bytes;
        std::string why;
        // An absolute name is used as it stands, any other is relative to the folder of the OBJ
        // file. A failure to read gives an empty library and `why` is dropped, so a missing
        // library does not stop the import.
        if (!tool_read_input(name[0] == '/' ? name : tool_folder_of(path) + "/" + name, bytes, why))
            return "";
        return std::string(bytes.begin(), bytes.end());
    }
    return "";
}

// Parses the text with its material library and makes one object per shape, with the triangle
// corners written out one by one.
bool import_obj(const std::string& path, std::vector<ImportedObject>& objects, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!tool_read_input(path, bytes, error)) return false;
    std::string text(bytes.begin(), bytes.end());
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Larger polygons are split by the reader, which is what lets the loop below take the indices
    // in threes.
    config.triangulate = true;
    config.vertex_color = true;
    if (!reader.ParseFromString(text, obj_materials(path, text), config)) {
        error = path + ": " + (reader.Error().empty() ? "not an OBJ file" : reader.Error());
        return false;
    }
    const tinyobj::attrib_t& a = reader.GetAttrib();
    const auto& materials = reader.GetMaterials();
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        ImportedObject o;
        o.name = shape.name.empty() ? "shape" : shape.name;
        // One vertex per corner; the welded topology joins them again.
        for (size_t i = 0; i + 2 < shape.mesh.indices.size(); i += 3) {
            // Index of the triangle's first corner. As each triangle adds three vertices, the
            // third one starts at 6 and its face is 6, 7, 8.
            int32_t base = int32_t(o.mesh.positions.size());
            VXM_VECTOR corner[3];
            for (int k = 0; k < 3; k++) {
                const tinyobj::index_t& ix = shape.mesh.indices[i + size_t(k)];
                if (ix.vertex_index < 0 || size_t(ix.vertex_index) * 3 + 2 >= a.vertices.size()) {
                    error = path + ": a face names a vertex that does not exist";
                    return false;
                }
                size_t v = size_t(ix.vertex_index);
                corner[k] = {a.vertices[v * 3], a.vertices[v * 3 + 1], a.vertices[v * 3 + 2]};
                o.mesh.positions.push_back(corner[k]);
                // Zero marks a corner whose normal is missing; the loop after the face looks for
                // it.
                VXM_VECTOR n = {0, 0, 0};
                if (ix.normal_index >= 0 && size_t(ix.normal_index) * 3 + 2 < a.normals.size()) {
                    size_t q = size_t(ix.normal_index);
                    n = {a.normals[q * 3], a.normals[q * 3 + 1], a.normals[q * 3 + 2]};
                }
                o.mesh.normals.push_back(n);
                VXM_TEXTCOORD uv = {0, 0};
                if (ix.texcoord_index >= 0 &&
                    size_t(ix.texcoord_index) * 2 + 1 < a.texcoords.size())
                    uv = {a.texcoords[size_t(ix.texcoord_index) * 2],
                          a.texcoords[size_t(ix.texcoord_index) * 2 + 1]};
                o.mesh.uvs.push_back(uv);
                if (a.colors.size() == a.vertices.size())
                    o.mesh.colors.push_back(
                        {a.colors[v * 3], a.colors[v * 3 + 1], a.colors[v * 3 + 2]});
            }
            o.mesh.faces.push_back({{base, base + 1, base + 2}});
            // Corners without a normal get the face's.
            VXM_VECTOR e1 = {corner[1].x - corner[0].x, corner[1].y - corner[0].y,
                             corner[1].z - corner[0].z};
            VXM_VECTOR e2 = {corner[2].x - corner[0].x, corner[2].y - corner[0].y,
                             corner[2].z - corner[0].z};
            // Cross product of two edges. Corners (0, 0, 0), (1, 0, 0), (0, 1, 0) give e1 = (1, 0,
            // 0), e2 = (0, 1, 0) and fn = (0, 0, 1), so a triangle that runs counter-clockwise
            // faces the viewer.
            VXM_VECTOR fn = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                             e1.x * e2.y - e1.y * e2.x};
            // Summed in doubles to keep precision. A triangle without area has length 0, and its
            // unmarked corners keep their zero normal because there is nothing to divide by.
            double l = std::sqrt(double(fn.x) * fn.x + double(fn.y) * fn.y + double(fn.z) * fn.z);
            for (int k = 0; k < 3; k++) {
                VXM_VECTOR& n = o.mesh.normals[size_t(base + k)];
                if (n.x == 0 && n.y == 0 && n.z == 0 && l > 0)
                    n = {float(fn.x / l), float(fn.y / l), float(fn.z / l)};
            }
        }
        // An object holds one colour and one texture, so the material of the first face stands for
        // the whole shape.
        int mat = shape.mesh.material_ids.empty() ? -1 : shape.mesh.material_ids[0];
        if (mat >= 0 && size_t(mat) < materials.size()) {
            o.color = {materials[size_t(mat)].diffuse[0], materials[size_t(mat)].diffuse[1],
                       materials[size_t(mat)].diffuse[2]};
            o.texture = materials[size_t(mat)].diffuse_texname;
        }
        objects.push_back(std::move(o));
    }
    return true;
}

// The placements of a template: "instances" as given, or "scatter" made from
// a seed (positions on a grid of cells in the area, jittered, with a random
// turn about z and a random scale).
bool placements(const json& o, std::vector<json>& out, std::string& error) {
    if (o.contains("instances")) {
        if (!o["instances"].is_array()) {
            error = "\"instances\" must be a list";
            return false;
        }
        for (const json& i : o["instances"])
            out.push_back(i);
        return true;
    }
    // The lookup on a const object requires the key to exist; expand_object calls this only when
    // "instances" or "scatter" is there, and "instances" wins when both are.
    const json& s = o["scatter"];
    // Read as doubles so that a fraction or a huge number can be refused below, where a conversion
    // to int would quietly change it.
    double count_number = s.value("count", 0.0), seed = s.value("seed", 1.0);
    // Stated as the negation of what is wanted, so that a value which fails every comparison is
    // refused as well.
    if (!(count_number >= 1 && count_number <= 8000 && count_number == std::floor(count_number))) {
        error = "\"scatter\": \"count\" must be 1 to 8000";
        return false;
    }
    if (!(seed >= 0 && seed <= 4294967295.0 && seed == std::floor(seed))) {
        error = "\"scatter\": \"seed\" must be a whole number from 0 to 4294967295";
        return false;
    }
    int count = int(count_number);
    VXM_VECTOR area = vec3(s, "area", {1000, 1000, 0});
    VXM_VECTOR centre = vec3(s, "centre", {0, 0, 0});
    float smin = s.value("scale_min", 1.0f), smax = s.value("scale_max", 1.0f);
    float zmin = s.value("height_min", 1.0f), zmax = s.value("height_max", 1.0f);
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    // A 32-bit xorshift step scaled to 0 ≤ value < 1. The numbers depend only on the seed and on
    // the order of the calls, so adding, removing or moving a call changes the layout of existing
    // scenes.
    auto rnd = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 4294967296.0;
    };
    // Smallest square grid with room for the count: 5 copies need a side of 3, and the last cells
    // stay empty.
    int side = int(std::ceil(std::sqrt(double(count))));
    for (int k = 0; k < count; k++) {
        int gx = k % side, gy = k / side;
        // The jitter covers the middle 60 percent of a cell, which keeps copies in neighbouring
        // cells apart. For side 3 and gx = 1, x lies between 1.2 / 3 - 0.5 = -0.1 and 1.8 / 3 -
        // 0.5 = 0.1, as a fraction of the area about its centre.
        double x = (gx + 0.2 + 0.6 * rnd()) / side - 0.5, y = (gy + 0.2 + 0.6 * rnd()) / side - 0.5;
        double sc = smin + (smax - smin) * rnd(), sz = zmin + (zmax - zmin) * rnd();
        json p;
        p["position"] = {centre.x + x * area.x, centre.y + y * area.y, centre.z};
        // With "turn" false no number is drawn, so the copies that follow get other positions and
        // scales than they would with it true.
        p["rotation"] = {0, 0, s.value("turn", true) ? 360.0 * rnd() : 0.0};
        // The height factor comes on top of the overall scale: sc = 2 and sz = 1.5 give (2, 2, 3).
        p["scale"] = {sc, sc, sc * sz};
        out.push_back(p);
    }
    return true;
}

// Fields of a template that stay with every copy.
void strip_template(json& o) {
    for (const char* k : {"primitive", "mesh",     "instances",   "scatter", "size",    "radius",
                          "segments",  "rings",    "height",      "tube",    "sides",   "p",
                          "q",         "caps",     "noise_scale", "seed",    "octaves", "uv_tile",
                          "scale",     "rotation", "position",    "color"})
        o.erase(k);
}

// Takes `each` × `times` generated vertices or keys from what is left of the
// budget of the expansion.
bool take_budget(size_t& budget, size_t each, size_t times, std::string& error) {
    // Compared by division because each · times could overflow. With 1000 left and 24 vertices
    // each, 1000 / 24 = 41, so 41 copies pass and take 984, while 42 are refused. The test for 0
    // avoids dividing by it.
    if (each == 0 || times <= budget / each) {
        budget -= each * times;
        return true;
    }
    error = "the expansion would generate more vertices and keys than its limit allows (" +
            std::to_string(budget) + " left)";
    return false;
}

// Builds the template's mesh once, then copies it for each placement and appends the finished
// objects to `out`. An object that names neither a primitive nor a model is passed on unchanged
// and costs no budget.
bool expand_object(const json& o, const std::string& base_dir, std::vector<json>& out,
                   std::string& error, size_t& budget) {
    if (!o.contains("primitive") && !o.contains("mesh")) {
        out.push_back(o);
        return true;
    }
    Mesh mesh;
    if (o.contains("primitive")) {
        // With placements, the template's own position, rotation and scale are left out of what
        // primitive_mesh receives, since each placement brings its own.
        json local = o;
        if (o.contains("instances") || o.contains("scatter")) {
            local.erase("position");
            local.erase("rotation");
            local.erase("scale");
        }
        if (!primitive_mesh(local, mesh, error)) return false;
    } else {
        std::vector<ImportedObject> parts;
        // Throws when "mesh" is not a string; scene_source_expand catches that.
        std::string file = o["mesh"].get<std::string>();
        if (!scene_import_model(file.size() && file[0] == '/' ? file : base_dir + "/" + file, parts,
                                error))
            return false;
        // The parts of a model are joined into one mesh, so a model yields one object per
        // placement; the names, colours and textures of the single parts are not used here.
        for (const ImportedObject& p : parts)
            mesh_append(mesh, p.mesh);
        if (!o.contains("instances") && !o.contains("scatter"))
            mesh_transform(mesh, vec3(o, "scale", {1, 1, 1}), vec3(o, "rotation", {0, 0, 0}),
                           vec3(o, "position", {0, 0, 0}));
    }
    std::string name = o.value("name", std::string("object"));
    std::vector<json> places;
    if (o.contains("instances") || o.contains("scatter")) {
        if (!placements(o, places, error)) return false;
    } else {
        // The empty object means "no placement": the template's own transform has been dealt with
        // above, and the empty() test below keeps it from being applied a second time.
        places.push_back(json::object());
    }
    // Charged for all copies together before the first is made. A mesh of 24 vertices at 100
    // places takes 2400.
    if (!take_budget(budget, mesh.positions.size(), places.size(), error)) return false;
    for (size_t i = 0; i < places.size(); i++) {
        Mesh m = mesh;
        const json& p = places[i];
        VXM_VECTOR pos = vec3(p, "position", {0, 0, 0});
        if (!p.empty())
            mesh_transform(m, vec3(p, "scale", {1, 1, 1}), vec3(p, "rotation", {0, 0, 0}), pos);
        else
            pos = vec3(o, "position", {0, 0, 0});
        json obj = o;
        strip_template(obj);
        // A single placement keeps the plain name; several become "tower.0", "tower.1" and so on,
        // in the order of the placements.
        if (places.size() > 1) obj["name"] = name + "." + std::to_string(i);
        // A pivot written in the template is kept, and is then the same for the copies; without
        // one, each copy turns about its own position.
        if (!obj.contains("pivot")) obj["pivot"] = {pos.x, pos.y, pos.z};
        scene_source_mesh_fields(m, obj);
        out.push_back(obj);
    }
    return true;
}

// A keyed track written as a generator: {"orbit": {"centre": [x, y, z],
// "radius": r, "height": h, "from": t0, "to": t1, "turns": n, "phase": deg,
// "keys": k, "rise": dz}} gives k keys on a circle about the z axis through
// the centre, at height centre.z + h, climbing by `rise` over the track.
bool expand_track(json& track, std::string& error, size_t& budget) {
    // A track already given as a list of keys is left as it is.
    if (!track.is_object() || !track.contains("orbit")) return true;
    const json& o = track["orbit"];
    VXM_VECTOR c = vec3(o, "centre", {0, 0, 0});
    double r = o.value("radius", 100.0), h = o.value("height", 0.0), rise = o.value("rise", 0.0);
    double t0 = o.value("from", 0.0), t1 = o.value("to", 1000.0);
    double turns = o.value("turns", 1.0), phase = o.value("phase", 0.0);
    // Lets the radius change evenly along the track, making a spiral; left out, it equals the
    // start radius and the path stays a circle.
    double r1 = o.value("radius_end", r);
    double key_number = o.value("keys", 16.0);
    // Two keys are the least because the loop divides by keys - 1.
    if (!(key_number >= 2 && key_number <= 100000 && key_number == std::floor(key_number)) ||
        !(t1 > t0)) {
        error = "\"orbit\" needs 2 to 100000 keys and \"to\" after \"from\"";
        return false;
    }
    // Since "to" is known to lie after "from", one bound for each is enough to keep both, and the
    // times between them, within an int.
    if (!(t0 >= INT32_MIN && t1 <= INT32_MAX)) {
        error = "\"orbit\": \"from\" and \"to\" are milliseconds within 32 bits";
        return false;
    }
    int keys = int(key_number);
    if (!take_budget(budget, size_t(keys), 1, error)) return false;
    json out = json::array();
    for (int k = 0; k < keys; k++) {
        // Runs from 0 to 1 with both ends included. Five keys over one turn and 0 to 1000 ms fall
        // at 0, 90, 180, 270 and 360 degrees and at 0, 250, 500, 750 and 1000 ms, so the last key
        // closes the circle.
        double u = double(k) / (keys - 1);
        double a = (phase + 360.0 * turns * u) * PI_SOURCE / 180.0, rr = r + (r1 - r) * u;
        out.push_back({{"time", int(std::lround(t0 + (t1 - t0) * u))},
                       {"x", c.x + rr * std::cos(a)},
                       {"y", c.y + rr * std::sin(a)},
                       {"z", c.z + h + rise * u}});
    }
    // Must stay the last step: `o` refers into `track`, and this assignment destroys what it
    // refers to.
    track = out;
    return true;
}

// The positions and faces of an object's inline geometry; false when either
// is missing or holds a row that is not three numbers (positions as [x, y,
// z]) or three whole numbers in range (faces).
bool inline_geometry(const json& o, Mesh& m) {
    // When the result is false, m may hold the rows read so far, so it is to be used only on true.
    if (!o.is_object() || !o.contains("faces") || !o.contains("vertices")) return false;
    const json& vertices = o["vertices"];
    const json& faces = o["faces"];
    if (!vertices.is_array() || !faces.is_array() || vertices.empty()) return false;
    for (const json& v : vertices) {
        if (!v.is_array() || v.size() != 3) return false;
        float p[3];
        for (size_t k = 0; k < 3; k++) {
            // Tested as a double before the conversion, because a value beyond the float range has
            // no float to convert to.
            if (!v[k].is_number() || !(std::fabs(v[k].get<double>()) <= double(FLT_MAX)))
                return false;
            p[k] = float(v[k].get<double>());
        }
        m.positions.push_back({p[0], p[1], p[2]});
    }
    for (const json& f : faces) {
        if (!f.is_array() || f.size() != 3) return false;
        VXM_FACE face;
        for (size_t k = 0; k < 3; k++) {
            if (!f[k].is_number_integer()) return false;
            int64_t index = f[k].get<int64_t>();
            // A large unsigned number wraps when read as int64_t: 18446744073709551615 becomes -1,
            // which would pass the range test below. It is therefore looked at in its unsigned
            // form first.
            if (f[k].is_number_unsigned() && f[k].get<uint64_t>() > uint64_t(INT32_MAX))
                return false;
            if (index < INT32_MIN || index > INT32_MAX) return false;
            face.corner[k] = int32_t(index);
        }
        m.faces.push_back(face);
    }
    return true;
}

} // namespace

// Writes a mesh into the array fields of the build form, replacing fields of the same name. The
// object's other fields are left alone.
void scene_source_mesh_fields(const Mesh& mesh, json& o) {
    o["vertices"] = rows3(mesh.positions);
    o["normals"] = rows3(mesh.normals);
    json uv = json::array();
    for (const VXM_TEXTCOORD& t : mesh.uvs)
        uv.push_back({t.u, t.v});
    o["uvs"] = uv;
    // Colours are optional, and an empty list would break the rule of one entry per vertex, so the
    // field is left out instead.
    if (!mesh.colors.empty()) {
        json c = json::array();
        for (const VXM_RGB& col : mesh.colors)
            c.push_back({col.r, col.g, col.b});
        o["colors"] = c;
    }
    json f = json::array();
    for (const VXM_FACE& face : mesh.faces)
        f.push_back({face.corner[0], face.corner[1], face.corner[2]});
    o["faces"] = f;
    // Faces again, but over vertices joined by position, so that triangles which share an edge are
    // seen as neighbours even when their corners were written out separately.
    json t = json::array();
    for (const VXM_FACE& face : mesh_welded_topology(mesh.positions, mesh.faces))
        t.push_back({face.corner[0], face.corner[1], face.corner[2]});
    o["topofaces"] = t;
}

bool scene_import_model(const std::string& path, std::vector<ImportedObject>& objects,
                        std::string& error) {
    objects.clear();
    // Only the tail of the path is lowered, so `e` must be given in lower case; "HOUSE.OBJ" then
    // matches ".obj".
    auto ends = [&](const char* e) {
        size_t n = strlen(e);
        if (path.size() < n) return false;
        std::string tail = path.substr(path.size() - n);
        for (char& c : tail)
            c = char(tolower(c));
        return tail == e;
    };
    if (!ends(".gltf") && !ends(".glb") && !ends(".obj")) {
        error = path + ": not a model this tool reads (.gltf, .glb, .obj)";
        return false;
    }
    // The model readers open what they are given: a folder would read as an
    // empty model and a pipe would never end.
    struct stat st {};
    std::string why;
    // errno is read straight after the failed stat, before another call can change it.
    if (stat(path.c_str(), &st) != 0)
        why = errno == ENOENT ? "file not found" : strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    if (!why.empty()) {
        error = path + ": " + why;
        return false;
    }
    if (ends(".obj")) return import_obj(path, objects, error);
    return import_gltf(path, objects, error);
}

// `budget` is this call's own copy; the helpers take from it by reference, so objects and tracks
// draw on the same remainder.
static bool scene_source_expand_body(json& source, const std::string& base_dir, std::string& error,
                                     size_t budget) {
    if (!source.contains("objects")) return true;
    if (!source["objects"].is_array()) {
        error = "\"objects\" must be a list";
        return false;
    }
    json objects = json::array();
    // Reads the old list while the results gather in a separate one, so an object that grows into
    // many does not shift the indices still to come. The index in an error is therefore the one
    // the author of the source wrote.
    for (size_t i = 0; i < source["objects"].size(); i++) {
        std::vector<json> out;
        if (!expand_object(source["objects"][i], base_dir, out, error, budget)) {
            error = "objects[" + std::to_string(i) + "]: " + error;
            return false;
        }
        for (json& o : out) {
            // Inline geometry without a topology gets the welded one. Rows
            // the build form would refuse are left for its messages.
            Mesh m;
            // Objects made from a template already have their topology from
            // scene_source_mesh_fields and are skipped by the first test.
            if (!o.contains("topofaces") && inline_geometry(o, m)) {
                json t = json::array();
                for (const VXM_FACE& face : mesh_welded_topology(m.positions, m.faces))
                    t.push_back({face.corner[0], face.corner[1], face.corner[2]});
                o["topofaces"] = t;
            }
            objects.push_back(std::move(o));
        }
    }
    source["objects"] = objects;
    // Per-object changes after expansion: {"index": N, fields...} merged into
    // object N (for example an emitter on one of many instanced towers).
    if (source.contains("overrides")) {
        for (const json& o : source["overrides"]) {
            // A missing index becomes -1 and is refused by the same test as one that is out of
            // range.
            double number = o.value("index", -1.0);
            if (!(number >= 0 && number < double(source["objects"].size()) &&
                  number == std::floor(number))) {
                error = "overrides: no object " + json(number).dump();
                return false;
            }
            size_t index = size_t(number);
            // Replaces whole fields, without merging inside them. When the first source object
            // scatters 10 copies, the second one is index 10 here. Of two overrides that set the
            // same field of the same object, the later one holds.
            for (auto it = o.begin(); it != o.end(); ++it)
                if (it.key() != "index") source["objects"][index][it.key()] = it.value();
        }
        source.erase("overrides");
    }
    // contains() is asked first because indexing a non-const object with an absent key would
    // insert a null field.
    for (const char* t : {"cameraposkeys", "cameratargetkeys"})
        if (source.contains(t) && !expand_track(source[t], error, budget)) return false;
    // Runs over the expanded objects, so a template's orbit is generated, and charged to the
    // budget, once per copy.
    for (json& o : source["objects"])
        if (o.contains("poskeys") && !expand_track(o["poskeys"], error, budget)) return false;
    if (source.contains("lights"))
        for (json& l : source["lights"])
            if (l.contains("poskeys") && !expand_track(l["poskeys"], error, budget)) return false;
    return true;
}

// A field of the wrong kind ("mesh": 3) is refused, not thrown.
bool scene_source_expand(json& source, const std::string& base_dir, std::string& error,
                         size_t max_generated) {
    // Helpers below may throw from any depth, and both kinds end here as an error text. After a
    // failure `source` may already be partly expanded, so it should not be used further.
    try {
        return scene_source_expand_body(source, base_dir, error, max_generated);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("a value of the wrong kind: ") + e.what();
        return false;
    } catch (const SourceError& e) {
        error = e.message;
        return false;
    }
}
