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
#pragma once
#include "fex/project.h"

#include <nlohmann/json.hpp>
#include <string>

// False with `error` naming the place and the problem.
bool fex_timeline_to_image(const nlohmann::json& source, FEX_ProjectImage& image, std::string& error);
// The readable form of an image (times in show milliseconds).
nlohmann::ordered_json fex_image_to_timeline(const FEX_ProjectImage& image);

// A show time ("Nb" in beats, or milliseconds) in milliseconds.
bool fex_timeline_ms(const nlohmann::json& value, double bpm, double offset_ms, double& ms,
                     std::string& error);
// Thousandths of the window [start_ms, end_ms) at show time `ms`.
double fex_timeline_thousandths(double ms, int32_t start_ms, int32_t end_ms);
