// The readable form of an effect project: operator types and parameters by
// name, keys with named easings, times in milliseconds of the show or in
// beats of the music. `fex build` turns it into a project image; `fex dump
// --readable` prints a project image in this form.
//
//   {
//     "format": "timeline",
//     "name": "arrival",
//     "tempo": {"bpm": 124, "offset_ms": 0},        // for times given in beats
//     "window": [0, "64b"],                           // show ms or "Nb" beats
//     "scenes": ["stars.vxm"], "interfaces": ["title.ife"],
//     "operators": [
//       {"type": "clear", "colour": [20, 10, 40], "clear": ["colour", "depth"],
//        "keys": [{"from": 0, "to": "64b", "values": [1000, 1000, 1000]}]},
//       {"type": "scene", "target": 0, "shadows": true, "particles": true,
//        "keys": [{"from": 0, "to": "64b", "values": [0, 500, 1000], "easing": "sine"}]}
//     ]
//   }
//
// A key covers [from, to) of the show: its stored start is the thousandth of
// the window that holds `from`, its end the last thousandth before `to`.
// "value": X stands for three equal values; "random": true makes the key
// flicker (value_start −303).
//
// Every project file reads back from its readable form byte for byte, so the
// form also holds what names cannot say:
//   - texts are Latin-1 characters; bytes kept past a text's length make it
//     {"text": ..., "tail": HEX};
//   - a scene or interface path stored otherwise than "data\NAME" is
//     {"path": "c:\x\NAME"};
//   - "reserved1", "reserved2" of the header, "trailing": HEX bytes after the
//     last key, an operator's "keys_stored" (the word at offset 40);
//   - an operator whose "target" names none of the project's scenes (or
//     interfaces) gives it as "target_unchecked": a plain "target" must
//     name one, counted from 0;
//   - a type without a name is its number; an operator's "name" is left out
//     when it is the type's name (empty for a numbered type);
//   - parameter bytes no name covers: "param_bytes": {"9": 12};
//     parameter values without a name stand as numbers (a flag of 2, a
//     clear set of four numbers, a blend or axis of 7);
//   - a key whose times in milliseconds would not give back its stored
//     thousandths (a window that does not end after it starts, a key that
//     ends before it starts) gives them as "start" and "end"; an easing
//     above 2 is its number; key padding that is not zero is "padding".
#pragma once
#include "fex/project.h"

#include <nlohmann/json.hpp>
#include <string>

// False with `error` naming the place and the problem.
bool fex_timeline_to_image(const nlohmann::json& source, FEX_ProjectImage& image,
                           std::string& error);
// The readable form of an image (times in show milliseconds).
nlohmann::ordered_json fex_image_to_timeline(const FEX_ProjectImage& image);

// A show time ("Nb" in beats, or milliseconds) in milliseconds.
bool fex_timeline_ms(const nlohmann::json& value, double bpm, double offset_ms, double& ms,
                     std::string& error);
// Thousandths of the window [start_ms, end_ms) at show time `ms`.
double fex_timeline_thousandths(double ms, int32_t start_ms, int32_t end_ms);
