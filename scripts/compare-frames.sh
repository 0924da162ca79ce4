#!/usr/bin/env bash
# Compares the show's frames at a dozen moments between the working tree's
# build and another revision: the revision is checked out into
# build-compare/src (a git worktree), built into build-compare/build, and
# both players capture three frames (at 30 fps) from each moment. Every
# frame must be equal pixel for pixel (ImageMagick's absolute-error count is
# 0); the differing frames are listed and kept in build-compare/frames.
# Usage: scripts/compare-frames.sh REV [BUILD]   (BUILD: default build/)
# Exit: 0 all frames equal, 1 some differ, 2 bad use or a failed build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:?usage: scripts/compare-frames.sh REV [BUILD]}
ours=$(cd "${2:-$root/build}" && pwd)
work=$root/build-compare
moments=(500 6000 15000 24500 30000 42000 55000 67000 80000 93000 110000 124000)

if ! git -C "$root" rev-parse --verify -q "$rev^{commit}" > /dev/null; then
  echo "compare-frames.sh: $rev is not a revision" >&2; exit 2
fi
mkdir -p "$work"
if [ -d "$work/src" ]; then
  git -C "$work/src" checkout -q --detach "$rev"
else
  git -C "$root" worktree add -q --detach "$work/src" "$rev"
fi
echo "compare-frames.sh: building $(git -C "$work/src" rev-parse --short HEAD) in $work/build"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVATH_TESTS=OFF -DORVATH_BENCH=OFF > "$work/build.log" 2>&1 &&
  cmake --build "$work/build" -j "$(nproc)" >> "$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log"; echo "compare-frames.sh: the build of $rev failed" >&2; exit 2; }

capture() {  # capture BUILD OUT
  rm -rf "$2" && mkdir -p "$2"
  for t in "${moments[@]}"; do
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ORVATH_LOG="$2/log-$t" \
      "$1/orvath" --capture "$2/$t" --from "$t" --to "$((t + 100))" --fps 30 > /dev/null 2>&1 ||
      { echo "compare-frames.sh: $1/orvath failed at $t ms (log: $2/log-$t)" >&2; exit 2; }
  done
}
capture "$work/build" "$work/frames/reference"
capture "$ours" "$work/frames/ours"

differ=0 total=0
for t in "${moments[@]}"; do
  for f in "$work/frames/reference/$t"/frame-*.png; do
    g=$work/frames/ours/$t/$(basename "$f")
    total=$((total + 1))
    if [ ! -f "$g" ]; then
      echo "missing: $g"; differ=$((differ + 1)); continue
    fi
    cmp -s "$f" "$g" && continue
    ae=$(compare -metric AE "$f" "$g" null: 2>&1 || true)
    if [ "$ae" != 0 ]; then
      echo "differs: $t ms $(basename "$f"): $ae pixels"; differ=$((differ + 1))
    fi
  done
done
echo "compare-frames.sh: $((total - differ)) of $total frames equal ($rev against $ours)"
[ "$differ" -eq 0 ]
