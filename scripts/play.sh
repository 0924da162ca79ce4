#!/usr/bin/env bash
# Builds everything the show needs, then plays it. Arguments go to the player
# (for example -debug, --windowed). Without a display the show plays on a
# virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec ./build/orvath "$@"
fi
echo "play: no display; playing on a virtual one (xvfb-run)"
exec xvfb-run -a -s "-screen 0 1024x768x24" ./build/orvath "$@"
