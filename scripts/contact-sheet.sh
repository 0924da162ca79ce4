#!/usr/bin/env bash
# Captures the whole show at 2 frames per second and makes a contact sheet of
# one frame every 5 seconds: docs/contact-sheet.jpg. Also prints the slowest
# second of the capture (render times, see DIR/timings.csv).
# Usage: scripts/contact-sheet.sh [OUTPUT.jpg]   (needs ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/contact-sheet.jpg}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} ORVATH_LOG="$dir/orvath.log" \
  ./build/orvath --capture "$dir/frames" --fps 2
frames=()
for t in $(seq 2 5 124); do frames+=("$(printf "%s/frames/frame-%06d.png" "$dir" $((t * 2)))"); done
/usr/bin/montage "${frames[@]}" -tile 5x5 -geometry 240x180+2+2 -background black -quality 80 "$out"
grep "slowest second" "$dir/orvath.log" || true
echo "contact sheet: $out"
