// Str255: the counted string of the data formats, one length byte and up to
// 255 characters. Files keep the 256-byte image; bytes past the length are
// ignored.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct Str255 {
    uint8_t len = 0;
    char text[255] = {};

    Str255() = default;
    Str255(std::string_view s) { assign(s); }   // NOLINT: implicit on purpose
    Str255(const std::string& s) { assign(s); } // NOLINT
    Str255(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }

    // Keeps the first 255 characters.
    void assign(std::string_view s) {
        len = (uint8_t)(s.size() > 255 ? 255 : s.size());
        memcpy(text, s.data(), len);
    }
    std::string_view view() const { return std::string_view(text, len); }
    std::string str() const { return std::string(text, len); }
    bool operator==(const Str255& o) const { return view() == o.view(); }
};
static_assert(sizeof(Str255) == 256);

// Concatenation cut at 255 characters, as the counted string does.
inline Str255 operator+(const Str255& a, std::string_view b) {
    std::string s = a.str();
    s.append(b);
    return Str255(std::string_view(s).substr(0, 255));
}
