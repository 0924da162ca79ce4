#!/bin/sh
# Writes a small seed corpus for fuzz_scene with orvath-tool: plain, packed and
# version 1.1 scenes. Usage: make_scene_seeds.sh ORVATH_TOOL OUTDIR
set -e
tool=$1
out=$2
mkdir -p "$out"
src=$(mktemp)
cat > "$src" <<'JSON'
{"name": "seed", "materials": [{"name": "m", "textured": 1}],
 "objects": [{"name": "tet", "vertices": [[0,0,0],[1,0,0],[0,1,0],[0,0,1]],
              "faces": [[0,1,2],[0,3,1],[1,3,2],[2,3,0]], "uvs": [[0,0],[1,0],[0,1],[1,1]],
              "poskeys": [{"time": 0, "x": 0, "y": 0, "z": 0}]}],
 "lights": [{"name": "l", "poskeys": [{"time": 0, "x": 1, "y": 1, "z": 1}]}],
 "cameraposkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}, {"time": 9, "x": 1, "y": 0, "z": 0}],
 "cameratargetkeys": [{"time": 0, "x": 0, "y": 1, "z": 0}],
 "camerafov": 0.9, "cameranear": 1, "camerafar": 1000}
JSON
"$tool" scene build "$src" -o "$out/plain.vxm" > /dev/null
"$tool" scene build "$src" -o "$out/packed.vxm" --pack > /dev/null
"$tool" scene build "$src" -o "$out/old.vxm" --version 1.1 > /dev/null
rm -f "$src"
