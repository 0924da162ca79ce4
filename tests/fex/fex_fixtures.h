// Small project images for the effect-project tests, made by code.
#pragma once
#include "fex/project.h"

#include <initializer_list>
#include <vector>

inline FEX_Key fixture_key(int32_t start, int32_t end, int32_t a, int32_t b, int32_t c,
                           uint8_t easing = 0) {
    FEX_Key k{};
    k.start = start;
    k.end = end;
    k.easing = easing;
    k.value_start = a;
    k.value_mid = b;
    k.value_end = c;
    return k;
}

// An operator with the given parameter bytes (from p0 on) and keys.
inline FEX_OperatorImage fixture_operator(int32_t type, int32_t target,
                                          std::initializer_list<uint8_t> params,
                                          std::vector<FEX_Key> keys) {
    FEX_OperatorImage op{};
    op.record.type = type;
    op.record.target = target;
    int i = 0;
    for (uint8_t p : params)
        op.record.params[i++] = p;
    op.record.key_count = int32_t(keys.size());
    op.record.name = Str255("op " + std::to_string(type));
    op.keys = std::move(keys);
    return op;
}

// A project from 20 000 to 40 000 ms with the given paths and, unless
// `operators` is given, two operators: an object rotation with one key and
// a colour clear with two.
inline FEX_ProjectImage
fixture_image(std::vector<std::string> scenes, std::vector<std::string> interfaces,
              std::vector<FEX_OperatorImage> operators = {
                  fixture_operator(6, 0, {0, 0, 1, 1}, {fixture_key(0, 1000, 0, 90, 180)}),
                  fixture_operator(1000, 0, {255, 0, 0, 1},
                                   {fixture_key(0, 500, 0, 500, 1000),
                                    fixture_key(400, 1000, 0, 500, 1000)})}) {
    FEX_ProjectImage image;
    image.header.name = Str255("fixture");
    image.header.start_ms = 20000;
    image.header.end_ms = 40000;
    for (const std::string& s : scenes)
        image.scene_paths.push_back(Str255(s));
    for (const std::string& s : interfaces)
        image.interface_paths.push_back(Str255(s));
    image.operators = std::move(operators);
    image.header.scene_count = int32_t(image.scene_paths.size());
    image.header.interface_count = int32_t(image.interface_paths.size());
    image.header.operator_count = int32_t(image.operators.size());
    return image;
}
