#!/usr/bin/env python3
"""Writes the sculpture: its scene (sculpture.json), its timeline (part2.json)
and its closing shutter (sculpture_shutter.ife).

The part runs over the music's second section, beats 52 to 104: twelve bars
with the kick on every beat, then the turnaround bar (100-104) where the kick
drops out under a clap roll and a riser. Four shots, cut on the 4-bar phrase
lines:

  52-68   the knot close, its reflections under the orbiting lamp; it opens
          out of a blur on the crash and is sharp by beat 53.5
  68-84   from high above: the lamp passes over the top and the knot's
          shadow rakes across the plinth and the floor
  84-100  from the floor: the knot and the spinning halos against the dark
  100-104 the turnaround: the camera cranes up over the knot while the halos
          spin up with the riser and black bars close in on the clap roll

Each shot has its own stretch of scene time (the camera, the lamp and its
light jump with the cut); every track repeats its first and last key so
that a shot's spline does not bend toward the next shot. The glow (the
frame blurred small and added back) follows the kick: one pulse per beat,
stronger on each bar's first beat and strongest on the crash, and the glow
passes run only while a pulse shows. They stop with the kick at beat 100.

Run it after changing it, then build:

    python3 content/show/sculpture_shots.py
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BEAT = 480  # ms at 125 BPM
START, END = 52, 104  # the part's window in beats
KNOT = (0.0, 0.0, 155.0)  # the knot's and the halos' centre
PLINTH = (80.0, 80.0, 55.0)  # size; it stands on the floor at the origin


def ms(beat):
    return round(beat * BEAT)


# ---------------------------------------------------------------------------
# Shots
# ---------------------------------------------------------------------------

def lerp(a, b, u):
    return a + (b - a) * u


def smooth(u):
    return u * u * (3 - 2 * u)


def spherical(centre, distance, azimuth, elevation):
    az, el = math.radians(azimuth), math.radians(elevation)
    return (centre[0] + distance * math.cos(el) * math.cos(az),
            centre[1] + distance * math.cos(el) * math.sin(az),
            centre[2] + distance * math.sin(el))


class Shot:
    """A shot from beat `first` to `last`, at scene times `scene` onwards
    (one scene unit a show millisecond). `camera(u)`, `target(u)` and
    `lamp(u)` give the positions at u = 0 ... 1 of the shot; `fov` the
    field of view (degrees) and `halo`, `halo2` the halos' turns about the
    vertical (degrees), `wobble` the second's tilt about x, at its start
    and end."""

    def __init__(self, name, first, last, scene, camera, target, lamp, fov,
                 halo, halo2, wobble):
        self.name, self.first, self.last, self.scene = name, first, last, scene
        self.camera, self.target, self.lamp = camera, target, lamp
        self.fov, self.halo, self.halo2, self.wobble = fov, halo, halo2, wobble

    @property
    def length(self):
        return ms(self.last) - ms(self.first)


SHOTS = [
    # Close on the knot, the lamp sweeping over the camera's shoulder so the
    # highlights run along the tube; a slow push in and down.
    Shot("reflections", 52, 68, 0,
         camera=lambda u: spherical((0, 0, 158 - 6 * u), lerp(228, 192, smooth(u)),
                                    lerp(212, 252, u), lerp(30, 19, u)),
         target=lambda u: (lerp(8, -6, u), lerp(-4, 4, u), lerp(160, 152, u)),
         lamp=lambda u: spherical((0, 0, 0), 430, lerp(160, 275, u), 62),
         fov=(40, 37), halo=(0, 70), halo2=(0, -60), wobble=(-8, 6)),
    # From above the plinth, the knot at the top of the frame; the lamp
    # crosses over from the far side, so the knot's shadow sweeps across
    # the plinth and the floor toward the camera.
    Shot("shadows", 68, 84, 10000,
         camera=lambda u: spherical((0, 0, 30), lerp(275, 250, u),
                                    lerp(300, 330, u), lerp(52, 47, u)),
         target=lambda u: (lerp(15, -10, u), lerp(-10, 10, u), lerp(40, 45, u)),
         lamp=lambda u: (lerp(-200, 110, u), lerp(150, -50, u),
                         430 + 30 * math.sin(math.pi * u)),
         fov=(52, 50), halo=(110, 205), halo2=(-150, -250), wobble=(10, -10)),
    # From the floor, looking up past the plinth's edge; the lamp high on
    # the camera's side lights the knot's underside and the camera tracks
    # sideways.
    Shot("low", 84, 100, 20000,
         camera=lambda u: spherical((0, 0, 0), lerp(152, 146, u),
                                    lerp(35, 80, u), lerp(5, 8, u)),
         target=lambda u: (0, 0, lerp(150, 146, u)),
         lamp=lambda u: spherical((0, 0, 0), 280, lerp(-15, 40, u), 42),
         fov=(58, 56), halo=(0, 200), halo2=(-30, -230), wobble=(-12, 12)),
    # The turnaround bar: the camera cranes from beside the knot to nearly
    # over it with the riser; the halos spin up.
    Shot("crane", 100, 104, 30000,
         camera=lambda u: spherical(KNOT, lerp(235, 175, smooth(u)),
                                    lerp(120, 165, u), lerp(12, 76, smooth(u))),
         target=lambda u: (0, 0, lerp(148, 155, u)),
         lamp=lambda u: spherical((0, 0, 0), 420, lerp(150, 185, u), 58),
         fov=(54, 44), halo=(200, 420), halo2=(-90, -420), wobble=(0, 12)),
]


def track(shots, place, step_ms):
    """Keys of one track over all shots: every `step_ms` of each shot, its
    first and last position repeated one unit inside."""
    keys = []
    for s in shots:
        n = max(2, round(s.length / step_ms))
        times = [s.scene + s.length * k / n for k in range(n + 1)]
        points = [place(s)(k / n) for k in range(n + 1)]
        rows = [(times[0], points[0]), (times[0] + 1, points[0])]
        rows += list(zip(times[1:-1], points[1:-1]))
        rows += [(times[-1] - 1, points[-1]), (times[-1], points[-1])]
        for t, p in rows:
            keys.append({"time": round(t), "x": round(p[0], 2), "y": round(p[1], 2),
                         "z": round(p[2], 2)})
    return keys


# ---------------------------------------------------------------------------
# The scene
# ---------------------------------------------------------------------------

def plinth_geometry(cells=8):
    """A closed box on the floor, each side a grid of cells (a close point
    light lights a big two-triangle face unevenly along its diagonal)."""
    sx, sy, sz = PLINTH
    hx, hy = sx / 2, sy / 2
    vertices, normals, uvs, faces = [], [], [], []

    def side(origin, du, dv, normal, nu, nv):
        base = len(vertices)
        for j in range(nv + 1):
            for i in range(nu + 1):
                vertices.append([round(origin[k] + du[k] * i / nu + dv[k] * j / nv, 3)
                                 for k in range(3)])
                normals.append(list(normal))
                uvs.append([round(i / nu, 4), round(j / nv, 4)])
        for j in range(nv):
            for i in range(nu):
                a = base + j * (nu + 1) + i
                b, c, d = a + 1, a + nu + 2, a + nu + 1
                faces.append([a, b, c])
                faces.append([a, c, d])

    tall = max(2, round(cells * sz / sx))
    # Counter-clockwise seen from outside: du x dv points out.
    side((-hx, -hy, sz), (sx, 0, 0), (0, sy, 0), (0, 0, 1), cells, cells)  # top
    side((-hx, -hy, 0), (sx, 0, 0), (0, 0, sz), (0, -1, 0), cells, tall)  # -y
    side((hx, hy, 0), (-sx, 0, 0), (0, 0, sz), (0, 1, 0), cells, tall)  # +y
    side((hx, -hy, 0), (0, sy, 0), (0, 0, sz), (1, 0, 0), cells, tall)  # +x
    side((-hx, hy, 0), (0, -sy, 0), (0, 0, sz), (-1, 0, 0), cells, tall)  # -x
    return {"vertices": vertices, "normals": normals, "uvs": uvs, "faces": faces}


CLEAR = (14, 9, 8)


def scene():
    lamp = track(SHOTS, lambda s: s.lamp, 320)
    fog = [c / 255 for c in CLEAR] + [1]
    plinth = {"name": "plinth", "material": 2, "visible": 1, "backfacecull": 1,
              "castshadow": 1, "receiveshadow": 1,
              "pivot": {"x": 0, "y": 0, "z": PLINTH[2] / 2}}
    plinth.update(plinth_geometry())
    return {
        "name": "sculpture",
        "camerafov": 0.9, "cameranear": 4, "camerafar": 4000, "shadowdim": 0.35,
        "materials": [
            # Stone without mipmaps: four texel fetches a pixel instead of
            # eight, on both passes of the shadowed scene; where the floor
            # would shimmer, far off, the fog has taken it.
            {"name": "floor", "texturename": "stone.dds", "textured": 1, "magtype": 1,
             "utile": 11, "vtile": 11, "ambient": [0.12, 0.09, 0.07],
             "diffuse": [0.95, 0.85, 0.75], "specular": [0.1, 0.1, 0.1], "shine": 4,
             "receivelight": 1, "constantalpha": 1},
            # Polished: no plate seams on the tube, the sky's reflection for
            # its surface.
            {"name": "knot", "texturename": "metal.png", "textured": 0, "magtype": 3,
             "utile": 4, "vtile": 1, "ambient": [0.1, 0.06, 0.04], "diffuse": [1.0, 0.7, 0.4],
             "specular": [1.0, 0.9, 0.8], "shine": 60, "envmaptexture": "env_sky.dds",
             "envmap": 1, "envblend": 0, "receivelight": 1, "constantalpha": 1},
            {"name": "plinth", "texturename": "stone.dds", "textured": 1, "magtype": 1,
             "utile": 1, "vtile": 1, "ambient": [0.4, 0.37, 0.36],
             "diffuse": [0.95, 0.9, 0.88], "specular": [0.2, 0.2, 0.2], "shine": 10,
             "receivelight": 1, "constantalpha": 1},
            {"name": "halo", "texturename": "glass.dds", "textured": 1, "magtype": 3,
             "utile": 2, "vtile": 1, "ambient": [0.5, 0.3, 0.9], "diffuse": [0.6, 0.4, 1.0],
             "receivelight": 0, "blend": 1, "depthtest": 1, "depthfunc": 1,
             "constantalpha": 1},
            {"name": "lamp", "texturename": "flare.png", "textured": 1, "magtype": 1,
             "utile": 1, "vtile": 1, "ambient": [1, 0.9, 0.7], "diffuse": [1, 0.9, 0.7],
             "receivelight": 0, "blend": 1, "depthtest": 2, "constantalpha": 1},
        ],
        "objects": [
            # The floor fades into the dark before its edge.
            {"name": "floor", "primitive": "plane", "size": [1600, 1600], "segments": 40,
             "material": 0, "visible": 1, "backfacecull": 1, "receiveshadow": 1,
             "fog": 1, "fogmode": 0, "fogparam": {"density": 0, "start": 380, "end": 1050},
             "fogcolor": {"r": fog[0], "g": fog[1], "b": fog[2], "a": 1}},
            {"name": "knot", "primitive": "torus_knot", "radius": 62, "tube": 13,
             "segments": 160, "sides": 12, "p": 2, "q": 3, "material": 1, "visible": 1,
             "backfacecull": 1, "castshadow": 1, "receiveshadow": 0, "position": list(KNOT)},
            plinth,
            # The halos turn about the vertical through the knot's centre,
            # tilted 60 and 40 (+- 12) degrees, so they never come down to
            # the plinth: their lowest points stay above 65, its top is at 55.
            {"name": "halo", "primitive": "torus", "radius": 100, "tube": 2.5,
             "segments": 64, "sides": 6, "material": 3, "visible": 1, "backfacecull": 0,
             "passno": 1, "position": list(KNOT), "rotation": [60, 0, 0]},
            {"name": "halo2", "primitive": "torus", "radius": 112, "tube": 1.8,
             "segments": 64, "sides": 6, "material": 3, "visible": 1, "backfacecull": 0,
             "passno": 1, "position": list(KNOT), "rotation": [0, 40, 0]},
            {"name": "lamp", "primitive": "sphere", "radius": 7, "segments": 12, "rings": 6,
             "material": 4, "visible": 1, "backfacecull": 1, "passno": 1,
             "position": [0, 0, 0], "poskeys": lamp},
        ],
        "cameraposkeys": track(SHOTS, lambda s: s.camera, 640),
        "cameratargetkeys": track(SHOTS, lambda s: s.target, 640),
        "lights": [
            {"name": "key", "enabled": 1, "ambient": [0.1, 0.08, 0.07],
             "diffuse": [1.0, 0.9, 0.75], "specular": [1, 1, 1], "poskeys": lamp},
            {"name": "fill", "enabled": 1, "pos": [-600, 500, 300], "ambient": [0, 0, 0],
             "diffuse": [0.15, 0.12, 0.35], "specular": [0, 0, 0]},
        ],
    }


# ---------------------------------------------------------------------------
# The timeline
# ---------------------------------------------------------------------------

REFOCUS = 53.5  # the blur of the cut in has cleared by this beat
KICK_END = 100  # the kick drops out for the turnaround bar
PULSE = 0.4  # beats a glow pulse lasts


def key(first, last, values, easing=None):
    """One key from beat `first` to beat `last` (fractions are kept as ms)."""
    def t(b):
        return f"{b:g}b" if float(b).is_integer() else ms(b)
    k = {"from": t(first), "to": t(last)}
    if isinstance(values, (list, tuple)):
        k["values"] = [round(v) for v in values]
    else:
        k["value"] = round(values)
    if easing:
        k["easing"] = easing
    return k


def pulse_peak(beat):
    if (beat - START) % 16 == 0:
        return 900  # a phrase's first beat
    if (beat - START) % 4 == 0:
        return 760  # a bar's first beat
    return 560


def pulses():
    """The kick's beats after the cut in, each with the span its glow shows."""
    return [(b, b + PULSE) for b in range(math.ceil(REFOCUS), KICK_END)]


def glow_keys():
    # The crash and the next beat over the blurred opening, then the kicks.
    keys = [key(START, START + 1, [500, 250, 60], "sine"),
            key(START + 1, REFOCUS, [320, 120, 0])]
    for b, e in pulses():
        p = pulse_peak(b)
        keys.append(key(b, e, [p, p * 0.36, 0]))
    return keys


def per_shot(values):
    """A key per shot from its (start, end) values."""
    return [key(s.first, s.last, [values(s)[0], (values(s)[0] + values(s)[1]) / 2,
                                  values(s)[1]]) for s in SHOTS]


def scene_keys(first, last):
    """The scene operator's keys from beat `first` to `last`: each shot's
    stretch of scene time, one scene unit a millisecond."""
    keys = []
    for s in SHOTS:
        a, b = max(first, s.first), min(last, s.last)
        if a >= b:
            continue
        t0 = s.scene + ms(a) - ms(s.first)
        t1 = s.scene + ms(b) - ms(s.first)
        keys.append(key(a, b, [t0, (t0 + t1) / 2, t1]))
    return keys


def operator(kind, keys, **params):
    op = {"type": kind}
    op.update(params)
    op["keys"] = keys
    return op


def timeline():
    """The glow's source is drawn first, small and without shadows (a soft
    glow needs none), blurred both ways into slot 6; then the frame itself,
    and the glow added over it. No copy of the whole frame and no redraw of
    it: the blur passes clear the screen before the frame is drawn.

    The cut in is a focus pull: until beat 53.5 the frame is drawn only
    small, with its shadows, blurred, and stretched over the screen. The
    small picture grows from half the glow's size (128 x 96 pixels) to the
    whole frame while the blur's extent falls, so its taps stay about two
    texels apart (no copies of the picture) and the blur reaches a
    sixteenth of the frame at first, as the arrival's last frames do, and
    under two pixels at the end, where the sharp frame takes over."""
    glow = pulses()
    small = {"x": 0, "y": 0, "width": 328, "height": 246}
    full = {"x": 0, "y": 0, "width": 1024, "height": 768}
    whole = [key(START, END, 1000)]
    opening = [key(START, REFOCUS, 1000)]
    grow = [key(START, REFOCUS, [500, 1000, 1024 / 328 * 1000])]
    grow += [key(a, b, 1000) for a, b in glow]
    blur = [key(START, REFOCUS, [4000, 2000, 250])] + [key(a, b, 2500) for a, b in glow]
    passes = opening + [key(a, b, 1000) for a, b in glow]
    stencil = ["colour", "depth", "stencil"]
    ops = [
        operator("field_of_view", per_shot(lambda s: s.fov), target=0),
        operator("object_rotation", per_shot(lambda s: s.halo), target=0, object=3, axis="z"),
        operator("object_rotation", per_shot(lambda s: s.halo2), target=0, object=4,
                 axis="z"),
        operator("object_rotation", per_shot(lambda s: s.wobble), target=0, object=4,
                 axis="x"),
        operator("viewport", grow, name="glow size", **small),
        operator("clear", passes, name="glow clear", colour=list(CLEAR), clear=stencil),
        operator("scene", scene_keys(START, REFOCUS), name="opening", target=0, shadows=True),
        operator("scene", [k for a, b in glow for k in scene_keys(a, b)], name="glow source",
                 target=0),
        operator("capture", grow, name="source", slot=5, **small),
        operator("blur_h", blur, slot=5),
        operator("capture", grow, name="half blurred", slot=6, **small),
        operator("blur_v", blur, slot=6),
        operator("capture", grow, name="glow", slot=6, **small),
        operator("viewport", whole, name="full", **full),
        operator("overlay", opening, name="opening blurred", colour=[255, 255, 255], slot=6,
                 blend="off"),
        operator("clear", [key(REFOCUS, END, 1000)], colour=list(CLEAR), clear=stencil),
        operator("scene", scene_keys(REFOCUS, END), target=0, shadows=True),
        operator("overlay", glow_keys(), name="glow pulse", colour=[255, 190, 140], slot=6,
                 blend="add"),
        operator("interface", [key(KICK_END, END, [0, 2 * BEAT, 4 * BEAT])], target=0),
    ]
    return {"format": "timeline", "name": "sculpture", "tempo": {"bpm": 125, "offset_ms": 0},
            "window": [f"{START}b", f"{END}b"], "scenes": ["sculpture.vxm"],
            "interfaces": ["sculpture_shutter.ife"], "operators": ops}


# ---------------------------------------------------------------------------
# The shutter
# ---------------------------------------------------------------------------

# The clap roll of the turnaround bar, in ms from beat 100: eighths over the
# first two beats, then sixteenths, louder to the bar line.
CLAPS = [0, 240, 480, 720, 960, 1080, 1200, 1320, 1440, 1560, 1680, 1800]
# How far the bars have closed after each clap (1: they meet).
CLOSED = [0.05, 0.1, 0.15, 0.2, 0.27, 0.34, 0.41, 0.48, 0.58, 0.69, 0.8, 0.9]
SNAP = 50  # ms a step takes


def shutter():
    half = 392  # a little over half the frame's 768, so the bars meet
    steps = [(0, 0.0)]
    previous = 0.0
    for t, c in zip(CLAPS, CLOSED):
        steps.append((t, previous))
        steps.append((t + SNAP, c))
        previous = c
    steps.append((1880, 1.0))
    lines = ["# Two black bars closing from the top and the bottom over the",
             "# turnaround bar, a step on every clap of the roll. Written by",
             "# sculpture_shots.py; time: ms from beat 100.",
             "2", "0"]
    for name, top in (("top", True), ("bottom", False)):
        lines += [f"# the {name} bar", "white.tga", "-", "-", str(len(steps)), "0"]
        for t, c in steps:
            h = round(c * half)
            y = 768 - h / 2 if top else h / 2
            lines.append(f"{t} 512 {round(y)} 1 0 1040 {h} 0 0 0 255")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# Output: one key or row per line
# ---------------------------------------------------------------------------

def dump(value, indent=0):
    pad = " " * indent
    if isinstance(value, dict):
        simple = all(not isinstance(v, (dict, list)) or
                     (isinstance(v, list) and all(not isinstance(x, (dict, list)) for x in v))
                     for v in value.values())
        if simple or len(json.dumps(value)) < 90:
            return json.dumps(value)
        items = [f'{pad}  {json.dumps(k)}: {dump(v, indent + 2)}' for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if all(not isinstance(v, (dict, list)) for v in value):
            return json.dumps(value)
        items = [f"{pad}  {dump(v, indent + 2)}" for v in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(value)


def timeline_text(t):
    """The timeline as the show's others are laid out: an operator's
    parameters on its first line, then one key per line."""
    lines = ["{"]
    for k in ("format", "name", "tempo", "window", "scenes", "interfaces"):
        lines.append(f'  {json.dumps(k)}: {json.dumps(t[k])},')
    lines.append('  "operators": [')
    for i, op in enumerate(t["operators"]):
        head = json.dumps({k: v for k, v in op.items() if k != "keys"})[:-1]
        lines.append(f'    {head},')
        lines.append('     "keys": [')
        keys = [f"      {json.dumps(k)}" for k in op["keys"]]
        lines.append(",\n".join(keys))
        lines.append("     ]}" + ("," if i + 1 < len(t["operators"]) else ""))
    lines += ["  ]", "}"]
    return "\n".join(lines) + "\n"


def write(name, text):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(text)


def main():
    head = "// Written by sculpture_shots.py: edit the script and run it.\n"
    write("sculpture.json", head + dump(scene()) + "\n")
    write("part2.json", head + timeline_text(timeline()))
    write("sculpture_shutter.ife", shutter())


if __name__ == "__main__":
    main()
