#!/usr/bin/env bash
# The builds users make, besides the test build: a GCC Release build of the
# programs (build-release/) and a clang build of everything, tests included
# (build-clang/), both with warnings as errors. CI runs it; each takes a few
# minutes on 2 cores.
# Usage: scripts/build-matrix.sh [release|clang]...   (both when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(release clang)
for b in "${builds[@]}"; do
  case $b in
    release) args=(-DCMAKE_BUILD_TYPE=Release -DORVATH_TESTS=OFF -DORVATH_BENCH=OFF) ;;
    clang) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "build-matrix.sh: no build named $b (release, clang)" >&2; exit 2 ;;
  esac
  tree=$root/build-$b
  start=$(date +%s)
  if ! { cmake -S "$root" -B "$tree" "${args[@]}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON &&
         cmake --build "$tree" -j "$(nproc)"; } > "$tree.log" 2>&1; then
    grep -E -A5 "error|warning" "$tree.log" | head -60
    echo "build-matrix.sh: the $b build failed (log: $tree.log)"
    exit 1
  fi
  echo "build-matrix.sh: the $b build passed in $(( $(date +%s) - start )) s"
done
