#!/usr/bin/env python3
"""Writes the city: its scene (city.json), the camera scene the grid is drawn
with (citycam.json, the same camera track) and its timeline (part3.json).

The part runs over the music's theme, beats 104 to 156, and on to 160 while
the storm strikes over it: twelve bars of the full kit with the lead playing
its phrases a, b, a (four bars each, the crash on the first bar), then the
turnaround bar (152-156) with the kick's push and the clap roll. One shot
for each phrase and one for the turnaround, then the skyline the storm
strikes over:

  104-120  high and wide over the fogged city toward the glowing grid
           (it stands behind the city, at y = -170), craning down and in; it
           opens on the crash out of the black bars
  120-136  at street level down the avenue of light between the towers,
           embers flickering at their feet
  136-152  low in the avenue at the foot of the tallest tower, looking up
           and tracking past it; at beat 140 it dissolves into sparks
  152-156  the turnaround: close on a facade, rising past its windows while
           the lens closes in over the clap roll
  156-160  the skyline from the street: the sky the storm's lightning
           strikes in

The picture answers the kick on every beat (the claps on beats 2 and 4
harder, each phrase's first beat harder still, the crash hardest): the
frame flares (it is added back over itself for a third of a beat), the
night sky behind the city lights up, the sky's light over the horizon
(city_beat.ife) and the grid pulse. In the turnaround the flares climb with
the push and the grid brightens through the clap roll; under the storm
the city's sky goes dark. Each pulse, like each cut, shows from the frame
on screen while its beat sounds (at 30 frames a second).

The towers are built here (inline boxes whose window texture is laid on in
world units, so every tower has windows of the same size and its roof none)
on blocks either side of the avenue, in the object numbers the emitter
operators act on: 99 (the tower that dissolves, its emitter at its middle),
105, 111 and 114 (the flickering embers, at the feet of towers along the
avenue). Each shot has its own stretch of scene time, one scene unit a show
millisecond; the camera repeats each shot's first key one unit before it and
its last one unit after it, so no shot's spline bends toward another's.

layer_keys.py places the horizon's light from horizon() and cut_times():
run this first, then layer_keys.py, then build.

    python3 content/show/city_shots.py && python3 content/show/layer_keys.py
"""
import json
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
BEAT = 480  # ms at 125 BPM
START, END = 104, 160  # the window in beats
WINDOW_MS = (END - START) * BEAT
THOUSANDTH = WINDOW_MS / 1000  # a key starts and ends on these
FPS_CHECK = 30  # the frame rate the sync measure captures at

AVENUE_X = -60.0  # the avenue of light runs along y
PITCH = 8.0  # a window cell on a facade, world units
TILE = (16, 32)  # window cells across and up the texture
GROUND = {"size": 7000.0, "centre": (0.0, 300.0), "z": -3.0}
FOG = {"fog": 1, "fogmode": 0, "fogparam": {"density": 0.001, "start": 260, "end": 1900},
       "fogcolor": {"r": 0.1, "g": 0.055, "b": 0.16, "a": 1}}

# The towers with a part to play, by object number.
HERO = 99  # dissolves into sparks at beat 140
EMBERS = (105, 111, 114)  # flicker from beat 120 to 152


def ms(beat):
    return round(beat * BEAT)


def lerp(a, b, u):
    return a + (b - a) * u


def mix3(a, b, u):
    return tuple(lerp(p, q, u) for p, q in zip(a, b))


# ---------------------------------------------------------------------------
# The city
# ---------------------------------------------------------------------------

LEFT = [-195 - 105 * i for i in range(6)]  # column centres west of the avenue
RIGHT = [75 + 105 * i for i in range(7)]  # and east of it
ROWS = [-120 + 92 * j for j in range(11)]  # y of the blocks' rows
CROSS = 5  # the row left open: a cross street
HERO_AT = (LEFT[0], ROWS[6])
EMBERS_AT = {105: (RIGHT[0], ROWS[8]), 111: (LEFT[0], ROWS[9]), 114: (RIGHT[0], ROWS[1])}
FACADE_AT = (RIGHT[0], ROWS[4])  # the turnaround's close-up


def towers():
    """The 128 towers: (x, y, width, depth, height, turn in degrees), in
    object order: the tower of object n is towers()[n]."""
    rng = random.Random(104)
    slots = []
    for j, y in enumerate(ROWS):
        if j == CROSS:
            continue
        for i, x in enumerate(LEFT + RIGHT):
            slots.append((x, y))
    # Two plazas deep in the blocks keep the count at 128.
    slots.remove((LEFT[3], ROWS[2]))
    slots.remove((RIGHT[4], ROWS[7]))
    assert len(slots) == 128
    placed = {}
    for x, y in slots:
        front = x in (LEFT[0], RIGHT[0])
        out = (LEFT.index(x) if x in LEFT else RIGHT.index(x)) / 6.0  # 0 at the avenue
        depth = (y - ROWS[0]) / (ROWS[-1] - ROWS[0])  # 0 at the grid, 1 at the front
        if front:
            h = 180 + 200 * rng.random()
        else:
            h = (80 + 280 * rng.random() ** 1.6) * (1.0 - 0.45 * out) * (1.05 - 0.25 * depth)
        w = PITCH * rng.choice((6, 7, 8, 9))
        d = PITCH * rng.choice((5, 6, 7, 8, 9))
        jx = 0 if front else rng.uniform(-6, 6)
        jy = rng.uniform(-6, 6)
        turn = rng.uniform(-3, 3) if front else rng.uniform(-8, 8)
        placed[(x, y)] = [x + jx, y + jy, w, d, PITCH * round(h / PITCH), turn]
    hero = placed.pop(HERO_AT)
    hero[2:6] = [PITCH * 8, PITCH * 8, PITCH * 50, 0.0]
    facade = placed[FACADE_AT]
    facade[2:6] = [PITCH * 8, PITCH * 9, PITCH * 41, 0.0]
    # The tower's neighbours behind it stay low, so it stands alone against
    # the sky when seen from the avenue.
    for (sx, sy), t in placed.items():
        if sx < HERO_AT[0] and abs(sx - HERO_AT[0]) < 330 and abs(sy - HERO_AT[1]) < 200:
            t[4] = min(t[4], PITCH * round(0.45 * hero[4] / PITCH))
    special = {HERO: hero}
    for n, at in EMBERS_AT.items():
        special[n] = placed.pop(at)
    # The rest nearest the city's front first: most shots look from there,
    # so near faces tend to be drawn before what they hide.
    rest = sorted(placed.values(), key=lambda t: math.hypot(t[0] - 200, t[1] - 1600))
    order = []
    for n in range(128):
        order.append(special[n] if n in special else rest.pop(0))
    return [tuple(t) for t in order]


def tower_object(n, t, rng):
    """An inline box standing on the ground: four facades with windows in
    world units (a random start in the texture for each), a roof of wall
    colour; no floor."""
    x, y, w, d, h, turn = t
    c, s = math.cos(math.radians(turn)), math.sin(math.radians(turn))

    def world(px, py, pz):
        return [round(x + px * c - py * s, 3), round(y + px * s + py * c, 3), round(pz, 3)]

    def normal(nx, ny, nz):
        return [round(nx * c - ny * s, 6), round(nx * s + ny * c, 6), nz]

    hw, hd = w / 2, d / 2
    vertices, normals, uvs, faces = [], [], [], []
    # Each facade: from corner a to corner b counter-clockwise seen from outside.
    sides = [((hw, -hd), (hw, hd), (1, 0)), ((hw, hd), (-hw, hd), (0, 1)),
             ((-hw, hd), (-hw, -hd), (-1, 0)), ((-hw, -hd), (hw, -hd), (0, -1))]
    for a, b, nrm in sides:
        width = math.hypot(b[0] - a[0], b[1] - a[1])
        u0 = rng.randrange(TILE[0]) / TILE[0]
        v0 = rng.randrange(TILE[1]) / TILE[1]
        du = width / PITCH / TILE[0]
        dv = h / PITCH / TILE[1]
        base = len(vertices)
        for (px, py), pz, uv in [(a, 0, (u0, v0)), (b, 0, (u0 + du, v0)),
                                 (b, h, (u0 + du, v0 + dv)), (a, h, (u0, v0 + dv))]:
            vertices.append(world(px, py, pz))
            normals.append(normal(nrm[0], nrm[1], 0))
            uvs.append([round(uv[0], 6), round(uv[1], 6)])
        faces += [[base, base + 1, base + 2], [base, base + 2, base + 3]]
    # The roof samples one texel of the wall between the windows.
    base = len(vertices)
    wall = [1.5 / 256, 1.5 / 512]
    for px, py in [(-hw, -hd), (hw, -hd), (hw, hd), (-hw, hd)]:
        vertices.append(world(px, py, h))
        normals.append([0, 0, 1])
        uvs.append(wall)
    faces += [[base, base + 1, base + 2], [base, base + 2, base + 3]]
    o = {"name": f"tower.{n}", "material": 2, "visible": 1, "backfacecull": 1}
    o.update(FOG)
    o["pivot"] = {"x": round(x, 3), "y": round(y, 3), "z": round(h / 2, 3)}
    o.update({"vertices": vertices, "normals": normals, "uvs": uvs, "faces": faces})
    return o


def ember_pivot(t):
    """The foot of a tower on the avenue's side."""
    x, y, w, d, h, turn = t
    side = 1 if x < AVENUE_X else -1
    return {"x": round(x + side * (w / 2 + 5), 3), "y": round(y, 3), "z": 6}


def scene():
    rng = random.Random(140)
    tower_list = towers()
    # The towers first (objects 0 to 127), then the ground they hide most of
    # and the avenue of light over it.
    objects = [tower_object(n, t, rng) for n, t in enumerate(tower_list)]
    objects += [
        dict({"name": "ground", "primitive": "terrain", "size": [GROUND["size"]] * 2,
              "segments": 56, "height": 6, "noise_scale": 3, "seed": 7, "uv_tile": 1,
              "position": [GROUND["centre"][0], GROUND["centre"][1], -6], "material": 0,
              "visible": 1, "backfacecull": 1}, **FOG),
        {"name": "river", "primitive": "plane", "size": [96, 6000], "segments": 1,
         "position": [AVENUE_X, 300, 4], "material": 1, "visible": 1, "backfacecull": 1,
         "passno": 1, "texturescroll": [0, -0.00012, 0]},
    ]
    hero = tower_list[HERO]
    overrides = [{
        "index": HERO,
        "pivot": {"x": hero[0], "y": hero[1], "z": round(hero[4] * 0.5, 3)},
        "particledata": {
            "particleenabled": 1, "deltavector": [0, 0, 0.4],
            "deltavectorspread": [2.4, 2.4, 3.0], "color": [0.2, 0.34, 0.68],
            "colorattrib": 3, "power": 100, "deltapower": 1, "newparticle": 7,
            "particletexture": "spark.dds", "size": 5.5}}]
    ember_colours = {105: ([1.0, 0.55, 0.25], "ember.tga", 3),
                     111: ([1.0, 0.45, 0.7], "ember.tga", 3),
                     114: ([0.5, 1.0, 0.8], "particle.tga", 3)}
    for n in EMBERS:
        colour, texture, attrib = ember_colours[n]
        overrides.append({
            "index": n, "pivot": ember_pivot(tower_list[n]),
            "particledata": {
                "particleenabled": 1, "deltavector": [0, 0, 1.6],
                "deltavectorspread": [1.0, 1.0, 0.6], "color": colour,
                "colorattrib": attrib, "power": 60, "deltapower": 1, "newparticle": 16,
                "particletexture": texture, "size": 9.0}})
    pos, tgt = camera_tracks()
    return {
        "name": "city", "camerafov": 0.95, "cameranear": 5, "camerafar": 6000,
        "culldistance": 2600,
        "materials": [
            {"name": "ground", "texturename": "stone.dds", "textured": 1, "magtype": 3,
             "utile": 24, "vtile": 24, "ambient": [0.08, 0.06, 0.12],
             "diffuse": [0.55, 0.5, 0.7], "specular": [0, 0, 0], "shine": 1,
             "receivelight": 1, "constantalpha": 1},
            {"name": "river", "texturename": "clouds.jpg", "textured": 1, "magtype": 3,
             "utile": 1, "vtile": 30, "ambient": [0.16, 0.4, 0.8],
             "diffuse": [0.16, 0.4, 0.8], "receivelight": 0, "blend": 1, "depthtest": 1,
             "constantalpha": 1},
            {"name": "tower", "texturename": "city_windows.png", "textured": 1, "magtype": 3,
             "utile": 1, "vtile": 1, "ambient": [0.22, 0.18, 0.32],
             "diffuse": [1.0, 0.95, 1.0], "specular": [0.5, 0.5, 0.65], "shine": 30,
             "receivelight": 1, "constantalpha": 1},
        ],
        "objects": objects,
        "overrides": overrides,
        "cameraposkeys": pos,
        "cameratargetkeys": tgt,
        "lights": [
            {"name": "moon", "enabled": 1, "pos": [-1500, 2500, 1800],
             "ambient": [0.16, 0.12, 0.24], "diffuse": [0.9, 0.9, 1.1],
             "specular": [0.6, 0.6, 0.8]},
            {"name": "glow", "enabled": 1, "pos": [600, -300, 120], "ambient": [0, 0, 0],
             "diffuse": [1.0, 0.45, 0.3], "specular": [0.5, 0.3, 0.2]},
        ],
    }


def camscene():
    pos, tgt = camera_tracks()
    return {"name": "citycam", "camerafov": 0.95, "cameranear": 5, "camerafar": 6000,
            "cameraposkeys": pos, "cameratargetkeys": tgt}


# ---------------------------------------------------------------------------
# Shots
# ---------------------------------------------------------------------------

class Shot:
    """A shot from beat `first` to `last` at scene times from `scene` on;
    camera(u) and target(u) at u = 0 ... 1 of the shot, `fov` its field of
    view in degrees at its start and end."""

    def __init__(self, name, first, last, scene, camera, target, fov):
        self.name, self.first, self.last, self.scene = name, first, last, scene
        self.camera, self.target, self.fov = camera, target, fov


def _hero():
    t = towers()[HERO]
    return (t[0], t[1], t[4])


def _facade():
    t = towers()
    for x, y, w, d, h, turn in t:
        if abs(x - FACADE_AT[0]) < 1e-6 and abs(y - FACADE_AT[1]) < 7:
            return (x, y, w, d, h)
    raise ValueError("no tower at the close-up's place")


HX, HY, HH = _hero()
FX, FY, FW, FD, FH = _facade()

SHOTS = [
    Shot("over the city", 104, 120, 1000,
         camera=lambda u: mix3((360, 1300, 540), (200, 1000, 360), u),
         target=lambda u: mix3((-40, 360, 40), (-70, 150, 120), u),
         fov=(56, 52)),
    Shot("the avenue", 120, 136, 11000,
         camera=lambda u: (AVENUE_X + 18 - 34 * u + 8 * math.sin(2 * math.pi * u),
                           lerp(1060, 800, u), lerp(38, 44, u)),
         target=lambda u: (AVENUE_X + 6 - 24 * u, lerp(1060, 800, u) - 600, lerp(80, 96, u)),
         fov=(52, 50)),
    Shot("the tower", 136, 152, 21000,
         camera=lambda u: (AVENUE_X + 25, HY - 120 + 230 * u, lerp(4, 34, u)),
         target=lambda u: (HX, HY + 30 * (u - 0.5), lerp(196, 212, u)),
         fov=(64, 60)),
    Shot("the windows", 152, 156, 31000,
         camera=lambda u: (FX - FW / 2 - 60, FY + 90 - 12 * u, lerp(150, 185, u)),
         target=lambda u: (FX - FW / 2, FY - 30 - 6 * u, lerp(185, 215, u)),
         fov=(42, 30)),
    Shot("the skyline", 156, 160, 41000,
         camera=lambda u: mix3((250, 1220, 8), (238, 1185, 12), u),
         target=lambda u: mix3((-70, 330, 235), (-70, 330, 245), u),
         fov=(58, 56)),
]


def frame_time(j):
    """Frame j of a capture at 30 frames a second, in show ms."""
    return math.floor(j * 1000 / FPS_CHECK + 0.5)


def frame_holding(show_ms):
    """The number of the frame on screen at a moment (at 30 frames a second)."""
    j = math.floor(show_ms * FPS_CHECK / 1000)
    while frame_time(j + 1) <= show_ms:
        j += 1
    while frame_time(j) > show_ms:
        j -= 1
    return j


def on_frame(part_ms):
    """A hit at this time of the part (ms from beat 104) is shown from the
    frame on screen while it sounds: that frame's time, in the part's ms."""
    return frame_time(frame_holding(ms(START) + part_ms)) - ms(START)


def cut_thousandth(beat):
    """The thousandth of the window a key on `beat` starts at: the last one
    starting before the frame on screen while the beat sounds (at 30 frames
    a second), so a cut or a pulse shows with the beat's sound, as the
    layers' pulses do."""
    j = frame_holding(ms(beat))
    frame, before = frame_time(j), frame_time(j - 1)
    k = math.floor((frame - ms(START)) / THOUSANDTH + 1e-9)
    assert before < ms(START) + k * THOUSANDTH <= frame
    return max(0, k)


def from_ms(thousandth):
    """A key's "from" in show ms that starts it on that thousandth."""
    return round(ms(START) + thousandth * THOUSANDTH - THOUSANDTH / 2, 2)


def shot_spans():
    """(shot, first thousandth, last thousandth, scene time at the first,
    at the last): scene time runs a unit a millisecond from the cut."""
    out = []
    for i, s in enumerate(SHOTS):
        a = cut_thousandth(s.first)
        b = cut_thousandth(SHOTS[i + 1].first) - 1 if i + 1 < len(SHOTS) else 999
        length = round((b - a) * THOUSANDTH)
        out.append((s, a, b, s.scene, s.scene + length))
    return out


def cut_times():
    """The part's times (ms from beat 104) at which each shot starts."""
    return [a * THOUSANDTH for s, a, b, t0, t1 in shot_spans()]


def camera_tracks(step_ms=160):
    pos, tgt = [], []
    for s, a, b, t0, t1 in shot_spans():
        n = max(2, round((t1 - t0) / step_ms))
        times = [t0 - 1] + [round(lerp(t0, t1, i / n)) for i in range(n + 1)] + [t1 + 1]
        us = [0.0] + [i / n for i in range(n + 1)] + [1.0]
        for t, u in zip(times, us):
            p, q = s.camera(u), s.target(u)
            pos.append({"time": t, "x": round(p[0], 2), "y": round(p[1], 2), "z": round(p[2], 2)})
            tgt.append({"time": t, "x": round(q[0], 2), "y": round(q[1], 2), "z": round(q[2], 2)})
    return pos, tgt


# The player's camera: a cubic through the keys, each key's ease a sixth of
# the step between its neighbours (core/keyframes.cpp).
def _eases(keys):
    n = len(keys)
    p = [(k["x"], k["y"], k["z"]) for k in keys]
    e = [None] * n
    e[0] = tuple((p[1][i] - p[0][i]) / 6 for i in range(3))
    e[-1] = tuple((p[-1][i] - p[-2][i]) / 6 for i in range(3))
    for k in range(1, n - 1):
        e[k] = tuple((p[k + 1][i] - p[k - 1][i]) / 6 for i in range(3))
    return p, e


def _cubic(keys, t):
    p, e = _eases(keys)
    if t <= keys[0]["time"]:
        return p[0]
    if t >= keys[-1]["time"]:
        return p[-1]
    for i in range(len(keys) - 1):
        if keys[i]["time"] <= t < keys[i + 1]["time"]:
            u = (t - keys[i]["time"]) / (keys[i + 1]["time"] - keys[i]["time"])
            v = 1 - u
            b = (v * v * v, 3 * v * v * u, 3 * v * u * u, u * u * u)
            return tuple(b[0] * p[i][c] + b[1] * (p[i][c] + e[i][c]) +
                         b[2] * (p[i + 1][c] - e[i + 1][c]) + b[3] * p[i + 1][c]
                         for c in range(3))
    return p[-1]


_TRACKS = None


def view_at(part_ms):
    """Camera position, target and field of view (degrees) at a time of the
    part (ms from beat 104), as the player shows them."""
    global _TRACKS
    if _TRACKS is None:
        _TRACKS = camera_tracks()
    k = part_ms / THOUSANDTH
    for s, a, b, t0, t1 in shot_spans():
        if a <= int(k) <= b:
            u = 0.0 if b == a else min(1.0, max(0.0, (k - a) / (b - a)))
            scene_t = lerp(t0, t1, u)
            fov = lerp(s.fov[0], s.fov[1], u)
            return _cubic(_TRACKS[0], scene_t), _cubic(_TRACKS[1], scene_t), fov
    s, a, b, t0, t1 = shot_spans()[0]
    return _cubic(_TRACKS[0], t0), _cubic(_TRACKS[1], t0), s.fov[0]


def project(eye, target, fov, point):
    """A world point in the layers' 1024 x 768 frame (y up), and its depth."""
    f = [target[i] - eye[i] for i in range(3)]
    fl = math.sqrt(sum(c * c for c in f))
    f = [c / fl for c in f]
    s = [f[1], -f[0], 0.0]  # f x up (z)
    sl = math.hypot(s[0], s[1])
    s = [c / sl for c in s]
    up = [s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]]
    d = [point[i] - eye[i] for i in range(3)]
    depth = sum(d[i] * f[i] for i in range(3))
    th = math.tan(math.radians(fov) / 2)
    x = sum(d[i] * s[i] for i in range(3)) / (depth * th * 4 / 3)
    y = sum(d[i] * up[i] for i in range(3)) / (depth * th)
    return 512 + 512 * x, 384 + 384 * y, depth


def horizon(part_ms):
    """The height in the layers' frame of the far edge of the ground straight
    ahead: where the fogged ground meets the sky behind the towers."""
    eye, target, fov = view_at(part_ms)
    dx, dy = target[0] - eye[0], target[1] - eye[1]
    dl = math.hypot(dx, dy)
    dx, dy = dx / dl, dy / dl
    half = GROUND["size"] / 2
    cx, cy = GROUND["centre"]
    reach = []
    for e, dd, c in ((eye[0], dx, cx), (eye[1], dy, cy)):
        if abs(dd) > 1e-9:
            reach.append(max((c - half - e) / dd, (c + half - e) / dd))
    far = min(reach)
    point = [eye[0] + dx * far, eye[1] + dy * far, GROUND["z"]]
    x, y, depth = project(eye, target, fov, point)
    if depth > 6000:  # the far plane cuts the ground off first
        far *= 6000 / depth
        point = [eye[0] + dx * far, eye[1] + dy * far, GROUND["z"]]
        x, y, depth = project(eye, target, fov, point)
    return y


# ---------------------------------------------------------------------------
# The timeline
# ---------------------------------------------------------------------------

def key(first, last, values, easing=None):
    """A key over thousandths [first, last] of the window."""
    k = {"from": from_ms(first), "to": from_ms(last + 1)}
    if isinstance(values, (list, tuple)):
        k["values"] = [round(v) for v in values]
    else:
        k["value"] = round(values)
    if easing:
        k["easing"] = easing
    return k


def beat_key(a, b, values, easing=None):
    """A key from beat a to beat b, on the thousandths the cuts use."""
    last = cut_thousandth(b) - 1 if b < END else 999
    return key(cut_thousandth(a), last, values, easing)


def grid_keys():
    """The grid behind the city: it glows up over the first bar, then pulses
    on every kick (faint while the camera looks up the tower, the grid then
    overhead); in the turnaround it pulses on the push's hits and brightens
    through the clap roll; under the storm it fades."""
    keys = [beat_key(104, 108, [0, 200, 400], "cosine")]
    for b in range(108, 152):
        peak = 620 if (b - 104) % 16 == 0 else 520 if b % 2 == 1 else 450
        low = 200
        if 136 <= b < 152:
            peak, low = peak * 3 // 10, 60
        keys.append(beat_key(b, b + 1, [peak, (peak + low) // 2, low], "sine"))
    hits = [(152, 153, 520), (153, 154, 600), (154, 155, 680), (155, 155.5, 760),
            (155.5, 155.75, 840), (155.75, 156, 920)]
    for a, b, peak in hits:
        keys.append(beat_key(a, b, [peak, (peak + 300) // 2, 300], "sine"))
    for b in range(156, 160):  # the storm takes the sky: the grid fades
        peak = 260 - 50 * (b - 156)
        keys.append(beat_key(b, b + 1, [peak, (peak + 60) // 2, 60], "sine"))
    return keys


def pump_keys():
    """The city flares on the kick: the frame added back over itself, a
    pulse on every beat, the claps (beats 2 and 4) brighter, the first beat
    of each phrase and the tower's burst into sparks brighter still, the
    crash brightest and longest; the
    turnaround's four kicks rising. Each pulse is up at once and gone within
    a third of the beat (a key only while it shows, so the frame is captured
    and drawn again only then)."""
    keys = []
    for b in range(104, 156):
        if b == 104:
            peak, length = 1400, 0.95
        elif b >= 152:
            peak, length = 700 + 100 * (b - 152), 0.3
        elif (b - 104) % 16 == 0 or b == 140:  # and the tower bursting
            peak, length = 1200, 0.3
        elif b % 2 == 1:
            peak, length = 950, 0.3
        else:
            peak, length = 650, 0.3
        keys.append(beat_key(b, b + length, [peak, peak * 0.4, 0]))
    return keys


def clear_keys():
    """The night sky behind everything: it lights up with the kick (the
    claps brighter, each phrase's first beat and the crash brightest) and
    settles within the beat; in the turnaround it rises with the push, and
    it goes dark as the storm comes in."""
    keys = []
    for b in range(104, 156):
        if b == 104:
            peak = 3000
        elif b >= 152:
            peak = 1900 + 250 * (b - 152)
        elif (b - 104) % 16 == 0 or b == 140:
            peak = 2600
        elif b % 2 == 1:
            peak = 2200
        else:
            peak = 1700
        keys.append(beat_key(b, b + 1, [peak, (peak + 1000) * 0.45, 1000]))
    keys.append(beat_key(156, END, [800, 650, 500]))
    return keys


def timeline():
    spans = shot_spans()
    scene_keys = [key(a, b, [t0, (t0 + t1) / 2, t1]) for s, a, b, t0, t1 in spans]
    fov_keys = [key(a, b, [s.fov[0], (s.fov[0] + s.fov[1]) / 2, s.fov[1]])
                for s, a, b, t0, t1 in spans]
    whole = [0, WINDOW_MS * 999 / 2000, WINDOW_MS * 999 / 1000]  # a layer unit a ms
    pump = pump_keys()
    return {
        "format": "timeline", "name": "city", "tempo": {"bpm": 125, "offset_ms": 0},
        "window": [f"{START}b", f"{END}b"],
        "scenes": ["city.vxm", "citycam.vxm"],
        "interfaces": ["city_beat.ife", "city_shutter.ife"],
        "operators": [
            {"type": "clear", "colour": [12, 6, 20], "clear": ["colour", "depth"],
             "keys": clear_keys()},
            {"type": "field_of_view", "name": "the city's lens", "target": 0,
             "keys": fov_keys},
            {"type": "field_of_view", "name": "the same lens for the grid", "target": 1,
             "keys": fov_keys},
            {"type": "scene", "name": "camera for the grid", "target": 1,
             "keys": scene_keys},
            {"type": "grid", "keys": grid_keys()},
            {"type": "interface", "name": "sky and the horizon's light, behind the towers",
             "target": 0, "keys": [key(0, 999, [round(v) for v in whole])]},
            # The emitters are stored switched on, so the project loader binds
            # their sprites; these keys switch them off before the first draw.
            {"type": "emitter_flicker",
             "keys": [beat_key(START, 120, 0), beat_key(120, 152, 1000), beat_key(152, END, 0)]},
            {"type": "emitter_switch",
             "keys": [beat_key(START, 140, -1), beat_key(140, END, 1)]},
            {"type": "scene", "target": 0, "particles": True, "keys": scene_keys},
            {"type": "capture", "name": "the frame, for its pulse", "slot": 0, "x": 0, "y": 0,
             "width": 1024, "height": 768,
             "keys": [{"from": k["from"], "to": k["to"], "value": 1000} for k in pump]},
            {"type": "overlay", "name": "the city flares on the kick", "colour": [200, 185, 255],
             "slot": 0, "blend": "add", "keys": pump},
            {"type": "interface", "name": "the bars opening on the crash", "target": 1,
             "keys": [beat_key(START, 106, [0, 480, 960])]},
        ],
    }


# ---------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------

def scene_text(s):
    """One line per material, light, key and geometry row."""
    out = ["// Written by city_shots.py: edit the script and run it.", "{"]
    items = list(s.items())
    for n, (k, v) in enumerate(items):
        comma = "," if n + 1 < len(items) else ""
        if isinstance(v, list) and k in ("materials", "lights", "cameraposkeys",
                                         "cameratargetkeys", "overrides"):
            out.append(f'  {json.dumps(k)}: [')
            out += [f"    {json.dumps(x)}" + ("," if i + 1 < len(v) else "")
                    for i, x in enumerate(v)]
            out.append(f"  ]{comma}")
        elif k == "objects":
            out.append('  "objects": [')
            for i, o in enumerate(v):
                out.append("    " + json.dumps(o) + ("," if i + 1 < len(v) else ""))
            out.append(f"  ]{comma}")
        else:
            out.append(f"  {json.dumps(k)}: {json.dumps(v)}{comma}")
    out.append("}")
    return "\n".join(out) + "\n"


def timeline_text(t):
    lines = ["// Written by city_shots.py: edit the script and run it.", "{"]
    for k in ("format", "name", "tempo", "window", "scenes", "interfaces"):
        lines.append(f"  {json.dumps(k)}: {json.dumps(t[k])},")
    lines.append('  "operators": [')
    ops = t["operators"]
    for i, op in enumerate(ops):
        head = json.dumps({k: v for k, v in op.items() if k != "keys"})[:-1]
        lines.append(f'    {head}, "keys": [')
        keys = [f"      {json.dumps(k)}" for k in op["keys"]]
        lines.append(",\n".join(keys))
        lines.append("    ]}" + ("," if i + 1 < len(ops) else ""))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    for name, text in (("city.json", scene_text(scene())),
                       ("citycam.json", scene_text(camscene())),
                       ("part3.json", timeline_text(timeline()))):
        with open(os.path.join(HERE, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
