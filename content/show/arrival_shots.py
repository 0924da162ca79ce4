#!/usr/bin/env python3
"""Writes the arrival's scenes and timeline from its shot list.

The arrival is four shots of a ringed planet, cut on the music's phrases
(beats 16, 32 and 48); the last holds the turnaround bar, over which the
frame defocuses. Each shot has its own stretch of scene time, its camera
keys (first and last key doubled so that one shot's curve never bends
toward the next), its lens, and the moon where the shot wants it.

Writes, next to itself:
- arrival.json: the planet, its ring, the moon, the lights and the camera;
- arrival_sky.json: the same camera and nothing else, which sets the view for
  the point field of stars before the planet is drawn over them;
- part1.json: the timeline.

layer_keys.py reads this file's `on_screen` to place the glow around the
planet and the glints on the ring in each shot.

Usage: content/show/arrival_shots.py (standard library only; run it, then build).
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BEAT = 480  # ms at 125 BPM
SHOT_SPAN = 10000  # scene time between the starts of two shots

# The planet system: the planet at the origin, its ring in its equator, both
# tilted by TILT degrees about x so that the ring crosses the frame at an
# angle (the camera's up is the world's z).
TILT = 14.0
PLANET_R = 100.0
RING_R, RING_TUBE = 185.0, 55.0  # the ring from 130 to 240
MOON_R = 24.0


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def sph(az, el, dist, centre=(0.0, 0.0, 0.0)):
    """A point of the system's frame at azimuth / elevation (degrees) and distance."""
    a, e = math.radians(az), math.radians(el)
    return (centre[0] + dist * math.cos(e) * math.cos(a),
            centre[1] + dist * math.cos(e) * math.sin(a),
            centre[2] + dist * math.sin(e))


def world(p):
    """The system's frame to the world's (a turn of TILT about x)."""
    t = math.radians(TILT)
    x, y, z = p
    return (x, y * math.cos(t) - z * math.sin(t), y * math.sin(t) + z * math.cos(t))


# From the planet toward the sun: low over the ring's lit face.
SUN_DIR = unit(sph(160, 16, 1.0))


def lerp(a, b, s):
    return tuple(x + (y - x) * s for x, y in zip(a, b))


# The shots. Positions are in the system's frame; `camera` and `target` are
# lists of points passed through evenly in time (a Catmull-Rom curve);
# `fov` the lens in degrees at the start and the end; `moon` its place at the
# start and the end (a straight line).
SHOTS = [
    {   # beats 0-16, the pad alone: out of black, the night side of the planet
        # and a thin lit crescent on its limb, the ring's dim underside edge-on
        # across it; the camera swings toward the day side and the crescent grows.
        "name": "crescent",
        "beats": (0, 16),
        "camera": [sph(-66, -0.8, 300), sph(-76, -0.9, 292), sph(-86, -1.0, 285)],
        "target": [sph(150, 2, 50), sph(150, 2, 45), sph(150, 2, 40)],
        "fov": (46, 44),
        "moon": (sph(60, 2, 900), sph(64, 2, 900)),
    },
    {   # beats 16-32, bass and bell: the title over the whole planet, lit
        # three-quarters, the ring sweeping across the frame; a slow truck.
        "name": "title",
        "beats": (16, 32),
        "camera": [sph(205, 20, 470), sph(213, 18.5, 455), sph(222, 17, 440)],
        "target": [(0, 0, 62), (0, 0, 60), (0, 0, 58)],
        "fov": (52, 50),
        "moon": (sph(280, 3, 330), sph(284, 3, 330)),
    },
    {   # beats 32-48, the hats: low over the ring, flying in across its bands
        # toward the planet's half-lit face, which looms larger.
        "name": "ring",
        "beats": (32, 48),
        "camera": [sph(60, 4.6, 305), sph(71, 5.0, 255), sph(84, 5.4, 212)],
        "target": [(0, 0, 26), (0, 0, 35), (0, 0, 44)],
        "fov": (56, 58),
        "moon": (sph(40, 6, 380), sph(41, 6, 380)),
    },
    {   # beats 48-52, the turnaround and its riser: the moon rising behind the
        # planet's limb through a long lens; the camera cranes up and zooms in
        # as the frame defocuses.
        "name": "moonrise",
        "beats": (48, 52),
        "camera": [sph(220, 11, 330), sph(220, 14, 312)],
        "target": [(141.6, 120.0, 103.8), (141.6, 120.0, 110.0)],
        "fov": (24, 19),
        "moon": ((245.9, 153.1, 158.1), (245.9, 153.1, 158.1)),
    },
]


def shot_base(k):
    return k * SHOT_SPAN


def shot_length(shot):
    b0, b1 = shot["beats"]
    return (b1 - b0) * BEAT


def curve_keys(points, base, length):
    """Keys of one shot: the first and last doubled one unit in, the others
    evenly in time."""
    n = len(points)
    keys = []
    for i, p in enumerate(points):
        t = base + round(length * i / (n - 1)) if n > 1 else base
        keys.append((t, p))
    keys.insert(1, (base + 1, points[0]))
    keys.insert(len(keys) - 1, (base + length - 1, points[-1]))
    if n == 1:
        keys = [(base, points[0]), (base + length, points[0])]
    return keys


def track(keys):
    out = []
    for t, p in keys:
        x, y, z = world(p)
        out.append({"time": t, "x": round(x, 2), "y": round(y, 2), "z": round(z, 2)})
    return out


def camera_tracks():
    pos, tgt = [], []
    for k, shot in enumerate(SHOTS):
        base, length = shot_base(k), shot_length(shot)
        pos += track(curve_keys(shot["camera"], base, length))
        tgt += track(curve_keys(shot["target"], base, length))
    return pos, tgt


def moon_track():
    keys = []
    for k, shot in enumerate(SHOTS):
        base, length = shot_base(k), shot_length(shot)
        keys += [(base, shot["moon"][0]), (base + length, shot["moon"][1])]
    return track(keys)


# --- the camera as the player evaluates it, for the layers' places --------

def _ease(keys):
    n = len(keys)
    pts = [k[1] for k in keys]
    if n == 1:
        return [(0, 0, 0)]
    e = [tuple((a - b) / 6 for a, b in zip(pts[1], pts[0]))]
    for i in range(1, n - 1):
        e.append(tuple((a - b) / 6 for a, b in zip(pts[i + 1], pts[i - 1])))
    e.append(tuple((a - b) / 6 for a, b in zip(pts[-1], pts[-2])))
    return e


def _cubic(keys, t):
    ease = _ease(keys)
    if t <= keys[0][0]:
        return keys[0][1]
    if t >= keys[-1][0]:
        return keys[-1][1]
    for i in range(len(keys) - 1):
        if keys[i][0] <= t < keys[i + 1][0]:
            break
    (t0, p0), (t1, p1) = keys[i], keys[i + 1]
    u = (t - t0) / (t1 - t0)
    v = 1 - u
    b = (v * v * v, 3 * v * v * u, 3 * v * u * u, u * u * u)
    return tuple(b[0] * a + b[1] * (a + c0) + b[2] * (d - c1) + b[3] * d
                 for a, d, c0, c1 in zip(p0, p1, ease[i], ease[i + 1]))


def key_start(ms):
    """When a timeline key from `ms` takes over: at the next thousandth of the
    window (52 beats)."""
    step = 52 * BEAT / 1000
    return math.ceil(ms / step - 1e-9) * step


def shot_at(ms):
    """The shot showing at show time `ms` and the time into it."""
    for k, shot in enumerate(SHOTS):
        b0, b1 = shot["beats"]
        if key_start(b0 * BEAT) <= ms < key_start(b1 * BEAT):
            return k, shot, max(0.0, ms - b0 * BEAT)
    return len(SHOTS) - 1, SHOTS[-1], shot_length(SHOTS[-1])


def camera_at(ms):
    """Camera position, target (world) and field of view (degrees) at show time."""
    k, shot, into = shot_at(ms)
    base, length = shot_base(k), shot_length(shot)
    t = base + into
    pos = _cubic([(a, world(p)) for a, p in curve_keys(shot["camera"], base, length)], t)
    tgt = _cubic([(a, world(p)) for a, p in curve_keys(shot["target"], base, length)], t)
    f0, f1 = shot["fov"]
    s = into / length
    return pos, tgt, f0 + (f1 - f0) * s


def on_screen(ms, point, radius=0.0):
    """Where a point of the system's frame shows in the 1024 x 768 layer frame
    (origin bottom left) at show time `ms`, and how many layer units a sphere
    of `radius` about it spans in radius; None behind the camera."""
    eye, centre, fov = camera_at(ms)
    p = world(point)
    f = unit(tuple(c - e for c, e in zip(centre, eye)))
    up = (0.0, 0.0, 1.0)
    s = unit((f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]))
    u = (s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0])
    d = tuple(c - e for c, e in zip(p, eye))
    z = sum(a * b for a, b in zip(d, f))
    if z <= 1e-6:
        return None
    x = sum(a * b for a, b in zip(d, s))
    y = sum(a * b for a, b in zip(d, u))
    k = 1.0 / math.tan(math.radians(fov) / 2)
    sx = 512 + 384 * k * x / z  # the frame is 4:3; 384 units are half its height
    sy = 384 + 384 * k * y / z
    dist = math.sqrt(sum(c * c for c in d))
    r = 0.0
    if radius > 0 and dist > radius:
        r = 384 * k * math.tan(math.asin(radius / dist))
    return sx, sy, r


def seen(ms, point):
    """Whether a point of the system's frame is in front of the planet or
    beside it, as the camera sees it at show time `ms` (not hidden by it)."""
    eye = camera_at(ms)[0]
    p = world(point)
    d = tuple(a - e for a, e in zip(p, eye))
    length = math.sqrt(sum(c * c for c in d))
    f = tuple(c / length for c in d)
    # the nearest approach of the sight line to the planet's centre
    along = -sum(a * b for a, b in zip(eye, f))
    if along <= 0 or along >= length:
        return True
    closest = tuple(e + along * c for e, c in zip(eye, f))
    return math.sqrt(sum(c * c for c in closest)) > PLANET_R


def moon_at(ms):
    k, shot, into = shot_at(ms)
    return lerp(shot["moon"][0], shot["moon"][1], into / shot_length(shot))


# --- the ring -------------------------------------------------------------

RING_IN, RING_OUT = RING_R - RING_TUBE, RING_R + RING_TUBE


def sunlit(p, penumbra=10.0):
    """How much of the sun a point of the ring's plane sees past the planet:
    0 in the shadow, 1 clear of it, a ramp across the shadow's edge."""
    along = sum(a * b for a, b in zip(p, SUN_DIR))
    if along >= 0:
        return 1.0
    off = tuple(a - along * b for a, b in zip(p, SUN_DIR))
    d = math.sqrt(sum(c * c for c in off))
    return min(1.0, max(0.0, (d - PLANET_R) / penumbra + 0.5))


def lit_normal(lit):
    """A normal of the ring's top face whose angle to the sun gives `lit` of
    the full light: tipped away from the sun until it faces it edge-on."""
    sun_el = math.asin(SUN_DIR[2])
    tip = sun_el - math.asin(lit * math.sin(sun_el))
    h = unit((SUN_DIR[0], SUN_DIR[1], 0.0))
    return (-math.sin(tip) * h[0], -math.sin(tip) * h[1], math.cos(tip))


def ring_face(top, angles, radii):
    """One face of the ring: a grid of `angles` x `radii`, v from 0 at the
    outer edge to 1 at the inner (u unused), its normal up (top) or down. On the top
    face, the vertices in the planet's shadow turn their normal away from
    the sun, as far as they are in it, so that the shadow falls on the ring
    in the per-vertex light with a soft edge."""
    z = 0.3 if top else -0.3
    vertices, normals, uvs, faces = [], [], [], []
    down = world((0, 0, -1))
    for j, r in enumerate(radii):
        for i, a in enumerate(angles):
            p = (r * math.cos(math.radians(a)), r * math.sin(math.radians(a)), z)
            vertices.append([round(c, 1) for c in world(p)])
            n = world(lit_normal(sunlit(p))) if top else down
            normals.append([round(c, 3) for c in n])
            uvs.append([0, round(j / (len(radii) - 1), 3)])  # the ring's picture is the same all round
    w = len(angles)
    for j in range(len(radii) - 1):
        for i in range(w - 1):
            a, b, c, d = j * w + i, j * w + i + 1, (j + 1) * w + i, (j + 1) * w + i + 1
            # the radii run inward: (a, d, c) turns counter-clockwise seen from above
            if top:
                faces += [[a, d, c], [a, b, d]]
            else:
                faces += [[a, c, d], [a, d, b]]
    return {"vertices": vertices, "normals": normals, "uvs": uvs, "faces": faces}


def ring_angles():
    """Two degrees a step, 0.75 over the side away from the sun, where
    the planet's shadow falls and its edge needs the vertices."""
    away = (math.degrees(math.atan2(SUN_DIR[1], SUN_DIR[0])) + 180) % 360
    out, a = [], away - 180
    while a < away + 180 - 1e-9:
        out.append(round(a, 3))
        a += 0.75 if abs(a - away) < 60 else 2.0
    out.append(away + 180)
    return out


# --- the files ------------------------------------------------------------

def scene():
    pos, tgt = camera_tracks()
    sun = tuple(30000 * c for c in SUN_DIR)
    fill = tuple(-20000 * c for c in SUN_DIR)
    return {
        "name": "arrival",
        "camerafov": 0.9, "cameranear": 4, "camerafar": 12000,
        "materials": [
            # linear filters without mipmaps: a third of the cost of the mipmapped
            # filter over a frame-filling planet and ring on a software rasteriser
            {"name": "planet", "texturename": "arrival_bands.png", "textured": 1, "magtype": 1,
             "utile": 1, "vtile": 1,
             "ambient": [0.05, 0.05, 0.09], "diffuse": [1.1, 1.01, 0.9], "specular": [0.15, 0.14, 0.12],
             "shine": 10, "receivelight": 1, "constantalpha": 1},
            # lit from the sun's side, dim from the other (the ambient alone); the
            # sun is low over the ring, so its diffuse is strong
            {"name": "ring", "texturename": "arrival_ring.png", "textured": 1, "magtype": 1,
             "utile": 1, "vtile": 1,
             "ambient": [0.9, 0.85, 0.8], "diffuse": [3.2, 3.05, 2.85], "specular": [0, 0, 0],
             "shine": 0, "receivelight": 1, "blend": 2, "depthtest": 1, "constantalpha": 1},
            {"name": "moon", "texturename": "stone.dds", "textured": 1, "magtype": 3, "utile": 2,
             "vtile": 1,
             "ambient": [0.03, 0.03, 0.05], "diffuse": [0.95, 0.93, 0.9], "specular": [0.1, 0.1, 0.1],
             "shine": 6, "receivelight": 1, "constantalpha": 1},
        ],
        "objects": [
            {"name": "planet", "primitive": "sphere", "radius": PLANET_R, "segments": 96, "rings": 48,
             "material": 0, "visible": 1, "backfacecull": 1, "position": [0, 0, 0],
             "rotation": [TILT, 0, 0]},
            {"name": "moon", "primitive": "sphere", "radius": MOON_R, "segments": 32, "rings": 16,
             "material": 2, "visible": 1, "backfacecull": 1, "position": [0, 0, 0],
             "poskeys": moon_track()},
            {"name": "ring", "material": 1, "visible": 1, "backfacecull": 1, "passno": 1,
             **ring_face(True, ring_angles(), [RING_OUT - (RING_OUT - RING_IN) * k / 10 for k in range(11)])},
            {"name": "ring underside", "material": 1, "visible": 1, "backfacecull": 1, "passno": 1,
             **ring_face(False, [k * 2.0 for k in range(181)], [RING_OUT, RING_R, RING_IN])},
        ],
        "cameraposkeys": pos,
        "cameratargetkeys": tgt,
        "lights": [
            {"name": "sun", "enabled": 1, "pos": [round(c, 1) for c in world(sun)],
             "ambient": [0.03, 0.03, 0.06], "diffuse": [1.0, 0.95, 0.88], "specular": [0.6, 0.6, 0.6]},
            {"name": "ringshine", "enabled": 1, "pos": [round(c, 1) for c in world(fill)],
             "ambient": [0, 0, 0], "diffuse": [0.05, 0.05, 0.12], "specular": [0, 0, 0]},
        ],
    }


def sky():
    pos, tgt = camera_tracks()
    return {"name": "arrival_sky", "camerafov": 0.9, "cameranear": 4, "camerafar": 12000,
            "cameraposkeys": pos, "cameratargetkeys": tgt,
            "materials": [], "objects": [], "lights": []}


def b(beat):
    return f"{beat}b"


def timeline():
    def op(kind, keys, **params):
        return {"type": kind, **params, "keys": keys}

    whole = [{"from": 0, "to": b(52), "value": 1000}]
    fov, scene_time = [], []
    for k, shot in enumerate(SHOTS):
        b0, b1 = shot["beats"]
        f0, f1 = shot["fov"]
        fov.append({"from": b(b0), "to": b(b1), "values": [f0, round((f0 + f1) / 2), f1]})
        base, length = shot_base(k), shot_length(shot)
        scene_time.append({"from": b(b0), "to": b(b1),
                           "values": [base, base + length // 2, base + length]})
    # The defocus over the turnaround bar, after a beat of the sharp shot.
    # Beat 49-50: the frame is copied, blurred once each way at a quarter of
    # its size (cheap), the sharp frame drawn back and the blurred one faded
    # in over it (arrival_defocus.ife). Beats 50-52: the whole frame is drawn
    # at that quarter size (the first operator's small viewport), blurred
    # twice each way (once leaves each star a grid of the blur's taps), more
    # and more, and stretched over the screen; the planet's fill costs a
    # ninth of the sharp frame's while nothing sharp is seen.
    fade = [{"from": b(49), "to": b(50), "value": 1000}]
    fade_spread = [{"from": b(49), "to": b(50), "values": [250, 700, 1200]}]
    blurred = [{"from": b(50), "to": b(52), "value": 1000}]
    spread = [{"from": b(50), "to": b(52), "values": [1000, 2600, 4200], "easing": "sine"}]
    small = dict(x=0, y=0, width=328, height=246)
    full = dict(x=0, y=0, width=1024, height=768)
    # The show's first frame (black under the veil) runs the defocus's steps
    # once, so that the software rasteriser compiles their programs and sizes
    # the capture slots there rather than on the defocus's first frame (a
    # 50 ms frame); the clear after them leaves nothing of it.
    first = [{"from": 0, "to": 25, "value": 1000}]
    warm = [
        op("capture", first, name="warm-up: sharp frame", **full, slot=1),
        op("viewport", first, name="warm-up: small", **small),
        op("blur_h", first, name="warm-up: blur across", slot=1),
        op("capture", first, name="warm-up: blurred across", **small, slot=5),
        op("blur_v", first, name="warm-up: blur down", slot=5),
        op("capture", first, name="warm-up: blurred", **small, slot=6),
        op("viewport", first, name="warm-up: full", **full),
        op("overlay", first, name="warm-up: sharp back", colour=[255, 255, 255], slot=1,
           blend="off"),
        op("interface", [{"from": 0, "to": 25, "values": [0, 240, 480]}],
           name="warm-up: blurred over", target=1),
    ]
    ops = warm + [
        op("viewport", [{"from": 0, "to": b(50), "value": 1000},
                        {"from": b(50), "to": b(52), "value": 320}], **full),
        op("field_of_view", fov, target=0),
        op("field_of_view", fov, target=1),
        op("clear", whole, colour=[3, 3, 8], clear=["colour", "depth"]),
        op("scene", scene_time, name="camera for the stars", target=1),
        op("point_field", [{"from": 0, "to": b(52), "value": 1}]),
        op("interface", [{"from": 0, "to": b(52), "values": [0, 12480, 24960]}],
           name="the glow behind the planet", target=2),
        op("scene", scene_time, target=0),
        op("interface", [{"from": 0, "to": b(52), "values": [0, 12480, 24960]}], target=0),
        op("capture", fade, name="sharp frame", **full, slot=1),
        op("viewport", fade, name="small", **small),
        op("blur_h", fade_spread, slot=1),
        op("capture", fade, name="blurred across", **small, slot=5),
        op("blur_v", fade_spread, slot=5),
        op("capture", fade, name="blurred", **small, slot=6),
        op("viewport", fade, name="full again", **full),
        op("overlay", fade, name="sharp back", colour=[255, 255, 255], slot=1, blend="off"),
        op("interface", [{"from": b(49), "to": b(50), "values": [0, 240, 480]}], target=1),
        op("capture", blurred, name="small frame", **small, slot=5),
        op("blur_h", spread, slot=5),
        op("capture", blurred, name="defocused across", **small, slot=6),
        op("blur_v", spread, slot=6),
        op("capture", blurred, name="defocused", **small, slot=5),
        op("blur_h", spread, slot=5),
        op("capture", blurred, name="defocused across again", **small, slot=6),
        op("blur_v", spread, slot=6),
        op("capture", blurred, name="defocused again", **small, slot=5),
        op("viewport", blurred, name="full at last", **full),
        op("overlay", blurred, name="defocused frame", colour=[255, 255, 255], slot=5, blend="off"),
        # No grain over the arrival: a full-screen noise pass cost a fifth
        # of the part's frame for a texture too faint to see on the planet.
    ]
    return {"format": "timeline", "name": "arrival", "tempo": {"bpm": 125, "offset_ms": 0},
            "window": [0, b(52)], "scenes": ["arrival.vxm", "arrival_sky.vxm"],
            "interfaces": ["title.ife", "arrival_defocus.ife", "arrival_glow.ife"],
            "operators": ops}


def dump_timeline(t):
    """The timeline with one key per line, as the show's timelines are kept."""
    head = {k: v for k, v in t.items() if k != "operators"}
    lines = ["{"]
    for k, v in head.items():
        lines.append(f"  {json.dumps(k)}: {json.dumps(v)},")
    lines.append('  "operators": [')
    for i, o in enumerate(t["operators"]):
        params = {k: v for k, v in o.items() if k != "keys"}
        lines.append("    " + json.dumps(params)[:-1] + ',\n     "keys": [')
        lines.append(",\n".join("      " + json.dumps(key) for key in o["keys"]))
        lines.append("     ]}" + ("," if i + 1 < len(t["operators"]) else ""))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


def dump_scene(s):
    """A scene with one material, object, key or light per line."""
    lines = ["{"]
    items = list(s.items())
    for i, (k, v) in enumerate(items):
        end = "," if i + 1 < len(items) else ""
        if isinstance(v, list) and v:
            lines.append(f"  {json.dumps(k)}: [")
            lines.append(",\n".join("    " + json.dumps(e) for e in v))
            lines.append("  ]" + end)
        else:
            lines.append(f"  {json.dumps(k)}: {json.dumps(v)}{end}")
    lines.append("}")
    return "\n".join(lines) + "\n"


DEFOCUS = """# Arrival: the defocus beginning, beat 49-50. The blurred frame (capture slot 6)
# over the whole screen, fading in over the sharp one (alpha blend). Times are ms
# into the beat. A capture holds its first row at the bottom, a layer draws its
# picture's first row at the top: the negative height draws it upright.
1
0
BUF6.JPG
-
-
2
2
0 512 384 2 0 1024 -768 255 255 255 0
480 512 384 0 0 1024 -768 255 255 255 255
"""


def main():
    with open(os.path.join(HERE, "arrival.json"), "w") as f:
        f.write(dump_scene(scene()))
    with open(os.path.join(HERE, "arrival_sky.json"), "w") as f:
        f.write(dump_scene(sky()))
    with open(os.path.join(HERE, "part1.json"), "w") as f:
        f.write(dump_timeline(timeline()))
    with open(os.path.join(HERE, "arrival_defocus.ife"), "w") as f:
        f.write(DEFOCUS)


if __name__ == "__main__":
    main()
