#!/bin/sh
# Writes a small seed corpus for fuzz_fex: project files built by the tool
# from JSON (an empty project, one with paths, operators and keys).
# Usage: make_fex_seeds.sh ORVATH_TOOL OUTDIR
set -e
tool=$1
out=$2
mkdir -p "$out"
src=$(mktemp -d)
printf '{"start_ms": 0, "end_ms": 1000}' > "$src/empty.json"
cat > "$src/full.json" <<'JSON'
{"name": "seed", "start_ms": 20000, "end_ms": 40000, "reserved1": 1, "reserved2": 2,
 "scenes": ["data\\hall.vxm", "hall.vxm"], "interfaces": ["data\\layers.ife"],
 "operators": [
  {"type": 1000, "target": 0, "params": [255,0,0,1,1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],
   "name": "clear", "keys": [{"start": 0, "end": 500, "easing": 1, "value_start": -303, "value_mid": 500, "value_end": 1000},
                             {"start": 400, "end": 1000, "easing": 2, "value_start": 0, "value_mid": 5, "value_end": 6}]},
  {"type": 6, "target": 1, "params": [99,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],
   "keys_stored": 12345, "keys": []}]}
JSON
"$tool" fex build "$src/empty.json" -o "$out/empty.fex" > /dev/null
"$tool" fex build "$src/full.json" -o "$out/full.fex" > /dev/null
rm -rf "$src"
