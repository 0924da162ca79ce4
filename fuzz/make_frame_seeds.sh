#!/bin/sh
# Writes a small seed corpus for fuzz_frame with orvath-tool: a scene with two
# emitters (one with a spread, one fading), moving objects, a moving light and
# a camera; a project that draws it with particles and shadows, plays a layer
# set, turns objects and switches the emitters; a layer set of two layers.
# Each seed is the three files joined by the marker line "--part--".
# Usage: make_frame_seeds.sh ORVATH_TOOL OUTDIR
set -e
tool=$1
out=$2
mkdir -p "$out"
src=$(mktemp -d)
cat > "$src/scene.json" <<'JSON'
{"name": "seed", "camerafov": 0.9, "cameranear": 1, "camerafar": 1000, "materials": [{"name": "m"}],
 "objects": [{"name": "spark", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]],
              "poskeys": [{"time": 0, "x": 0, "y": 0, "z": 0}, {"time": 500, "x": 5, "y": 1, "z": 0},
                          {"time": 1000, "x": 0, "y": 2, "z": 3}],
              "particledata": {"particleenabled": 1, "newparticle": 40, "power": 30, "deltapower": 1,
                               "size": 0.5, "colorattrib": 3, "deltavector": [0, 0.1, 0],
                               "deltavectorspread": [0.2, 0.2, 0.2]}},
             {"name": "dust", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "passno": 2,
              "particledata": {"particleenabled": 1, "newparticle": 3, "power": 5, "deltapower": 0.5,
                               "size": 1, "colorattrib": 12}}],
 "lights": [{"name": "l", "poskeys": [{"time": 0, "x": 1, "y": 1, "z": 1}, {"time": 800, "x": 9, "y": 1, "z": 1}]}],
 "cameraposkeys": [{"time": 0, "x": 0, "y": 5, "z": -20}, {"time": 400, "x": 10, "y": 5, "z": -20},
                   {"time": 1000, "x": 0, "y": 8, "z": -10}],
 "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}, {"time": 1000, "x": 1, "y": 0, "z": 0}]}
JSON
P0='0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0'
cat > "$src/project.json" <<JSON
{"name": "seed", "start_ms": 0, "end_ms": 10000,
 "scenes": ["data\\\\seed.vxm"], "interfaces": ["data\\\\seed.ife"],
 "operators": [
  {"type": 1001, "target": 0, "params": [0,1,1,0,$P0], "name": "scene",
   "keys": [{"start": 0, "end": 999, "easing": 0, "value_start": 0, "value_mid": 500, "value_end": 1000}]},
  {"type": 1002, "target": 0, "params": [0,0,0,0,$P0], "name": "layers",
   "keys": [{"start": 100, "end": 900, "easing": 1, "value_start": 0, "value_mid": 50, "value_end": 100}]},
  {"type": 6, "target": 0, "params": [0,0,1,1,$P0], "name": "turn",
   "keys": [{"start": 0, "end": 999, "easing": 2, "value_start": 0, "value_mid": 180, "value_end": 360}]},
  {"type": 4004, "target": 0, "params": [0,0,0,0,$P0], "name": "arcs",
   "keys": [{"start": 200, "end": 400, "easing": 0, "value_start": -303, "value_mid": 0, "value_end": 4000}]},
  {"type": 4006, "target": 0, "params": [0,0,0,0,$P0], "name": "switch",
   "keys": [{"start": 500, "end": 600, "easing": 0, "value_start": 1, "value_mid": 1, "value_end": 0}]}]}
JSON
printf '2\n0\nwhite.tga\n\n\n2\n2\n0 512 384 0 0 200 100 255 255 255 0\n100 100 100 1 90 50 50 255 0 0 255\nBUF0.JPG\n\n\n3\n1\n0 0 0 2 0 1024 768 255 255 255 255\n50 10 10 0 0 10 10 0 0 0 0\n40 5 5 1 0 5 5 9 9 9 9\n' > "$src/seed.ife"
"$tool" scene build "$src/scene.json" -o "$src/seed.vxm" > /dev/null
"$tool" fex build "$src/project.json" -o "$src/seed.fex" > /dev/null
join() { # scene project layers -> seed
  cat "$1"; printf '\n--part--\n'; cat "$2"; printf '\n--part--\n'; cat "$3"
}
join "$src/seed.vxm" "$src/seed.fex" "$src/seed.ife" > "$out/show.frame"
# The same scene and layers with the project left out: the target's own
# project (a scene with particles and the layers over the whole window).
join "$src/seed.vxm" /dev/null "$src/seed.ife" > "$out/default.frame"
rm -rf "$src"
