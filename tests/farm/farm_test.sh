#!/usr/bin/env bash
# The farm on a real Slurm cluster started here (scripts/slurm-local.sh):
# 1. a span of the show exported in three segments and joined equals the same
#    span exported by one process: as many frames, the same length, the same
#    sound samples (both in Matroska, PCM), the pictures within the encoder's
#    loss of each other;
# 2. a task cancelled while it runs (scancel) leaves the export unfinished
#    and says which segment is missing; the same command again submits only
#    that segment and the join; the file (MP4, the sound encoded once) has
#    the first export's pictures and the span's samples encoded once.
# Usage: farm_test.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no
# root, no Slurm, no ffmpeg, the show not built: said on stdout).
set -uo pipefail
build=$(cd "${1:?usage: farm_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || skip "Slurm cannot start here: slurmd needs root"
for tool in munged slurmctld slurmd sbatch scancel squeue ffmpeg ffprobe; do
  command -v $tool > /dev/null || skip "$tool is missing (scripts/setup.sh --tests installs it)"
done
[ -f "$build/data/part1.fex" ] || skip "the show is not built in $build"

work=$(mktemp -d /tmp/orvath-farm-test.XXXXXX)
cluster=$work/cluster
trap '"$root/scripts/slurm-local.sh" stop "$cluster" > /dev/null 2>&1; rm -rf "$work"' EXIT
ORVATH_SLURM_PORT=$((20000 + $$ % 20000)) "$root/scripts/slurm-local.sh" start "$cluster" > "$work/start.txt" ||
  fail "the single-node cluster did not start"
export SLURM_CONF=$cluster/slurm.conf
export SDL_AUDIODRIVER=dummy ORVATH_LOG=$work/orvath.log
farm() { "$root/scripts/farm" --player "$build/orvath" "$@"; }

# The span: the sculpture's last second and the city's first two, at 30 fps
# (90 frames, three segments of 30), anti-aliased as the farm's exports are
# by default; the one process is told the same, its own default depending on
# this machine's cores.
span=(--from 48000 --to 51000 --fps 30 --aa 2)
decoded() { ffmpeg -v error -i "$1" -map 0:v:0 -f rawvideo -pix_fmt rgb24 - | md5sum | cut -d' ' -f1; }
sound() { ffmpeg -v error -i "$1" -map 0:a:0 -f s16le -ac 2 -ar 44100 - | md5sum | cut -d' ' -f1; }
count() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
# The streams' lengths (the container's own may round a millisecond apart).
length() { ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 "$1" | tr '\n' ' '; }

echo "== one process"
"$build/orvath" --video "$work/single.mkv" "${span[@]}" > /dev/null 2>&1 || fail "the single-process export failed"

# Matroska keeps the joined sound as the segments hold it (PCM): sample for
# sample the single process's.
echo "== the farm, three segments"
farm "$work/farm.mkv" --segments 3 "${span[@]}" --wait || fail "the farm export failed"
[ "$(count "$work/farm.mkv")" = 90 ] || fail "the joined file holds $(count "$work/farm.mkv") frames, not 90"
[ "$(count "$work/single.mkv")" = 90 ] || fail "the single file holds $(count "$work/single.mkv") frames"
[ "$(length "$work/farm.mkv")" = "$(length "$work/single.mkv")" ] ||
  fail "lengths differ: $(length "$work/farm.mkv") against $(length "$work/single.mkv")"
[ "$(sound "$work/farm.mkv")" = "$(sound "$work/single.mkv")" ] || fail "the sound samples differ"
# Each side went through the encoder once, in pieces or not: the pictures
# differ by its loss only.
psnr=$(ffmpeg -v info -i "$work/farm.mkv" -i "$work/single.mkv" -lavfi psnr -f null - 2>&1 |
  sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1)
echo "PSNR of the joined pictures against the single file: $psnr dB"
awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 >= 40) }' || fail "PSNR $psnr dB is under 40"
# The segments hold the span's sound sample for sample: 1470 samples a frame
# at 30 fps, 30 frames each.
for k in 0 1 2; do
  seg=$work/.farm.mkv.farm/seg-000$k.mkv
  bytes=$(ffmpeg -v error -i "$seg" -map 0:a:0 -f s16le - | wc -c)
  [ "$bytes" = $((30 * 1470 * 4)) ] || fail "segment $k holds $((bytes / 4)) sound samples, not $((30 * 1470))"
done

echo "== a task cancelled while it runs"
farm "$work/again.mp4" --segments 3 "${span[@]}" > "$work/submit.txt" || fail "the second submission failed"
array=$(sed -n 's/^farm: array job \([0-9]*\):.*/\1/p' "$work/submit.txt")
[ -n "$array" ] || fail "no array job in: $(cat "$work/submit.txt")"
for _ in $(seq 1 300); do
  state=$(squeue -h -r -j "$array" -o '%i %T' 2> /dev/null | awk -v id="${array}_1" '$1 == id { print $2 }')
  [ "$state" = RUNNING ] && break
  sleep 0.1
done
[ "$state" = RUNNING ] || fail "task 1 never ran (state '$state')"
# Cancelled while the player writes its segment (a job cancelled as it is
# being started may still run its script).
partial=$work/.again.mp4.farm/.seg-0001.partial.mkv
for _ in $(seq 1 400); do
  [ -e "$partial" ] && break
  sleep 0.05
done
[ -e "$partial" ] || fail "task 1 never started writing its segment"
scancel "${array}_1" || fail "scancel failed"
for _ in $(seq 1 600); do
  [ -z "$(squeue -h -o %i 2> /dev/null)" ] && break
  sleep 0.2
done
[ ! -e "$work/again.mp4" ] || fail "the export finished although a task was cancelled"
"$root/scripts/farm" --player "$build/orvath" "$work/again.mp4" --segments 3 "${span[@]}" --wait > "$work/rerun.txt" 2>&1 ||
  fail "the second run did not finish the file: $(cat "$work/rerun.txt")"
cat "$work/rerun.txt"
grep -q "^farm: array job [0-9]*: 1 of 3 segments" "$work/rerun.txt" ||
  fail "the second run did not submit just the cancelled segment"
[ "$(count "$work/again.mp4")" = 90 ] || fail "the recovered file holds $(count "$work/again.mp4") frames"
[ "$(decoded "$work/again.mp4")" = "$(decoded "$work/farm.mkv")" ] ||
  fail "the recovered file's pictures differ from the first farm export's"
# Its sound is the single process's samples encoded once (AAC, as the join
# encodes it): the same as encoding them in one go.
ffmpeg -v error -i "$work/single.mkv" -map 0:a -c:a aac -b:a 192k "$work/once.mp4" || fail "ffmpeg"
[ "$(sound "$work/again.mp4")" = "$(sound "$work/once.mp4")" ] ||
  fail "the recovered file's sound is not the span's samples encoded once"
echo "PASS"
