#!/usr/bin/env python3
"""Writes the storm's scene (storm.json) and timeline (part4.json) from its shots.

The storm is cut into shots on the music's four-bar phrases. One scene time
drives everything the storm's scene holds: the camera, the electrodes'
orbits, the arcs and the share of the glass core's faces drawn (the arcs
operator's value over 1000). It rises through the part, so the core keeps
building from shot to shot, and jumps a little at each cut, so that each
shot has its own stretch of camera keys: every shot's first and last key
is repeated one unit outside its stretch, and the spline between two shots
is never shown.

- 156-160 (the storm's first bar, over the city's last frames): only the
  lightning, striking on the crash.
- 160-172 wide, from below: the cage and the core rising out of the dark,
  the far wall of the cage hidden behind a dark sleeve.
- 172-188 inside the tunnel, under the core: looking up the tunnel, the
  glass disc of the core in the middle, the electrodes circling round it.
- 188-204 close: the core filling the frame before storm clouds, the arcs
  striking the edge of its growing shell, the ring below; the camera rises
  over the shell as it closes.
- 204-208 the turnaround, from above: the finished core in its ring, the
  four arcs meeting at its crown; the camera draws back and up while the
  light builds, a step on every hit of the clap roll, into a burn (the
  last image, which the afterglow opens out of).

Usage: content/show/storm_shots.py (writes next to itself; then build).
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Sleeve: an open tube just inside the cage whose faces look inward, so that
# only the far half is drawn from outside it. It writes depth, hiding the
# cage's far wall (whose lines, crossing the near wall's, crawl with moiré).
# Behind the close shot's core it carries a dim drifting cloud picture; the
# wide shot, where it fills the frame, has a plain one, shaded by the lights.
# A shot without one (inside the cage) has them out of sight.
SLEEVE_RADIUS = 134.0
SLEEVE_BOTTOM, SLEEVE_TOP = -210.0, 600.0
SLEEVE_SEGMENTS = 36
SLEEVE_ROWS = 6  # rows of vertices to carry the plain sleeve's lighting
AWAY = [0.0, 0.0, 100000.0]


def lerp(a, b, u):
    return a + (b - a) * u


def smooth(u):
    return u * u * (3 - 2 * u)


def polar(radius, degrees, z):
    a = math.radians(degrees)
    return [radius * math.cos(a), radius * math.sin(a), z]


# Each shot: beats [start, end), scene time [s0, s1], lens in degrees, and
# the camera's position and target at a fraction u of the shot.
def wide_from_below(u):
    e = smooth(u)
    return (polar(lerp(215, 190, e), lerp(215, 240, u), lerp(-130, -95, e)),
            [0, 0, lerp(-20, -5, e)])


def under_the_core(u):
    # On the tunnel's axis below the core, looking up; the small offset of
    # the target turns the picture about the axis as it moves.
    a = lerp(0, 140, u)
    return ([0, 0, lerp(-170, -125, smooth(u))], polar(6, a, 0))


def close_on_the_core(u):
    e = smooth(u)
    return (polar(lerp(200, 175, e), lerp(300, 345, u), lerp(0, 80, e)),
            [0, 0, lerp(0, 25, e)])


def crown_from_above(u):
    # High and oblique, drawing back and up as the light burns.
    e = smooth(u)
    return (polar(lerp(105, 125, e), lerp(265, 290, u), lerp(140, 175, e)),
            [0, 0, lerp(22, 14, e)])


SHOTS = [
    {"name": "wide from below", "beats": (160, 172), "scene": (250, 430), "fov": 56,
     "camera": wide_from_below, "sleeve": "plain"},
    {"name": "under the core", "beats": (172, 188), "scene": (450, 680), "fov": 80,
     "camera": under_the_core, "sleeve": None},
    {"name": "close on the core", "beats": (188, 204), "scene": (700, 980), "fov": 48,
     "camera": close_on_the_core, "sleeve": "clouds"},
    {"name": "crown from above", "beats": (204, 208), "scene": (1000, 1100), "fov": 62,
     "camera": crown_from_above, "sleeve": None},
]
GLITCHES = [188, 200]
BEAT_MS = 480
SCENE_END = 1100  # electrodes orbit on to the end of the last shot


def camera_tracks():
    pos, target = [], []
    for shot in SHOTS:
        s0, s1 = shot["scene"]
        steps = max(4, (s1 - s0) // 10)
        for k in range(-1, steps + 2):
            u = min(1.0, max(0.0, k / steps))
            t = s0 - 1 if k < 0 else s1 + 1 if k > steps else round(lerp(s0, s1, k / steps))
            p, c = shot["camera"](u)
            pos.append({"time": t, "x": round(p[0], 2), "y": round(p[1], 2), "z": round(p[2], 2)})
            target.append({"time": t, "x": round(c[0], 2), "y": round(c[1], 2),
                           "z": round(c[2], 2)})
    return pos, target


def sleeve_keys(kind):
    keys = []
    for shot in SHOTS:
        s0, s1 = shot["scene"]
        p = [0.0, 0.0, 0.0] if shot["sleeve"] == kind else AWAY
        keys += [{"time": s0 - 1, "x": p[0], "y": p[1], "z": p[2]},
                 {"time": s1 + 1, "x": p[0], "y": p[1], "z": p[2]}]
    return keys


def sleeve_geometry():
    vertices, normals, uvs, faces = [], [], [], []
    rows = SLEEVE_ROWS
    for i in range(SLEEVE_SEGMENTS + 1):
        a = 2 * math.pi * i / SLEEVE_SEGMENTS
        for k in range(rows + 1):
            z = lerp(SLEEVE_BOTTOM, SLEEVE_TOP, k / rows)
            vertices.append([round(SLEEVE_RADIUS * math.cos(a), 3),
                             round(SLEEVE_RADIUS * math.sin(a), 3), round(z, 3)])
            normals.append([round(-math.cos(a), 4), round(-math.sin(a), 4), 0])
            uvs.append([round(i / SLEEVE_SEGMENTS, 4), round(k / rows, 4)])
    for i in range(SLEEVE_SEGMENTS):
        for k in range(rows):
            b0, b1 = i * (rows + 1) + k, (i + 1) * (rows + 1) + k
            t0, t1 = b0 + 1, b1 + 1
            # Counter-clockwise seen from the axis.
            faces += [[b0, t0, b1], [b1, t0, t1]]
    return vertices, normals, uvs, faces


def electrode(name, radius, height, rise, turns, phase):
    orbit = {"centre": [0, 0, 0], "radius": radius, "height": height, "from": 0,
             "to": SCENE_END, "turns": turns, "phase": phase, "keys": int(abs(turns) * 36) + 2}
    if rise:
        orbit["rise"] = rise
    return {"name": name, "primitive": "sphere", "radius": 6, "segments": 12, "rings": 6,
            "material": 1, "visible": 1, "backfacecull": 1, "passno": 1,
            "poskeys": {"orbit": orbit}}


def scene():
    pos, target = camera_tracks()
    vertices, normals, uvs, faces = sleeve_geometry()
    return {
        "name": "storm",
        "camerafov": 1.0, "cameranear": 4, "camerafar": 5000,
        "materials": [
            # A mirror of the storm: unlit, all reflection. The first pass only
            # lays the depth the reflection's pass draws on, so it is plain.
            {"name": "core", "textured": 0, "magtype": 1, "utile": 1, "vtile": 1,
             "ambient": [0.85, 0.9, 1.0], "diffuse": [0.85, 0.9, 1.0],
             "envmaptexture": "storm-env.png", "envmap": 1, "envblend": 1, "receivelight": 0,
             "constantalpha": 1},
            # Electrodes: small balls of light, the storm's reflection added on
            # a flat glow (both added to the frame, hidden behind the core).
            {"name": "electrode", "textured": 0, "magtype": 1, "utile": 1, "vtile": 1,
             "ambient": [0.45, 0.55, 0.9], "diffuse": [0.45, 0.55, 0.9],
             "envmaptexture": "storm-env.png", "envmap": 1, "envblend": 0,
             "receivelight": 0, "blend": 1, "depthtest": 1, "constantalpha": 1},
            {"name": "clouds", "texturename": "storm-clouds.jpg", "textured": 1, "magtype": 1,
             "utile": 2, "vtile": 2, "ambient": [0.5, 0.55, 0.8], "diffuse": [0.5, 0.55, 0.8],
             "receivelight": 0, "blend": 0, "depthtest": 0, "constantalpha": 1},
            # The plain sleeve: no picture (a screen of texture costs the
            # software rasteriser as much again), only the lights' shading.
            {"name": "dark glass", "textured": 0, "magtype": 1, "utile": 1, "vtile": 1,
             "ambient": [0.02, 0.025, 0.06], "diffuse": [0.1, 0.09, 0.3], "specular": [0, 0, 0],
             "receivelight": 1, "blend": 0, "depthtest": 0, "constantalpha": 1},
        ],
        "objects": [
            {"name": "core", "primitive": "sphere", "radius": 62, "segments": 64, "rings": 32,
             "material": 0, "visible": 1, "backfacecull": 1},
            electrode("electrode1", 112, 70, 0, 4.0, 0),
            electrode("electrode2", 118, -60, 0, -3.5, 90),
            electrode("electrode3", 105, 20, 60, 5.0, 180),
            electrode("electrode4", 125, -20, -50, -4.5, 270),
            {"name": "cloud sleeve", "material": 2, "visible": 1, "backfacecull": 1,
             "passno": 0, "texturescroll": [0.0004, 0.0015, 0],
             "vertices": vertices, "normals": normals, "uvs": uvs, "faces": faces,
             "poskeys": sleeve_keys("clouds")},
            {"name": "plain sleeve", "material": 3, "visible": 1, "backfacecull": 1,
             "passno": 0, "vertices": vertices, "normals": normals, "uvs": uvs, "faces": faces,
             "poskeys": sleeve_keys("plain")},
        ],
        "cameraposkeys": pos,
        "cameratargetkeys": target,
        "lights": [
            {"name": "flash", "enabled": 1, "pos": [300, -400, 500],
             "ambient": [0.05, 0.06, 0.12], "diffuse": [0.8, 0.9, 1.0], "specular": [1, 1, 1]},
            {"name": "under", "enabled": 1, "pos": [-300, 300, -400], "ambient": [0, 0, 0],
             "diffuse": [0.5, 0.2, 0.7], "specular": [0.3, 0.2, 0.4]},
        ],
    }


def beats(b):
    return f"{b}b"


def shot_keys(value):
    """One key per shot, from its first beat to its last: value(shot) gives
    the three values (start, middle, end)."""
    return [{"from": beats(s["beats"][0]), "to": beats(s["beats"][1]), "values": value(s)}
            for s in SHOTS]


def scene_values(shot):
    s0, s1 = shot["scene"]
    return [s0, (s0 + s1) // 2, s1]


# The clap roll of the last bar, in sixteenths of the bar, and the level the
# burn steps up to on each hit: it climbs slowly, then fast with the riser,
# and only ever rises. A step comes a frame early (17 ms), as the lightning's.
ROLL = [0, 2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15]


def burn_level(k):
    return round(1000 * ((k + 1) / len(ROLL)) ** 2)


def burn_keys(turn, last):
    hits = [turn * BEAT_MS + step * BEAT_MS // 4 - 17 for step in ROLL] + [last * BEAT_MS]
    return [{"from": hits[k], "to": hits[k + 1], "value": burn_level(k)}
            for k in range(len(ROLL))]


def timeline():
    first, last = SHOTS[0]["beats"][0], SHOTS[-1]["beats"][1]
    s_first = SHOTS[0]["scene"][0]
    turn = SHOTS[-1]["beats"][0]
    # The glitch: on the beat of the cut into the close shot and on the
    # third bar after it, the frame smeared sideways twice by a random
    # amount every frame.
    glitch_source = [{"from": beats(b), "to": beats(b + 1), "value": 1000} for b in GLITCHES]
    glitch = [{"from": beats(b), "to": beats(b + 1), "random": True, "values": [0, 0, 0]}
              for b in GLITCHES]
    ops = [
        # The scene draws the core's share of faces the arcs set the frame
        # before: over the beat before the first shot the arcs set it, drawn
        # into one pixel, so that the first frame shows the core as it is.
        {"type": "viewport", "name": "one pixel", "x": 0, "y": 0, "width": 1, "height": 1,
         "keys": [{"from": beats(first - 1), "to": beats(first), "value": 1000}]},
        {"type": "arcs", "name": "share of the first frame",
         "keys": [{"from": beats(first - 1), "to": beats(first), "value": s_first}]},
        {"type": "viewport", "name": "full", "x": 0, "y": 0, "width": 1024, "height": 768,
         "keys": [{"from": beats(first - 1), "to": beats(first), "value": 1000}]},
        {"type": "clear", "colour": [4, 5, 12], "clear": ["colour", "depth"],
         "keys": [{"from": beats(first), "to": beats(last), "value": 1000}]},
        {"type": "field_of_view", "target": 0,
         "keys": shot_keys(lambda s: [s["fov"]] * 3)},
        {"type": "scene", "target": 0, "keys": shot_keys(scene_values)},
        {"type": "ring",
         "keys": [{"from": beats(first), "to": beats(last), "values": [0, 900, 1800]}]},
        {"type": "arcs", "keys": shot_keys(scene_values)},
        {"type": "interface", "target": 0,
         "keys": [{"from": "156b", "to": "208b", "values": [0, 12480, 24960]}]},
        # The burn: the frame's own light added to it, a step more on every
        # hit of the last bar's roll, so the brightest parts overload first.
        {"type": "capture", "name": "burn source", "x": 0, "y": 0, "width": 1024,
         "height": 768, "slot": 1,
         "keys": [{"from": burn_keys(turn, last)[0]["from"], "to": beats(last), "value": 1000}]},
        {"type": "overlay", "name": "burn", "colour": [190, 210, 255], "slot": 1,
         "blend": "add", "keys": burn_keys(turn, last)},
        {"type": "capture", "name": "glitch source", "x": 0, "y": 0, "width": 1024,
         "height": 768, "slot": 2,
         "keys": glitch_source},
        {"type": "blur_h", "name": "glitch", "slot": 2, "keys": glitch},
        {"type": "capture", "name": "glitch again", "x": 0, "y": 0, "width": 1024,
         "height": 768, "slot": 2, "keys": glitch_source},
        {"type": "blur_h", "name": "glitch twice", "slot": 2, "keys": glitch},
    ]
    return {"format": "timeline", "name": "storm", "tempo": {"bpm": 125, "offset_ms": 0},
            "window": ["156b", "208b"], "scenes": ["storm.vxm"],
            "interfaces": ["lightning.ife", "ringtex.ife"], "operators": ops}


def compact(value, indent=0):
    """JSON with one key, keyframe or geometry row a line."""
    pad = " " * indent
    if isinstance(value, dict):
        if all(not isinstance(v, (dict, list)) or (isinstance(v, list) and all(
                not isinstance(x, (dict, list)) for x in v)) for v in value.values()):
            return json.dumps(value)
        items = [f'{pad}  {json.dumps(k)}: {compact(v, indent + 2).lstrip()}'
                 for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if all(not isinstance(x, (dict, list)) for x in value):
            return json.dumps(value)
        items = [pad + "  " + compact(x, indent + 2).lstrip() for x in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(value)


def write(name, value):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(compact(value) + "\n")


def main():
    write("storm.json", scene())
    write("part4.json", timeline())


if __name__ == "__main__":
    main()
