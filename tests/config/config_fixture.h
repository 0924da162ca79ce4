// A scene made by code for the configuration tests: four materials covering
// the three suggestions and the case of none, four objects (one per
// material), eight lights, every configurable field set to a value of its
// own. Floats carry six decimals so that rounding to four shows; they stay
// below 64, where single precision holds the difference.
#pragma once
#include "scene/scene.h"

#include <string>
#include <vector>

struct ConfigScene {
    VXM_SCENE scene{};
    std::vector<VXM_MATERIAL> materials;
    std::vector<VXM_OBJECT> objects;
    std::vector<VXM_VECTOR> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::vector<VXM_FACE> faces = {{{0, 1, 2}}, {{2, 1, 3}}};

    // `filled` false: the same names and counts, every other field zero,
    // `blend` and `passno` 9 (to see where a suggestion was applied).
    explicit ConfigScene(bool filled = true);
    ConfigScene(const ConfigScene&) = delete;
    ConfigScene& operator=(const ConfigScene&) = delete;
};

// base + 0.123456 as the scene holds it, and base + 0.1235 as it reads back.
inline float six_decimals(int base) {
    return float(base) + (base < 0 ? -0.123456f : 0.123456f);
}
inline float four_decimals(int base) {
    return float(base) + (base < 0 ? -0.1235f : 0.1235f);
}

// Material names; material i has texture depth {24, 24, 32, 8}[i] and
// transparency {0, 0.5, 0.25, 0}[i].
extern const char* const config_material_names[4];
extern const char* const config_object_names[4];
extern const char* const config_light_names[8];

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
