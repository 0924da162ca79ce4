#!/usr/bin/env bash
# Installs the Debian packages the build, the show and the tests need (only
# the missing ones), then configures and builds into build/.
# Usage: scripts/setup.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config
  libsdl2-dev libvorbis-dev libogg-dev libstb-dev libsquish-dev zlib1g-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl1 libegl-mesa0
  nlohmann-json3-dev libtinygltf-dev libtinyobjloader-dev fonts-dejavu-core
  xvfb xauth ffmpeg)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libbenchmark-dev xdotool x11-apps imagemagick clang libclang-rt-14-dev clang-format)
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

# Playing needs the player, the tool and the show's data; the tests and
# benchmarks are built only for the test command. A build folder that the
# test command set up keeps its tests when the show is played.
if [[ "${1:-}" == "--tests" ]]; then
  # Warnings are errors in the project's own test builds only.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVATH_TESTS=ON -DORVATH_BENCH=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > /dev/null
elif [[ -f build/CMakeCache.txt ]]; then
  cmake -S . -B build > /dev/null
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVATH_TESTS=OFF -DORVATH_BENCH=OFF > /dev/null
fi
cmake --build build -j "$(nproc)"
