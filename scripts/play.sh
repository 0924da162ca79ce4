#!/usr/bin/env bash
# Builds everything the show needs, then plays it. Arguments go to the player
# (for example -debug, --windowed). On a machine without a display there is
# nothing to play on: the show is exported to build/show.mp4 instead (the
# arguments then go to that export, e.g. --size 1920x1080). An export that
# was interrupted or failed is said so, with the player's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec ./build/orvath "$@"
fi
video="$PWD/build/show.mp4"
echo "play: no display here, so the show is exported to a video instead: $video"
status=0
./build/orvath "$@" --video "$video" || status=$?
case $status in
  0) echo "play: the show is in $video" ;;
  130 | 143)
    echo "play: the export was interrupted; $video holds only the part done before it" >&2 ;;
  *) echo "play: the export failed (exit code $status, the reason above); no show in $video" >&2 ;;
esac
exit "$status"
