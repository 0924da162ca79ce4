#!/usr/bin/env bash
# Holds the tree to the layer map in the README's "Layout" section: each row
# names a folder and the folders it may include, and may name only folders of
# the rows above it, so no folder can include one that includes it back.
# Every `#include "FOLDER/..."` of a mapped folder's sources must name itself
# or a folder its row allows. Prints every breach; exit 1 when there is one.
# Usage: scripts/check-layers.sh   (the test suite runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
declare -A allowed
order=()
status=0
while IFS= read -r line; do
  folder=$(sed -E 's/^\| `([a-z_]+)\/`.*/\1/' <<< "$line")
  uses=$(awk -F'|' '{print $4}' <<< "$line" | grep -oE '`[a-z_]+/`' | tr -d '`/' | tr '\n' ' ' || true)
  for u in $uses; do
    if [[ " ${order[*]} " != *" $u "* ]]; then
      echo "layer map: $folder/ may include $u/, which is not a row above it"; status=1
    fi
  done
  allowed[$folder]=$uses
  order+=("$folder")
done < <(sed -n '/^## Layout/,/^## /p' README.md | grep -E '^\| `[a-z_]+/` \|')
if [ ${#order[@]} -eq 0 ]; then
  echo "check-layers.sh: no layer map found in README.md"; exit 1
fi
for folder in "${order[@]}"; do
  [ -d "$folder" ] || { echo "layer map: $folder/ does not exist"; status=1; continue; }
  while IFS=: read -r file _ target; do
    used=${target%%/*}
    [ "$used" = "$folder" ] && continue
    [ -d "$used" ] || continue
    if [[ " ${allowed[$folder]} " != *" $used "* ]]; then
      echo "$file: includes $target, but $folder/ may not include $used/"; status=1
    fi
  done < <(grep -rnoE '#include "[a-z_]+/[^"]+"' "$folder" --include='*.h' --include='*.cpp' --include='*.c' |
           sed -E 's/#include "([^"]+)"/\1/')
done
[ $status -eq 0 ] && echo "check-layers.sh: ${#order[@]} folders follow the layer map"
exit $status
