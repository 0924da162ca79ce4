#!/usr/bin/env bash
# The whole test suite once more, in a build of its own (build-asan/) with
# AddressSanitizer and UndefinedBehaviorSanitizer, shuffled; then the show
# itself captured at one frame per second under them. Any report fails the
# run. Leaks that Mesa's and D-Bus's libraries keep until the process ends are
# suppressed (scripts/lsan.supp); our own code is not.
# Usage: scripts/sanitize.sh [ctest arguments]   (the test command's packages must be there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build-asan
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVATH_BENCH=OFF \
  -DORVATH_SANITIZE=address,undefined -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > /dev/null
cmake --build "$tree" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export SDL_AUDIODRIVER=dummy GTEST_SHUFFLE=1
# The playback tests compare what SDL's audio thread wrote in real time with
# the decoded stream; slowed down by the sanitizers the thread falls behind
# and the sound has gaps that are no fault of the code. They run in the plain
# suite and under ThreadSanitizer (scripts/tsan-audio.sh).
export GTEST_FILTER='-MusicPlayback.*'
# LeakSanitizer's tracer stops every thread at exit; with one llvmpipe thread
# per core on a machine of many cores it has been seen to crash there, after
# the test passed. Two rasteriser threads draw the same pictures.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
cd "$tree"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --schedule-random -j 2 "$@"

# The show under the sanitizers: 125 frames, every part, every effect.
capture=$tree/show-capture
rm -rf "$capture"
echo "sanitize.sh: the show at 1 frame per second under the sanitizers"
if ! SDL_VIDEODRIVER=offscreen ORVATH_LOG=$tree/show-capture.log \
     "$tree/orvath" --capture "$capture" --fps 1 > "$tree/show-capture.out" 2>&1; then
  cat "$tree/show-capture.out"
  echo "sanitize.sh: the show failed under the sanitizers"
  exit 1
fi
frames=$(ls "$capture" | grep -c '^frame-')
echo "sanitize.sh: the show played clean under the sanitizers ($frames frames)"
