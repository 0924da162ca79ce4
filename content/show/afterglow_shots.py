#!/usr/bin/env python3
"""Writes the afterglow's scene (afterglow.json), timeline (part5.json) and
the layer file of its dissolves (afterglow_dissolve.ife).

The afterglow is four shots cut on the music's phrases (beats 208, 224, 240,
256 and the show's end at 125 s). Each shot has its own stretch of scene
time: its camera keys, the torus's turn, the field of view and the light sit
in that stretch, and the timeline's scene operator jumps from one stretch to
the next at a cut. The first and last key of every shot are repeated one
unit apart, so that the camera's curve in one shot never bends toward the
keys of the next.

The module also tells layer_keys.py where the torus stands on the screen at
any time of the part (glow_on_screen), so that the beat glow sits on it.

Usage: content/show/afterglow_shots.py
Run it from anywhere; it writes next to itself. Then build.
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BEAT = 480  # ms at 125 BPM
START = 208 * BEAT  # 99840 ms, the section's first beat
END = 125000  # the show's end
# The window opens before the section: over the storm's last frames the part
# only copies the picture (its first picture burns out of the storm's last).
# A key starts at the first thousandth of the window at or after its time, so
# the window is one in which the section's first beat falls exactly on a
# thousandth: 2040 ms before it, 75 of its 27.2 ms thousandths.
WINDOW_START = START - 2040
STORM_COPY = START - 100  # from here the storm's frames are copied
TORUS = (0.0, 0.0, 104.0)  # the torus's centre and the embers' source
TORUS_RADIUS = 102.0  # its outer radius

# Each shot: beats, the scene time it starts at, the camera's keys (position,
# target) spread evenly over the shot, the field of view in degrees (start,
# end), the torus's turn about z in degrees (start, end) and the light.
SHOTS = [
    {   # close on the torus: its reflections, the embers rising out of it
        "name": "close", "beats": (208, 224), "scene": 0,
        "camera": [((-170, -235, 60), (0, 0, 138)),
                   ((-60, -262, 78), (0, 0, 134)),
                   ((70, -250, 92), (0, 0, 130))],
        "fov": (46, 44), "turn": (-18, 14), "light": (-700, 500, 420),
    },
    {   # low beside the torus, looking up the embers' trails
        "name": "embers", "beats": (224, 240), "scene": 20000,
        "camera": [((330, -190, 24), (-20, 10, 330)),
                   ((345, -130, 30), (-15, 5, 336)),
                   ((350, -70, 36), (-10, 0, 342))],
        "fov": (50, 47), "turn": (30, 60), "light": (600, -700, 700),
        "glow_offset": (0, 0, 120), "glow_size": 2.5, "glow_gain": 2.0, "glint_arc": 0.3,
    },
    {   # low over the sea's surface toward the torus and the low light
        "name": "sea", "beats": (240, 256), "scene": 40000,
        "camera": [((-230, -760, 7), (0, 0, 56)),
                   ((-125, -680, 6.5), (0, 0, 54)),
                   ((-20, -600, 6), (0, 0, 52))],
        "fov": (30, 28), "turn": (26, 40), "light": (60, 1800, 160), "glow_gain": 2.0,
    },
    {   # the last wide pull-back, up and away over the sea
        "name": "wide", "beats": (256, 260.4166), "scene": 60000,
        "camera": [((170, 360, 150), (0, 0, 130)),
                   ((420, 1200, 420), (0, 0, 120))],
        "fov": (40, 44), "turn": (-30, -22), "light": (-300, -2500, 250),
    },
]


# The lead's phrase (d, twice, then rests): a long note on each half bar but
# the second and fourth bars' last halves, in beats of the section.
LEAD_NOTES = [0, 2, 4, 8, 10, 12, 16, 18, 20, 24, 26, 28]
TURN_STEP = 9  # degrees the torus turns on each of the lead's notes


def thousandth(ms):
    """The first thousandth of the window at or after a show time: where a
    key from that time starts."""
    return math.ceil((ms - WINDOW_START) * 1000 / (END - WINDOW_START) - 1e-9)


def thousandth_ms(q):
    return WINDOW_START + q * (END - WINDOW_START) / 1000


def part_time(ms):
    """The layer files' time (the part's milliseconds from beat 208) at which
    the project's keys from show time `ms` act."""
    return math.ceil(thousandth_ms(thousandth(ms)) - START)


# The end of the section's first thousandth: the frames of the crash.
CRASH_END = math.floor(thousandth_ms(thousandth(START) + 1))

# The layer files' time runs in the part's milliseconds to the start of the
# window's last thousandth.
LAYER_END = round(thousandth_ms(999) - START)


def shot_ms(shot):
    a, b = shot["beats"]
    return round(a * BEAT), min(END, round(b * BEAT))


def camera_keys(shot, part):
    """The shot's keys of one track (part 0: position, 1: target), in scene
    time, the first and last repeated one unit apart."""
    a, b = shot_ms(shot)
    t0, t1 = shot["scene"], shot["scene"] + (b - a)
    points = [p[part] for p in shot["camera"]]
    n = len(points)
    times = [round(t0 + (t1 - t0) * i / (n - 1)) for i in range(n)]
    keys = [(t0, points[0])]
    keys += [(times[0] + 1, points[0])] + list(zip(times[1:-1], points[1:-1]))
    keys += [(times[-1] - 1, points[-1]), (t1, points[-1])]
    return keys


def track(shots, part):
    keys = []
    for shot in shots:
        keys += camera_keys(shot, part)
    return keys


def cubic(keys, t):
    """The player's camera curve: a Bezier segment per pair of keys with the
    control points K + E, E = (next - previous) / 6 (core/keyframes.cpp)."""
    if t <= keys[0][0]:
        return keys[0][1]
    if t >= keys[-1][0]:
        return keys[-1][1]
    i = next(i for i in range(len(keys) - 1) if keys[i][0] <= t < keys[i + 1][0])
    n = len(keys)

    def ease(j):
        if n == 1:
            return (0, 0, 0)
        a = keys[min(j + 1, n - 1)][1]
        b = keys[max(j - 1, 0)][1]
        return tuple((x - y) / 6 for x, y in zip(a, b))

    (ta, p0), (tb, p1) = keys[i], keys[i + 1]
    e0, e1 = ease(i), ease(i + 1)
    u = (t - ta) / (tb - ta)
    v = 1 - u
    w = (v * v * v, 3 * v * v * u, 3 * v * u * u, u * u * u)
    return tuple(w[0] * a + w[1] * (a + c) + w[2] * (b - d) + w[3] * b
                 for a, b, c, d in zip(p0, p1, e0, e1))


def shot_at(ms):
    for shot in SHOTS:
        a, b = shot_ms(shot)
        if a <= ms < b:
            return shot
    return SHOTS[-1]


def lerp(pair, f):
    return pair[0] + (pair[1] - pair[0]) * f


def on_screen(point, part_ms):
    """Where a point of the scene shows at a time of the part (0 = beat 208):
    (x, y) in the 1024 x 768 layer frame (origin bottom left) and the scale
    there (frame units per scene unit); None behind the camera."""
    ms = START + part_ms
    shot = shot_at(ms)
    a, b = shot_ms(shot)
    f = min(1.0, max(0.0, (ms - a) / (b - a)))
    t = shot["scene"] + min(ms - a, b - a)
    eye = cubic(track(SHOTS, 0), t)
    target = cubic(track(SHOTS, 1), t)
    fov = math.radians(lerp(shot["fov"], f))
    forward = norm(sub(target, eye))
    side = norm(cross(forward, (0, 0, 1)))
    up = cross(side, forward)
    d = sub(point, eye)
    z = dot(d, forward)
    if z <= 1:
        return None
    k = 1 / math.tan(fov / 2)
    x = dot(d, side) * k / z / (4 / 3)
    y = dot(d, up) * k / z
    return 512 + 512 * x, 384 + 384 * y, k / z * 384


def glow_on_screen(part_ms):
    """The torus's glow at a time of the part: (x, y, size) in the layer
    frame, on the shot's glow point (the torus's centre, or the top of its
    ring where the embers leave it), as wide as the torus shows."""
    shot = shot_at(START + part_ms)
    point = tuple(c + o for c, o in zip(TORUS, shot.get("glow_offset", (0, 0, 0))))
    x, y, scale = on_screen(point, part_ms)
    return x, y, min(800, scale * TORUS_RADIUS * shot.get("glow_size", 2.0))


def glint_on_screen(part_ms, u):
    """A point of the glass facing the camera at a time of the part: the
    ring's tube at the angle u (0..1 of a turn about the torus's centre,
    from the top of the shot's arc), in the layer frame, with the ring's
    radius there (frame units); None when it is behind the camera."""
    ms = START + part_ms
    shot = shot_at(ms)
    a, b = shot_ms(shot)
    f = min(1.0, max(0.0, (ms - a) / (b - a)))
    spread = shot.get("glint_arc", 1.0)  # the share of the ring that shows
    angle = math.pi / 2 + (u - 0.5) * 2 * math.pi * spread
    turn = math.radians(lerp(shot["turn"], f))
    x, z = 80 * math.cos(angle), 80 * math.sin(angle)
    point = (TORUS[0] + x * math.cos(turn), TORUS[1] + x * math.sin(turn), TORUS[2] + z)
    t = shot["scene"] + min(ms - a, b - a)
    eye = cubic(track(SHOTS, 0), t)
    point = tuple(p + 22 * d for p, d in zip(point, norm(sub(eye, point))))
    where = on_screen(point, part_ms)
    centre = on_screen(TORUS, part_ms)
    if where is None or centre is None:
        return None
    return where[0], where[1], centre[2] * 80


def glow_gain(part_ms):
    """How much brighter than the first shot's the shot's glow pulses."""
    return shot_at(START + part_ms).get("glow_gain", 1.0)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    length = math.sqrt(dot(a, a))
    return tuple(x / length for x in a)


def xyz(t, p):
    return {"time": t, "x": round(p[0], 2), "y": round(p[1], 2), "z": round(p[2], 2)}


def scene():
    light_keys = []
    for shot in SHOTS:
        a, b = shot_ms(shot)
        light_keys += [xyz(shot["scene"], shot["light"]),
                       xyz(shot["scene"] + b - a, shot["light"])]
    return {
        "name": "afterglow",
        "camerafov": 0.8,
        "cameranear": 4,
        "camerafar": 9000,
        "materials": [
            # the glass seen close: its texture filtered without mipmaps
            {"name": "shell", "texturename": "glass.dds", "textured": 1, "magtype": 1,
             "utile": 2, "vtile": 1, "ambient": [0.75, 0.5, 0.6], "diffuse": [1.0, 0.62, 0.5],
             "specular": [1, 0.9, 0.8], "shine": 48, "envmaptexture": "env_sky.dds",
             "envmap": 1, "envblend": 0, "receivelight": 1, "constantalpha": 1},
            # opaque, but writing no depth: the reflections below it draw over it
            {"name": "sea", "texturename": "clouds.jpg", "textured": 1, "magtype": 3,
             "utile": 3, "vtile": 3, "ambient": [0.12, 0.05, 0.09], "diffuse": [0.7, 0.36, 0.44],
             "specular": [0.9, 0.55, 0.4], "shine": 24, "receivelight": 1,
             "constantalpha": 1, "blend": 0, "depthtest": 1},
            {"name": "reflection", "texturename": "glass.dds", "textured": 1, "magtype": 3,
             "utile": 2, "vtile": 1, "ambient": [0.1, 0.06, 0.08], "diffuse": [0, 0, 0],
             "receivelight": 0, "constantalpha": 1, "blend": 1, "depthtest": 1},
            {"name": "sky", "texturename": "afterglow-horizon.tga", "textured": 1, "magtype": 1,
             "utile": 1, "vtile": 1, "ambient": [0.2, 0.2, 0.2], "diffuse": [0, 0, 0],
             "receivelight": 0, "constantalpha": 1, "blend": 1, "depthtest": 1},
        ],
        "objects": [
            {"name": "shell", "primitive": "torus", "radius": 80, "tube": 22, "segments": 80,
             "sides": 20, "material": 0, "visible": 1, "backfacecull": 1,
             "position": list(TORUS), "rotation": [90, 0, 0],
             "particledata": {
                 "particleenabled": 1, "deltavector": [0, 0, 1.0],
                 "deltavectorspread": [2.6, 2.6, 0.7], "color": [1.0, 0.5, 0.22],
                 "colorattrib": 9, "power": 160, "deltapower": 1, "newparticle": 4,
                 "particletexture": "ember.tga", "size": 13}},
            {"name": "sea", "primitive": "terrain", "size": [8000, 8000], "segments": 48,
             "height": 14, "noise_scale": 10, "seed": 3, "uv_tile": 8, "material": 1,
             "visible": 1, "backfacecull": 1, "texturescroll": [6e-05, 3e-05, 0],
             "fog": 1, "fogmode": 1, "fogparam": {"density": 0.0009, "start": 0, "end": 3000},
             "fogcolor": [0.1, 0.04, 0.07, 1]},
            # the torus and its embers mirrored under the sea
            {"name": "reflection", "primitive": "torus", "radius": 80, "tube": 22,
             "segments": 48, "sides": 16, "material": 2, "visible": 1, "backfacecull": 1,
             "position": [TORUS[0], TORUS[1], -TORUS[2]], "rotation": [90, 0, 0],
             "particledata": {
                 "particleenabled": 1, "deltavector": [0, 0, -1.0],
                 "deltavectorspread": [2.6, 2.6, 0.7], "color": [0.4, 0.2, 0.09],
                 "colorattrib": 9, "power": 100, "deltapower": 1, "newparticle": 2,
                 "particletexture": "ember.tga", "size": 13}},
            # the horizon's glow: a band around the scene (and under the sea,
            # its reflection), only as high and as deep as the glow reaches
            {"name": "sky", "primitive": "cylinder", "radius": 4200, "height": 2000,
             "segments": 48, "caps": False, "material": 3, "visible": 1, "backfacecull": 0,
             "position": [0, 0, -600]},
        ],
        "cameraposkeys": [xyz(t, p) for t, p in track(SHOTS, 0)],
        "cameratargetkeys": [xyz(t, p) for t, p in track(SHOTS, 1)],
        "lights": [
            {"name": "dusk", "enabled": 1, "pos": list(SHOTS[0]["light"]), "poskeys": light_keys,
             "ambient": [0.1, 0.05, 0.08], "diffuse": [1.0, 0.62, 0.42],
             "specular": [1, 0.8, 0.6]},
        ],
    }


def b(beats):
    return f"{beats:g}b" if round(beats * BEAT) < END else END


def key(a, b_, values, easing=None):
    k = {"from": a, "to": b_}
    if isinstance(values, (int, float)):
        k["value"] = values
    else:
        k["values"] = [round(v) for v in values]
    if easing:
        k["easing"] = easing
    return k


def turn_keys():
    """The torus's turn about z: a step on each of the lead's notes (quick at
    the note's start, settling over its first beat, so the reflections slide
    across the glass with the melody), still in between and in its rests;
    once the lead rests for good, a slow drift. Each shot starts from its
    own angle."""
    keys = []
    for shot in SHOTS:
        a, c = shot["beats"]
        angle = shot["turn"][0]
        notes = [208 + n for n in LEAD_NOTES if a <= 208 + n < c]
        if not notes:
            keys.append(key(b(a), b(c), [shot["turn"][0], lerp(shot["turn"], 0.5),
                                         shot["turn"][1]]))
            continue
        t = a
        for n in notes:
            if n > t:
                keys.append(key(b(t), b(n), angle))
            keys.append(key(b(n), b(n + 1), [angle, angle + TURN_STEP * 0.85,
                                             angle + TURN_STEP], "sine"))
            angle += TURN_STEP
            t = n + 1
        if t < c:
            keys.append(key(b(t), b(c), angle))
    return keys


def shot_keys(value):
    """One key per shot, its three values from value(shot, fraction)."""
    keys = []
    for shot in SHOTS:
        a, c = shot["beats"]
        keys.append(key(b(a), b(c), [value(shot, f) for f in (0, 0.5, 1)]))
    return keys


def timeline():
    full = {"x": 0, "y": 0, "width": 1024, "height": 768}
    small = {"x": 0, "y": 0, "width": 410, "height": 307}  # 320 x 240 of the 800 x 600 frame
    last = SHOTS[-1]["beats"][0]
    ops = [
        {"type": "capture", "name": "storm's last image", **full, "slot": 1,
         "keys": [key(STORM_COPY, b(208), 1000)]},
        {"type": "viewport", **full, "keys": [key(b(208), END, 1000)]},
        {"type": "overlay", "name": "trails", "colour": [255, 230, 220], "slot": 3,
         "blend": "off",
         # the storm's last image: dimmed at once on the crash (the first
         # thousandth of the section), then dissolving slowly through the
         # trails, which shorten to their length over the first bar
         "keys": [key(b(208), CRASH_END, 450), key(CRASH_END, b(210), [975, 960, 935]),
                  key(b(210), b(212), [935, 905, 880]), key(b(212), END, 880)]},
        {"type": "clear", "name": "depth", "clear": ["depth"], "keys": [key(b(208), END, 1000)]},
        {"type": "object_rotation", "target": 0, "object": 0, "axis": "z", "keys": turn_keys()},
        {"type": "object_rotation", "target": 0, "object": 2, "axis": "z", "keys": turn_keys()},
        {"type": "field_of_view", "target": 0,
         "keys": shot_keys(lambda s, f: lerp(s["fov"], f))},
        {"type": "scene", "target": 0, "particles": True,
         "keys": shot_keys(lambda s, f: s["scene"] + f * (shot_ms(s)[1] - shot_ms(s)[0]))},
        {"type": "interface", "name": "dissolve", "target": 1,
         "keys": [key(b(208), END, [0, LAYER_END / 2, LAYER_END])]},
        {"type": "capture", "name": "feedback", **full, "slot": 3,
         "keys": [key(STORM_COPY, END, 1000)]},
        # the storm's last image, added in a warm tint as it dissolves: it
        # burns out like an afterimage
        {"type": "overlay", "name": "burn-out", "colour": [255, 150, 90], "slot": 1,
         "blend": "add",
         "keys": [key(b(208), b(210.5), [420, 210, 0])]},
        {"type": "viewport", "name": "small", **small, "keys": [key(b(last), END, 1000)]},
        {"type": "blur_h", "slot": 3, "keys": [key(b(last), END, [300, 900, 2200], "sine")]},
        {"type": "capture", "name": "half blurred", **small, "slot": 5,
         "keys": [key(b(last), END, 1000)]},
        {"type": "blur_v", "slot": 5, "keys": [key(b(last), END, [300, 900, 2200], "sine")]},
        {"type": "capture", "name": "blurred", **small, "slot": 6,
         "keys": [key(b(last), END, 1000)]},
        {"type": "viewport", "name": "full", **full, "keys": [key(b(last), END, 1000)]},
        {"type": "overlay", "name": "defocus", "colour": [255, 255, 255], "slot": 6,
         "blend": "off",
         "keys": [key(b(last), b(258), [1000, 960, 880]),
                  key(b(258), END, [880, 400, 0], "cosine")]},
        {"type": "interface", "name": "credits", "target": 0,
         "keys": [key(b(208), END, [0, LAYER_END / 2, LAYER_END])]},
    ]
    return {"format": "timeline", "name": "afterglow", "tempo": {"bpm": 125, "offset_ms": 0},
            "window": [WINDOW_START, END], "scenes": ["afterglow.vxm"],
            "interfaces": ["credits.ife", "afterglow_dissolve.ife"], "operators": ops}


def dump_timeline(t):
    """One operator a line head, one key a line, as the other timelines."""
    out = ["{", '  "format": "timeline",', f'  "name": "{t["name"]}",',
           '  "tempo": {"bpm": 125, "offset_ms": 0},',
           f'  "window": {json.dumps(t["window"])},',
           f'  "scenes": {json.dumps(t["scenes"])},',
           f'  "interfaces": {json.dumps(t["interfaces"])},', '  "operators": [']
    ops = []
    for op in t["operators"]:
        head = json.dumps({k: v for k, v in op.items() if k != "keys"})[:-1]
        keys = ",\n".join("      " + json.dumps(k) for k in op["keys"])
        ops.append(f'    {head}, "keys": [\n{keys}\n     ]}}')
    out.append(",\n".join(ops))
    out += ["  ]", "}"]
    return "\n".join(out) + "\n"


def dissolve_layers():
    """afterglow_dissolve.ife: the frame before drawn back over each new
    shot's first frames (capture slot 3, alpha blend), so that every cut
    dissolves through the feedback: the storm's last image into the first
    shot, each shot into the next. Drawn before the feedback copy, each
    frame's mix is the next frame's frame before, so the old picture fades
    like the trails. Times are the part's own (0 = beat 208)."""
    keys = ["0 512 384 0 0 1024 -768 255 255 255 0"]
    for beats, alpha, hold, fade in ((224, 150, 0, 250), (240, 150, 0, 250),
                                     (256, 150, 0, 250)):
        t = part_time(round(beats * BEAT))
        if t > 0:
            keys.append(f"{t - 1} 512 384 0 0 1024 -768 255 255 255 0")
        keys.append(f"{t} 512 384 0 0 1024 -768 255 255 255 {alpha}")
        if hold:
            keys.append(f"{t + hold} 512 384 1 0 1024 -768 255 255 255 {alpha}")
        keys.append(f"{t + hold + fade} 512 384 0 0 1024 -768 255 255 255 0")
    lines = ["# Afterglow: every cut dissolves through the feedback (written by afterglow_shots.py).",
             "1", "0", "# the frame before, over the new shot's first frames (alpha blend)",
             "BUF3.JPG", "-", "-", str(len(keys)), "2"] + keys
    return "\n".join(lines) + "\n"


def main():
    with open(os.path.join(HERE, "afterglow.json"), "w") as f:
        json.dump(scene(), f, indent=1)
        f.write("\n")
    with open(os.path.join(HERE, "part5.json"), "w") as f:
        f.write(dump_timeline(timeline()))
    with open(os.path.join(HERE, "afterglow_dissolve.ife"), "w") as f:
        f.write(dissolve_layers())
    for shot in SHOTS:
        a, c = shot_ms(shot)
        for ms in (a, (a + c) // 2, c - 1):
            s = on_screen(TORUS, ms - START)
            where = "behind the camera" if s is None else \
                f"at ({s[0]:.0f}, {s[1]:.0f}), radius {s[2] * TORUS_RADIUS:.0f} of 768"
            print(f"{shot['name']:>7} {ms / 1000:7.2f} s: the torus {where}")


if __name__ == "__main__":
    main()
