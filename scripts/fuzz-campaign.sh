#!/usr/bin/env bash
# A long fuzzing campaign: every libFuzzer target at once, each for SECONDS
# (default 1800), at the lowest priority so the machine stays usable. Builds
# the targets and their seed corpora with scripts/fuzz.sh first. Each target
# grows its corpus in build-fuzz/campaign/NAME/corpus; its log and final
# figures (executions, coverage, features, corpus size) are in
# build-fuzz/campaign/NAME/log, and a summary line per target is printed at
# the end. Findings land in build-fuzz/campaign/NAME/ as crash-*, leak-*,
# timeout-* or oom-*.
# Usage: scripts/fuzz-campaign.sh [SECONDS] [NAME...]   (all targets when none is named)
set -euo pipefail
seconds=${1:-1800}
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build-fuzz
bash "$root/scripts/fuzz.sh" 1 > "$tree.campaign-build.log" 2>&1 || {
  tail -40 "$tree.campaign-build.log"; echo "fuzz-campaign.sh: the targets did not build or a seed failed"; exit 1; }
targets=$(sed -n 's/^orvath_fuzz(\([A-Za-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
if [ $# -gt 1 ]; then
  shift
  targets=$(printf 'fuzz_%s\n' "$@")
fi
export ORVATH_MODULES=$tree/modules ORVATH_LOG=/dev/null
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in $targets; do
  name=${t#fuzz_}
  dir=$tree/campaign/$name
  rm -rf "$dir" && mkdir -p "$dir/corpus"
  cp "$tree/seeds/$name/"* "$dir/corpus/" 2>/dev/null || true
  bin=$(find "$tree" -name "$t" -type f -perm -u+x | head -1)
  dict=""
  [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
  # Eight targets share the cores, so an input can wait seconds for one:
  # the time-out is wall time and is set well above what any input needs
  # alone (a second), or waiting would be reported as a hang.
  (cd "$dir" && exec nice -n 19 "$bin" $dict -max_total_time="$seconds" -rss_limit_mb=2048 \
     -timeout=120 -print_final_stats=1 corpus > log 2>&1) &
  pids+=($!)
  echo "fuzz-campaign.sh: $t started ($(ls "$dir/corpus" | wc -l) seeds)"
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in $targets; do
  name=${t#fuzz_}
  dir=$tree/campaign/$name
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  found=$(ls "$dir" | grep -E '^(crash|leak|timeout|oom)-' || true)
  echo "$t: $execs executions; last: $last; corpus $(ls "$dir/corpus" | wc -l) files; findings: ${found:-none}"
  [ -n "$found" ] && status=1
done
exit $status
