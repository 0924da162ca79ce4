// Author mistakes and the messages they get: each source below is a good
// scene or timeline with one mistake an author makes (a misspelt field, a
// value of the wrong kind, a syntax error, a missing camera, a target past
// the lists), built as `scene build` and `fex build` build it. Every one is
// refused, and the message names the place and what would fix it.
#include "tests/harness/harness.h"
#include "tools/tool.h"

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A scene that builds: a box under a light, both camera tracks.
json good_scene() {
    // Parsed afresh on each call, so an edit made for one case can't reach the next. Several cases
    // depend on what is here, such as the box's size and position, which become the mistake once
    // "primitive" is taken away.
    return json::parse(R"({
      "name": "stage", "camerafov": 0.9, "cameranear": 2, "camerafar": 2000,
      "materials": [{"name": "paint", "diffuse": [1, 0.5, 0.2], "receivelight": 1}],
      "objects": [{"name": "box", "primitive": "box", "size": 40, "material": 0,
                   "position": [0, 0, 20], "castshadow": 1}],
      "lights": [{"name": "key", "enabled": 1, "pos": [100, -100, 200]}],
      "cameraposkeys": [{"time": 0, "x": 0, "y": -300, "z": 100}],
      "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 20}]
    })");
}

// A timeline that builds: one scene drawn with shadows over a cleared screen.
json good_timeline() {
    // The scene operator is second in the list, so messages call it operator 1, and its single key
    // is key 0. Its target 0 is the one entry of "scenes".
    return json::parse(R"({
      "format": "timeline", "name": "stage", "tempo": {"bpm": 125},
      "window": [0, 10000], "scenes": ["stage.vxm"], "interfaces": [],
      "operators": [
        {"type": "clear", "clear": ["colour", "depth", "stencil"],
         "keys": [{"from": 0, "to": 10000, "value": 1000}]},
        {"type": "scene", "target": 0, "shadows": true,
         "keys": [{"from": 0, "to": "8b", "values": [0, 500, 1000], "easing": "sine"}]}
      ]
    })");
}

// One row of the table: a way to get a bad source and the text its refusal must contain. The
// source is either the good one changed by make or the raw text; when raw is set, make is not
// called.
struct Mistake {
    // Printed when the case fails, to tell which row it was.
    const char* what;
    bool timeline;                   // built with fex build, else scene build
    std::function<void(json&)> make; // the mistake, made on the good source
    // Needed for mistakes a json value can't hold, such as a syntax error or a key given twice,
    // and for messages with a line and column. In the repeated "name" case, the second key follows
    // a newline and two spaces, hence 2:3, and the first follows the opening brace, hence 1:2.
    const char* raw;                 // or the source text as it stands
    // Matched as a substring, so a row may pin just the start of a long message and leave lists of
    // known names free to grow.
    const char* message;             // what the message must hold
};

// Writes the source of one case, builds it with the builder of its kind and returns the error
// text, or "(built)" if it was accepted. The cases of a test share a directory, so each one
// overwrites the source before it.
std::string build(const std::string& dir, const Mistake& m) {
    // The file name matters, since messages about raw text begin with it, as in scene.json:3:15.
    std::string source = dir + (m.timeline ? "/timeline.json" : "/scene.json");
    if (m.raw) {
        std::ofstream(source) << m.raw;
    } else {
        json j = m.timeline ? good_timeline() : good_scene();
        // The good sources are built with no function at all, and calling an empty std::function
        // would throw.
        if (m.make) m.make(j);
        std::ofstream(source) << j.dump(1);
    }
    std::string error;
    bool built = m.timeline ? fex_build_file(source, dir + "/out.fex", error)
                            : scene_build_file(source, dir + "/out.vxm", {}, error);
    // No expected message contains "(built)", so a mistake that the builder accepts fails its case
    // and shows this text as what it got.
    return built ? std::string("(built)") : error;
}

// Each row starts from a fresh good source, so the order of the rows has no effect. A row leaves
// one mistake where it can, because a second one could be reported in place of the one wanted.
const Mistake mistakes[] = {
    {"a misspelt position", false,
     [](json& j) { j["objects"][0]["positon"] = j["objects"][0]["position"]; }, nullptr,
     "objects[0].positon: unknown field; did you mean \"position\"?"},
    // Forms the build would not read: refused with the field and the forms it takes.
    {"a size as an object", false,
     [](json& j) {
         // A braced list of pairs that each begin with a string becomes a JSON object, here {"x":
         // 40, "y": 40, "z": 40}. A list of plain numbers, as in the row with four sizes, becomes
         // an array.
         j["objects"][0]["size"] = {{"x", 40}, {"y", 40}, {"z", 40}};
     },
     nullptr, "objects[0].size: a number, [x, y] or [x, y, z] is needed, not an object"},
    {"a position as an object", false,
     [](json& j) {
         j["objects"][0]["position"] = {{"x", 0}, {"y", 0}, {"z", 20}};
     },
     nullptr, "objects[0].position: a number, [x, y] or [x, y, z] is needed, not an object"},
    {"a colour as an object", false,
     [](json& j) {
         // The good box has no colour, so this adds the field. It is refused with the same wording
         // as size and position.
         j["objects"][0]["color"] = {{"r", 1}, {"g", 0}, {"b", 0}};
     },
     nullptr, "objects[0].color: a number, [x, y] or [x, y, z] is needed, not an object"},
    {"an instance's position as an object", false,
     [](json& j) {
         // The position goes first, because a template with its own position beside "instances" is
         // refused for that reason, as a later row shows.
         j["objects"][0].erase("position");
         // The outer braces make an array with one object in it, which is why the message says
         // instances[0].
         j["objects"][0]["instances"] = {{{"position", {{"x", 1}, {"y", 2}, {"z", 3}}}}};
     },
     nullptr, "objects[0].instances[0].position: a number, [x, y] or [x, y, z] is needed"},
    {"a scatter area as an object", false,
     [](json& j) {
         // Removed so that the scatter alone places the copies and the form of its area is the
         // mistake left.
         j["objects"][0].erase("position");
         j["objects"][0]["scatter"] = {{"count", 2}, {"area", {{"x", 100}, {"y", 100}}}};
     },
     nullptr, "objects[0].scatter.area: a number, [x, y] or [x, y, z] is needed"},
    {"an orbit centre as an object", false,
     [](json& j) {
         // The list of keys is replaced by an object with "orbit", the other form of a track. The
         // path in the message therefore has no index after cameraposkeys.
         j["cameraposkeys"] = {{"orbit", {{"centre", {{"x", 0}}}, {"radius", 5}}}};
     },
     nullptr, "cameraposkeys.orbit.centre: a number, [x, y] or [x, y, z] is needed"},
    {"a list of four", false,
     [](json& j) {
         j["objects"][0]["size"] = {1, 2, 3, 4};
     },
     nullptr, "objects[0].size: a number, [x, y] or [x, y, z] is needed, not a list of 4"},
    // Fields the expansion would drop.
    {"a template placed itself beside its instances", false,
     [](json& j) {
         // The instance itself is well formed. The mistake is the position still on the template
         // from the good scene, which the copies would not use.
         j["objects"][0]["instances"] = {{{"position", {1, 2, 3}}}};
     },
     nullptr, "objects[0].position: the copies are placed by \"instances\""},
    {"another primitive's parameter", false, [](json& j) { j["objects"][0]["radius"] = 5; },
     nullptr, "objects[0].radius: a box does not read this (its parameters: size)"},
    {"a primitive's field on inline geometry", false,
     [](json& j) { j["objects"][0].erase("primitive"); }, nullptr,
     "objects[0].position: only an object with \"primitive\" or \"mesh\" takes this field"},
    {"a mesh given a size", false,
     [](json& j) {
         // With the primitive replaced by a mesh, the size left from the good scene becomes the
         // mistake. No model.obj is written to the directory, so the size has to be refused
         // without the model being read.
         j["objects"][0].erase("primitive");
         j["objects"][0]["mesh"] = "model.obj";
     },
     nullptr, "objects[0].size: a mesh takes only"},
    {"a primitive and a mesh", false, [](json& j) { j["objects"][0]["mesh"] = "model.obj"; },
     nullptr, "objects[0]: \"primitive\" and \"mesh\" together"},
    {"an override of a placement", false,
     [](json& j) {
         // Index 0 names an object that exists, so the refusal is about the field and not about
         // the index.
         j["overrides"] = {{{"index", 0}, {"position", {1, 2, 3}}}};
     },
     nullptr, "overrides[0].position: an override changes an object after it is expanded"},
    {"an orbit on a rotation track", false,
     [](json& j) {
         // An orbit yields positions along a circle, which a rotation track can't use. The same
         // form is accepted for cameraposkeys.
         j["objects"][0]["rotkeys"] = {{"orbit", {{"radius", 5}}}};
     },
     nullptr, "objects[0].rotkeys: an orbit is made only for position tracks"},
    {"a turn on inline geometry", false,
     [](json& j) {
         // Size and position go along with the primitive, since a position left on inline geometry
         // is refused too, as an earlier row shows. That leaves the rotation as the field to be
         // named.
         j["objects"][0].erase("primitive");
         j["objects"][0].erase("size");
         j["objects"][0].erase("position");
         j["objects"][0]["rotation"] = {0, 0, 30};
     },
     nullptr, "objects[0].rotation: only an object with \"primitive\" or \"mesh\""},
    // Keys given twice: both places named.
    {"a key given twice", false, nullptr, "{\"name\": \"a\",\n  \"name\": \"b\"}",
     "scene.json:2:3: \"name\" is given twice in one object (first at 1:2;"},
    {"a key given twice in a timeline", true, nullptr,
     "{\"format\": \"timeline\", \"window\": [0, 1],\n \"operators\": [{\"type\": "
     "\"clear\",\n   \"type\": \"viewport\"}]}",
     "timeline.json:3:4: \"type\" is given twice in one object (first at 2:17;"},
    {"a misspelt radius", false,
     [](json& j) {
         // The box becomes a sphere so that "radius" is a field the primitive reads. On a box even
         // the right spelling is refused, with a different message.
         j["objects"][0]["primitive"] = "sphere";
         j["objects"][0]["raduis"] = 20;
     },
     nullptr, "objects[0].raduis: unknown field; did you mean \"radius\"?"},
    {"castshadows for castshadow", false, [](json& j) { j["objects"][0]["castshadows"] = 1; },
     nullptr, "objects[0].castshadows: unknown field; did you mean \"castshadow\"?"},
    {"texture for texturename", false, [](json& j) { j["materials"][0]["texture"] = "stone.png"; },
     nullptr, "materials[0].texture: unknown field; did you mean \"texturename\"?"},
    {"a misspelt camera track", false,
     [](json& j) {
         // Renames the track by copying and erasing it. The scene then also lacks its camera
         // target keys, which has a message of its own, so the misspelt name must be reported
         // ahead of the missing track.
         j["cameratargetkey"] = j["cameratargetkeys"];
         j.erase("cameratargetkeys");
     },
     nullptr, "cameratargetkey: unknown field; did you mean \"cameratargetkeys\"?"},
    {"a misspelt member of a key", false, [](json& j) { j["cameraposkeys"][0]["zz"] = 1; }, nullptr,
     "cameraposkeys[0].zz: unknown field; did you mean \"z\"?"},
    {"a misspelt light field", false,
     [](json& j) {
         // The light keeps its correct "pos" as well, so nothing is missing and the extra field
         // alone has to be enough for a refusal.
         j["lights"][0]["poss"] = {1, 2, 3};
     },
     nullptr, "lights[0].poss: unknown field; did you mean \"pos\"?"},
    {"a misspelt emitter field", false,
     [](json& j) {
         // Checks that names are also compared inside a nested object, and that the path in the
         // message leads down to it.
         j["objects"][0]["particledata"] = {{"partikleenabled", 1}};
     },
     nullptr,
     "objects[0].particledata.partikleenabled: unknown field; did you mean \"particleenabled\"?"},
    {"a misspelt orbit field", false,
     [](json& j) {
         // The other two fields are spelt correctly, which shows that the suggestion is picked for
         // the one unknown name.
         j["cameraposkeys"] = {{"orbit", {{"radiuss", 300}, {"keys", 8}, {"to", 1000}}}};
     },
     nullptr, "cameraposkeys.orbit.radiuss: unknown field; did you mean \"radius\"?"},
    {"a timeline given as a scene", false, nullptr,
     R"({"format": "timeline", "window": [0, 1000]})",
     "this is a timeline (\"format\": \"timeline\"): build it with \"orvath-tool fex build\""},
    {"no field of view", false, [](json& j) { j.erase("camerafov"); }, nullptr,
     "\"camerafov\" is not above 0"},
    {"a near plane of 0", false, [](json& j) { j["cameranear"] = 0; }, nullptr,
     "\"cameranear\" is not above 0"},
    {"no camera target keys", false, [](json& j) { j.erase("cameratargetkeys"); }, nullptr,
     "no camera target keys (\"cameratargetkeys\")"},
    {"a radius of the wrong kind", false,
     [](json& j) {
         // On a sphere the radius is a field in use, so what is refused here is the kind of value.
         j["objects"][0]["primitive"] = "sphere";
         j["objects"][0]["radius"] = "big";
     },
     nullptr, "objects[0].radius: a number is needed, not a text"},
    {"a colour of two numbers", false,
     [](json& j) {
         // A material colour takes exactly three numbers, unlike a size or a position, where a
         // single number or a pair is among the accepted forms.
         j["materials"][0]["diffuse"] = {1, 0};
     },
     nullptr, "materials[0].diffuse: 3 numbers [r, g, b] are needed, not 2"},
    {"a box of two sizes", false,
     [](json& j) {
         // Two numbers pass as a form of "size" in general, [x, y], but a box needs one or three.
         // The refusal thus comes from the box's own rule and not from the check of forms.
         j["objects"][0]["size"] = {40, 40};
     },
     nullptr, "\"size\" of a box is one number or three, [x, y, z], not 2"},
    {"a scene with a syntax error", false, nullptr,
     "{\n  \"name\": \"stage\",\n  \"objects\": [}\n", "scene.json:3:15: not valid JSON"},
    {"a misspelt easing", true, [](json& j) { j["operators"][1]["keys"][0]["easeing"] = "sine"; },
     nullptr, "operator 1: key 0: easeing: unknown field; did you mean \"easing\"?"},
    {"an unknown top-level field", true, [](json& j) { j["operater"] = json::array(); }, nullptr,
     "operater: unknown field; did you mean \"operators\"?"},
    {"value and values together", true, [](json& j) { j["operators"][1]["keys"][0]["value"] = 5; },
     nullptr,
     "operator 1: key 0: a key gives \"value\" (one for start, middle and end) or \"values\" "
     "(three), not both"},
    {"a target past the scenes", true, [](json& j) { j["operators"][1]["target"] = 1; }, nullptr,
     "operator 1: \"target\": 1 names no scene: the project has 1 in \"scenes\", counted from 0"},
    {"a misspelt operator type", true, [](json& j) { j["operators"][1]["type"] = "sceen"; },
     nullptr, "operator 1: unknown operator type \"sceen\"; did you mean \"scene\"?"},
    {"an operator type far from any", true, [](json& j) { j["operators"][1]["type"] = "zzz"; },
     nullptr,
     "unknown operator type \"zzz\" (known: viewport, object_rotation, field_of_view, "
     "clear, scene,"},
    {"a misspelt parameter", true, [](json& j) { j["operators"][1]["shadow"] = true; }, nullptr,
     "operator 1: \"scene\" has no parameter \"shadow\"; did you mean \"shadows\"?"},
    {"a tempo of the wrong kind", true, [](json& j) { j["tempo"]["bpm"] = "fast"; }, nullptr,
     "tempo.bpm: a number is needed, not a text"},
    {"no format", true, [](json& j) { j.erase("format"); }, nullptr,
     "missing \"format\": \"timeline\""},
    {"a scene given as a timeline", true, nullptr, R"({"objects": [], "materials": []})",
     "this is a scene source: build it with \"orvath-tool scene build\""},
    {"a timeline with a syntax error", true, nullptr,
     "{\"format\": \"timeline\",\n\"window\": [0 1]}", "timeline.json:2:14: not valid JSON"},
};

} // namespace

// The baseline for the table below: if a good source stopped building, its own error could hide or
// replace the message of each case derived from it.
TEST(KitAuthoring, GoodSourcesBuild) {
    std::string dir = test_temp_dir("kit-authoring-good");
    // With neither make nor raw, build writes the good source unchanged. It doesn't read the
    // message, so that is left empty.
    EXPECT_EQ(build(dir, {"the good scene", false, nullptr, nullptr, ""}), "(built)");
    EXPECT_EQ(build(dir, {"the good timeline", true, nullptr, nullptr, ""}), "(built)");
}

TEST(KitAuthoring, EveryMistakeGetsItsMessage) {
    std::string dir = test_temp_dir("kit-authoring");
    for (const Mistake& m : mistakes) {
        std::string message = build(dir, m);
        // EXPECT and not ASSERT, so one wrong message doesn't stop the remaining rows, and the
        // output lists the wanted and the received text of each failure.
        EXPECT_NE(message.find(m.message), std::string::npos)
            << m.what << "\n  wanted: " << m.message << "\n  got:    " << message;
    }
}
