#!/usr/bin/env bash
# Installs what the tests need, builds, and runs the whole suite. Rendering
# tests use SDL's offscreen driver; the few tests that need a real window get
# a virtual X display; sound tests use SDL's dummy and disk audio drivers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
export SDL_AUDIODRIVER=dummy
cd build
xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j 2 "$@"
