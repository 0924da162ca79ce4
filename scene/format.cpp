// The scene file format table (see format.h) and the checks that hold it
// together at compile time.
#include "scene/format.h"

#include <array>
#include <cstddef> // Required for: offsetof

// Turns the record structs into a constant table of chunk rows and answers lookups on it. The row
// helpers take offset, size and value form from the struct fields, the macros supply the record
// and chunk type, and chained calls add write and configuration rules. A static_assert walks the
// finished table, so a row that contradicts its record stops the build; an index by id then serves
// format_row. The format_record functions give the bytes that a row's offset counts from. The
// sizes below are indexed by chunk type code and must keep the order of ChunkType: code 6, a
// vector, gives 12.
constexpr int32_t chunk_type_size[VXM_CHUNK_TYPES] = {1,  1,   2,  4,  4,  8,  12,
                                                      16, 256, 12, 16, 20, 64, 1};

namespace {

// T is the declared type of the struct field, so size and value form follow the struct by
// themselves. Only the chunk type is stated by hand, which is why rows_agree compares it with the
// size. A field type the format does not carry fails to compile in format_value_of.
template <typename T>
constexpr FormatRow field_row(uint8_t id, FormatGroup group, bool particle, uint8_t type,
                              size_t offset, const char* name) {
    return {.id = id,
            .group = group,
            .particle = particle,
            .role = FormatRole::Field,
            .type = type,
            .value = format_value_of<T>(),
            .offset = uint32_t(offset),
            .size = uint32_t(sizeof(T)),
            .name = name};
}

// P is the pointer field's type. The pointer is stripped, so `size` is the bytes of one element
// and not of the pointer: a VXM_VECTOR* gives 12. `count` is the offset of the count field within
// the record, not a number of elements.
template <typename P>
constexpr FormatRow array_row(uint8_t id, FormatGroup group, uint8_t type, size_t offset,
                              size_t count, const char* name, const char* tag) {
    using T = std::remove_pointer_t<P>;
    return {.id = id,
            .group = group,
            .role = FormatRole::Array,
            .type = type,
            .value = format_value_of<T>(),
            .offset = uint32_t(offset),
            .size = uint32_t(sizeof(T)),
            .count = uint32_t(count),
            .name = name,
            .tag = tag};
}

// A row: chunk id, chunk type (CHUNK_ without its prefix), record field;
// arrays add their count field and the tag suffix of their memory block.
#define SCENE(id, type, f)                                                                         \
    field_row<decltype(VXM_SCENE::f)>(id, FormatGroup::Scene, false, CHUNK_##type,                 \
                                      offsetof(VXM_SCENE, f), #f)
// The field's own name is turned into the row's text, so renaming a struct field also renames its
// key in the JSON form and the configuration file, while the chunk id stays the same.
#define MATERIAL(id, type, f)                                                                      \
    field_row<decltype(VXM_MATERIAL::f)>(id, FormatGroup::Material, false, CHUNK_##type,           \
                                         offsetof(VXM_MATERIAL, f), #f)
#define OBJECT(id, type, f)                                                                        \
    field_row<decltype(VXM_OBJECT::f)>(id, FormatGroup::Object, false, CHUNK_##type,               \
                                       offsetof(VXM_OBJECT, f), #f)
// The emitter is embedded in the object, so its rows belong to the Object group and the two
// offsets are added: the sum counts from the start of the VXM_OBJECT, like that of the other
// object rows. The loader can then store an emitter field with no case of its own.
#define PARTICLE(id, type, f)                                                                      \
    field_row<decltype(VXM_PARTICLEDATA::f)>(                                                      \
        id, FormatGroup::Object, true, CHUNK_##type,                                               \
        offsetof(VXM_OBJECT, particledata) + offsetof(VXM_PARTICLEDATA, f), #f)
#define LIGHT(id, type, f)                                                                         \
    field_row<decltype(VXM_LIGHT::f)>(id, FormatGroup::Light, false, CHUNK_##type,                 \
                                      offsetof(VXM_LIGHT, f), #f)
// The tag suffixes passed in begin with a blank because the loader appends them directly to the
// scene, object or light name.
#define SCENE_ARRAY(id, type, f, n, tag)                                                           \
    array_row<decltype(VXM_SCENE::f)>(id, FormatGroup::Scene, CHUNK_##type,                        \
                                      offsetof(VXM_SCENE, f), offsetof(VXM_SCENE, n), #f, tag)
#define OBJECT_ARRAY(id, type, f, n, tag)                                                          \
    array_row<decltype(VXM_OBJECT::f)>(id, FormatGroup::Object, CHUNK_##type,                      \
                                       offsetof(VXM_OBJECT, f), offsetof(VXM_OBJECT, n), #f, tag)
#define LIGHT_ARRAY(id, type, f, n, tag)                                                           \
    array_row<decltype(VXM_LIGHT::f)>(id, FormatGroup::Light, CHUNK_##type,                        \
                                      offsetof(VXM_LIGHT, f), offsetof(VXM_LIGHT, n), #f, tag)
// Stands after a dot in a row, so that it expands to a `writes` call on that row. The flag is kept
// as an offset within the object, as counts are.
#define IF_OBJECT_SET(flag) writes(FormatWrite::IfFlag, offsetof(VXM_OBJECT, flag))

using W = FormatWrite;
using C = ConfigKind;

// In the writer's order. `shown` and `suggested` give the configuration
// file's kind and the key's place among its record's keys.
constexpr FormatRow rows[] = {
    // Scene
    SCENE(87, INT, chunkcount).writes(W::ChunkCount),
    SCENE(1, BYTE, versionmajor).writes(W::Version),
    SCENE(2, BYTE, versionminor).writes(W::Version),
    SCENE(3, TEXT, name),
    SCENE(4, INT, reserved1),
    SCENE(5, INT, materialcount).records(),
    SCENE(6, INT, objectcount).records(),
    SCENE(7, FLOAT, camerafov).shown(C::Float, 1),
    SCENE(8, FLOAT, cameranear).shown(C::Float, 2),
    SCENE(9, FLOAT, camerafar).shown(C::Float, 3),
    SCENE(10, INT, cameraposcount),
    SCENE(11, INT, cameratargetcount),
    SCENE(84, FLOAT, culldistance),
    SCENE(90, FLOAT, shadowdim),
    // Every material
    MATERIAL(12, TEXT, name),
    MATERIAL(13, TEXT, texturename).shown(C::Text, 1),
    MATERIAL(14, TEXT, envmaptexture).shown(C::Text, 11),
    MATERIAL(15, FLOAT, transparency).shown(C::Float, 2),
    MATERIAL(16, FLOAT, utile).shown(C::Float, 3),
    MATERIAL(17, FLOAT, vtile).shown(C::Float, 4),
    MATERIAL(18, FLOAT, alphatest).shown(C::Float, 15),
    MATERIAL(19, FLOAT, constantalpha).shown(C::Float, 17),
    MATERIAL(20, FLOAT, flaresize).shown(C::Float, 18),
    MATERIAL(92, FLOAT, envalpha),
    MATERIAL(93, VECTOR, envcolor),
    MATERIAL(94, FLAG, envblend),
    MATERIAL(21, INT, magtype).shown(C::Int, 12),
    MATERIAL(22, INT, shine).shown(C::Int, 9),
    MATERIAL(23, FLAG, envmap).shown(C::Flag, 10),
    MATERIAL(24, FLAG, receivelight).shown(C::Flag, 13),
    MATERIAL(25, FLAG, textured).shown(C::Flag, 5),
    MATERIAL(26, BYTE, depthtest).shown(C::Byte, 14),
    MATERIAL(82, BYTE, depthfunc),
    MATERIAL(27, BYTE, blend).suggested(C::Byte, 19),
    MATERIAL(28, BYTE, texturewrap).shown(C::Byte, 16),
    MATERIAL(29, BYTE, texturebits),
    MATERIAL(30, VECTOR, ambient).shown(C::Triple, 6),
    MATERIAL(31, VECTOR, diffuse).shown(C::Triple, 7),
    MATERIAL(32, VECTOR, specular).shown(C::Triple, 8),
    // Every object
    OBJECT(33, TEXT, name),
    OBJECT(34, INT, vertexcount),
    OBJECT(35, INT, facecount),
    OBJECT(36, INT, material).shown(C::Material, 1),
    OBJECT(37, INT, poskeycount),
    OBJECT(38, INT, rotkeycount),
    OBJECT(39, INT, scalekeycount),
    OBJECT(40, INT, stripcount),
    OBJECT(41, INT, passno).suggested(C::Whole, 15),
    OBJECT(42, FLAG, hasuv),
    OBJECT(43, FLAG, hascolors),
    OBJECT(44, FLAG, hasnormals),
    OBJECT(45, FLAG, visible).shown(C::Flag, 3),
    OBJECT(46, FLAG, backfacecull).shown(C::Flag, 16),
    OBJECT(88, FLAG, castshadow),
    OBJECT(89, FLAG, receiveshadow),
    OBJECT(83, BYTE, distancecull),
    OBJECT(47, BYTE, rendermode).shown(C::WholeByte, 2),
    OBJECT(48, MATRIX, matrix),
    OBJECT(49, VECTOR, pivot),
    OBJECT(91, VECTOR, texturescroll),
    OBJECT(95, FLAG, fog),
    OBJECT(96, BYTE, fogmode),
    OBJECT(97, VECTOR, fogparam),
    OBJECT(98, RGBA, fogcolor),
    OBJECT(80, BYTE, extraflag1).writes(W::Never),
    OBJECT(81, BYTE, extraflag2).writes(W::Never),
    PARTICLE(59, TEXT, particletexture).shown(C::Text, 13),
    PARTICLE(60, INT, newparticle).shown(C::Whole, 12),
    PARTICLE(61, FLOAT, power).shown(C::Float, 10),
    PARTICLE(62, FLOAT, deltapower).shown(C::Float, 11),
    PARTICLE(63, FLOAT, size).shown(C::Float, 14),
    PARTICLE(64, FLAG, particleenabled).shown(C::Flag, 4),
    PARTICLE(65, BYTE, colorattrib).shown(C::WholeByte, 9),
    PARTICLE(66, VECTOR, deltavector).shown(C::Triple, 5),
    PARTICLE(67, VECTOR, deltavectorspread).shown(C::Triple, 6),
    PARTICLE(68, VECTOR, color).shown(C::Triple, 7),
    PARTICLE(69, VECTOR, colorspread).shown(C::Triple, 8),
    OBJECT_ARRAY(50, WORD, strip, stripcount, " triangle strip"),
    OBJECT_ARRAY(51, VECTOR, vertices, vertexcount, " vertex vectors"),
    OBJECT_ARRAY(52, FACE, faces, facecount, " face list"),
    OBJECT_ARRAY(99, FACE, topofaces, facecount, " orignal face list").writes(W::Topology),
    OBJECT_ARRAY(86, FACE, neighbours, facecount, " connectivity list").writes(W::Neighbours),
    OBJECT_ARRAY(53, VECTOR, colors, vertexcount, " vertex color list").IF_OBJECT_SET(hascolors),
    OBJECT_ARRAY(54, UV, uvs, vertexcount, " UV coordinates").IF_OBJECT_SET(hasuv),
    OBJECT_ARRAY(55, VECTOR, normals, vertexcount, " vertex normals").IF_OBJECT_SET(hasnormals),
    OBJECT_ARRAY(56, KEY, poskeys, poskeycount, " position vectors").writes(W::IfCount),
    OBJECT_ARRAY(57, QUAT, rotkeys, rotkeycount, " rotation quats").writes(W::IfCount),
    OBJECT_ARRAY(58, KEY, scalekeys, scalekeycount, " scale vectors").writes(W::IfCount),
    // Scene again: the camera tracks
    SCENE_ARRAY(70, KEY, cameraposkeys, cameraposcount, " camera positions").writes(W::IfCount),
    SCENE_ARRAY(71, KEY, cameratargetkeys, cameratargetcount, " camera target positions")
        .writes(W::IfCount),
    // Every light
    LIGHT(72, TEXT, name),
    LIGHT(73, INT, poskeycount),
    LIGHT(74, FLAG, enabled).shown(C::Flag, 1),
    LIGHT(75, VECTOR, pos).shown(C::Triple, 2),
    LIGHT(76, VECTOR, ambient).shown(C::Triple, 3),
    LIGHT(77, VECTOR, diffuse).shown(C::Triple, 4),
    LIGHT(78, VECTOR, specular).shown(C::Triple, 5),
    LIGHT_ARRAY(79, KEY, poskeys, poskeycount, " light positions").writes(W::IfCount),
};

#undef SCENE
#undef MATERIAL
#undef OBJECT
#undef PARTICLE
#undef LIGHT
#undef SCENE_ARRAY
#undef OBJECT_ARRAY
#undef LIGHT_ARRAY
#undef IF_OBJECT_SET

// Array rows are passed over, so a match is a plain field or a record count. Offsets repeat
// between records, hence the test of the group as well. Being constexpr, the scan serves both the
// compile-time checks and format_field_at.
constexpr const FormatRow* field_at(FormatGroup group, uint32_t offset) {
    for (const FormatRow& r : rows)
        if (r.group == group && r.role != FormatRole::Array && r.offset == offset) return &r;
    return nullptr;
}

// The value forms a configuration kind formats.
constexpr bool config_fits(ConfigKind kind, FormatValue value) {
    switch (kind) {
    // A field left out of the configuration file may have any form.
    case ConfigKind::None:
        return true;
    case ConfigKind::Float:
        return value == FormatValue::Float;
    case ConfigKind::Int:
    case ConfigKind::Whole:
    case ConfigKind::Material:
        return value == FormatValue::Int;
    case ConfigKind::WholeByte:
    case ConfigKind::Byte:
    case ConfigKind::Flag:
        return value == FormatValue::Byte;
    case ConfigKind::Text:
        return value == FormatValue::Text;
    // Both forms are accepted because the configuration file treats either as three floats in a
    // row.
    case ConfigKind::Triple:
        return value == FormatValue::Vector || value == FormatValue::Rgb;
    }
    return false;
}

// Every row agrees with the records and the chunk types: ids are used once;
// a field holds whole elements of its type and an array element is one;
// an array's count and flag are fields of its record; the records of one
// kind form one run (the scene's two runs excepted), and each record's
// configuration places are distinct.
constexpr bool rows_agree() {
    bool seen[256] = {};
    for (const FormatRow& r : rows) {
        // Id 0 is what a row has when none was given. A repeated id would leave only the later row
        // reachable through row_of_id.
        if (r.id == 0 || seen[r.id]) return false;
        seen[r.id] = true;
        // Must come before the size lookup below, which would otherwise index past the end of
        // chunk_type_size.
        if (r.type == 0 || r.type >= VXM_CHUNK_TYPES) return false;
        int32_t element = chunk_type_size[r.type];
        if (r.role == FormatRole::Array) {
            // Array elements must match the chunk type exactly, since counts are checked as bytes
            // divided by element size. The form must also be one that format_visit_element can
            // pass on, as it silently does nothing for others.
            if (int32_t(r.size) != element || !FormatElementTypes::holds(r.value)) return false;
            // Finds the count by its offset in the same group. A count that has no row of its own
            // yields null and fails, since no chunk could then fill it.
            const FormatRow* count = field_at(r.group, r.count);
            if (!count || count->value != FormatValue::Int) return false;
            if (r.particle || r.config != ConfigKind::None) return false;
        } else {
            // A field may hold several elements of its chunk type, so only the remainder counts: a
            // 12-byte vector passes as VECTOR (12 % 12 = 0), while a one-byte field declared INT
            // fails (1 % 4 = 1).
            if (r.size % uint32_t(element) != 0 || !FormatFieldTypes::holds(r.value)) return false;
            // The other four write rules concern an array's count, flag or block, which a field
            // row does not have.
            if (r.write != FormatWrite::Always && r.write != FormatWrite::Version &&
                r.write != FormatWrite::ChunkCount && r.write != FormatWrite::Never)
                return false;
        }
        // The loader copies a count payload of up to `size` bytes into a 4-byte integer, so a
        // larger size here would let it write past that variable.
        if (r.role == FormatRole::Records && (r.group != FormatGroup::Scene || r.size != 4))
            return false;
        if (r.write == FormatWrite::IfFlag) {
            const FormatRow* flag = field_at(r.group, r.flag);
            if (!flag || flag->value != FormatValue::Byte) return false;
        }
        if (!config_fits(r.config, r.value)) return false;
        // Kind and place go together: a shown key without a place fails, and so does a place on a
        // field that is not shown.
        if ((r.config == ConfigKind::None) != (r.config_order == 0)) return false;
        // Places need to differ only within one group, so a material and a light may both have a
        // key at place 1. Comparing addresses keeps a row from clashing with itself.
        for (const FormatRow& q : rows)
            if (&q != &r && q.group == r.group && r.config_order != 0 &&
                q.config_order == r.config_order)
                return false;
    }
    // Runs: scene, materials, objects, scene, lights.
    const FormatGroup order[] = {FormatGroup::Scene, FormatGroup::Material, FormatGroup::Object,
                                 FormatGroup::Scene, FormatGroup::Light};
    size_t run = 0;
    for (size_t i = 1; i < std::size(rows); i++)
        if (rows[i].group != rows[i - 1].group) {
            // Each change of group moves one step along `order`. A light row placed among the
            // objects would be step 3, where Scene is expected, and fails.
            run++;
            if (run >= std::size(order) || rows[i].group != order[run]) return false;
        }
    // The ChunkCount row is written first (its payload is patched in place).
    return rows[0].write == FormatWrite::ChunkCount;
}
// The check yields only true or false, so the message cannot tell which row is at fault; look
// first at the row changed last.
static_assert(rows_agree(), "a row of the scene format table disagrees with its record");

// Positions differ from ids because rows stand in writing order: id 87 is at position 0 and id 1
// at position 1.
constexpr std::array<int16_t, 256> row_of_id = [] {
    std::array<int16_t, 256> index{};
    // Unused ids need -1, since the zero they start with would point them at the first row.
    for (int16_t& i : index)
        i = -1;
    for (size_t i = 0; i < std::size(rows); i++)
        index[rows[i].id] = int16_t(i);
    return index;
}();

} // namespace

// The span views a constant array that lives as long as the program, so callers may keep it and
// pointers to its rows.
std::span<const FormatRow> format_rows() {
    return rows;
}

// Takes a plain int and tests the range before indexing, so any value may be passed. Id 85 has no
// row and gives null, which the loader takes as a chunk to read and drop.
const FormatRow* format_row(int id) {
    if (id < 0 || id > 255 || row_of_id[size_t(id)] < 0) return nullptr;
    return &rows[row_of_id[size_t(id)]];
}

const FormatRow* format_field_at(FormatGroup group, uint32_t offset) {
    return field_at(group, offset);
}

// A missing block counts as 0 records whatever the count field says, so a loop bounded by this
// result does not reach into a null array. The scene counts as one record, which lets callers loop
// over all groups alike.
int32_t format_record_count(const VXM_SCENE* scene, FormatGroup group) {
    switch (group) {
    case FormatGroup::Scene:
        return 1;
    case FormatGroup::Material:
        return scene->materials ? scene->materialcount : 0;
    case FormatGroup::Object:
        return scene->objects ? scene->objectcount : 0;
    case FormatGroup::Light:
        return VXM_LIGHTS;
    }
    return 0;
}

// Neither the index nor the block is checked: for materials, objects and lights the index must be
// from 0 to below format_record_count. The result is a byte pointer because row offsets are in
// bytes.
const uint8_t* format_record(const VXM_SCENE* scene, FormatGroup group, int32_t index) {
    switch (group) {
    case FormatGroup::Scene:
        return reinterpret_cast<const uint8_t*>(scene);
    case FormatGroup::Material:
        return reinterpret_cast<const uint8_t*>(&scene->materials[index]);
    case FormatGroup::Object:
        return reinterpret_cast<const uint8_t*>(&scene->objects[index]);
    case FormatGroup::Light:
        return reinterpret_cast<const uint8_t*>(&scene->lights[index]);
    }
    return nullptr;
}

uint8_t* format_record(VXM_SCENE* scene, FormatGroup group, int32_t index) {
    // The cast to const selects the overload above; without it this function would call itself
    // forever. Removing const from the result is valid because the caller's scene is not const.
    return const_cast<uint8_t*>(format_record(static_cast<const VXM_SCENE*>(scene), group, index));
}
