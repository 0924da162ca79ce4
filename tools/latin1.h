// Texts of the data files in JSON. Names, paths and labels in the scene,
// project and layer files are bytes, read as Latin-1: each byte is the
// character of the same number (byte 0xE9 is "é", byte 0x01 is U+0001). The
// tool prints them as that Unicode text, UTF-8 encoded, and reads every text
// it builds from the other way: each character must be U+0000 to U+00FF and
// becomes one byte. Every byte value survives a dump and a build.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode text of Latin-1 bytes, in UTF-8.
inline std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The next character of UTF-8 `text` at `i` (moved past it); false when the
// bytes there are not UTF-8 (cut short, overlong, a surrogate, above U+10FFFF).
inline bool utf8_next(std::string_view text, size_t& i, uint32_t& code) {
    unsigned char c = (unsigned char)text[i];
    size_t n = 0;
    uint32_t least = 0;
    if (c < 0x80) {
        code = c;
        i++;
        return true;
    }
    if ((c & 0xE0) == 0xC0)
        code = c & 0x1Fu, n = 2, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        code = c & 0x0Fu, n = 3, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
        code = c & 0x07u, n = 4, least = 0x10000;
    else
        return false;
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; k++) {
        unsigned char t = (unsigned char)text[i + k];
        if ((t & 0xC0) != 0x80) return false;
        code = code << 6 | (t & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
    return true;
}

// True when `text` is UTF-8 throughout.
inline bool utf8_valid(std::string_view text) {
    uint32_t code = 0;
    for (size_t i = 0; i < text.size();)
        if (!utf8_next(text, i, code)) return false;
    return true;
}

// The Latin-1 bytes of a UTF-8 text. False, with `bad` set to the first
// character that has no byte (above U+00FF) or to 0xFFFFFFFF when the text is
// not UTF-8.
inline bool utf8_to_latin1(std::string_view text, std::string& out, uint32_t* bad = nullptr) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        if (!utf8_next(text, i, code)) {
            if (bad) *bad = 0xFFFFFFFFu;
            return false;
        }
        if (code > 0xFF) {
            if (bad) *bad = code;
            return false;
        }
        out += char(code);
    }
    return true;
}

// Why utf8_to_latin1 refused a text, for a message: "U+0100 has no Latin-1
// byte" or "not UTF-8".
inline std::string latin1_refusal(uint32_t bad) {
    if (bad == 0xFFFFFFFFu) return "not UTF-8";
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = bad > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
        hex += digits[(bad >> shift) & 15];
    return "U+" + hex + " is above U+00FF: a name holds Latin-1 characters only";
}

// Text for a message or a path the tool echoes: kept when it is UTF-8
// already, else read as Latin-1 bytes.
inline std::string message_text(std::string_view text) {
    return utf8_valid(text) ? std::string(text) : latin1_to_utf8(text);
}

// Text as a terminal shows it, never as commands to it: line breaks, tabs,
// printable ASCII and UTF-8 characters from U+00A0 up as they are; every
// other control (escapes, bells, carriage returns, the C1 controls U+0080 to
// U+009F) and every byte that is not UTF-8 as \xNN (a backslash stays one).
inline std::string terminal_text(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto hex = [&](unsigned char c) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f)) {
            out += char(c);
            i++;
            continue;
        }
        size_t at = i;
        uint32_t code = 0;
        if (c >= 0x80 && utf8_next(text, i, code) && code >= 0xA0) {
            out.append(text.substr(at, i - at));
            continue;
        }
        i = at;
        if (c >= 0x80 && utf8_next(text, i, code)) {
            // A C1 control written as UTF-8: each of its bytes shown.
            for (size_t k = at; k < i; k++)
                hex((unsigned char)text[k]);
            continue;
        }
        hex(c);
        i = at + 1;
    }
    return out;
}
