#!/bin/sh
# Writes a seed corpus for fuzz_timeline: the show's timelines, one operator
# of every named type with all its parameters, and a timeline with what only
# the readable dump writes (numbered types, parameter bytes without a name,
# keys in thousandths, texts with tails, stored paths, the header's reserved
# words and trailing bytes). Usage: make_timeline_seeds.sh ORVATH_TOOL OUTDIR
# (the tool is not needed)
set -e
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
for f in "$root"/content/show/*.json; do
  grep -q '"format": *"timeline"' "$f" && cp "$f" "$out/show-$(basename "$f")"
done
cat > "$out/types.json" <<'JSON'
{"format": "timeline", "name": "types", "tempo": {"bpm": 124, "offset_ms": 250}, "window": ["0b", "64b"],
 "scenes": ["a.vxm", "b.vxm"], "interfaces": ["t.ife"],
 "operators": [
  {"type": "viewport", "x": 0, "y": 0, "width": 800, "height": 600, "keys": [{"from": 0, "to": "64b", "value": 1}]},
  {"type": "object_rotation", "target": 1, "object": 3, "axis": "z", "all": true,
   "keys": [{"from": "1b", "to": "2b", "values": [0, 90, 180], "easing": "sine"}]},
  {"type": "field_of_view", "target": 0, "keys": [{"from": 10, "to": 20, "value": 45, "easing": "cosine"}]},
  {"type": "clear", "colour": [20, 10, 40], "clear": ["colour", "depth", "accum", "stencil"],
   "keys": [{"from": 0, "to": 100, "value": 1000}]},
  {"type": "scene", "target": 1, "particles": true, "shadows": false, "keys": [{"from": 0, "to": 5, "random": true}]},
  {"type": "interface", "target": 0, "keys": []},
  {"type": "noise", "name": "grain", "keys": [{"from": 0, "to": 1, "value": -303}]},
  {"type": "overlay", "colour": [255, 255, 255], "slot": 2, "blend": "add", "keys": []},
  {"type": "blur_h", "slot": 1, "keys": []}, {"type": "blur_v", "slot": 1, "keys": []},
  {"type": "blur_hv", "slot": 3, "keys": []},
  {"type": "capture", "x": 1, "y": 2, "width": 3, "height": 4, "slot": 5, "keys": []},
  {"type": "emitter_flicker", "keys": []}, {"type": "ring", "keys": []}, {"type": "grid", "keys": []},
  {"type": "arcs", "keys": []}, {"type": "point_field", "keys": []}, {"type": "emitter_switch", "keys": []}]}
JSON
cat > "$out/exact.json" <<'JSON'
{"format": "timeline", "name": {"text": "caf\u00e9\u0001", "tail": "00ff"}, "window": [9000, -9000],
 "reserved1": 17, "reserved2": -2,
 "scenes": ["hall.vxm", {"path": "c:\\x\\Caf\u00e9.vxm"}, {"path": "data\\a.vxm", "tail": "01"}],
 "interfaces": [{"path": "nofolder.ife"}],
 "operators": [
  {"type": 777, "name": "odd", "target": -1, "param_bytes": {"0": 1, "31": 255}, "keys_stored": 4294967295,
   "keys": [{"start": 10, "end": 5, "values": [1, 2, 3], "easing": 9, "padding": [0, 171, 0]}]},
  {"type": "clear", "name": "", "colour": [1, 2, 3], "clear": [2, 0, 7, 1], "param_bytes": {"9": 44},
   "keys": [{"start": -20, "end": 3000, "value": 1, "easing": "sine"}]},
  {"type": "object_rotation", "object": 5, "axis": 7, "all": 3, "keys": []},
  {"type": "overlay", "blend": 9, "keys": []}],
 "trailing": "000102"}
JSON
printf '{"format": "timeline", "window": [0, 1]}' > "$out/empty.json"
