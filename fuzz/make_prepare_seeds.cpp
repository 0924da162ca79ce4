// Writes a small seed corpus for fuzz_prepare (the input layout is described
// in prepare_fuzz.cpp): a closed tetrahedron in each version, a quad whose
// seam is joined only in its topology, faces sharing one edge three times,
// a degenerate triangle, stored neighbour lists, and an empty object beside
// a full one. Usage: make_prepare_seeds DIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seed {
    std::vector<uint8_t> bytes;
    void byte(int b) { bytes.push_back(uint8_t(b)); }
    void number(float f) {
        uint8_t b[4];
        memcpy(b, &f, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // One object; `neighbours` only when the mode asks for them.
    void object(const std::vector<std::array<float, 3>>& v,
                const std::vector<std::array<int, 3>>& f,
                const std::vector<std::array<int, 3>>& topo, int pass,
                const std::vector<std::array<int, 3>>& neighbours = {}) {
        byte(int(v.size()));
        byte(int(f.size()));
        byte(pass & 0xFF);
        for (const auto& p : v)
            for (float x : p)
                number(x);
        for (const auto& c : f)
            for (int x : c)
                byte(x);
        for (const auto& c : topo)
            for (int x : c)
                byte(x & 0xFF);
        for (const auto& c : neighbours)
            for (int x : c)
                byte(x + 1);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_prepare_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    const std::vector<std::array<float, 3>> tet_v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<std::array<int, 3>> tet_f = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
    std::vector<std::pair<std::string, Seed>> seeds;
    for (int mode : {0, 1, 2, 3, 4}) {
        Seed s;
        s.byte(mode);
        s.byte(0);
        s.object(tet_v, tet_f, tet_f, 1);
        seeds.push_back({"tetrahedron-" + std::to_string(mode), s});
    }
    {
        // A quad of two triangles whose shared edge is two vertex pairs apart.
        Seed s;
        s.byte(1);
        s.byte(1);
        s.object({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}},
                 {{0, 1, 2}, {4, 3, 5}}, {{0, 1, 2}, {2, 3, 0}}, 0);
        s.object({{0, 0, 0}}, {}, {}, -3);
        seeds.push_back({"seam", s});
    }
    {
        // Three faces on one edge, a degenerate face, a topology of negative indices.
        Seed s;
        s.byte(2);
        s.byte(0);
        s.object({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                 {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {2, 2, 3}},
                 {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {-2, -2, -7}}, 120);
        seeds.push_back({"fan", s});
    }
    {
        // Stored lists, inconsistent on purpose, in a 1.2 file and a 2.0 file.
        for (int mode : {8, 11}) {
            Seed s;
            s.byte(mode);
            s.byte(2);
            s.object(tet_v, tet_f, tet_f, 5, {{1, 2, 3}, {-1, -1, -1}, {0, 0, 0}, {3, 2, 1}});
            s.object({{1e30f, -1e30f, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}}, {{0, 1, 2}}, 2,
                     {{-1, 0, -1}});
            s.object({}, {}, {}, 0);
            seeds.push_back({"stored-" + std::to_string(mode), s});
        }
    }
    for (const auto& [name, s] : seeds) {
        std::string path = dir + "/" + name + ".bin";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()) {
            fprintf(stderr, "make_prepare_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
        fclose(f);
    }
    return 0;
}
