#!/usr/bin/env bash
# What CI runs after the test command (scripts/test.sh): the whole suite and
# the show again under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/sanitize.sh, build-asan/), a 20-second run of every fuzz target
# (scripts/fuzz.sh, build-fuzz/), and the GCC Release and clang builds, the
# latter with the benchmarks (scripts/build-matrix.sh). Needs the test
# command's packages.
# Usage: scripts/proof.sh [ctest arguments for the sanitizer suite]
#   (default: -E '^Farm\.')
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
elapsed() { echo "$(( $(date +%s) - start )) s"; }
# Without arguments, every test but the farm's: it runs the same player
# under a Slurm cluster one test at a time, and the capture and video tests
# already take that code through the sanitizers; the test command runs it.
if [ $# -eq 0 ]; then set -- -E '^Farm\.'; fi
bash scripts/sanitize.sh "$@"
echo "proof.sh: sanitizer suite and show done after $(elapsed)"
bash scripts/fuzz.sh 20
echo "proof.sh: fuzz runs done after $(elapsed)"
bash scripts/build-matrix.sh
echo "proof.sh: GCC Release and clang builds done after $(elapsed)"
