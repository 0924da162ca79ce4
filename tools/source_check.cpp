// Strict reading of the kit's JSON sources (see source_check.h). The scene
// source's fields come from the scene format table, so a field the format
// gains is known here at once; the fields only sources have (primitives,
// meshes, instances, scatter, orbits, overrides) are listed below.
#include "tools/source_check.h"
#include "platform/fileio.h"
#include "scene/format.h"
#include "tools/tool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <type_traits>
#include <sys/stat.h>
#include <unordered_set>

using nlohmann::json;

// ---------------------------------------------------------------------------
// Parsing, names and paths
// ---------------------------------------------------------------------------

namespace {

// "LINE:COLUMN" of byte `at` of `text`, both counted from 1.
std::string place_of(const std::string& text, size_t at) {
    // Walks the text from its start each time, which is cheap enough for building an error
    // message. A newline belongs to the line it ends. In "a\nbc", byte 3 (the c) gives "2:2".
    // Columns count bytes, so a UTF-8 letter of two bytes moves the column by two. An `at` past
    // the end gives the place just after the last character.
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at && i < text.size(); i++) {
        if (text[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// A pointer into the text that tells how far the parser has read: the
// parser takes characters through a copy of it, each step stored in `*read`.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    // The next character to hand out; equality looks at this pointer alone, so the end iterator
    // needs no counter.
    const char* p = nullptr;
    // Shared by every copy of the iterator, so it must outlive the parse. Null in the end
    // iterator, which is only compared against.
    const char** read = nullptr;
    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        // Stored after the step, so `*read` points one past the last character taken.
        if (read) *read = p;
        return *this;
    }
    CountingIterator operator++(int) {
        // The old position is kept for the caller, while the step itself goes through the prefix
        // form so that `*read` is updated here too.
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// The opening quote of the key whose closing quote ends just before `end`:
// a quote inside a key is always escaped by an odd run of backslashes.
size_t key_start(const std::string& text, size_t end) {
    // `end` is one past the closing quote, so end - 2 is the key's last character, or the opening
    // quote when the key is empty. For {"ab":1} the parser has read 5 bytes: the search starts at
    // byte 3 (b) and finds the opening quote at byte 1.
    size_t i = end >= 2 ? end - 2 : 0;
    while (i > 0) {
        if (text[i] == '"') {
            size_t slashes = 0;
            // Counts the backslashes directly before the quote; the bound keeps the index from
            // going below the start of the text.
            while (i > slashes && text[i - 1 - slashes] == '\\')
                slashes++;
            // An even run, zero included, is made of escaped backslashes, so the quote is a real
            // one. An odd run escapes the quote, which is then part of the key, and the search
            // goes on to the left.
            if (slashes % 2 == 0) return i;
        }
        i--;
    }
    return i;
}

// The library's own text of a parse error after its "parse error at ...: " head.
std::string parse_error_text(const std::exception& e) {
    std::string why = e.what();
    size_t colon = why.find(": ");
    return colon == std::string::npos ? why : why.substr(colon + 2);
}

// Finds where the object that opens at `begin` first names `name`: a second
// reading of that object alone, stopped at the name. Only a key given twice
// needs it, so the reading that builds the document keeps no places.
struct FirstKey {
    const std::string& text;
    const char*& read;
    const std::string& name;
    size_t depth = 0, at = std::string::npos;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(int64_t) { return true; }
    bool number_unsigned(uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(size_t) { return ++depth, true; }
    bool start_array(size_t) { return ++depth, true; }
    bool end_object() { return --depth, true; }
    bool end_array() { return --depth, true; }
    bool key(std::string& k) {
        if (depth != 1 || k != name) return true;
        at = key_start(text, size_t(read - text.data()));
        return false;
    }
    template <class Exception> bool parse_error(size_t, const std::string&, const Exception&) {
        return false;
    }
};

size_t first_key_at(const std::string& text, size_t begin, const std::string& name) {
    const char* read = text.data() + begin;
    FirstKey finder{text, read, name};
    CountingIterator first{text.data() + begin, &read}, last{text.data() + text.size(), nullptr};
    json::sax_parse(first, last, &finder, json::input_format_t::json, false, true);
    return finder.at == std::string::npos ? begin : finder.at;
}

// The document of a source, built as the parser reads it, within bounds
// checked before anything is nested or allocated: no deeper than
// `limits.depth`, no more memory for its values than `limits.memory` (each
// value counted at what the library spends on it), no key twice in one
// object. Objects are filled in the order of the text; a key is looked up
// among its object's keys once per key, so the whole reading is linear in
// the text (ordered objects keep an index of their names once they grow).
template <class J> class SourceBuilder {
  public:
    using string_t = typename J::string_t;
    using object_t = typename J::object_t;
    using array_t = typename J::array_t;
    // json keeps its members in a std::map, ordered_json in a list.
    static constexpr bool ordered = !std::is_same_v<J, json>;

    SourceBuilder(const std::string& text, const char*& read, const SourceLimits& limits)
        : text_(text), read_(read), limits_(limits) {}

    J take() { return std::move(root_); }

    bool null() { return add(J(nullptr)); }
    bool boolean(bool v) { return add(J(v)); }
    bool number_integer(typename J::number_integer_t v) { return add(J(v)); }
    bool number_unsigned(typename J::number_unsigned_t v) { return add(J(v)); }
    bool number_float(typename J::number_float_t v, const string_t&) { return add(J(v)); }
    bool string(string_t& v) {
        spend(v.size());
        return add(J(std::move(v)));
    }
    bool binary(typename J::binary_t& v) { return add(J::binary(std::move(v))); }
    bool start_object(size_t) { return open(J(nlohmann::detail::value_t::object)); }
    bool start_array(size_t) { return open(J(nlohmann::detail::value_t::array)); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        Open& o = open_.back();
        spend(k.size() + KEY_COST);
        if (seen(o, k)) {
            size_t at = key_start(text_, size_t(read_ - text_.data()));
            throw SourceError{
                place_of(text_, at) + ": \"" + k + "\" is given twice in one object (first at " +
                place_of(text_, first_key_at(text_, o.begin, k)) + "; a key is given once)"};
        }
        key_ = std::move(k);
        return true;
    }

    template <class Exception>
    bool parse_error(size_t byte, const std::string&, const Exception& e) {
        // The byte the parser stopped at, counted from 1.
        size_t at = byte == 0 ? 0 : std::min<size_t>(byte - 1, text_.size());
        throw SourceError{place_of(text_, at) + ": not valid JSON: " + parse_error_text(e)};
    }

  private:
    // What the library spends on a value, a member's name and node, and a
    // list or object of its own, beyond the text the value holds.
    static constexpr size_t VALUE_COST = sizeof(J) * 2, KEY_COST = 64, CONTAINER_COST = 48;
    // An ordered object indexes its names once it has this many.
    static constexpr size_t INDEX_AFTER = 16;

    struct Open {
        J* value;
        size_t begin; // the offset of its '{' or '['
        std::unique_ptr<std::unordered_set<std::string>> names;
    };

    void spend(size_t bytes) {
        used_ += bytes;
        if (used_ > limits_.memory)
            throw SourceError{place_of(text_, size_t(read_ - text_.data())) +
                              ": the text holds more than the reader takes (its values would "
                              "need more than " +
                              std::to_string(limits_.memory >> 20) + " MiB)"};
    }

    // Whether the object being read names `k` already.
    bool seen(Open& o, const string_t& k) {
        const object_t& members = *o.value->template get_ptr<const object_t*>();
        if constexpr (!ordered) {
            return members.find(k) != members.end();
        } else {
            if (o.names) return !o.names->insert(k).second;
            for (const auto& m : members)
                if (m.first == k) return true;
            if (members.size() + 1 >= INDEX_AFTER) {
                o.names = std::make_unique<std::unordered_set<std::string>>();
                for (const auto& m : members)
                    o.names->insert(m.first);
                o.names->insert(k);
            }
            return false;
        }
    }

    // The new value's place: the root, the end of the open list, or the
    // member of the open object under the last key read.
    J* place(J&& v) {
        spend(VALUE_COST);
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        J& parent = *open_.back().value;
        if (parent.is_array()) {
            array_t& items = *parent.template get_ptr<array_t*>();
            items.push_back(std::move(v));
            return &items.back();
        }
        object_t& members = *parent.template get_ptr<object_t*>();
        if constexpr (!ordered) {
            return &members.emplace(std::move(key_), std::move(v)).first->second;
        } else {
            // Names are known to be new: appended without the map's own search.
            auto& list = static_cast<typename object_t::Container&>(members);
            list.emplace_back(std::move(key_), std::move(v));
            return &list.back().second;
        }
    }

    bool add(J&& v) {
        place(std::move(v));
        return true;
    }

    bool open(J&& v) {
        size_t at = size_t(read_ - text_.data());
        at = at > 0 ? at - 1 : 0;
        if (open_.size() >= size_t(limits_.depth))
            throw SourceError{place_of(text_, at) + ": nested more than " +
                              std::to_string(limits_.depth) +
                              " deep (lists and objects inside each other); a source is "
                              "not this deep"};
        spend(CONTAINER_COST);
        J* placed = place(std::move(v));
        open_.push_back({placed, at, nullptr});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const std::string& text_;
    const char*& read_;
    SourceLimits limits_;
    J root_;
    std::vector<Open> open_;
    string_t key_;
    size_t used_ = 0;
};

template <class J> J parse_bounded(const std::string& text, const SourceLimits& limits) {
    const char* read = text.data();
    SourceBuilder<J> builder(text, read, limits);
    CountingIterator first{text.data(), &read}, last{text.data() + text.size(), nullptr};
    try {
        // Comments (// and /* */) are allowed: an author's notes stay in the source.
        J::sax_parse(first, last, &builder, J::input_format_t::json, true, limits.comments);
    } catch (const SourceError&) {
        throw;
    } catch (const std::exception& e) {
        throw SourceError{place_of(text, size_t(read - text.data())) +
                          ": not valid JSON: " + parse_error_text(e)};
    }
    return builder.take();
}

} // namespace

size_t source_text_depth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quoted) {
            if (c == '\\')
                i++;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            depth--;
        }
    }
    return deepest;
}

json source_parse(const std::string& text, const SourceLimits& limits) {
    return parse_bounded<json>(text, limits);
}

nlohmann::ordered_json source_parse_ordered(const std::string& text, const SourceLimits& limits) {
    return parse_bounded<nlohmann::ordered_json>(text, limits);
}

// Turns the three accepted forms into x, y, z: 2 gives {2, 2, 2}, [1, 2] gives {1, 2, 0}, and [1,
// 2, 3] is taken as it stands. Anything else throws with `where` at the head of the message.
// check_value also calls it just for these checks.
std::array<float, 3> source_vector(const json& v, const std::string& where) {
    auto number = [&](const json& n) {
        if (!n.is_number())
            throw SourceError{where +
                              ": a number, [x, y] or [x, y, z] is needed, not a list "
                              "holding " +
                              source_kind_of(n)};
        double d = n.get<double>();
        // Written as a negated <= so that a NaN, for which every comparison is false, is refused
        // as well. The test comes before the cast because a double beyond the float range can't be
        // converted with a defined result.
        if (!(std::fabs(d) <= double(FLT_MAX)))
            throw SourceError{where + ": " + n.dump() + " is beyond the range of a float"};
        return float(d);
    };
    if (v.is_number()) {
        float f = number(v);
        return {f, f, f};
    }
    if (v.is_array() && (v.size() == 2 || v.size() == 3))
        return {number(v[0]), number(v[1]), v.size() == 3 ? number(v[2]) : 0.0f};
    // A list of the wrong length is named by its length ("a list of 4"), since "a list" alone
    // would read as if lists were refused.
    std::string given = v.is_array() ? "a list of " + std::to_string(v.size()) : source_kind_of(v);
    throw SourceError{where + ": a number, [x, y] or [x, y, z] is needed, not " + given +
                      (v.is_object() ? " (this field takes no {\"x\": ...} form)" : "")};
}

json source_read(const std::string& path) {
    std::vector<uint8_t> bytes;
    int err = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        uint64_t(st.st_size) > TOOL_INPUT_LIMIT)
        throw SourceError{std::to_string(uint64_t(st.st_size)) +
                          " bytes, more than the tool reads (" +
                          std::to_string(TOOL_INPUT_LIMIT >> 20) + " MiB)"};
    if (!file_read_all(path, bytes, &err)) throw SourceError{file_error_text(err)};
    return source_parse(std::string(bytes.begin(), bytes.end()));
}

namespace {

// Edits between two words: letters changed, added, left out, or two
// neighbours swapped (each one edit).
size_t edits(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits between the first i letters of `a` and the first j of `b`.
    // The first row and column are the cost of building a word from nothing or deleting it, and
    // the answer stands in the last cell.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of leaving out a letter of `a`, adding one of `b`, or changing one into
            // the other, which is free when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two letters crossed over count as one edit rather than two changes: "lihgt"
            // is 1 away from "light".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Returns the known name closest to `word`, spelled as in `known`, or an empty text when none is
// close enough to suggest. Letter case is ignored in the comparison.
std::string source_nearest(const std::string& word, const std::vector<std::string>& known) {
    std::string w = lower(word), best;
    size_t best_edits = SIZE_MAX;
    for (const std::string& k : known) {
        std::string n = lower(k);
        size_t e = edits(w, n);
        // One name the start of the other ("texture" for "texturename").
        bool prefix = w.size() >= 4 && n.size() >= 4 &&
                      (n.compare(0, w.size(), w) == 0 || w.compare(0, n.size(), n) == 0);
        // How many edits are allowed grows with the word: 1 for up to five letters, 2 from six, 3
        // from nine. Without this, short words would match almost any short name.
        size_t limit = std::max<size_t>(1, std::min<size_t>(3, w.size() / 3));
        // A prefix match counts as one edit however many letters are missing. The comparison is
        // strict, so of equally close names the first in `known` wins.
        if ((e <= limit || prefix) && (prefix ? 1 : e) < best_edits) {
            best = k;
            best_edits = prefix ? 1 : e;
        }
    }
    return best;
}

std::string source_path(const std::string& path, const std::string& field) {
    // At the top level the path is empty, and the field stands alone without a leading dot.
    return path.empty() ? field : path + "." + field;
}

// The wording is meant to follow "is needed, not", as in wrong_kind, so each text carries its own
// article where it needs one.
std::string source_kind_of(const json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "true or false";
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a text";
    if (v.is_array()) return "a list";
    return "an object";
}

void source_known_fields(const json& j, const std::string& path,
                         const std::vector<std::string>& known, bool list_known) {
    // Other kinds are let through here; the callers test the kind themselves, with a message that
    // says what is needed.
    if (!j.is_object()) return;
    // Throws at the first unknown name. The library keeps an object's keys sorted, so that is the
    // first in alphabetical order, not the first in the source.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (std::find(known.begin(), known.end(), it.key()) != known.end()) continue;
        std::string message = source_path(path, it.key()) + ": unknown field";
        std::string near = source_nearest(it.key(), known);
        if (!near.empty()) {
            message += "; did you mean \"" + near + "\"?";
        } else if (list_known) {
            // The whole list is printed only when asked for and when no name is close, which suits
            // short lists such as a key's members.
            message += " (known: ";
            for (size_t i = 0; i < known.size(); i++)
                message += (i ? ", " : "") + known[i];
            message += ")";
        }
        throw SourceError{message};
    }
}

// ---------------------------------------------------------------------------
// Scene sources
// ---------------------------------------------------------------------------

namespace {

// What a field holds.
enum class Want {
    Number,   // a number
    Whole,    // a whole number, or true / false (stored as 1 / 0)
    Bool,     // true or false
    Text,     // a text
    Members,  // [a, b, c] or {"x": .., ...} with the members given
    Scalable, // a number, [x, y], [x, y, z] (primitive sizes, placements)
    Rows,     // a list of geometry rows
    Track,    // a list of keys with "time", or {"orbit": {...}}
    List,     // a list of objects each checked with `sub`
    Object,   // an object checked with `sub`
    Matrix,   // four rows of four numbers
    Any,      // read as it stands (the build checks it)
};

// One entry of the tables that drive check_fields: a name, the kind of value it takes and, for the
// kinds that need it, what may stand inside.
struct Field {
    std::string name;
    Want want;
    std::vector<std::string> members; // Members, Track: the names an object may use
    // Not owned: it must point to a table that lives as long as this one, so the tables here are
    // statics or namespace constants. Null for the kinds that hold no objects, and check_value
    // follows it without a test.
    const std::vector<Field>* sub;    // List, Object: the fields of each object
    Field(std::string n, Want w, std::vector<std::string> m = {},
          const std::vector<Field>* s = nullptr)
        : name(std::move(n)), want(w), members(std::move(m)), sub(s) {}
};
using Fields = std::vector<Field>;

// Gives both the names an object form may use and, by their number, the length a list form must
// have. A kind not named here gets no members, so check_value would then accept only an empty list
// or object; a new kind of several numbers needs its case here.
std::vector<std::string> member_names(FormatValue v) {
    switch (v) {
    case FormatValue::Vector:
        return {"x", "y", "z"};
    case FormatValue::Rgb:
        return {"r", "g", "b"};
    case FormatValue::Rgba:
        return {"r", "g", "b", "a"};
    case FormatValue::Fog:
        return {"density", "start", "end"};
    default:
        return {};
    }
}

// The fields of a record kind as the format table gives them.
Fields record_fields(FormatGroup group, bool particle) {
    Fields out;
    for (const FormatRow& row : format_rows()) {
        // The same group holds plain and particle rows; the caller asks for one sort at a time, so
        // particle fields are accepted only inside "particledata".
        if (row.group != group || row.particle != particle) continue;
        // Arrays are settled first, since for them the value kind tells what one element is: keys
        // become a Track with the members a key may have, other elements become Rows.
        if (row.role == FormatRole::Array) {
            if (row.value == FormatValue::Key)
                out.push_back({row.name, Want::Track, {"time", "x", "y", "z"}});
            else if (row.value == FormatValue::Quat)
                out.push_back({row.name, Want::Track, {"time", "x", "y", "z", "w"}});
            else
                out.push_back({row.name, Want::Rows});
            continue;
        }
        switch (row.value) {
        case FormatValue::Float:
            out.push_back({row.name, Want::Number});
            break;
        case FormatValue::Byte:
        case FormatValue::Word:
        case FormatValue::Int:
            out.push_back({row.name, Want::Whole});
            break;
        case FormatValue::Text:
            out.push_back({row.name, Want::Text});
            break;
        case FormatValue::Matrix:
            out.push_back({row.name, Want::Matrix});
            break;
        default:
            out.push_back({row.name, Want::Members, member_names(row.value)});
            break;
        }
    }
    return out;
}

// What one entry of "instances" may give. As in the other tables, a field left out is no error:
// the check asks only whether what is given is known and of the right kind.
const Fields instance_fields = {
    {"position", Want::Scalable}, {"rotation", Want::Scalable}, {"scale", Want::Scalable}};
const Fields scatter_fields = {
    {"count", Want::Number},      {"area", Want::Scalable},     {"centre", Want::Scalable},
    {"seed", Want::Number},       {"scale_min", Want::Number},  {"scale_max", Want::Number},
    {"height_min", Want::Number}, {"height_max", Want::Number}, {"turn", Want::Bool}};
// The inside of {"orbit": {...}}, which check_value accepts in place of a list of keys;
// check_orbits then limits it to the position tracks.
const Fields orbit_fields = {{"centre", Want::Scalable},   {"radius", Want::Number},
                             {"radius_end", Want::Number}, {"height", Want::Number},
                             {"rise", Want::Number},       {"from", Want::Number},
                             {"to", Want::Number},         {"turns", Want::Number},
                             {"phase", Want::Number},      {"keys", Want::Number}};

// An object of the source: its record fields, the emitter, the fields the
// dump adds, and the fields of primitives, meshes and placements.
const Fields& object_fields() {
    // Kept in a static of its own because the "particledata" entry below holds its address; built
    // before `fields` for the same reason.
    static const Fields particle = record_fields(FormatGroup::Object, true);
    static const Fields fields = [] {
        Fields f = record_fields(FormatGroup::Object, false);
        Fields extra = {
            {"particledata", Want::Object, {}, &particle},
            // A primitive's or mesh's turn; on other objects the dump's
            // (operators set it while playing): see check_source_only.
            {"rotation", Want::Any},
            {"facenormals", Want::Rows},
            {"facecenters", Want::Rows},
            {"primitive", Want::Text},
            {"mesh", Want::Text},
            {"instances", Want::List, {}, &instance_fields},
            {"scatter", Want::Object, {}, &scatter_fields},
            {"size", Want::Scalable},
            {"radius", Want::Number},
            {"segments", Want::Number},
            {"rings", Want::Number},
            {"height", Want::Number},
            {"tube", Want::Number},
            {"sides", Want::Number},
            {"p", Want::Number},
            {"q", Want::Number},
            {"caps", Want::Bool},
            {"noise_scale", Want::Number},
            {"seed", Want::Number},
            {"octaves", Want::Number},
            {"uv_tile", Want::Number},
            {"scale", Want::Scalable},
            {"position", Want::Scalable},
            {"color", Want::Scalable},
        };
        // The format's own rows stay in front. Should a name be in both lists, check_fields stops
        // at the first match, so the format's kind is the one that counts.
        f.insert(f.end(), extra.begin(), extra.end());
        return f;
    }();
    return fields;
}

// An object's fields and the index. The source-only fields pass this table on purpose of nothing
// more than their name; scene_source_check refuses them afterwards with a message that says where
// they belong.
const Fields& override_fields() {
    static const Fields fields = [] {
        Fields f = object_fields();
        f.push_back({"index", Want::Number});
        return f;
    }();
    return fields;
}

const Fields& material_fields() {
    static const Fields fields = [] {
        Fields f = record_fields(FormatGroup::Material, false);
        // Added by hand because the material rows are joined here with two ids that a source may
        // also give.
        f.push_back({"textureid", Want::Whole});
        f.push_back({"envmapid", Want::Whole});
        return f;
    }();
    return fields;
}

const Fields& light_fields() {
    static const Fields fields = record_fields(FormatGroup::Light, false);
    return fields;
}

// The scene: its record fields, the lists, and what the dump adds.
const Fields& scene_fields() {
    // Taking the addresses below calls the other table functions, so their statics are complete
    // before this one and stay for the program's life.
    static const Fields fields = [] {
        Fields f = record_fields(FormatGroup::Scene, false);
        Fields extra = {
            {"file", Want::Text},
            {"materials", Want::List, {}, &material_fields()},
            {"objects", Want::List, {}, &object_fields()},
            {"lights", Want::List, {}, &light_fields()},
            {"overrides", Want::List, {}, &override_fields()},
            {"maxpass", Want::Any},
            {"maxfaces", Want::Any},
            {"volumeextrude", Want::Any},
            {"cameraposease", Want::Any},
            {"cameratargetease", Want::Any},
        };
        f.insert(f.end(), extra.begin(), extra.end());
        return f;
    }();
    return fields;
}

std::vector<std::string> names_of(const Fields& fields) {
    std::vector<std::string> out;
    for (const Field& f : fields)
        out.push_back(f.name);
    return out;
}

// Always throws, and says so to the compiler: callers test, call this and go on as if the value
// had the right kind, with no return of their own.
[[noreturn]] void wrong_kind(const std::string& where, const std::string& needed, const json& v) {
    throw SourceError{where + ": " + needed + " is needed, not " + source_kind_of(v)};
}

// Declared early because check_value and check_fields call each other: objects, lists of objects
// and orbits are walked down to any depth the tables give.
void check_fields(const json& j, const std::string& path, const Fields& fields);

void check_numbers(const json& list, const std::string& where, const std::string& needed) {
    // `where` names the whole list, so the message shows the expected form and the kind found, not
    // the element's index.
    for (const json& e : list)
        if (!e.is_number()) wrong_kind(where, needed, e);
}

// Returns quietly when `v` fits the field and throws at the first thing that does not. `where` is
// the full path, such as "objects[2].scale".
void check_value(const json& v, const std::string& where, const Field& f) {
    switch (f.want) {
    case Want::Number:
        if (!v.is_number()) wrong_kind(where, "a number", v);
        return;
    case Want::Whole:
        if (!v.is_number() && !v.is_boolean()) wrong_kind(where, "a whole number", v);
        return;
    case Want::Bool:
        if (!v.is_boolean()) wrong_kind(where, "true or false", v);
        return;
    case Want::Text:
        if (!v.is_string()) wrong_kind(where, "a text", v);
        return;
    case Want::Members: {
        // Builds the expected form from the names: for r, g, b it reads "3 numbers [r, g, b]", and
        // a list of two then gives "3 numbers [r, g, b] are needed, not 2".
        std::string needed = std::to_string(f.members.size()) + " numbers [";
        for (size_t i = 0; i < f.members.size(); i++)
            needed += (i ? ", " : "") + f.members[i];
        needed += "]";
        // The object form may leave members out, since each is named; the list form below must
        // hold them all, since only the position tells which is which.
        if (v.is_object()) {
            source_known_fields(v, where, f.members);
            for (auto it = v.begin(); it != v.end(); ++it)
                if (!it.value().is_number()) wrong_kind(where + "." + it.key(), "a number", *it);
            return;
        }
        if (!v.is_array()) wrong_kind(where, needed, v);
        if (v.size() != f.members.size())
            throw SourceError{where + ": " + needed + " are needed, not " +
                              std::to_string(v.size())};
        check_numbers(v, where, needed);
        return;
    }
    case Want::Scalable:
        // Called for its checks alone; the vector it returns is not needed here.
        source_vector(v, where);
        return;
    case Want::Rows:
    case Want::Matrix:
        // Only the outer list is tested; neither the number of rows nor what they hold is looked
        // at here.
        if (!v.is_array()) wrong_kind(where, "a list", v);
        return;
    case Want::Track:
        if (v.is_object()) {
            // An object in a track's place may hold "orbit" and nothing else, so it can't be mixed
            // with keys. Every track accepts it here; check_orbits narrows that down later.
            source_known_fields(v, where, {"orbit"}, true);
            if (!v.contains("orbit"))
                throw SourceError{where + ": a list of keys or {\"orbit\": ...} is needed"};
            if (!v["orbit"].is_object()) wrong_kind(where + ".orbit", "an object", v["orbit"]);
            check_fields(v["orbit"], where + ".orbit", orbit_fields);
            return;
        }
        if (!v.is_array()) wrong_kind(where, "a list of keys", v);
        for (size_t i = 0; i < v.size(); i++) {
            std::string at = where + "[" + std::to_string(i) + "]";
            if (!v[i].is_object()) wrong_kind(at, "a key {\"time\", \"x\", ...}", v[i]);
            source_known_fields(v[i], at, f.members, true);
            // Only "time" is required of a key; its other members may be left out. An empty list
            // of keys passes.
            if (!v[i].contains("time")) throw SourceError{at + ": a key needs a \"time\""};
            for (auto it = v[i].begin(); it != v[i].end(); ++it)
                if (!it.value().is_number()) wrong_kind(at + "." + it.key(), "a number", *it);
        }
        return;
    case Want::List:
        if (!v.is_array()) wrong_kind(where, "a list", v);
        for (size_t i = 0; i < v.size(); i++) {
            std::string at = where + "[" + std::to_string(i) + "]";
            if (!v[i].is_object()) wrong_kind(at, "an object", v[i]);
            check_fields(v[i], at, *f.sub);
        }
        return;
    case Want::Object:
        if (!v.is_object()) wrong_kind(where, "an object", v);
        check_fields(v, where, *f.sub);
        return;
    case Want::Any:
        return;
    }
}

void check_fields(const json& j, const std::string& path, const Fields& fields) {
    // All names are checked before any value, so an unknown field is reported ahead of a wrong
    // kind in the same object, and every key is sure to find its row in the loop below.
    source_known_fields(j, path, names_of(fields));
    for (auto it = j.begin(); it != j.end(); ++it)
        for (const Field& f : fields)
            if (f.name == it.key()) {
                check_value(it.value(), source_path(path, it.key()), f);
                break;
            }
}

// The fields only a source's objects have, which the build expands and
// takes away: on an object it would not expand, each would be dropped.
const std::vector<std::string> source_only = {
    "primitive", "mesh",    "instances", "scatter",  "size",     "radius", "segments",    "rings",
    "height",    "tube",    "sides",     "p",        "q",        "caps",   "noise_scale", "seed",
    "octaves",   "uv_tile", "scale",     "rotation", "position", "color"};

// The parameters each primitive reads.
const std::map<std::string, std::vector<std::string>> primitive_parameters = {
    {"plane", {"size", "segments", "uv_tile"}},
    {"box", {"size"}},
    {"sphere", {"radius", "segments", "rings"}},
    {"cylinder", {"radius", "height", "segments", "caps"}},
    {"torus", {"radius", "tube", "segments", "sides"}},
    {"torus_knot", {"radius", "tube", "segments", "sides", "p", "q"}},
    {"terrain", {"size", "segments", "height", "noise_scale", "octaves", "seed", "uv_tile"}},
};

bool holds(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Every source-only field of object `o` must be one its expansion reads: a
// primitive's own parameters, a mesh's placement, the template's copies.
void check_source_only(const json& o, const std::string& at) {
    // Presence alone decides the sort of object; the kinds of both fields were settled by
    // check_fields, which scene_source_check runs first.
    bool primitive = o.contains("primitive"), mesh = o.contains("mesh");
    bool copies = o.contains("instances") || o.contains("scatter");
    if (primitive && mesh)
        throw SourceError{at + ": \"primitive\" and \"mesh\" together; an object is one of them"};
    if (o.contains("instances") && o.contains("scatter"))
        throw SourceError{at + ": \"instances\" and \"scatter\" together; give one of them"};
    // Stays empty for a mesh or inline geometry. The lookup then finds nothing, as it does for a
    // name not in the table, and the parameter test at the end of the loop is skipped.
    std::string kind =
        primitive && o["primitive"].is_string() ? o["primitive"].get<std::string>() : "";
    auto parameters = primitive_parameters.find(kind);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string& f = it.key();
        // Fields of the format itself are not this function's concern, and "primitive" and "mesh"
        // were dealt with above.
        if (!holds(source_only, f) || f == "primitive" || f == "mesh") continue;
        std::string where = source_path(at, f);
        // The field table takes "rotation" as Any so that the dump's object form can pass, so its
        // shape has to be tested here where it is a real placement.
        if (f == "rotation" && (primitive || mesh)) source_vector(*it, where);
        // The dump prints the turn the operators give (0 in a file): taken
        // back as it is, and nothing else, since the build never reads it.
        if (f == "rotation" && !primitive && !mesh && it->is_object() &&
            *it == json{{"x", 0}, {"y", 0}, {"z", 0}})
            continue;
        // From here on the object is a primitive or a mesh. The exception above needs x, y and z
        // all present and equal to 0, whether written 0 or 0.0.
        if (!primitive && !mesh)
            throw SourceError{where + ": only an object with \"primitive\" or \"mesh\" takes "
                                      "this field (this object's geometry is given inline)"};
        if (f == "instances" || f == "scatter") continue;
        // Placement fits a single primitive or mesh. With copies, each has its own, so one on the
        // template is refused rather than lost.
        if (f == "scale" || f == "rotation" || f == "position") {
            if (copies)
                throw SourceError{where + ": the copies are placed by \"" +
                                  (o.contains("instances") ? "instances" : "scatter") +
                                  "\"; give it in each instance"};
            continue;
        }
        // Placement and copies have left the loop by now, so whatever remains describes a
        // generated shape, "color" included, and a mesh has no use for it.
        if (mesh)
            throw SourceError{where + ": a mesh takes only \"scale\", \"rotation\", "
                                      "\"position\", \"instances\" and \"scatter\""};
        // Not in the parameter lists because it is accepted on every primitive.
        if (f == "color") continue;
        // A "radius" on a box stops here with "a box does not read this (its parameters: size)".
        if (parameters != primitive_parameters.end() && !holds(parameters->second, f)) {
            std::string known;
            for (const std::string& k : parameters->second)
                known += (known.empty() ? "" : ", ") + k;
            throw SourceError{where + ": a " + kind +
                              " does not read this (its parameters: " + known + ")"};
        }
    }
}

// Only poskeys tracks are expanded from an orbit.
void check_orbits(const json& j, const std::string& path) {
    // Looks only at the direct fields of `j`, so it is called once for the scene, for its camera
    // tracks, and once for each object, override and light.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_object() && it.value().contains("orbit") && it.key() != "poskeys" &&
            it.key() != "cameraposkeys" && it.key() != "cameratargetkeys")
            throw SourceError{source_path(path, it.key()) +
                              ": an orbit is made only for position tracks (\"cameraposkeys\", "
                              "\"cameratargetkeys\", \"poskeys\"); a list of keys is needed"};
}

bool positive_number(const json& j, const char* field) {
    // The order of the tests matters: indexing a const object by a missing key is undefined in the
    // library, and get would throw on a text. Zero, negative and missing values all give false.
    return j.contains(field) && j[field].is_number() && j[field].get<double>() > 0;
}

bool has_keys(const json& j, const char* field) {
    // An empty list counts as no keys.
    return j.contains(field) && j[field].is_array() && !j[field].empty();
}

} // namespace

// Throws a SourceError at the first problem and returns quietly otherwise. The general check by
// the tables runs first, and the later steps, which test how fields go together, depend on it.
void scene_source_check(const json& source) {
    if (!source.is_object())
        throw SourceError{"a scene source is a JSON object, not " + source_kind_of(source)};
    // Tested before the field tables, which would call "format" merely unknown; a timeline given
    // by mistake gets the command that builds it instead.
    if (source.contains("format")) {
        if (source["format"] == "timeline")
            throw SourceError{"this is a timeline (\"format\": \"timeline\"): build it with "
                              "\"orvath-tool fex build\""};
        throw SourceError{"format: unknown field (a scene source names no format)"};
    }
    // After this, the lists below are known to be lists of objects, so the loops can index them
    // and ask for fields without testing the kind again.
    check_fields(source, "", scene_fields());
    check_orbits(source, "");
    for (const char* list : {"objects", "overrides", "lights"}) {
        if (!source.contains(list)) continue;
        for (size_t i = 0; i < source[list].size(); i++) {
            std::string at = std::string(list) + "[" + std::to_string(i) + "]";
            const json& o = source[list][i];
            check_orbits(o, at);
            // Lights have no source-only fields in their table, and overrides are treated more
            // strictly below, so only objects need this.
            if (std::string(list) == "objects") check_source_only(o, at);
            if (std::string(list) != "overrides") continue;
            // Overrides are merged into the expanded objects: a source-only
            // field would reach the build unread.
            for (auto it = o.begin(); it != o.end(); ++it)
                if (holds(source_only, it.key()))
                    throw SourceError{source_path(at, it.key()) +
                                      ": an override changes an object after it is expanded; "
                                      "give this field on the object itself"};
        }
    }
}

// Looks at the built scene, where orbits have become keys, and returns a text instead of throwing:
// empty when the camera is usable. It gathers every reason, so one run shows all that has to be
// mended.
std::string scene_source_camera_problem(const json& built) {
    std::vector<std::string> why;
    if (!has_keys(built, "cameraposkeys"))
        why.push_back("no camera position keys (\"cameraposkeys\")");
    if (!has_keys(built, "cameratargetkeys"))
        why.push_back("no camera target keys (\"cameratargetkeys\")");
    if (!positive_number(built, "camerafov"))
        why.push_back("\"camerafov\" is not above 0 (the vertical field of view in radians, "
                      "such as 0.9)");
    // The far distance is compared only when the near one is above 0, since otherwise there is
    // nothing sound to compare it with. It must be strictly greater: near 1 with far 1 is
    // reported.
    if (!positive_number(built, "cameranear"))
        why.push_back("\"cameranear\" is not above 0 (the near clipping distance, such as 1)");
    else if (!built.contains("camerafar") || !built["camerafar"].is_number() ||
             !(built["camerafar"].get<double>() > built["cameranear"].get<double>()))
        why.push_back("\"camerafar\" does not lie beyond \"cameranear\"");
    if (why.empty()) return "";
    std::string out = "the player would draw nothing of this scene: ";
    // Joins the reasons with "; " after one shared opening, so two faults still make a single
    // line.
    for (size_t i = 0; i < why.size(); i++)
        out += (i ? "; " : "") + why[i];
    return out;
}
