#!/usr/bin/env bash
# Compares the show's frames at 17 moments between the working tree's build
# and another revision: the revision is checked out into build-compare/src (a
# git worktree), built into build-compare/build, and both players capture
# three frames (at 30 fps) from each moment. The moments: at least one in
# every part and the heaviest passages (the sculpture around 30-45 s, the
# overlap of the city and the storm, the storm, the last seconds).
#
# By default every frame must be equal pixel for pixel (ImageMagick's
# absolute-error count is 0). With --tolerance, for optimisation work that
# may change how the pixels are rounded, a frame passes when it differs from
# the reference by no more than rounding:
#   - at most 0.1 % of the pixels (480 of 800 x 600) have a channel off by
#     more than 3 of 255 (compare -metric AE -fuzz 1.4%: ImageMagick counts a
#     pixel when one of its channels differs by 1.4 % of the range, 3.6
#     levels, or more); a changed rounding moves a channel by 1 or 2 levels,
#     and a polygon edge that lands a hair elsewhere flips a few hundred
#     pixels at most;
#   - and the peak signal-to-noise ratio is 45 dB or more (compare -metric
#     PSNR; an RMS error of 1.4 levels): every pixel off by 1 level in every
#     channel is 48.1 dB, every pixel off by 2 levels 42.1 dB.
# Checked against real changes (docs/performance.md, "Golden frames", has the
# figures): the title layer moved by one unit (0.8 pixel), the sculpture's
# clear colour 2 levels redder, or the frame 33 ms later fail; the whole frame
# 1 level brighter passes. The last moments are the fade to black, nearly
# black frames that guard little.
# The differing frames are listed and kept in build-compare/frames.
#
# Usage: scripts/compare-frames.sh [--tolerance] REV [BUILD]   (BUILD: default build/)
# Exit: 0 all frames equal (within tolerance), 1 some differ, 2 bad use or a
# failed build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/compare-frames.sh [--tolerance] REV [BUILD]"
tolerance=0
if [ "${1:-}" = --tolerance ]; then
  tolerance=1
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ] || [[ "$1" == -* ]]; then
  echo "$usage" >&2; exit 2
fi
rev=$1
ours=$(cd "${2:-$root/build}" && pwd)
work=$root/build-compare
moments=(500 6000 15000 24500 30000 36000 42000 45500 55000 67000 75500 80000 86000 93000
  110000 122500 124000)
# The tolerance (see above).
fuzz=1.4%           # a channel off by more than 3 of 255
max_off_pixels=480  # 0.1 % of 800 x 600
min_psnr=45         # dB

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
  # Plain frames from a player that anti-aliases by default (older ones do not know --aa).
  local aa=()
  case $("$1/orvath" --help 2> /dev/null) in *"--aa off"*) aa=(--aa off) ;; esac
  for t in "${moments[@]}"; do
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ORVATH_LOG="$2/log-$t" \
      "$1/orvath" --capture "$2/$t" --from "$t" --to "$((t + 100))" --fps 30 "${aa[@]}" > /dev/null 2>&1 ||
      { echo "compare-frames.sh: $1/orvath failed at $t ms (log: $2/log-$t)" >&2; exit 2; }
  done
}
capture "$work/build" "$work/frames/reference"
capture "$ours" "$work/frames/ours"

# within_tolerance REF OURS: prints the pixels off by more than 3 levels and
# the PSNR; true when both are within the tolerance.
within_tolerance() {
  local off psnr
  off=$(compare -metric AE -fuzz "$fuzz" "$1" "$2" null: 2>&1 || true)
  psnr=$(compare -metric PSNR "$1" "$2" null: 2>&1 || true)
  echo "$off pixels off by more than 3 levels, PSNR $psnr dB"
  awk -v off="$off" -v psnr="$psnr" -v max="$max_off_pixels" -v min="$min_psnr" \
    'BEGIN { exit !(off ~ /^[0-9.e+]+$/ && off + 0 <= max && (psnr == "inf" || psnr + 0 >= min)) }'
}

differ=0 total=0 equal=0
for t in "${moments[@]}"; do
  for f in "$work/frames/reference/$t"/frame-*.png; do
    g=$work/frames/ours/$t/$(basename "$f")
    total=$((total + 1))
    if [ ! -f "$g" ]; then
      echo "missing: $g"; differ=$((differ + 1)); continue
    fi
    if cmp -s "$f" "$g"; then
      equal=$((equal + 1)); continue
    fi
    ae=$(compare -metric AE "$f" "$g" null: 2>&1 || true)
    if [ "$ae" = 0 ]; then
      equal=$((equal + 1)); continue
    fi
    if [ "$tolerance" = 1 ]; then
      if verdict=$(within_tolerance "$f" "$g"); then
        echo "within tolerance: $t ms $(basename "$f"): $ae pixels differ, $verdict"
      else
        echo "differs: $t ms $(basename "$f"): $ae pixels differ, $verdict"
        differ=$((differ + 1))
      fi
    else
      echo "differs: $t ms $(basename "$f"): $ae pixels"; differ=$((differ + 1))
    fi
  done
done
if [ "$tolerance" = 1 ]; then
  echo "compare-frames.sh: $((total - differ)) of $total frames within tolerance, $equal equal" \
    "($rev against $ours)"
else
  echo "compare-frames.sh: $((total - differ)) of $total frames equal ($rev against $ours)"
fi
[ "$differ" -eq 0 ]
