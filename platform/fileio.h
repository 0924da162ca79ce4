// Reading data files: the whole file into memory, and one bounds-checked
// reader over it. A file that is missing or cut short is reported once, with
// the file name and offset, and ends the program with the system's error
// number (2 for a missing file); nothing ever reads outside the bytes read.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Turns the stored form of a path ("data\part1.fex") into one that opens here.
std::string file_native_path(std::string_view stored);
// The text after the last "\" or "/".
std::string_view file_name_part(std::string_view path);

// Reads the whole file. False with `error` set to the errno value when it cannot.
bool file_read_all(const std::string& path, std::vector<uint8_t>& out, int* error);

// Logs and prints "orvath: FILE: WHAT" and ends the process with the exit
// code of the system error number `err` (core/exit_codes.h).
[[noreturn]] void file_fatal(const std::string& path, const std::string& what, int err);
// Reads the whole file or ends the process with the file error.
std::vector<uint8_t> file_read_or_die(const std::string& path);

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
