#!/bin/sh
# Writes a seed corpus for fuzz_scene_source: the show's scene sources (with
# primitives made coarse and scatters small enough for the target), sources with every array,
# count and has-flag of the build form, each primitive, instances, a scatter,
# orbit tracks, overrides and names of Latin-1 characters, and the dump of a
# built scene when the tool is there.
# Usage: make_scene_source_seeds.sh ORVATH_TOOL OUTDIR
set -e
tool=$1
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
for f in "$root"/content/show/*.json; do
  grep -q '"format": *"timeline"' "$f" && continue
  # Coarse primitives and few scattered copies: each run stays well under a
  # second under the sanitizers, so the fuzzer mutates instead of waiting.
  sed -E -e 's/"(segments|rings|sides)": *([0-9]{3,}|1[7-9]|[2-9][0-9])/"\1": 16/g' \
      -e 's/"count": *([0-9]{3,}|[1-9][0-9])/"count": 8/g' "$f" > "$out/show-$(basename "$f")"
done
cat > "$out/arrays.json" <<'JSON'
{"name": "caf\u00e9 \u00ff\u0001", "camerafov": 0.8, "cameranear": 1, "camerafar": 500, "culldistance": 300,
 "shadowdim": 0.5, "reserved1": 3, "materialcount": 2, "objectcount": 2,
 "materials": [{"name": "m\u00e9", "texturename": "a.png", "envmaptexture": "env.png", "textured": 1,
                "ambient": [0.1, 0.2, 0.3], "diffuse": {"r": 1, "g": 0.5, "b": 0.25}, "specular": [1, 1, 1],
                "shine": 20, "transparency": 0.5, "utile": 2, "vtile": 2, "blend": 1, "depthtest": 1,
                "magtype": 3, "envmap": 1, "envcolor": [1, 0, 0], "envalpha": 0.5, "envblend": 1},
               {"name": "plain"}],
 "objects": [{"name": "tet", "material": 1, "passno": 2, "backfacecull": 1, "castshadow": 1,
              "vertexcount": 4, "facecount": 4, "poskeycount": 2, "rotkeycount": 1, "scalekeycount": 1,
              "stripcount": 3, "hasnormals": 1, "hasuv": 1, "hascolors": 1,
              "vertices": [[0,0,0],[1,0,0],[0,1,0],[0,0,1]],
              "faces": [[0,1,2],[0,3,1],[1,3,2],[2,3,0]], "topofaces": [[0,1,2],[0,3,1],[1,3,2],[2,3,0]],
              "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]], "colors": [[1,0,0],[0,1,0],[0,0,1],[1,1,1]],
              "uvs": [[0,0],[1,0],[0,1],[1,1]], "strip": [0, 1, 2],
              "poskeys": [{"time": 0, "x": 0, "y": 0, "z": 0}, {"time": 10, "x": 1, "y": 0, "z": 0}],
              "rotkeys": [{"time": 0, "x": 0, "y": 0, "z": 0, "w": 1}],
              "scalekeys": [{"time": 0, "x": 1, "y": 1, "z": 1}],
              "matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]], "pivot": [0, 0, 0],
              "fog": 1, "fogmode": 2, "fogparam": {"density": 0.1, "start": 1, "end": 9}, "fogcolor": [1, 1, 1, 1],
              "particledata": {"particleenabled": 1, "newparticle": 5, "power": 2, "size": 1,
                               "particletexture": "spark.tga", "deltavector": [0, 0, 1], "color": [1, 1, 0]}},
             {"name": "empty", "visible": 0}],
 "lights": [{"name": "sun", "enabled": 1, "pos": [1, 2, 3], "poskeycount": 1,
             "poskeys": [{"time": 0, "x": 0, "y": 0, "z": 9}]}, {"name": "fill"}],
 "cameraposcount": 2, "cameratargetcount": 1,
 "cameraposkeys": [{"time": 0, "x": 0, "y": -9, "z": 0}, {"time": 5, "x": 0, "y": -8, "z": 0}],
 "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}]}
JSON
cat > "$out/primitives.json" <<'JSON'
{"materials": [{}],
 "objects": [{"name": "p", "primitive": "plane", "size": [20, 10], "segments": 2, "uv_tile": 2},
             {"name": "b", "primitive": "box", "size": [1, 2, 3], "position": [5, 0, 0], "rotation": [0, 0, 45]},
             {"name": "s", "primitive": "sphere", "radius": 3, "segments": 6, "rings": 4, "color": [1, 0, 0]},
             {"name": "c", "primitive": "cylinder", "radius": 2, "height": 4, "segments": 5, "caps": false},
             {"name": "t", "primitive": "torus", "radius": 5, "tube": 1, "segments": 6, "sides": 4},
             {"name": "k", "primitive": "torus_knot", "radius": 5, "tube": 1, "segments": 12, "sides": 3, "p": 3, "q": 2},
             {"name": "g", "primitive": "terrain", "size": [100, 100], "segments": 4, "height": 10, "seed": 3,
              "octaves": 2, "noise_scale": 2}]}
JSON
cat > "$out/copies.json" <<'JSON'
{"materials": [{}],
 "objects": [{"name": "rock", "primitive": "box", "size": 2,
              "scatter": {"count": 5, "area": [100, 100], "centre": [1, 2, 3], "seed": 7, "scale_min": 0.5,
                          "scale_max": 2, "height_min": 1, "height_max": 3, "turn": true}},
             {"name": "post", "primitive": "cylinder", "segments": 3,
              "instances": [{"position": [0, 0, 0]}, {"position": [9, 0, 0], "scale": 2, "rotation": [90, 0, 0]}],
              "poskeys": {"orbit": {"centre": [0, 0, 0], "radius": 10, "keys": 4, "from": 0, "to": 100}}}],
 "overrides": [{"index": 2, "passno": 1, "particledata": {"particleenabled": 1}}],
 "lights": [{"poskeys": {"orbit": {"radius": 50, "height": 20, "keys": 3, "turns": 2, "phase": 90,
                                   "rise": 5, "radius_end": 10}}}],
 "cameraposkeys": {"orbit": {"centre": [0, 0, 5], "radius": 100, "from": 0, "to": 9000, "keys": 8}},
 "cameratargetkeys": [{"time": 0, "x": 0, "y": 0, "z": 0}]}
JSON
# Inputs that once broke the build path, replayed under the sanitizers.
printf '%s' '{"materials":[{}],"objects":[{"primitive":"box","scatter":{"count":1e10,"seed":4294967297}}]}' > "$out/regress-count.json"
printf '%s' '{"materials":[{}],"objects":[{"primitive":"terrain","segments":2,"octaves":1e10,"noise_scale":1e300}]}' > "$out/regress-terrain.json"
printf '%s' '{"materials":[{}],"objects":[{"primitive":"torus_knot","segments":4,"sides":3,"p":1e300}]}' > "$out/regress-knot.json"
printf '%s' '{"materials":[{}],"objects":[{"primitive":"box"}],"overrides":[{"index":1e300}],"cameraposkeys":{"orbit":{"keys":4294967298,"to":1e300}}}' > "$out/regress-index.json"
printf '%s' '{"materials":[{}],"objects":[{"vertices":[[0,0,0],[1,0,0],[0,1]],"faces":[[0,1,2000000000]],"vertexcount":100000}]}' > "$out/regress-faces.json"
if [ -x "$tool" ]; then
  "$tool" scene build "$out/arrays.json" -o "$out/arrays.vxm" > /dev/null
  "$tool" scene dump "$out/arrays.vxm" --geometry > "$out/dump.json"
  rm -f "$out/arrays.vxm"
fi
