// Small helpers shared by the content tests: whole files as bytes, and the
// texture list of the show.
#pragma once
#include "tests/harness/harness.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "textures" array of content/textures/textures.json.
inline nlohmann::json texture_list() {
    return nlohmann::json::parse(
        read_all(test_source_dir() + "/content/textures/textures.json"))["textures"];
}
