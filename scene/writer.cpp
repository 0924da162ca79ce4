// Scene file writer (see scene_write.h): walks the format table
// (scene/format.h), each run of rows for every record of its kind, and
// writes each row's chunk from its record field.
#include "scene/scene_write.h"
#include "scene/format.h"

#include <cerrno>  // Required for: errno
#include <cstdio>  // Required for: fopen, fwrite
#include <cstring> // Required for: memcpy, strerror
#include <zlib.h>  // Required for: compress2

namespace {

struct Writer {
    std::vector<uint8_t> out;
    bool pack = false;
    int32_t chunks = 0;

    void put32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    // One chunk; `array` chunks are packed when packing is on.
    void chunk(uint8_t type, uint8_t id, int32_t index, const void* data, int32_t count,
               bool array = false) {
        int32_t size = chunk_type_size[type] * count;
        out.push_back(0x46);
        out.push_back(0x21);
        out.push_back(type);
        out.push_back(id);
        put32(count);
        put32(size);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::vector<uint8_t> packed;
        if (array && pack) {
            uLongf length = compressBound((uLong)size);
            packed.resize(length);
            compress2(packed.data(), &length, size ? bytes : reinterpret_cast<const Bytef*>(""),
                      (uLong)size, Z_BEST_SPEED);
            packed.resize(length);
            put32((int32_t)length);
        } else {
            put32(0);
        }
        put32(index);
        if (!packed.empty())
            out.insert(out.end(), packed.begin(), packed.end());
        else if (size)
            out.insert(out.end(), bytes, bytes + size);
        chunks++;
    }
    void array(uint8_t type, uint8_t id, int32_t index, const void* data, int32_t count) {
        static const uint8_t none = 0;
        chunk(type, id, index, data ? data : &none, data && count > 0 ? count : 0, true);
    }
};

struct Context {
    const SceneWriteOptions& options;
    bool old;            // a 1.0 or 1.1 file: no neighbour lists
    size_t count_at = 0; // where the chunk count's payload stands
};

// The chunk of one row for record `index`.
void write_row(Writer& w, Context& c, const FormatRow& row, const uint8_t* record, int32_t index) {
    if (row.role != FormatRole::Array) {
        if (row.write == FormatWrite::Never) return;
        if (row.write == FormatWrite::Version && !c.options.version_chunks) return;
        if (row.write == FormatWrite::ChunkCount) c.count_at = w.out.size() + VXM_CHUNK_HEADER;
        w.chunk(row.type, row.id, index, record + row.offset,
                int32_t(row.size) / chunk_type_size[row.type]);
        return;
    }
    const void* block = format_block(record, row);
    int32_t count = format_count(record, row);
    // Topology and neighbour rows: the object's faces they cover.
    const VXM_OBJECT* o = reinterpret_cast<const VXM_OBJECT*>(record);
    auto faces = [o] { return o->facecount > 0 && o->faces ? o->facecount : 0; };
    switch (row.write) {
    case FormatWrite::IfCount:
        if (count <= 0) return;
        break;
    case FormatWrite::IfFlag:
        if (!record[row.flag]) return;
        break;
    case FormatWrite::Topology:
        if (!block) block = o->faces;
        count = faces();
        break;
    case FormatWrite::Neighbours: {
        if (c.old) return;
        count = faces();
        if (c.options.keep_neighbours && block) break;
        const VXM_FACE* topo = o->topofaces ? o->topofaces : o->faces;
        std::vector<VXM_FACE> neighbours((size_t)count);
        if (count) scene_neighbours(topo, count, neighbours.data());
        w.array(row.type, row.id, index, neighbours.data(), count);
        return;
    }
    default:
        break;
    }
    w.array(row.type, row.id, index, block, count);
}

} // namespace

std::vector<uint8_t> scene_write_bytes(const VXM_SCENE* s, const SceneWriteOptions& options) {
    Writer w;
    w.pack = options.pack;
    // The scene record as the file states it: the version of the options,
    // the counts of the record arrays present, the chunk count patched below.
    VXM_SCENE head = *s;
    head.versionmajor = options.versionmajor;
    head.versionminor = options.versionminor;
    head.materialcount = format_record_count(s, FormatGroup::Material);
    head.objectcount = format_record_count(s, FormatGroup::Object);
    head.chunkcount = 0;
    // Without version chunks the loaded version is 0.0, which is not old.
    Context c{options, options.version_chunks && scene_is_old_version(&head)};
    std::span<const FormatRow> rows = format_rows();
    for (size_t run = 0, end = 0; run < rows.size(); run = end) {
        FormatGroup group = rows[run].group;
        while (end < rows.size() && rows[end].group == group)
            end++;
        for (int32_t i = 0; i < format_record_count(&head, group); i++)
            for (size_t r = run; r < end; r++)
                write_row(w, c, rows[r], format_record(&head, group, i), i);
    }
    memcpy(w.out.data() + c.count_at, &w.chunks, 4);
    return w.out;
}

bool scene_write(const VXM_SCENE* scene, const std::string& path, const SceneWriteOptions& options,
                 std::string* error) {
    std::vector<uint8_t> bytes = scene_write_bytes(scene, options);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok && error) *error = path + ": " + strerror(errno);
    return ok;
}
