#!/usr/bin/env bash
# The test command: installs what the tests need (only what is missing),
# checks the sources against .clang-format, builds the programs, the show and
# the suite into build/ (no benchmarks, no fuzz targets), runs the whole suite
# in a shuffled order, then checks the release archive and the play command
# without a display (scripts/check-release.sh). The layer map and the tool
# without GL are checked as tests of the suite. Rendering tests use SDL's
# offscreen driver; the few tests that need a real window get a virtual X
# display; sound tests use SDL's dummy and disk audio drivers.
# What CI adds after it (sanitizers, fuzzing, other compilers) is
# scripts/proof.sh.
# Usage: scripts/test.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
elapsed() { echo "$(( $(date +%s) - start )) s"; }
bash scripts/setup.sh --tests
echo "test.sh: set-up and build done after $(elapsed)"
bash scripts/check-format.sh
export SDL_AUDIODRIVER=dummy GTEST_SHUFFLE=1
(cd build && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --schedule-random -j 2 "$@")
echo "test.sh: suite done after $(elapsed)"
bash scripts/check-release.sh
echo "test.sh: all passed in $(elapsed)"
