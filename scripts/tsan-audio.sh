#!/usr/bin/env bash
# Builds the sound tests with ThreadSanitizer in a tree of their own and runs
# them: the mixer's end notification restarts the music on the audio thread
# while the main thread seeks, and both must meet only under their locks; the
# player's --video mode renders its sound on a thread of its own (run by the
# second binary where ffmpeg is installed). A report fails the run.
# Usage: scripts/tsan-audio.sh [BUILD_DIR]   (default build-tsan-audio)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tsan-audio}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVATH_SANITIZE=thread \
  -DORVATH_BENCH=OFF > /dev/null
cmake --build "$build" -j2 --target test_audio test_audio_app orvath
# halt_on_error: the first report fails the run; second_deadlock_stack names both lock orders.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
"$build/tests/test_audio"
"$build/tests/test_audio_app"
echo "tsan-audio: clean"
