#!/usr/bin/env python3
"""scripts/flash-check on captures made here: 160 x 120 frames at 30 fps whose
luminance each case sets frame by frame (over the whole frame or a share of
its columns), with a timings.csv that places them at a chosen moment.

usage: flash_check_test.py CASE FLASH_CHECK
Exit status: 0 passed, 1 failed, 77 skipped (no ffmpeg).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

W, H, FPS = 160, 120, 30


def srgb(lum):
    """The 8-bit grey whose relative luminance is nearest `lum`."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return min(range(256), key=lambda c: abs(linear(c) - lum))


def png(path, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def capture(directory, start_ms, levels, share=1.0, ground=0.0):
    """One frame per entry of `levels` (relative luminance): the left `share`
    of the frame's columns at that level, the rest at `ground`."""
    cut = round(W * share)
    g = srgb(ground)
    with open(os.path.join(directory, "timings.csv"), "w") as t:
        t.write("elapsed_ms,render_ms\n")
        for k, level in enumerate(levels):
            t.write(f"{round(start_ms + k * 1000 / FPS)},1.0\n")
            v = srgb(level)
            row = bytes([v, v, v] * cut + [g, g, g] * (W - cut))
            png(os.path.join(directory, f"frame-{k:06d}.png"), [row] * H)


def strobe(hz, low, high, seconds=3):
    """On for half of each period, off for the other half."""
    return [high if (k * hz / FPS) % 1 < 0.5 else low for k in range(seconds * FPS)]


def fades(frames, low, high, seconds=3):
    """Up over `frames` frames, down over as many, again and again."""
    out = []
    for k in range(seconds * FPS):
        phase = k % (2 * frames)
        x = phase / frames if phase < frames else 2 - phase / frames
        out.append(low + (high - low) * x)
    return out


# name: (levels, share of the frame, exit status, most flashes in a second,
#        extra arguments)
CASES = {
    # Black and white, full frame: four a second is over the limit, two is not.
    "Strobe4Hz": (strobe(4, 0.0, 1.0), 1.0, 1, 4, []),
    "Strobe2Hz": (strobe(2, 0.0, 1.0), 1.0, 0, 2, []),
    # Five a second over a fifth of the frame is under a quarter of it; over
    # a third of it, it counts.
    "StrobeOverAFifth": (strobe(5, 0.0, 1.0), 0.2, 0, 0, []),
    "StrobeOverAThird": (strobe(5, 0.0, 1.0), 0.34, 1, 5, []),
    # Fades whose frame-to-frame steps are under 0.1 count as much as jumps:
    # four frames up, four down (3.75 a second), and ten up, ten down.
    "FadeOverFourFrames": (fades(4, 0.05, 0.35), 1.0, 1, 4, []),
    "FadeOverTenFrames": (fades(10, 0.05, 0.35), 1.0, 1, 1, ["--limit", "0"]),
    # Changes that stay above 0.8 are not flashes; from under 0.8 they are.
    "BrightOnly": (strobe(4, 0.82, 1.0), 1.0, 0, 0, []),
    "BrightFromUnder": (strobe(4, 0.7, 1.0), 1.0, 1, 4, []),
    # A change of less than 0.1 is no flash, however fast.
    "SmallChange": (strobe(6, 0.3, 0.38), 1.0, 0, 0, []),
}


def check(condition, what, output):
    if not condition:
        print(f"FAILED: {what}\n{output}")
        sys.exit(1)


def run(tool, *args):
    r = subprocess.run([sys.executable, tool, *args], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    case, tool = sys.argv[1], sys.argv[2]
    if not shutil.which("ffmpeg"):
        print("SKIPPED: flash-check needs ffmpeg")
        sys.exit(77)
    directory = tempfile.mkdtemp(prefix="flash-check-test.")
    try:
        if case in CASES:
            levels, share, code, most, extra = CASES[case]
            capture(directory, 90000, levels, share)
            got, out = run(tool, directory, *extra)
            m = re.search(r"most flashes in one second: (\d+)", out)
            check(m and int(m[1]) == most, f"most flashes in a second: {most}", out)
            check(got == code, f"exit status {code}", out)
        elif case == "WhereAndWhichPart":
            # Calm from 98.0 s, a 4 Hz strobe from 99.0 to 101.0 s, calm to
            # 103.0 s: over the limit across the storm's end and into the
            # afterglow, each part's worst named.
            levels = [0.1] * 30 + strobe(4, 0.05, 0.6, 2) + [0.1] * 60
            capture(directory, 98000, levels)
            got, out = run(tool, directory)
            check(got == 1, "exit status 1", out)
            over = re.search(r"more than 3 a second in ([0-9.]+)-([0-9.]+) s$", out, re.M)
            check(over and 98.0 <= float(over[1]) <= 99.0 and
                  100.5 <= float(over[2]) <= 102.0, "the span over the limit", out)
            parts = dict(re.findall(r"^(\d \w+) +(\d+)", out, re.M))
            check(parts == {"4 storm": "4", "5 afterglow": "4"}, "each part's worst", out)
        elif case == "SpanOfACapture":
            # The strobe of WhereAndWhichPart; --from and --to count only the
            # frames shown between them.
            capture(directory, 98000, [0.1] * 30 + strobe(4, 0.05, 0.6, 2) + [0.1] * 60)
            for args, code, most in ((["--from", "101100"], 0, 0), (["--to", "99000"], 0, 0),
                                     (["--from", "99000", "--to", "101000"], 1, 4)):
                got, out = run(tool, directory, *args)
                m = re.search(r"most flashes in one second: (\d+)", out)
                check(got == code and m and int(m[1]) == most, f"{args}: {most}, exit {code}", out)
            got, out = run(tool, directory, "--from", "99000", "--to", "101000")
            check("99.00-" in out and "101.00 s" in out, "the span's own frames", out)
        elif case == "FramesFromAMoment":
            # Without timings.csv the frames' times follow --from.
            capture(directory, 0, strobe(4, 0.0, 1.0, 2))
            os.remove(os.path.join(directory, "timings.csv"))
            got, out = run(tool, directory, "--from", "50000")
            check(re.search(r"^3 city +4 +50\.03-51\.03 s$", out, re.M),
                  "the city's worst second, from --from", out)
        elif case == "BadUse":
            capture(directory, 0, [0.0] * 10)
            for args in (["--limit", "-1", directory], ["--fps", "0", directory],
                         [os.path.join(directory, "none")], ["--grid", "big", directory],
                         ["--from", "500", "--to", "100"]):
                got, out = run(tool, *args)
                check(got == 2, f"exit 2 for {args}", out)
        else:
            print(f"unknown case {case}")
            sys.exit(2)
        print(f"passed: {case}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
