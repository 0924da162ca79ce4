#!/usr/bin/env bash
# Builds every libFuzzer target in a tree of its own (build-fuzz, clang with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for SECONDS
# (default 60) on a seed corpus made fresh by code:
#   fuzz/make_NAME_seeds.sh ORVATH_TOOL DIR   (a script beside the target), or
#   make_NAME_seeds DIR                       (a program built in the tree),
# with the dictionary fuzz/NAME.dict when there is one.
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/NAME/.
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]   (NAME: scene, scene_source, ...;
# all targets when none is named)
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build-fuzz
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVATH_FUZZ=ON -DORVATH_TESTS=OFF -DORVATH_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DORVATH_SANITIZE=address,undefined > "$tree.configure.log"
targets=$(sed -n 's/^orvath_fuzz(\([A-Za-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
if [ $# -gt 1 ]; then
  shift
  chosen=""
  for name in "$@"; do
    echo "$targets" | grep -qx "fuzz_$name" || { echo "fuzz.sh: no target fuzz_$name" >&2; exit 2; }
    chosen="$chosen fuzz_$name"
  done
  targets=$chosen
fi
seed_programs=$(sed -n 's/^add_executable(\(make_[A-Za-z0-9_]*_seeds\).*/\1/p' "$root/fuzz/CMakeLists.txt")
cmake --build "$tree" -j2 --target base $targets $seed_programs
# The scene seed script needs the tool; a tree where it does not build still fuzzes.
cmake --build "$tree" -j2 --target orvath-tool > "$tree/tool-build.log" 2>&1 || echo "fuzz.sh: orvath-tool did not build; seed scripts that need it get none"

export ORVATH_MODULES=$tree/modules ORVATH_LOG=/dev/null
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The targets read their files through the CPU halves of the engine alone.
bash "$root/scripts/check-no-gl.sh" $(for t in $targets; do echo "$tree/$t"; done) > "$tree/no-gl.log" ||
  { cat "$tree/no-gl.log"; echo "fuzz.sh: a fuzz target links the GL side"; exit 1; }
status=0
for t in $targets; do
  name=${t#fuzz_}
  seeds=$tree/seeds/$name
  findings=$tree/findings/$name
  rm -rf "$seeds" && mkdir -p "$seeds" "$findings"
  if [ -f "$root/fuzz/make_${name}_seeds.sh" ]; then
    # Seeds the tool refuses are a fault of the seed maker: the run fails.
    sh "$root/fuzz/make_${name}_seeds.sh" "$tree/orvath-tool" "$seeds" ||
      { echo "fuzz.sh: the seeds of $t cannot be made"; status=1; }
  else
    program=$(find "$tree" -maxdepth 2 -name "make_${name}_seeds" -type f -perm -u+x | head -1)
    [ -n "$program" ] && "$program" "$seeds"
  fi
  bin=$(find "$tree" -name "$t" -type f -perm -u+x | head -1)
  dict=""
  [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
  # A target that steps frames finds a frame that runs away by its time-out.
  timeout=10
  [ "$name" = frame ] && timeout=5
  echo "== $t: $(ls "$seeds" | wc -l) seeds, $seconds s${dict:+, $name.dict}, time-out $timeout s"
  if ! (cd "$findings" && "$bin" $dict -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=$timeout \
          -print_final_stats=1 "$seeds" 2>&1 | tail -25); then
    status=1
  fi
  if ls "$findings" | grep -qE '^(crash|leak|timeout|oom)-'; then
    echo "== $t: findings in $findings"
    status=1
  fi
done
exit $status
