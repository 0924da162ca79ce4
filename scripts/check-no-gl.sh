#!/usr/bin/env bash
# Checks that programs link none of the GL side of the engine: no GL entry
# point, no GL binding, window, texture manager or renderer is in their symbol
# tables. The test suite runs it on orvath-tool, scripts/fuzz.sh on the fuzz
# targets. Usage: scripts/check-no-gl.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  found=$(nm -C "$program" | grep -E ' [TtBbDd] (gl[A-Z][A-Za-z0-9]*|gl_open|window_open|tex_load|scene_render|scene_upload)\b' | head -5 || true)
  if [ -n "$found" ]; then
    echo "$program links the GL side of the engine:"; echo "$found"; status=1
  else
    echo "$program: no GL linked"
  fi
done
exit $status
