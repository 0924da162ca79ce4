// Scene file fixtures written byte by byte, independent of the scene writer,
// and small helpers to load them.
#pragma once
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ChunkBytes {
    std::vector<uint8_t> bytes;

    void raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void i32(int32_t v) { raw(&v, 4); }
    // Marker, type, id, count, size, packed size, index, then the payload.
    void chunk(uint8_t type, uint8_t id, int32_t count, int32_t size, int32_t index,
               const void* payload, size_t payload_len, int32_t packed = 0) {
        uint8_t head[4] = {0x46, 0x21, type, id};
        raw(head, 4);
        i32(count);
        i32(size);
        i32(packed);
        i32(index);
        raw(payload, payload_len);
    }
    template <typename T> void field(uint8_t type, uint8_t id, T value, int32_t index = 0) {
        chunk(type, id, 1, (int32_t)sizeof(T), index, &value, sizeof value);
    }
    void text(uint8_t id, const std::string& s, int32_t index = 0) {
        uint8_t image[256] = {};
        image[0] = (uint8_t)s.size();
        memcpy(image + 1, s.data(), s.size());
        chunk(8, id, 1, 256, index, image, 256);
    }
    template <typename T>
    void array(uint8_t type, uint8_t id, const std::vector<T>& v, int32_t index = 0) {
        chunk(type, id, (int32_t)v.size(), (int32_t)(v.size() * sizeof(T)), index, v.data(),
              v.size() * sizeof(T));
    }
    // Version, name, one material, `objects` objects.
    void header(uint8_t minor, int32_t materials, int32_t objects,
                const std::string& name = "fixture") {
        field<uint8_t>(1, 1, 1);
        field<uint8_t>(1, 2, minor);
        text(3, name);
        field<int32_t>(3, 5, materials);
        field<int32_t>(3, 6, objects);
    }
    // One object with the given vertices and faces; neighbours all -1.
    void object(int32_t index, const std::vector<VXM_VECTOR>& vertices,
                const std::vector<VXM_FACE>& faces, bool neighbours = true) {
        field<int32_t>(3, 34, (int32_t)vertices.size(), index);
        field<int32_t>(3, 35, (int32_t)faces.size(), index);
        field<int32_t>(3, 36, 0, index);
        array(6, 51, vertices, index);
        array(9, 52, faces, index);
        array(9, 99, faces, index);
        if (neighbours)
            array(9, 86, std::vector<VXM_FACE>(faces.size(), VXM_FACE{{-1, -1, -1}}), index);
    }
};

inline std::vector<VXM_VECTOR> triangle_vertices() {
    return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
}
inline std::vector<VXM_FACE> triangle_faces() {
    return {VXM_FACE{{0, 1, 2}}};
}

// A version 1.2 scene with one material and one triangle object.
inline ChunkBytes one_triangle_scene() {
    ChunkBytes c;
    c.header(2, 1, 1);
    c.text(12, "mat", 0);
    c.text(33, "tri", 0);
    c.object(0, triangle_vertices(), triangle_faces());
    return c;
}

// Componentwise: exact when `tol` is 0.
inline void expect_vec(VXM_VECTOR v, float x, float y, float z, float tol = 0) {
    if (tol == 0) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    } else {
        EXPECT_NEAR(v.x, x, tol);
        EXPECT_NEAR(v.y, y, tol);
        EXPECT_NEAR(v.z, z, tol);
    }
}

// Writes the bytes to a fresh file and returns its path.
std::string fixture_file(const std::string& name, const std::vector<uint8_t>& bytes);
