#!/usr/bin/env python3
"""scripts/sync-check on captures made here: 32 x 24 grey frames and a WAV
whose pulses are placed by each case, with a timings.csv that puts them at
a chosen moment of the show.

usage: sync_check_test.py CASE SYNC_CHECK
Exit status: 0 passed, 1 failed, 77 skipped (no ffmpeg).
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

W, H, SAMPLES = 32, 24, 1470


def png(path, grey):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(row) for row in grey)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def capture(directory, start_ms, count, picture_pulses, sound_pulses, still=(), cut=None):
    """Frames whose brightness jumps at picture_pulses (frame: strength) and
    fades over four frames; sound with a burst at sound_pulses; frames in
    `still` all alike; at frame `cut` the picture turns to another."""
    rng = random.Random(7)
    level = 0.0
    samples = []
    with open(os.path.join(directory, "timings.csv"), "w") as t:
        t.write("elapsed_ms,render_ms\n")
        for k in range(count):
            t.write(f"{round(start_ms + k * 1000 / 30)},1.0\n")
            level = max(level * 0.5, picture_pulses.get(k, 0) * 120)
            base = 200 if cut is not None and k >= cut else 30
            if k in still:
                grey = [[base] * W for _ in range(H)]
            else:
                grey = [[min(255, int(base + level + rng.random() * 6)) for _ in range(W)]
                        for _ in range(H)]
            png(os.path.join(directory, f"frame-{k:06d}.png"), grey)
            burst = sound_pulses.get(k, 0)
            for i in range(SAMPLES):
                v = int(rng.uniform(-300, 300) + burst * 12000 * (1 - i / SAMPLES) *
                        (1 if i % 20 < 10 else -1))
                samples += [v, v]
    with wave.open(os.path.join(directory, "audio.wav"), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(struct.pack(f"<{len(samples)}h", *samples))


def run(tool, directory):
    r = subprocess.run([sys.executable, tool, directory], capture_output=True, text=True)
    rows = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 6 and parts[0].isdigit():
            rows[parts[0] + " " + parts[1]] = (float(parts[2]), int(parts[3]), " ".join(parts[5:]))
    return r.returncode, rows, r.stdout + r.stderr


def beats(count, rng, every=15, offset=3):
    return {k: rng.uniform(0.4, 1.0) for k in range(offset, count, every)}


def check(condition, what, output):
    if not condition:
        print(f"FAILED: {what}\n{output}")
        sys.exit(1)


def main():
    case, tool = sys.argv[1], sys.argv[2]
    if not shutil.which("ffmpeg"):
        print("SKIPPED: sync-check needs ffmpeg")
        sys.exit(77)
    rng = random.Random(11)
    directory = tempfile.mkdtemp(prefix="sync-check-test.")
    try:
        count = 300  # ten seconds inside the city, 52 to 62 s
        if case == "InTime":
            pulses = beats(count, rng)
            capture(directory, 52000, count, pulses, pulses)
            code, rows, out = run(tool, directory)
            check(list(rows) == ["3 city"], "one part, the city", out)
            r, lag, _ = rows["3 city"]
            check(r > 0.7 and lag == 0, "pulses in time: high correlation at lag 0", out)
            check(code == 0, "every part above the floor: exit 0", out)
        elif case == "OneFrameLate":
            pulses = beats(count, rng)
            capture(directory, 52000, count, {k + 1: s for k, s in pulses.items()}, pulses)
            code, rows, out = run(tool, directory)
            r, lag, _ = rows["3 city"]
            check(r > 0.7 and lag == 1, "a picture a frame late: lag +1", out)
        elif case == "Unrelated":
            sound = beats(count, rng)
            picture = {k: rng.uniform(0.4, 1.0) for k in rng.sample(range(count), 20)
                       if all(abs(k - s) > 3 for s in sound)}
            capture(directory, 52000, count, picture, sound)
            code, rows, out = run(tool, directory)
            r, _, _ = rows["3 city"]
            check(r < 0.3, "pulses apart from the sound: low correlation", out)
            check(code == 1 and "below 0.3: 3 city" in out, "the part named, exit 1", out)
        elif case == "StillSeconds":
            # Frames 90 to 160 (55.0 to 57.3 s) alike: 56 s has no motion at all.
            pulses = beats(count, rng)
            capture(directory, 52000, count, pulses, pulses, still=range(90, 161))
            code, rows, out = run(tool, directory)
            check(rows["3 city"][2] == "56 s", "the second without motion named", out)
        elif case == "CutIntoAPart":
            # 45 to 55 s: the cut into the city at 49.92 s (frame 148) turns
            # the whole picture; the city's pulses are in time.
            pulses = {k: s for k, s in beats(count, rng).items() if k != 148}
            capture(directory, 45000, count, pulses, pulses, cut=148)
            code, rows, out = run(tool, directory)
            check(sorted(rows) == ["2 sculpture", "3 city"], "two parts", out)
            check(rows["3 city"][0] > 0.7, "the cut into the city is not the city's motion", out)
        else:
            print(f"unknown case {case}")
            sys.exit(2)
        print(f"passed: {case}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
