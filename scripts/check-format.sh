#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is formatted with its
# .clang-format; prints the files that are not. Fix them with
#   git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
# Usage: scripts/check-format.sh   (the test command runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
bad=()
while IFS= read -r f; do
  clang-format --dry-run --Werror "$f" > /dev/null 2>&1 || bad+=("$f")
done < <(git ls-files '*.cpp' '*.h' '*.c')
if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "check-format.sh: ${#bad[@]} files differ from .clang-format"
  exit 1
fi
echo "check-format.sh: every source follows .clang-format"
