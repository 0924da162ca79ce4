// Strict reading of the kit's JSON sources. An author's misspelt field
// would otherwise pass in silence and leave a value at 0 (a camera that sees
// nothing, a key without its easing), so every source is read against the
// fields its form knows: an unknown field is refused with its path and the
// nearest known name, a value of the wrong kind with the field and the kind
// it needs, and a syntax error with its line and column.
#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// A source that cannot be used: `message` names the place ("objects[2].positon")
// and the problem.
struct SourceError {
    std::string message;
};

// How far a reading of outside text may go: lists and objects nested no
// deeper than `depth` (every walk of a document recurses: copies, dumps,
// comparisons), values that need no more than `memory` bytes, comments
// (// and /* */) or not. Both are checked before the value is made.
constexpr int SOURCE_DEPTH_LIMIT = 256;
constexpr size_t SOURCE_MEMORY_LIMIT = size_t(4) << 30;
struct SourceLimits {
    int depth = SOURCE_DEPTH_LIMIT;
    size_t memory = SOURCE_MEMORY_LIMIT;
    bool comments = true;
};

// Parses `text` in time linear in its length; throws SourceError
// "LINE:COLUMN: not valid JSON: WHY", "LINE:COLUMN: "KEY" is given twice in
// one object (first at LINE:COLUMN)" (a parser would keep the last in
// silence), "LINE:COLUMN: nested more than N deep" or "LINE:COLUMN: the text
// holds more than the reader takes".
nlohmann::json source_parse(const std::string& text, const SourceLimits& limits = {});
// How deep lists and objects nest in JSON `text`, read without building it
// (for a reader of its own that recurses: the model importer's).
size_t source_text_depth(std::string_view text);
// The same, the members of each object in the order of the text.
nlohmann::ordered_json source_parse_ordered(const std::string& text,
                                            const SourceLimits& limits = {});
// Reads the file `path` and parses it; throws SourceError on a file that
// cannot be read (its reason: "file not found", ...) or a bad text (as
// source_parse).
nlohmann::json source_read(const std::string& path);

// The known name nearest to `word` (few letters changed, swapped, added or
// left out, or one name the start of the other); empty when none is near.
std::string source_nearest(const std::string& word, const std::vector<std::string>& known);
// Throws SourceError "PATH.FIELD: unknown field; did you mean "NAME"?" for
// the first field of the object `j` that `known` does not hold; `list_known`
// adds the known names when none is near.
void source_known_fields(const nlohmann::json& j, const std::string& path,
                         const std::vector<std::string>& known, bool list_known = false);
// "PATH.FIELD" or "FIELD" at the top.
std::string source_path(const std::string& path, const std::string& field);
// How a JSON value is spoken of in messages: "a text", "a list", ...
std::string source_kind_of(const nlohmann::json& v);

// The one reader of a source's placement and size vectors, for the check
// and the build alike: "position", "rotation", "scale", "size" and "color"
// of a primitive or mesh, an instance's fields, a scatter's "area" and
// "centre", an orbit's "centre". A number (every member), [x, y] (z 0) or
// [x, y, z]; any other form throws SourceError naming `where` and the forms
// it takes.
std::array<float, 3> source_vector(const nlohmann::json& v, const std::string& where);

// Checks a scene source before it is expanded: every field of the scene, its
// materials, objects (with their primitive, mesh, instance and scatter
// fields), lights, particle emitters, overrides and tracks (keys or an
// orbit) is known and of its kind. A timeline given as a scene is named.
void scene_source_check(const nlohmann::json& source);
// Why the built scene (its build form, expanded) would draw nothing: a
// camera track without keys, a field of view or near plane that is not above
// 0, a far plane not beyond the near one. Empty when it can be drawn.
std::string scene_source_camera_problem(const nlohmann::json& built);
