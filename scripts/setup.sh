#!/usr/bin/env bash
# Installs the Debian packages the build, the show and the tests need (only
# the missing ones), then configures and builds into build/.
# Usage: scripts/setup.sh [--tests] [--bench]
#   --tests  also the test packages and the test suite
#   --bench  also the benchmarks (bench_scene, bench_render, bench_load)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=0 bench=0
for arg in "$@"; do
  case $arg in
    --tests) tests=1 ;;
    --bench) bench=1 ;;
    *) echo "setup: unknown option $arg (--tests, --bench)" >&2; exit 2 ;;
  esac
done

packages=(build-essential cmake pkg-config
  libsdl2-dev libvorbis-dev libogg-dev libstb-dev libsquish-dev zlib1g-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl1 libegl-mesa0
  nlohmann-json3-dev libtinygltf-dev libtinyobjloader-dev fonts-dejavu-core
  libcpp-httplib-dev xvfb xauth ffmpeg)
if ((tests || bench)); then
  packages+=(libgtest-dev libbenchmark-dev xdotool x11-apps imagemagick clang libclang-rt-14-dev clang-format)
  # The farm's test starts a single-node Slurm cluster of its own.
  ((tests)) && packages+=(slurmctld slurmd slurm-client munge)
  # The studio's page is tested in Debian's Chromium, driven through its
  # DevTools protocol.
  ((tests)) && packages+=(chromium python3-websocket)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "setup: these Debian packages are missing; install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

# Playing needs the player, the tool and the show's data; the tests are
# built only for the test command and the benchmarks only when asked for. A
# build folder that the test command set up keeps its tests when the show is
# played.
if ((tests || bench)); then
  # Warnings are errors in the project's own test builds only. What was not
  # asked for keeps its setting in an existing build folder, else stays out.
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  cached() { [[ -f build/CMakeCache.txt ]] && grep -q "^$1:BOOL=ON" build/CMakeCache.txt; }
  if ((tests)) || cached ORVATH_TESTS; then options+=(-DORVATH_TESTS=ON); else options+=(-DORVATH_TESTS=OFF); fi
  if ((bench)) || cached ORVATH_BENCH; then options+=(-DORVATH_BENCH=ON); else options+=(-DORVATH_BENCH=OFF); fi
  cmake -S . -B build "${options[@]}" > /dev/null
elif [[ -f build/CMakeCache.txt ]]; then
  cmake -S . -B build > /dev/null
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVATH_TESTS=OFF -DORVATH_BENCH=OFF > /dev/null
fi
cmake --build build -j "$(nproc)"
