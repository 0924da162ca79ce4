#!/usr/bin/env bash
# Installs what the tests need, builds, and runs the whole suite in a shuffled
# order; then the same suite and the show under AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh) and a short run of every
# fuzz target (scripts/fuzz.sh), and last the GCC Release and clang builds
# (scripts/build-matrix.sh). The sources are first checked against
# .clang-format (scripts/check-format.sh). Rendering tests use SDL's offscreen driver;
# the few tests that need a real window get a virtual X display; sound tests
# use SDL's dummy and disk audio drivers.
# After the suite, scripts/check-release.sh unpacks the release archive and
# plays from it, and runs the play command without a display.
# ORVATH_QUICK=1 runs the first part only.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/setup.sh --tests
bash scripts/check-format.sh
export SDL_AUDIODRIVER=dummy GTEST_SHUFFLE=1
(cd build && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --schedule-random -j 2 "$@")
echo "test.sh: suite done after $(( $(date +%s) - start )) s"
bash scripts/check-release.sh
[[ "${ORVATH_QUICK:-0}" == 1 ]] && exit 0
bash scripts/sanitize.sh "$@"
echo "test.sh: sanitizer suite done after $(( $(date +%s) - start )) s"
bash scripts/fuzz.sh 20
echo "test.sh: fuzz runs done after $(( $(date +%s) - start )) s"
bash scripts/build-matrix.sh
echo "test.sh: GCC Release and clang builds done after $(( $(date +%s) - start )) s"
