#!/usr/bin/env bash
# Builds everything the show needs, then plays it. Arguments go to the player
# (for example -debug, --windowed). On a machine without a display there is
# nothing to play on: the show is exported to build/show.mp4 instead (the
# arguments then go to that export, e.g. --size 1920x1080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec ./build/orvath "$@"
fi
video="$PWD/build/show.mp4"
echo "play: no display here, so the show is exported to a video instead: $video"
./build/orvath "$@" --video "$video"
echo "play: the show is in $video"
