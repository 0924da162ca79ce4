// Scene file format: one table that lists every chunk of a scene file once.
//
// A row names the chunk id, the record the chunk addresses (scene, material,
// object with its particle emitter, light), the record field it carries (its
// offset and size), the chunk's type code, the field's name in the JSON form
// and in the configuration file, how the configuration file shows it, and
// when the writer writes it. Arrays are rows too: the pointer field, the
// count field it goes with and the element type.
//
// The loader's chunk dispatch, the writer's chunk sequence, the authoring
// tool's JSON dump and build and the configuration file's reader and writer
// all work from this table; docs/scene-format.md tells how to add a field.
//
// The rows stand in the order the writer writes them. Consecutive rows of one
// record make a run; the writer writes each run for every record of its kind
// in index order, runs in table order. So the scene fields come first, then
// every material, every object, the camera tracks (scene rows again) and the
// eight lights.
#pragma once
#include "scene/scene.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

// Chunk type codes (the element size of each is in chunk_type_size; code 0
// is never written).
enum ChunkType : uint8_t {
    CHUNK_BYTE = 1,
    CHUNK_WORD = 2,
    CHUNK_INT = 3,
    CHUNK_FLOAT = 4,
    CHUNK_UV = 5,
    CHUNK_VECTOR = 6,
    CHUNK_RGBA = 7,
    CHUNK_TEXT = 8,
    CHUNK_FACE = 9,
    CHUNK_KEY = 10,
    CHUNK_QUAT = 11,
    CHUNK_MATRIX = 12,
    CHUNK_FLAG = 13,
};

// The record a chunk addresses; its index picks the material, object or light
// (scene chunks ignore it).
enum class FormatGroup : uint8_t { Scene, Material, Object, Light };

enum class FormatRole : uint8_t {
    Field,   // one field of the record
    Records, // the material or object count: the chunk creates the record array
    Array,   // a block the record points to, `count` elements
};

// The C++ type of a field or array element, taken from the record itself.
enum class FormatValue : uint8_t {
    Byte,
    Word,
    Int,
    Float,
    Text,
    Vector,
    Rgb,
    Rgba,
    Fog,
    Matrix,
    Uv,
    Face,
    Key,
    Quat,
};

// When and how the writer writes the chunk.
enum class FormatWrite : uint8_t {
    Always,
    Version,    // only when the file carries version chunks; the value comes from the options
    ChunkCount, // written first as 0, then patched with the file's chunk count
    Never,      // read by the loader, never written
    IfCount,    // an array written only when its count is above 0
    IfFlag,     // an array written only when the byte field at `flag` is set
    Topology,   // topology faces: the drawn faces stand in when the object has none
    Neighbours, // left out of old files; computed from the topology faces unless kept
};

// How the configuration file shows a field (None: not in the file).
enum class ConfigKind : uint8_t {
    None,
    Float,     // float, four decimals
    Int,       // integer; a value that is not a number stores what its digits give
    Whole,     // integer that must be a whole number
    WholeByte, // a whole number stored as a byte
    Material,  // a whole number naming one of the scene's materials
    Byte,      // byte; stores what the value's digits give
    Flag,      // 0 or 1; only "1" reads as true
    Text,      // Str255 as it stands
    Triple,    // three consecutive floats
};

struct FormatRow {
    uint8_t id = 0;
    FormatGroup group = FormatGroup::Scene;
    bool particle = false; // a field of the object's particle emitter ("particledata")
    FormatRole role = FormatRole::Field;
    uint8_t type = 0; // ChunkType
    FormatValue value = FormatValue::Byte;
    uint32_t offset = 0;   // of the field (arrays: of the pointer) within the record
    uint32_t size = 0;     // of the field (arrays: of one element)
    uint32_t count = 0;    // arrays: offset of the count field within the record
    const char* name = ""; // JSON and configuration name: the record field's name
    const char* tag = "";  // arrays: the memory tag's suffix for the block
    FormatWrite write = FormatWrite::Always;
    uint32_t flag = 0; // IfFlag: offset of the byte field that must be set
    ConfigKind config = ConfigKind::None;
    uint8_t config_order = 0; // place among the record's configuration keys, from 1
    bool config_hint = false; // the configuration writer puts a suggestion in its place

    constexpr FormatRow writes(FormatWrite w, uint32_t flag_offset = 0) const {
        FormatRow r = *this;
        r.write = w;
        r.flag = flag_offset;
        return r;
    }
    constexpr FormatRow shown(ConfigKind kind, uint8_t order) const {
        FormatRow r = *this;
        r.config = kind;
        r.config_order = order;
        return r;
    }
    // Read from the configuration file; written as a suggestion line.
    constexpr FormatRow suggested(ConfigKind kind, uint8_t order) const {
        FormatRow r = shown(kind, order);
        r.config_hint = true;
        return r;
    }
    constexpr FormatRow records() const {
        FormatRow r = *this;
        r.role = FormatRole::Records;
        return r;
    }
};

// Every row, in the writer's order.
std::span<const FormatRow> format_rows();
// The row of chunk `id`, or null for an id the format does not use.
const FormatRow* format_row(int id);
// The field row of `group` at `offset` (the count of an array), or null.
const FormatRow* format_field_at(FormatGroup group, uint32_t offset);

// How many records of the group the scene holds (1 scene; no materials or
// objects without their block; 8 lights) and the bytes of one of them.
int32_t format_record_count(const VXM_SCENE* scene, FormatGroup group);
uint8_t* format_record(VXM_SCENE* scene, FormatGroup group, int32_t index);
const uint8_t* format_record(const VXM_SCENE* scene, FormatGroup group, int32_t index);

// An array row's block and count in a record.
inline void* format_block(const uint8_t* record, const FormatRow& row) {
    void* block;
    memcpy(&block, record + row.offset, sizeof block);
    return block;
}
inline void format_set_block(uint8_t* record, const FormatRow& row, void* block) {
    memcpy(record + row.offset, &block, sizeof block);
}
inline int32_t format_count(const uint8_t* record, const FormatRow& row) {
    int32_t count;
    memcpy(&count, record + row.count, sizeof count);
    return count;
}
inline void format_set_count(uint8_t* record, const FormatRow& row, int32_t count) {
    memcpy(record + row.count, &count, sizeof count);
}

// The value form of a record field's C++ type.
template <typename T> constexpr FormatValue format_value_of() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return FormatValue::Byte;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return FormatValue::Word;
    else if constexpr (std::is_same_v<T, int32_t>)
        return FormatValue::Int;
    else if constexpr (std::is_same_v<T, float>)
        return FormatValue::Float;
    else if constexpr (std::is_same_v<T, Str255>)
        return FormatValue::Text;
    else if constexpr (std::is_same_v<T, VXM_VECTOR>)
        return FormatValue::Vector;
    else if constexpr (std::is_same_v<T, VXM_RGB>)
        return FormatValue::Rgb;
    else if constexpr (std::is_same_v<T, VXM_RGBA>)
        return FormatValue::Rgba;
    else if constexpr (std::is_same_v<T, VXM_FOGPARAM>)
        return FormatValue::Fog;
    else if constexpr (std::is_same_v<T, VXM_MATRIX>)
        return FormatValue::Matrix;
    else if constexpr (std::is_same_v<T, VXM_TEXTCOORD>)
        return FormatValue::Uv;
    else if constexpr (std::is_same_v<T, VXM_FACE>)
        return FormatValue::Face;
    else if constexpr (std::is_same_v<T, VXM_KEYVECTOR>)
        return FormatValue::Key;
    else {
        static_assert(std::is_same_v<T, VXM_KEYQUAT>, "a type the scene format does not carry");
        return FormatValue::Quat;
    }
}

// The C++ types of fields and of array elements.
template <typename... T> struct FormatTypes {
    // Calls `fn` with the value at `p` as a reference to the type whose form
    // is `value`; nothing when the form is none of these types.
    template <typename F> static void visit(FormatValue value, void* p, F&& fn) {
        (void)((value == format_value_of<T>() ? (fn(*static_cast<T*>(p)), true) : false) || ...);
    }
    static constexpr bool holds(FormatValue value) {
        return ((value == format_value_of<T>()) || ...);
    }
};
using FormatFieldTypes = FormatTypes<uint8_t, int32_t, float, Str255, VXM_VECTOR, VXM_RGB, VXM_RGBA,
                                     VXM_FOGPARAM, VXM_MATRIX>;
using FormatElementTypes =
    FormatTypes<uint16_t, VXM_VECTOR, VXM_RGB, VXM_TEXTCOORD, VXM_FACE, VXM_KEYVECTOR, VXM_KEYQUAT>;

// Calls `fn` with a field row's value, or with one element of an array row's
// block, as a reference to its C++ type.
template <typename F> void format_visit_field(FormatValue value, void* p, F&& fn) {
    FormatFieldTypes::visit(value, p, fn);
}
template <typename F> void format_visit_element(FormatValue value, void* p, F&& fn) {
    FormatElementTypes::visit(value, p, fn);
}
