// Edits of a timeline source made in the studio, written into the source's
// own text: only the keys arrays of the operators that changed are rebuilt,
// every unchanged key keeps its bytes, and the comments, the layout and the
// order of everything else stay as the author wrote them. A key that changed
// is written on one line ({"from": "60b", "to": "61b", "values": [...]}), in
// the order its fields had, so a one-key edit of a source that keeps one key
// per line is a one-line change.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The whole new keys array of operator `op` (counted from 0 in "operators").
struct StudioKeyEdit {
    size_t op = 0;
    nlohmann::ordered_json keys;
};

// `text` with every edit applied, in `out`. The text must be a timeline
// source that the source parser reads (comments allowed). The result is
// checked: it reads as the old document with just those keys arrays
// replaced. False with `error` saying why (an operator that is not there, a
// keys value that is not an array of objects, a text it cannot place the
// edit in).
bool studio_apply_key_edits(const std::string& text, const std::vector<StudioKeyEdit>& edits,
                            std::string& out, std::string& error);

// Where a message of `fex build` puts its fault ("operator 3: key 1:
// \"easing\" must be ..."): {"operator": 3, "key": 1, "field": "easing"},
// each left out when the message does not say it.
nlohmann::json studio_error_place(const std::string& error);

// A JSON value on one line: ", " between items, ": " after names, whole
// numbers without a fraction.
std::string studio_inline_json(const nlohmann::ordered_json& value);

// A 64-bit FNV-1a hash of `text` as 16 hex digits: the revision of a source
// that a save names, so that a file changed on disk since is not overwritten.
std::string studio_revision(const std::string& text);
