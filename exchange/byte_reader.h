// The bounds-checked byte reader the program and the module libraries read
// every file image with.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Sequential little-endian reader over a byte block. Every read checks the
// remaining bytes first; a failed read leaves the destination zeroed and sets
// `short_read`, so the caller can report the file once.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool short_read = false;

    ByteReader() = default;
    ByteReader(const uint8_t* d, size_t n) : data(d), size(n) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}

    size_t remaining() const { return size - pos; }
    bool at_end() const { return pos >= size; }

    bool bytes(void* dst, size_t n) {
        if (n > remaining()) {
            if (dst && n) memset(dst, 0, n);
            short_read = true;
            pos = size;
            return false;
        }
        if (n) memcpy(dst, data + pos, n);
        pos += n;
        return true;
    }
    bool skip(uint64_t n) {
        if (n > remaining()) {
            short_read = true;
            pos = size;
            return false;
        }
        pos += (size_t)n;
        return true;
    }
    template <typename T> T get() {
        T v{};
        bytes(&v, sizeof v);
        return v;
    }
    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return get<int32_t>(); }
    int16_t i16() { return get<int16_t>(); }
    float f32() { return get<float>(); }
};
