#!/usr/bin/env bash
# Captures the show at one frame a second and makes one sheet per part of
# those frames at full size (800 x 600 each, labelled with their second), to
# look at frame by frame: OUT/part1.jpg ... OUT/part5.jpg (default
# build/sheets). The frames stay in OUT/frames.
# Usage: scripts/part-sheets.sh [--player PATH] [OUT]   (needs ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
player=./build/orvath
if [[ ${1:-} == --player ]]; then
  player=$2
  shift 2
fi
case ${1:-} in -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
out=${1:-build/sheets}
[[ -x $player ]] || { echo "part-sheets: $player is not built" >&2; exit 2; }
command -v /usr/bin/montage > /dev/null || { echo "part-sheets: ImageMagick's montage is missing" >&2; exit 2; }
mkdir -p "$out"
rm -rf "$out/frames"
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} ORVATH_LOG="$out/orvath.log" \
  "$player" --capture "$out/frames" --fps 1
# The parts' sections: 52 beats of 480 ms each; part 5 runs to the end.
starts=(0 25 50 75 100 125)
for part in 1 2 3 4 5; do
  frames=()
  for ((t = starts[part - 1]; t < starts[part]; t++)); do
    frames+=(-label "${t} s" "$(printf "%s/frames/frame-%06d.png" "$out" "$t")")
  done
  /usr/bin/montage "${frames[@]}" -tile 5x -geometry 800x600+4+4 -pointsize 28 -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    -fill white -background black -quality 85 "$out/part$part.jpg"
  echo "part-sheets: $out/part$part.jpg"
done
