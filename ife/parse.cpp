// Layer-file loader. The format is line-oriented text: value lines, comment
// lines starting with "#", and key lines of eleven space-separated numbers.
// The CPU half reads the whole file from memory through one line cursor and
// checks every count against the lines that are left before allocating, so a
// lying count can neither allocate wildly nor read past the end. The GL half
// resolves the texture names afterwards, in layer order (ife/load.cpp).
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/subsys.h"

#include <cerrno>
#include <charconv> // Required for: std::from_chars
#include <cmath>    // Required for: std::nearbyint
#include <cstring>
#include <vector>

namespace {

constexpr char TAG_LAYERS[] = "Interface layers";
constexpr char TAG_KEYS[] = "Animation keys for interface";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Walks the file line by line. A line ends at "\n"; the last line may end at
// the end of the file. Only the first 255 characters of a line count.
struct LineCursor {
    const char* data;
    size_t size;
    size_t pos = 0;
    int64_t line_no = 0;    // lines consumed so far
    int64_t lines_left = 0; // lines not yet consumed
    std::string error;
    int error_code = 0;

    LineCursor(const char* d, size_t n) : data(d), size(n) {
        for (size_t i = 0; i < n; i++)
            if (d[i] == '\n') lines_left++;
        if (n > 0 && d[n - 1] != '\n') lines_left++;
    }

    bool fail(const std::string& what, int code) {
        if (error.empty()) {
            error = what;
            error_code = code;
        }
        return false;
    }

    // The next raw line, cut to 255 characters.
    bool raw(std::string_view& out) {
        if (pos >= size) return fail("file ends early at offset " + std::to_string(size), EIO);
        const char* start = data + pos;
        const void* nl = memchr(start, '\n', size - pos);
        size_t len = nl ? size_t(static_cast<const char*>(nl) - start) : size - pos;
        pos += nl ? len + 1 : len;
        line_no++;
        lines_left--;
        out = std::string_view(start, len > 255 ? 255 : len);
        return true;
    }

    // One value line: comments ("#" as the very first character) are skipped,
    // then blanks are stripped from both ends. An empty line is an empty value.
    bool value(Str255& out) {
        std::string_view s;
        do {
            if (!raw(s)) return false;
        } while (!s.empty() && s[0] == '#');
        out.assign(strip(s));
        return true;
    }

    // A value line holding a decimal whole number that fits 32 bits.
    bool whole(const char* field, int32_t& out) {
        Str255 v;
        if (!value(v)) return false;
        std::string_view s = v.view();
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return fail("line " + std::to_string(line_no) + ": " + field + " \"" + v.str() +
                            "\" is not a whole number",
                        EINVAL);
        return true;
    }

    bool count(const char* field, int32_t& out) {
        if (!whole(field, out)) return false;
        if (out < 0)
            return fail("line " + std::to_string(line_no) + ": " + field + " " +
                            std::to_string(out) + " is negative",
                        EINVAL);
        return true;
    }
};

// Decimal number with optional sign, fraction and exponent; nothing else.
bool read_decimal(std::string_view s, float& out) {
    out = 0;
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
        if (s.empty() || s[0] == '+' || s[0] == '-') return false;
    }
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if (std::fabs(d) > 3.4028234663852886e38) return false;
    out = float(negative ? -d : d);
    return true;
}

// Nearest whole number, ties to even, held within 32 bits.
int64_t round_even(float v) {
    double r = std::nearbyint(double(v));
    if (r > 2147483647.0) return 2147483647;
    if (r < -2147483648.0) return -2147483648LL;
    return int64_t(r);
}

void clear(ife_interface& ifc) {
    ifc.layer_count = 0;
    ifc.reserved_count = 0;
    ifc.layers = nullptr;
}

} // namespace

Str255 ife_word(const Str255& line, int n) {
    // Positions count from 1, as the format's word rule is written: the first
    // character always belongs to word 1, and two spaces make an empty word.
    std::string_view s = line.view();
    size_t len = s.size(), start = 1, pos = 1;
    for (int i = 0; i < n; i++) {
        do {
            pos++;
        } while (pos <= len && s[pos - 1] != ' ');
        if (i == n - 1) {
            if (start > len || pos <= start) return Str255();
            return Str255(strip(s.substr(start - 1, pos - start)));
        }
        start = pos + 1;
    }
    return Str255();
}

float ife_word_float(const Str255& line, int n) {
    float v = 0;
    read_decimal(ife_word(line, n).view(), v);
    return v;
}

ife_keys ife_parse_key(const Str255& line) {
    float w[11];
    for (int i = 0; i < 11; i++)
        w[i] = ife_word_float(line, i + 1);
    ife_keys k{};
    k.time = int32_t(round_even(w[0]));
    k.x = w[1];
    k.y = w[2];
    k.easing = uint8_t(round_even(w[3]) & 0xFF);
    k.rotation = w[4];
    k.width = w[5];
    k.height = w[6];
    k.red = w[7];
    k.green = w[8];
    k.blue = w[9];
    k.alpha = w[10];
    return k;
}

void ife_free(ife_interface& ifc) {
    if (ifc.layers) {
        for (int32_t i = 0; i < ifc.layer_count; i++)
            if (ifc.layers[i].keys) mem_free(ifc.layers[i].keys);
        mem_free(ifc.layers);
    }
    clear(ifc);
}

bool ife_parse(const char* data, size_t size, ife_interface& ifc, std::string& error,
               int* error_code) {
    clear(ifc);
    LineCursor in(data, size);
    ife_interface out{};
    bool ok =
        in.count("layer count", out.layer_count) && in.whole("second count", out.reserved_count);
    // Every layer takes at least five lines: never allocate for more than remain.
    if (ok && out.layer_count > in.lines_left / 5)
        ok = in.fail("layer count " + std::to_string(out.layer_count) + " is more than the " +
                         std::to_string(in.lines_left) + " lines left can hold",
                     EIO);
    if (ok && out.layer_count > 0) {
        out.layers = mem_get<ife_layer>(uint64_t(out.layer_count), TAG_LAYERS);
        if (!out.layers) mem_exhausted(sizeof(ife_layer) * uint64_t(out.layer_count), TAG_LAYERS);
        memset(static_cast<void*>(out.layers), 0, sizeof(ife_layer) * size_t(out.layer_count));
    }
    for (int32_t i = 0; ok && i < out.layer_count; i++) {
        ife_layer& l = out.layers[i];
        int32_t blend = 0;
        ok = in.value(l.name) && in.value(l.text2) && in.value(l.text3) &&
             in.count("key count", l.key_count) && in.whole("blend", blend);
        l.blend = uint8_t(blend & 0xFF);
        if (ok && l.key_count > in.lines_left)
            ok = in.fail("layer " + std::to_string(i + 1) + " has " + std::to_string(l.key_count) +
                             " keys but " + std::to_string(in.lines_left) + " lines are left",
                         EIO);
        if (!ok) {
            l.key_count = 0;
            break;
        }
        if (l.key_count > 0) l.keys = mem_get<ife_keys>(uint64_t(l.key_count), TAG_KEYS);
        if (l.key_count > 0 && !l.keys) {
            // What was allocated goes before the failure is passed on.
            uint64_t bytes = sizeof(ife_keys) * uint64_t(l.key_count);
            l.key_count = 0;
            ife_free(out);
            mem_exhausted(bytes, TAG_KEYS);
        }
        for (int32_t k = 0; ok && k < l.key_count; k++) {
            Str255 line;
            ok = in.value(line);
            l.keys[k] = ok ? ife_parse_key(line) : ife_keys{};
        }
    }
    if (!ok) {
        // Only layers before the failing one carry keys; the rest are zero.
        ife_free(out);
        error = in.error;
        if (error_code) *error_code = in.error_code;
        return false;
    }
    ifc = out;
    return true;
}
