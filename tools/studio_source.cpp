// Edits of a timeline source written into its own text (tools/studio_source.h).
//
// The text is read once more by a small scanner that knows where each value
// begins and ends (comments and white space between them are kept as they
// are); the parser proper has already read it, so the scanner only needs to
// find places, and the result is read back and compared with the document
// the edit asks for before anything is written.
//
// A keys array is rebuilt from its own pieces: the text before the first key,
// each key, the separator before each key (its comma, line break and any
// comment above it) and the text after the last. Keys the edit keeps (found
// by the longest common run of equal keys) keep their text and the
// separator before them; a key that takes the place of an old one keeps that
// place's separator; a new key gets the separator the array uses already.
#include "tools/studio_source.h"
#include "tools/source_check.h"

#include <algorithm>
#include <cstdio>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// ------------------------------------------------------------------ scanner

// Where a value stands in the text: [begin, end). Objects hold their
// members' names and values, arrays their items.
struct Place {
    size_t begin = 0, end = 0;
    char kind = 0; // '{', '[', or 'v' for anything else
    std::vector<std::string> names;
    std::vector<Place> items;
};

constexpr int MAX_DEPTH = 256;

struct Scanner {
    const std::string& t;
    size_t p = 0;
    bool failed = false;

    bool at_end() const { return p >= t.size(); }

    void space() {
        while (p < t.size()) {
            char c = t[p];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                p++;
            } else if (c == '/' && p + 1 < t.size() && t[p + 1] == '/') {
                while (p < t.size() && t[p] != '\n')
                    p++;
            } else if (c == '/' && p + 1 < t.size() && t[p + 1] == '*') {
                size_t close = t.find("*/", p + 2);
                p = close == std::string::npos ? t.size() : close + 2;
            } else {
                break;
            }
        }
    }

    // A string's raw characters (escapes left as written).
    std::string string_at() {
        std::string s;
        p++; // the opening quote
        while (p < t.size() && t[p] != '"') {
            if (t[p] == '\\' && p + 1 < t.size()) s += t[p++];
            s += t[p++];
        }
        if (p >= t.size()) {
            failed = true;
            return s;
        }
        p++;
        return s;
    }

    Place value(int depth) {
        Place v;
        space();
        v.begin = p;
        if (at_end() || depth > MAX_DEPTH) {
            failed = true;
            return v;
        }
        char c = t[p];
        if (c == '{' || c == '[') {
            v.kind = c;
            p++;
            char close = c == '{' ? '}' : ']';
            space();
            if (p < t.size() && t[p] == close) {
                v.end = ++p;
                return v;
            }
            while (!failed) {
                if (c == '{') {
                    space();
                    if (at_end() || t[p] != '"') {
                        failed = true;
                        break;
                    }
                    v.names.push_back(string_at());
                    space();
                    if (at_end() || t[p] != ':') {
                        failed = true;
                        break;
                    }
                    p++;
                }
                v.items.push_back(value(depth + 1));
                space();
                if (at_end()) {
                    failed = true;
                    break;
                }
                if (t[p] == ',') {
                    p++;
                    continue;
                }
                if (t[p] == close) {
                    p++;
                    break;
                }
                failed = true;
            }
            v.end = p;
            return v;
        }
        v.kind = 'v';
        if (c == '"') {
            string_at();
        } else {
            while (p < t.size() && t[p] != ',' && t[p] != '}' && t[p] != ']' && t[p] != ' ' &&
                   t[p] != '\t' && t[p] != '\n' && t[p] != '\r' && t[p] != '/')
                p++;
        }
        v.end = p;
        return v;
    }
};

const Place* member(const Place& object, const std::string& name) {
    if (object.kind != '{') return nullptr;
    for (size_t i = 0; i < object.names.size(); i++)
        if (object.names[i] == name) return &object.items[i];
    return nullptr;
}

// ------------------------------------------------------------------ keys

// A key's fields in the order a timeline names them, fields no timeline
// names after them as they came.
ordered_json key_in_order(const ordered_json& key) {
    static const char* const order[] = {"from",   "to",     "start",  "end",    "value",
                                        "values", "random", "easing", "padding"};
    ordered_json out = ordered_json::object();
    auto take = [&](const std::string& name) {
        if (key.contains(name) && !out.contains(name)) out[name] = key[name];
    };
    for (const char* name : order)
        take(name);
    for (auto it = key.begin(); it != key.end(); ++it)
        take(it.key());
    return out;
}

// The order of the fields of the key whose text is `text`.
std::vector<std::string> field_order(const std::string& text) {
    Scanner s{text};
    Place p = s.value(0);
    if (s.failed || p.kind != '{') return {};
    std::vector<std::string> names;
    for (const std::string& n : p.names)
        names.push_back(n);
    return names;
}

// The new key written on one line, its fields in the order of `old_text`
// (the key whose place it takes), when there is one.
std::string key_text(const ordered_json& key, const std::string* old_text) {
    ordered_json ordered = key_in_order(key);
    if (!old_text) return studio_inline_json(ordered);
    ordered_json out = ordered_json::object();
    for (const std::string& name : field_order(*old_text))
        if (ordered.contains(name)) out[name] = ordered[name];
    for (auto it = ordered.begin(); it != ordered.end(); ++it)
        if (!out.contains(it.key())) out[it.key()] = it.value();
    return studio_inline_json(out);
}

// The separator a new key gets in an array: the array's own when it has
// more than one key, else a line break with the indent of its one key (or
// ", " when its keys stand on one line).
std::string new_separator(const std::string& t, const Place& array) {
    size_t n = array.items.size();
    std::string gap;
    if (n >= 2)
        gap = t.substr(array.items[0].end, array.items[1].begin - array.items[0].end);
    else if (n == 1)
        gap = t.substr(array.begin + 1, array.items[0].begin - array.begin - 1);
    size_t line = gap.rfind('\n');
    if (line == std::string::npos) return ", ";
    std::string indent;
    for (size_t i = line + 1; i < gap.size() && (gap[i] == ' ' || gap[i] == '\t'); i++)
        indent += gap[i];
    return ",\n" + indent;
}

// A separator between two values without its comma (the one outside its
// comments).
std::string without_comma(const std::string& sep) {
    for (size_t i = 0; i < sep.size(); i++) {
        if (sep[i] == '/' && i + 1 < sep.size() && sep[i + 1] == '/') {
            i = sep.find('\n', i);
            if (i == std::string::npos) break;
        } else if (sep[i] == '/' && i + 1 < sep.size() && sep[i + 1] == '*') {
            i = sep.find("*/", i + 2);
            if (i == std::string::npos) break;
            i++;
        } else if (sep[i] == ',') {
            return sep.substr(0, i) + sep.substr(i + 1);
        }
    }
    return sep;
}

// One item of the rebuilt array: an old key kept (`old` its index, `text`
// empty) or a text written in place of old key `old`, or a new key
// (`old` = npos).
struct Item {
    size_t old = std::string::npos;
    std::string text;
    bool kept = false;
};

// Pairs the old keys with the new: the longest common run of equal keys is
// kept; between two kept keys, old and new keys are paired in order (a new
// key takes an old one's place), the rest are dropped or added.
std::vector<Item> align(const std::vector<json>& old_keys, const ordered_json& new_keys,
                        const std::string& t, const Place& array) {
    size_t n = old_keys.size(), m = new_keys.size();
    std::vector<json> plain(m);
    for (size_t j = 0; j < m; j++)
        plain[j] = json::parse(new_keys[j].dump());
    // The longest common run, by a table of (n + 1) × (m + 1); keys arrays
    // are short (hundreds at most), and a larger pair is paired in order.
    std::vector<std::pair<size_t, size_t>> matches;
    if (n == m) {
        // As many keys as before: each takes its own place (a key moved onto
        // another's times is still the key it was).
        for (size_t i = 0; i < n; i++)
            if (old_keys[i] == plain[i]) matches.push_back({i, i});
    } else if (n * m <= 4000000) {
        std::vector<uint32_t> len((n + 1) * (m + 1), 0);
        auto at = [&](size_t i, size_t j) -> uint32_t& { return len[i * (m + 1) + j]; };
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) = old_keys[i] == plain[j] ? at(i + 1, j + 1) + 1
                                                   : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        while (i < n && j < m) {
            if (old_keys[i] == plain[j]) {
                matches.push_back({i, j});
                i++, j++;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                i++;
            } else {
                j++;
            }
        }
    }
    matches.push_back({n, m});
    std::vector<Item> items;
    size_t i = 0, j = 0;
    for (auto [mi, mj] : matches) {
        while (i < mi && j < mj) {
            std::string old_text =
                t.substr(array.items[i].begin, array.items[i].end - array.items[i].begin);
            items.push_back({i, key_text(new_keys[j], &old_text)});
            i++, j++;
        }
        while (j < mj)
            items.push_back({std::string::npos, key_text(new_keys[j++], nullptr)});
        if (mi < n) items.push_back({mi, "", true});
        i = mi + 1, j = mj + 1;
    }
    return items;
}

// The keys array `array` of the text rebuilt with `new_keys`, '[' to ']'.
std::string rebuilt_array(const std::string& t, const Place& array, const ordered_json& new_keys) {
    size_t n = array.items.size();
    if (new_keys.empty()) return "[]";
    std::vector<json> old_keys;
    for (const Place& k : array.items)
        old_keys.push_back(source_parse(t.substr(k.begin, k.end - k.begin)));
    std::vector<Item> items = align(old_keys, new_keys, t, array);
    std::string sep = new_separator(t, array);
    auto piece = [&](const Item& it) {
        if (it.kept)
            return t.substr(array.items[it.old].begin,
                            array.items[it.old].end - array.items[it.old].begin);
        return it.text;
    };
    std::string out = "[";
    if (n == 0) {
        for (size_t k = 0; k < items.size(); k++)
            out += (k ? ", " : "") + piece(items[k]);
        return out + "]";
    }
    // Before the first key: the array's own opening text, or when the first
    // keys were deleted, the separator of the first one kept, its comma out
    // (what was written above it stays with it).
    if (items[0].old != std::string::npos && items[0].old > 0) {
        size_t at = items[0].old;
        out += without_comma(
            t.substr(array.items[at - 1].end, array.items[at].begin - array.items[at - 1].end));
    } else {
        out += t.substr(array.begin + 1, array.items[0].begin - array.begin - 1);
    }
    for (size_t k = 0; k < items.size(); k++) {
        const Item& it = items[k];
        if (k > 0) {
            // An old place keeps the separator before it (its comment, its
            // line), unless it was the first key: that one has none.
            if (it.old != std::string::npos && it.old > 0)
                out += t.substr(array.items[it.old - 1].end,
                                array.items[it.old].begin - array.items[it.old - 1].end);
            else
                out += sep;
        }
        out += piece(it);
    }
    out += t.substr(array.items[n - 1].end, array.end - 1 - array.items[n - 1].end);
    return out + "]";
}

void append_hex(std::string& out, uint64_t v) {
    char buf[17];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v);
    out += buf;
}

} // namespace

std::string studio_inline_json(const ordered_json& v) {
    if (v.is_object()) {
        std::string s = "{";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) s += ", ";
            first = false;
            s += ordered_json(it.key()).dump() + ": " + studio_inline_json(it.value());
        }
        return s + "}";
    }
    if (v.is_array()) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); i++)
            s += (i ? ", " : "") + studio_inline_json(v[i]);
        return s + "]";
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d == double(int64_t(d)) && d > -9e15 && d < 9e15) return std::to_string(int64_t(d));
    }
    return v.dump(-1, ' ', false, ordered_json::error_handler_t::strict);
}

std::string studio_revision(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::string out;
    append_hex(out, h);
    return out;
}

namespace {

// The whole number written at `text[at]`, its end in `at`; -1 when none.
long number_at(const std::string& text, size_t& at) {
    size_t begin = at;
    long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 9)
        n = n * 10 + (text[at++] - '0');
    return at > begin ? n : -1;
}

// The name of lower-case letters and "_" at `text[at]`, its end in `at`.
std::string name_at(const std::string& text, size_t& at) {
    size_t begin = at;
    while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') || text[at] == '_'))
        at++;
    return text.substr(begin, at - begin);
}

} // namespace

nlohmann::json studio_error_place(const std::string& error) {
    nlohmann::json out = nlohmann::json::object();
    size_t at = error.find("operator ");
    if (at == std::string::npos) return out;
    at += 9;
    long op = number_at(error, at);
    if (op < 0 || error.compare(at, 2, ": ") != 0) return out;
    out["operator"] = op;
    at += 2;
    if (error.compare(at, 4, "key ") == 0) {
        size_t k = at + 4;
        long key = number_at(error, k);
        if (key >= 0 && error.compare(k, 2, ": ") == 0) {
            out["key"] = key;
            at = k + 2;
        }
    }
    // The field leads the message ("frm: unknown field") or is the first
    // name in quotes ("a key's \"to\" must come after its \"from\"").
    size_t lead = at;
    std::string field = name_at(error, lead);
    if (!field.empty() && error.compare(lead, 2, ": ") == 0) {
        out["field"] = field;
        return out;
    }
    for (size_t q = error.find('"', at); q != std::string::npos; q = error.find('"', q + 1)) {
        size_t end = q + 1;
        field = name_at(error, end);
        if (!field.empty() && end < error.size() && error[end] == '"') {
            out["field"] = field;
            break;
        }
    }
    return out;
}

bool studio_apply_key_edits(const std::string& text, const std::vector<StudioKeyEdit>& edits,
                            std::string& out, std::string& error) {
    json doc;
    try {
        doc = source_parse(text);
    } catch (const SourceError& e) {
        error = e.message;
        return false;
    }
    Scanner s{text};
    Place root = s.value(0);
    const Place* ops = s.failed ? nullptr : member(root, "operators");
    if (!ops || ops->kind != '[' || !doc.is_object() || !doc.contains("operators") ||
        !doc["operators"].is_array()) {
        error = "the source has no \"operators\" list to edit";
        return false;
    }
    // Each edit as a replacement of part of the text, applied from the end.
    struct Change {
        size_t begin, end;
        std::string text;
    };
    std::vector<Change> changes;
    std::vector<bool> edited(ops->items.size());
    json wanted = doc;
    for (const StudioKeyEdit& e : edits) {
        std::string where = "operator " + std::to_string(e.op);
        if (e.op >= ops->items.size() || ops->items[e.op].kind != '{') {
            error = where + ": no such operator in the source";
            return false;
        }
        if (!e.keys.is_array()) {
            error = where + ": the keys must be a list";
            return false;
        }
        for (size_t k = 0; k < e.keys.size(); k++)
            if (!e.keys[k].is_object()) {
                error = where + ": key " + std::to_string(k) + ": a key is an object";
                return false;
            }
        if (edited[e.op]) {
            error = where + ": edited twice in one save";
            return false;
        }
        edited[e.op] = true;
        wanted["operators"][e.op]["keys"] = json::parse(e.keys.dump());
        const Place& op = ops->items[e.op];
        if (const Place* keys = member(op, "keys"); keys && keys->kind == '[') {
            changes.push_back({keys->begin, keys->end, rebuilt_array(text, *keys, e.keys)});
        } else if (keys) {
            error = where + ": \"keys\" is not a list";
            return false;
        } else if (op.items.empty()) {
            changes.push_back(
                {op.begin + 1, op.begin + 1, "\"keys\": " + rebuilt_array(text, Place{}, e.keys)});
        } else {
            size_t after = op.items.back().end;
            changes.push_back(
                {after, after, ", \"keys\": " + rebuilt_array(text, Place{}, e.keys)});
        }
    }
    std::sort(changes.begin(), changes.end(),
              [](const Change& a, const Change& b) { return a.begin > b.begin; });
    out = text;
    for (const Change& c : changes)
        out.replace(c.begin, c.end - c.begin, c.text);
    // The text must say what the edit asks, and nothing else.
    try {
        if (source_parse(out) != wanted) {
            error = "the edit could not be placed in the source's text";
            return false;
        }
    } catch (const SourceError& e) {
        error = "the edited text does not read back: " + e.message;
        return false;
    }
    return true;
}
