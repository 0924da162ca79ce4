// The byte image of a project file: reading it field by field through the
// bounds-checked reader, and writing it back. Every count is checked against
// the bytes left before anything is reserved, in 64-bit arithmetic, so a
// file's counts can never make the reader allocate or read past its end.
#include "fex/project.h"
#include "platform/fileio.h"

#include <bit>    // Required for: std::endian
#include <cerrno> // Required for: EIO, EINVAL

// Integers and key records are copied into the image as they lie in memory, so on a big-endian
// host the written fields would have their bytes reversed.
static_assert(std::endian::native == std::endian::little, "the file images are little-endian");

namespace {

// State of one parse: the reader's position and the caller's error slots. need() and
// refuse_negative() write the slots just when they fail, so a successful parse leaves both as the
// caller passed them.
struct Parse {
    ByteReader r;
    std::string& error;
    int& code;

    // True when `count` records of `each` bytes are left; else the cut-short error.
    bool need(uint64_t count, uint64_t each, const std::string& what) {
        uint64_t want = count * each; // counts are below 2^31, sizes below 2^9
        if (want <= r.remaining()) return true;
        // Example: a 500-byte file whose header asks for one scene path has 216 bytes left after
        // offset 284, so the message gives offset 500, 256 bytes wanted and offset 284.
        error = "cut short at offset " + std::to_string(r.size) + " (reading " + what + ": " +
                std::to_string(want) + " bytes from offset " + std::to_string(r.pos) + ")";
        code = EIO;
        return false;
    }
    // True means refused, the opposite sense of need(); chained with || the first negative field
    // is the one reported. Zero passes, so empty lists are accepted.
    bool refuse_negative(const std::string& field, int32_t value) {
        if (value >= 0) return false;
        error = "bad value: " + field + " = " + std::to_string(value);
        code = EINVAL;
        return true;
    }
    // Copies the whole 256-byte record, including bytes past the string's length, which the writer
    // puts back. Callers check the space with need() first.
    Str255 text() {
        Str255 s;
        r.bytes(&s, sizeof s);
        return s;
    }
};

void put_bytes(std::vector<uint8_t>& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
void put_i32(std::vector<uint8_t>& out, int32_t v) {
    put_bytes(out, &v, 4);
}

// Reads field by field because the record's `keys` pointer can be wider than the 4-byte word at
// offset 40; that word goes to `stored_keys` and the pointer stays null. 4 + 4 + 32 + 4 + 4 + 256
// gives the 304 bytes the caller has checked for.
void read_operator(ByteReader& r, FEX_OperatorImage& op) {
    FEX_Operator& o = op.record;
    o.type = r.i32();
    o.target = r.i32();
    r.bytes(o.params, sizeof o.params);
    op.stored_keys = r.u32();
    o.keys = nullptr;
    o.key_count = r.i32();
    r.bytes(&o.name, sizeof o.name);
}

} // namespace

bool fex_parse_project(const uint8_t* data, size_t size, FEX_ProjectImage& image,
                       std::string& error, int& error_code) {
    // Drops whatever an earlier parse left; after a failure the image holds just what was read up
    // to that point.
    image = FEX_ProjectImage{};
    Parse p{ByteReader(data, size), error, error_code};
    FEX_Project& h = image.header;
    if (!p.need(1, FEX_HEADER_SIZE, "the header")) return false;
    h.name = p.text();
    h.start_ms = p.r.i32();
    h.end_ms = p.r.i32();
    h.reserved1 = p.r.i32();
    h.reserved2 = p.r.i32();
    h.scene_count = p.r.i32();
    h.interface_count = p.r.i32();
    h.operator_count = p.r.i32();
    if (p.refuse_negative("scene_count", h.scene_count) ||
        p.refuse_negative("interface_count", h.interface_count) ||
        p.refuse_negative("operator_count", h.operator_count))
        return false;

    if (!p.need(uint64_t(h.scene_count), FEX_PATH_SIZE,
                std::to_string(h.scene_count) + " scene paths"))
        return false;
    image.scene_paths.resize(size_t(h.scene_count));
    for (Str255& s : image.scene_paths)
        s = p.text();
    if (!p.need(uint64_t(h.interface_count), FEX_PATH_SIZE,
                std::to_string(h.interface_count) + " interface paths"))
        return false;
    image.interface_paths.resize(size_t(h.interface_count));
    for (Str255& s : image.interface_paths)
        s = p.text();

    if (!p.need(uint64_t(h.operator_count), FEX_OPERATOR_SIZE,
                std::to_string(h.operator_count) + " operator records"))
        return false;
    image.operators.resize(size_t(h.operator_count));
    // Summed in 64 bits: two operators of 2147483647 keys each would already overflow a signed
    // 32-bit total.
    uint64_t total_keys = 0;
    for (size_t i = 0; i < image.operators.size(); i++) {
        read_operator(p.r, image.operators[i]);
        int32_t count = image.operators[i].record.key_count;
        // Refused before the cast below, which would turn -1 into a huge unsigned count.
        if (p.refuse_negative("operator " + std::to_string(i) + " key_count", count)) return false;
        total_keys += uint64_t(count);
    }

    // The keys follow the last operator record as one block, so one check covers them: operators
    // with 2 and 3 keys need 5 × 24 = 120 bytes.
    if (!p.need(total_keys, FEX_KEY_SIZE, std::to_string(total_keys) + " key records"))
        return false;
    for (FEX_OperatorImage& op : image.operators) {
        op.keys.resize(size_t(op.record.key_count));
        for (FEX_Key& k : op.keys)
            p.r.bytes(&k, sizeof k);
    }
    image.trailing.assign(data + p.r.pos, data + size);
    return true;
}

std::vector<uint8_t> fex_write_project(const FEX_ProjectImage& image) {
    std::vector<uint8_t> out;
    const FEX_Project& h = image.header;
    put_bytes(out, &h.name, sizeof h.name);
    for (int32_t v : {h.start_ms, h.end_ms, h.reserved1, h.reserved2})
        put_i32(out, v);
    put_i32(out, int32_t(image.scene_paths.size()));
    put_i32(out, int32_t(image.interface_paths.size()));
    put_i32(out, int32_t(image.operators.size()));
    for (const Str255& s : image.scene_paths)
        put_bytes(out, &s, sizeof s);
    for (const Str255& s : image.interface_paths)
        put_bytes(out, &s, sizeof s);
    for (const FEX_OperatorImage& op : image.operators) {
        const FEX_Operator& o = op.record;
        put_i32(out, o.type);
        put_i32(out, o.target);
        put_bytes(out, o.params, sizeof o.params);
        put_bytes(out, &op.stored_keys, 4);
        put_i32(out, int32_t(op.keys.size()));
        put_bytes(out, &o.name, sizeof o.name);
    }
    // A second pass, since the keys start after the last operator record and the parser hands them
    // out in operator order.
    for (const FEX_OperatorImage& op : image.operators)
        for (const FEX_Key& k : op.keys)
            put_bytes(out, &k, sizeof k);
    out.insert(out.end(), image.trailing.begin(), image.trailing.end());
    return out;
}

Str255 fex_file_name_part(const Str255& path) {
    return Str255(file_name_part(path.view()));
}
