#!/usr/bin/env bash
# Checks what a user gets without building anything:
# 1. the release archive: packed from build/ with cpack, unpacked into a fresh
#    folder, the player started there from another working directory prints
#    its version and captures a few frames of the show, which must equal the
#    build folder's own frames of the same moments;
# 2. the play command on a machine without a display: it says so, exports a
#    short span of the show to a video and says where.
# Needs a built build/ (scripts/setup.sh). Exit 0 when both hold.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
archive="build/orvath-$version-Linux.tar.gz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd build && cpack -G TGZ > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
[[ -f "$archive" ]] || { echo "check-release: $archive was not made"; exit 1; }
echo "check-release: $archive, $(du -k "$archive" | cut -f1) KiB"
tar -xzf "$archive" -C "$work"
unpacked="$work/orvath-$version-Linux"
for f in orvath README modules/libbase.so modules/libwm.so modules/libtl.so data/part1.fex \
  shaders/gauss_blur_h.ps textures/stone.dds data/music.ogg; do
  [[ -e "$unpacked/$f" ]] || { echo "check-release: the archive lacks $f"; exit 1; }
done
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
"$unpacked/orvath" --version | grep -qx "orvath $version" ||
  { echo "check-release: --version does not print orvath $version"; exit 1; }
span=(--from 30000 --to 30400 --fps 5)
SDL_VIDEODRIVER=offscreen "$unpacked/orvath" --capture "$work/unpacked-frames" "${span[@]}"
SDL_VIDEODRIVER=offscreen ORVATH_LOG="$work/build.log" "$root/build/orvath" \
  --capture "$work/build-frames" "${span[@]}"
for k in 0 1; do
  f=$(printf "frame-%06d.png" $k)
  cmp -s "$work/unpacked-frames/$f" "$work/build-frames/$f" ||
    { echo "check-release: $f of the unpacked player differs from the build's"; exit 1; }
done
echo "check-release: the unpacked player plays from its own folder"

cd "$root"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER bash scripts/play.sh --to 1000 --fps 30 2>&1)
video="$root/build/show.mp4"
grep -q "^play: no display here" <<< "$out" &&
  grep -qx "play: the show is in $video" <<< "$out" &&
  [[ -s "$video" ]] || { echo "check-release: the play command without a display:"; echo "$out"; exit 1; }
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$video")
[[ "$frames" == 30 ]] || { echo "check-release: $video holds $frames frames, not 30"; exit 1; }
echo "check-release: without a display the play command left $video"
