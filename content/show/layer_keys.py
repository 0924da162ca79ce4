#!/usr/bin/env python3
"""Writes the keys of the show's music-driven layer files.

The pulse layers hold one key line per pulse edge, hundreds of lines that
nobody should type. This script writes them from the 125 BPM grid:

- lightning.ife: the storm's sky, six bolts and the burn of its last bar.
  Every beat strikes (two bolts on the claps and each phrase's first beat),
  a strike on the soft clap before each bar line, one on every hit of the
  last bar's roll. Places, sizes, angles and brightness come from a seeded
  generator, so the file is the same on every run.
- city_beat.ife: the city's sky and its horizon's glow on the kicks, drawn
  behind the towers where each shot's horizon is (city_shots.py);
  city_shutter.ife: the black bars opening on the city's first crash.
- credits.ife: the afterglow's beat glow (where the torus stands in each
  of its shots, from afterglow_shots.py), the cards, the last image.
- arrival_glow.ife and title.ife, only with --audio: the glow around the
  planet from the bell's entry (beat 16), as bright as an envelope of the
  music's energy rises, measured from a capture's audio.wav (any capture
  from 0, e.g. scripts/sync-check --keep DIR); the glints on the ring on
  the hats; the veil, the title and the subtitle. Places follow the cameras
  of arrival_shots.py. The arrival's music has onsets off the beat as often
  as on it, so its glow follows the sound, not the grid; after a change of
  the score's first section or of the shots, run this again.

Usage: content/show/layer_keys.py [--audio DIR/audio.wav]
Run it from anywhere; it writes next to itself. The build copies the files.
"""
import argparse
import importlib.machinery
import math
import os
import random
import types
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
BEAT = 480  # ms at 125 BPM


def key(t, x, y, easing, rot, w, h, r, g, b, a=255):
    return f"{t} {x} {y} {easing} {rot} {w} {h} {r} {g} {b} {a}"


def pulse_keys(pulses, x, y, w, h, colour, decay, end, rot=0):
    """Key lines of a pulse layer: each pulse (time, strength 0..1) up at
    once, then down to nothing over `decay` ms (sine easing: fast, then
    flat), dark until the next."""
    pulses = sorted(pulses)
    lines = [] if pulses and pulses[0][0] == 0 else [key(0, x, y, 0, rot, w, h, 0, 0, 0)]
    last = 0
    for i, (t, s) in enumerate(pulses):
        nxt = pulses[i + 1][0] if i + 1 < len(pulses) else end
        r, g, b = (round(c * s) for c in colour)
        if t > 0 and t - 1 > last:
            lines.append(key(t - 1, x, y, 0, rot, w, h, 0, 0, 0))
        lines.append(key(t, x, y, 1, rot, w, h, r, g, b))
        last = min(t + decay, nxt - 1)
        lines.append(key(last, x, y, 0, rot, w, h, 0, 0, 0))
    return lines


def layer(comment, texture, blend, keys):
    return [f"# {comment}", texture, "-", "-", str(len(keys)), str(blend)] + keys


def write(name, header, layers):
    out = header + [str(len(layers)), "0"]
    for lines in layers:
        out += lines
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(out) + "\n")


def storm():
    """The storm's lightning, in the part's own milliseconds (0 = beat 156).

    The storm's first bar strikes over the city's last frames (the crash,
    three bolts and the brightest sky); from beat 160 the storm's own shots
    (cuts at beats 172, 188 and 204). The sky lights from the top of the
    frame on every beat: faintly on the kicks and the soft clap before each
    bar line, and fully only on the claps (beats 2 and 4), the crash and the
    first beat of each phrase, so that no second holds more than two
    full-frame flashes; the bolts carry the rest, each over a small share of
    the frame. Under the core (beats 172-188) and in the last bar the bolts
    point at the centre of the frame, where the core is. The last bar (the
    kick drops out, the clap rolls and the riser climbs) strikes on every
    hit of the roll while the core's light swells over the frame and burns
    at the cut, with no pulse of the whole frame."""
    rng = random.Random(156)
    bar = 4 * BEAT
    turnaround, end = 12 * bar, 13 * bar  # 23040, 24960
    under = (8 * BEAT * 2, 8 * BEAT * 4)  # beats 172-188 of the show: 7680-15360
    accents = []  # (time, sky strength, bolts, bolt strength)
    for b in range(12):
        t0 = b * bar
        for i in range(4):
            t = t0 + i * BEAT
            if t == 0:
                accents.append((t, 1.0, 3, 1.0))  # the crash
            elif i == 0 and b % 4 == 0:
                accents.append((t, 0.9, 2, 1.0))  # a phrase's first beat (a cut)
            elif i in (1, 3):
                accents.append((t, 0.8, 2, 0.9))  # the claps
            else:
                accents.append((t, 0.3, 1, 0.6))  # the other kicks
        accents.append((t0 + 3 * BEAT + 360, 0.15, 1, 0.35))  # the soft clap
    roll = [0, 2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15]  # sixteenths of the last bar's clap roll
    for k, step in enumerate(roll):
        accents.append((turnaround + step * 120, 0.0, 1, 0.5 + 0.5 * k / (len(roll) - 1)))
    # Each strike lights a frame early (33 ms at 30 frames a second), so that
    # the frame on screen while a hit sounds shows it, not the one after.
    accents = [(max(0, t - 17), *rest) for t, *rest in accents]

    def sky_colour(s):
        return [round(v * s) for v in (120, 130, 200)]

    # The sky: a gradient from the top of the frame, over its upper 70 %.
    sky = [key(0, 512, 500, 0, 0, 1024, 540, 0, 0, 0)]
    last = 0
    lit = [a for a in accents if a[1] > 0]
    for i, (t, s, _, _) in enumerate(lit):
        decay = 480 if t == 0 else 260 if s >= 0.8 else 160
        nxt = lit[i + 1][0] if i + 1 < len(lit) else turnaround
        if t - 1 > last:
            sky.append(key(t - 1, 512, 500, 0, 0, 1024, 540, 0, 0, 0))
        sky.append(key(t, 512, 500, 1, 0, 1024, 540, *sky_colour(s)))
        last = min(t + decay, nxt - 1)
        sky.append(key(last, 512, 500, 0, 0, 1024, 540, 0, 0, 0))

    textures = ["bolt-1.png", "bolt-2.png", "bolt-3.png"] * 2
    bolts = [[key(0, 512, 384, 0, 0, 256, 512, 0, 0, 0)] for _ in textures]
    last_key = [0] * len(textures)
    strike = 0
    for t, _, n, s in accents:
        radial = under[0] <= t < under[1] or t >= turnaround
        for j in range(n):
            k = strike % len(textures)
            strike += 1
            if t < 4 * BEAT:  # over the city: tall bolts down to the skyline
                h = rng.randint(620, 780)
            elif radial:
                h = rng.randint(300, 460)
            else:
                h = rng.randint(380, 640)
            w = h // 2 if textures[k] != "bolt-3.png" else h // 3
            if radial:
                # From the edge of the frame toward its centre, the bolt's
                # lower end near the core.
                phi = rng.uniform(0, 360) if j == 0 else (phi + rng.uniform(100, 260)) % 360
                reach = h / 2 + rng.randint(150, 200)
                x = round(512 + reach * math.cos(math.radians(phi)) * 1.15)
                y = round(384 + reach * math.sin(math.radians(phi)))
                rot = round(phi - 90)
            else:
                side = rng.choice([rng.randint(90, 380), rng.randint(644, 934)])
                x = side if rng.random() < 0.75 else rng.randint(300, 724)
                y = 768 - h // 2 + rng.randint(0, 100)
                rot = rng.randint(-20, 20)
            c = [round(255 * min(1.0, s * rng.uniform(0.85, 1.15)))] * 3
            lines = bolts[k]
            if t - 1 > last_key[k]:
                lines.append(key(t - 1, x, y, 0, rot, w, h, 0, 0, 0))
            lines.append(key(t, x, y, 0, rot, w, h, *c))
            lines.append(key(t + 60, x, y, 0, rot, w, h, *[round(v * 0.4) for v in c]))
            lines.append(key(t + 100, x, y, 1, rot, w, h, *[round(v * 0.8) for v in c]))
            fade = 220 if t >= turnaround else 260
            lines.append(key(t + fade, x, y, 0, rot, w, h, 0, 0, 0))
            last_key[k] = t + fade

    # The burn: the core's light swells from the centre over the last bar, a
    # step on every hit of the roll, slowly, then fast with the riser; it
    # only rises, so the frame never pulses (the timeline adds the frame's
    # own light to it as well, in the same steps).
    burn = [key(0, 512, 384, 0, 0, 300, 300, 0, 0, 0)]
    hits = [t for t, sky, _, _ in accents if t >= turnaround - 40]
    for k, t in enumerate(hits):
        u = ((k + 1) / len(hits)) ** 2
        size = round(300 + 1200 * u)
        burn.append(key(t - 1, *burn[-1].split()[1:]))
        burn.append(key(t, 512, 384, 0, 0, size, round(size * 0.87),
                        *[round(v * u) for v in (150, 165, 230)]))
    # Over the city the storm darkens the top of the frame as it strikes.
    gloom = [key(0, 512, 860, 0, 0, 2200, 900, 0, 0, 0, 0),
             key(1, 512, 860, 1, 0, 2200, 900, 0, 0, 0, 0),
             key(2 * BEAT, 512, 800, 0, 0, 2200, 1000, 0, 0, 0, 200),
             key(4 * BEAT - 1, 512, 780, 0, 0, 2200, 1000, 0, 0, 0, 220),
             key(4 * BEAT, 512, 780, 0, 0, 2200, 1000, 0, 0, 0, 0)]
    layers = [layer("storm clouds darkening the city's sky as the storm strikes (alpha)",
                    "halo.png", 2, gloom),
              layer("the sky lighting up from the top of the frame (additive)", "storm-sky.png",
                    1, sky)]
    layers += [layer(f"bolt {k + 1} (additive)", textures[k], 1, lines)
               for k, lines in enumerate(bolts)]
    layers.append(layer("the core's light swelling over the last bar (additive)",
                        "storm-burn.png", 1, burn))
    write("lightning.ife",
          ["# Storm: lightning on the music's accents. Times are the part's own (0 = beat 156).",
           "# The sky lights on every beat, fully only on the claps, the crash and each",
           "# phrase's first beat; bolts strike on every beat and soft clap, on every hit",
           "# of the last bar's roll, while the core's light swells. Written by a seeded",
           "# script: bolts at varying places, sizes, angles and brightness, each",
           "# flickering once as it fades."], layers)


def city_shots():
    """content/show/city_shots.py, for the city's cuts and where its horizon
    stands on the screen."""
    path = os.path.join(HERE, "city_shots.py")
    loader = importlib.machinery.SourceFileLoader("city_shots", path)
    shots = types.ModuleType(loader.name)
    shots.__file__ = path
    loader.exec_module(shots)
    return shots


def city():
    """city_beat.ife, drawn behind the towers (after the grid, before the
    city): the sky's light over the horizon (colour blend), lighting up on
    the kick, brighter on the claps, placed on the far edge of the ground as
    each shot's camera sees it; and city_shutter.ife, the black bars opening
    from the middle on the crash."""
    shots = city_shots()
    end = 26880
    cuts = [math.ceil(t * 26853 / 26880 - 1e-9) for t in shots.cut_times()]

    def horizon(t):
        # Never quite off the frame: looking up, the light stays at the
        # frame's foot, behind the towers.
        return min(700, max(40, shots.horizon(t)))

    def at(beat):
        # up from the frame on screen while the beat sounds
        return max(0, shots.on_frame(round(beat * BEAT)) - 1)

    # The pulses (time, strength, decay ms): every kick, the claps (beats 2
    # and 4) brighter, the first beat of each four bars brighter still and
    # the crash brightest; in the turnaround the kick's push (two more hits
    # at the bar's end); the storm's first bar fading.
    pulses = []
    for k in range(48):
        s = 0.75 if k % 2 == 1 else 0.5
        if k % 16 == 0:
            s = 0.9
        if k == 0:
            s = 1.0
        pulses.append((at(k), s, 900 if k == 0 else 430))
    for k, s in ((48, 0.6), (49, 0.65), (50, 0.7), (51, 0.75), (51.5, 0.45), (51.75, 0.5)):
        pulses.append((at(k), s, 220 if k >= 51 else 300))
    for k in range(52, 56):
        pulses.append((at(k), 0.35 - 0.06 * (k - 52), 260))
    starts = [t for t, s, d in pulses]

    # The sky brightens through the part, most in the lead's second phrase;
    # each pulse is up at once and down evenly over its decay.
    def colour(t):
        u = t / end
        c = [70 + 90 * u, 52 + 70 * u, 80 + 100 * u]
        if 7680 <= t < 15360:
            c = [c[0] + 25, c[1] + 10, c[2] + 25]
        for i, (p, s, decay) in enumerate(pulses):
            nxt = starts[i + 1] if i + 1 < len(starts) else end + 1
            if p <= t < min(p + decay, nxt):
                f = s * (1 - (t - p) / decay)
                c = [c[0] + 110 * f, c[1] + 80 * f, c[2] + 120 * f]
        return [round(min(255, v)) for v in c]

    # Keys every 160 ms for the camera's moves, two at each cut (the old
    # shot's place a millisecond before it) and at each pulse (the colour
    # before it a millisecond before), one where each pulse has faded.
    times = set(range(0, end + 1, 160)) | set(cuts) | {c - 1 for c in cuts if c > 0}
    for i, (p, s, decay) in enumerate(pulses):
        nxt = starts[i + 1] if i + 1 < len(starts) else end + 1
        times |= {p, p - 1, min(p + decay, nxt - 1)}
    sky = [key(t, 512, round(horizon(t) + 140), 0, 0, 1100, 340, *colour(t))
           for t in sorted(x for x in times if 0 <= x <= end)]

    write("city_beat.ife",
          ["# City: the sky's light over the horizon, lighting up on the beat, drawn behind",
           "# the towers. Times are the part's own (0 = beat 104); places follow the shots'",
           "# horizon (city_shots.py)."],
          [layer("the sky's light (blend 4: the colour itself as the mix, so the dark sky "
                 "stays dark and the glow lightens), up on the kick, more on the clap",
                 "sky.tga", 4, sky)])

    # The bars meet in the middle at beat 104 and open on the crash, fast,
    # then settling; off the frame after 600 ms.
    def bar(top, t, easing, edge):
        if top:
            return key(t, 512, round((edge + 768) / 2), easing, 0, 1040, round(768 - edge),
                       0, 0, 0)
        return key(t, 512, round(edge / 2), easing, 0, 1040, round(edge), 0, 0, 0)

    bars = []
    for top in (True, False):
        shut, gone = 384, 768 if top else 0
        bars.append(layer("the top bar" if top else "the bottom bar", "white.tga", 0,
                          [bar(top, 0, 1, shut), bar(top, 600, 0, gone)]))
    write("city_shutter.ife",
          ["# City: the black bars that closed over the sculpture open from the middle",
           "# on the crash. Written by layer_keys.py; time: ms from beat 104."], bars)


def afterglow_shots():
    """content/show/afterglow_shots.py, for where the torus stands on the screen."""
    path = os.path.join(HERE, "afterglow_shots.py")
    loader = importlib.machinery.SourceFileLoader("afterglow_shots", path)
    shots = types.ModuleType(loader.name)
    shots.__file__ = path
    loader.exec_module(shots)
    return shots


def glow_keys(pulses, at, colour, end):
    """Key lines of a pulse layer that follows the torus: each pulse (time,
    strength 0..1, decay ms) up at once where `at(time)` puts the glow (x,
    y, size), then evenly down to nothing, dark until the next."""
    def line(t, easing, r, g, b):
        x, y, size = at(t)
        return key(t, round(x), round(y), easing, 0, round(size), round(size), r, g, b)

    lines = [] if pulses and pulses[0][0] == 0 else [line(0, 0, 0, 0, 0)]
    last = 0
    for i, (t, s, decay) in enumerate(pulses):
        nxt = pulses[i + 1][0] if i + 1 < len(pulses) else end
        if t - 1 > last:
            lines.append(line(t - 1, 0, 0, 0, 0))
        lines.append(line(t, 0, *(round(c * s) for c in colour)))
        last = min(t + decay, nxt - 1)
        lines.append(line(last, 0, 0, 0, 0))
    return lines


def credits():
    shots = afterglow_shots()
    end = shots.LAYER_END  # the part's last key time (its layers' time is the part's ms)
    bar = 4 * BEAT
    # Seven cards of six beats from beat 4 (the burn-out of the cut has faded
    # by then), the last of them held to the turnaround; then the last image.
    # A card starts when the part's keys from its beat act (with a cut, if
    # the beat has one).
    starts = [shots.part_time(shots.START + (4 + 6 * i) * BEAT) for i in range(7)]
    starts.append(shots.part_time(shots.START + 48 * BEAT))
    card_layers = []
    y, w, h = 696, 900, 140
    for i in range(7):
        s, e = starts[i], starts[i + 1]
        keys = [key(0, 512, y, 0, 0, w, h, 255, 255, 255, 0),
                key(s, 512, y, 0, 0, w, h, 255, 255, 255, 0),
                key(s + 120, 512, y, 0, 0, w, h, 255, 255, 255),
                key(e - 300, 512, y, 0, 0, w, h, 255, 255, 255),
                key(e - 1, 512, y, 0, 0, w, h, 255, 255, 255, 0)]
        card_layers.append(
            layer(f"card {i + 1}: beats {round(s / BEAT)}-{round(e / BEAT)} of the part, in at "
                  "once, out over 300 ms", f"credit-{i + 1}.tga", 2, keys))
    last = starts[-1]  # beat 48: the turnaround's cut
    thanks = layer("the last image: in on the turnaround's cut, out with the music's end",
                   "credit-8.tga", 2,
                   [key(0, 512, y, 0, 0, w, h, 255, 255, 255, 0),
                    key(last, 512, y, 0, 0, w, h, 255, 255, 255, 0),
                    key(last + 120, 512, y, 0, 0, w, h, 255, 255, 255),
                    key(24500, 512, y, 2, 0, w, h, 255, 255, 255),
                    key(end, 512, y, 0, 0, w, h, 255, 255, 255, 0)])
    shade = layer("a dark ground at the top under the cards (alpha blend), from the first card "
                  "to the end", "afterglow-shade.tga", 2,
                  [key(0, 512, 640, 0, 0, 1024, 256, 255, 255, 255, 0),
                   key(starts[0] - 400, 512, 640, 0, 0, 1024, 256, 255, 255, 255, 0),
                   key(starts[0], 512, 640, 0, 0, 1024, 256, 255, 255, 255)])
    # The torus's glow answers the section's drums and bass: the crash on the
    # first beat, the kick (on the bar line and half a beat after beat 2) over
    # the first four bars, then the bass's pulse on every beat, fading with it
    # (0.8 to 0.3) to the turnaround, where the bass holds one long note.
    pulses = [(0, 1.0, 900)]
    for k in range(1, 48):
        fade = 0.8 - 0.5 * k / 48
        strength = fade * 0.7
        if k < 16 and k % 4 == 0:
            strength = 0.85
        pulses.append((k * BEAT, strength, 440))
        if k < 16 and k % 4 == 2:  # the kick's second hit
            pulses.append((k * BEAT + 240, 0.7, 220))
    pulses.append((48 * BEAT, 0.45, 1500))
    # The later shots show the torus smaller or at the edge: their pulses are
    # brighter, so that each beat still shows.
    # Each pulse lights 20 ms after its beat, as the sound's attack peaks.
    pulses = sorted((t + (20 if t else 0), min(1.0, s * shots.glow_gain(t)), d)
                    for t, s, d in pulses)

    def at(t):
        x, y_, size = shots.glow_on_screen(t)
        return x, y_, size

    glow = layer("the torus's glow on the crash, the kick and the bass (additive), where the "
                 "torus stands in each shot", "halo.png", 1,
                 glow_keys(pulses, at, (215, 100, 42), end))
    # A glint on the glass on each of the hats (the eighths between the
    # beats), fading with them to nothing by bar 8; each somewhere else on
    # the ring (a seeded generator, so the file is the same on every run).
    rng = random.Random(208)
    glints = []
    for k in range(32):
        t = k * BEAT + BEAT // 2 + 20
        where = shots.glint_on_screen(t, rng.random())
        if where is None:
            continue
        x, y, ring = where
        size = round(110 + 0.25 * ring)
        s = 0.9 * (1 - k / 32)
        c = [round(v * s) for v in (255, 235, 210)]
        glints.append((t, round(x), round(y), size, c))
    glint_keys = [key(0, 512, 384, 0, 0, 64, 64, 0, 0, 0)]
    for t, x, y, size, c in glints:
        glint_keys += [key(t - 1, x, y, 0, 0, size, size, 0, 0, 0),
                       key(t, x, y, 0, 0, size, size, *c),
                       key(t + 300, x, y, 0, 0, round(size * 0.5), round(size * 0.5), 0, 0, 0)]
    glint = layer("a glint on the glass on each hat, to bar 8 (additive)", "spark.dds", 1,
                  glint_keys)
    write("credits.ife",
          ["# Afterglow: the torus's glow on the beat, the credits one card at a time in a dark",
           "# ground at the top, and the last image fading with the music.",
           "# Times are the part's own (0 = beat 208 of the show); a card stays at full",
           "# strength for 2.46 s."], [glow, glint, shade] + card_layers + [thanks])


def arrival_shots():
    """content/show/arrival_shots.py, for the arrival's cuts and where its
    planet and ring stand on the screen."""
    path = os.path.join(HERE, "arrival_shots.py")
    loader = importlib.machinery.SourceFileLoader("arrival_shots", path)
    shots = types.ModuleType(loader.name)
    shots.__file__ = path
    loader.exec_module(shots)
    return shots


def arrival(audio):
    """arrival_glow.ife: the glow around the planet on the bell's onsets,
    drawn behind the planet; title.ife: the glints on the ring on the hats,
    the black veil lifting, the title and the subtitle. Places follow each
    shot's camera (arrival_shots.py)."""
    shots = arrival_shots()
    cuts = [shots.key_start(shot["beats"][0] * BEAT) for shot in shots.SHOTS[1:]]

    # The onsets as scripts/sync-check measures them (the rise of each 30 fps
    # frame's energy), by its own code, so that the keys and the measure agree.
    path = os.path.join(HERE, "..", "..", "scripts", "sync-check")
    loader = importlib.machinery.SourceFileLoader("sync_check", path)
    sync = types.ModuleType(loader.name)
    sync.__file__ = path
    loader.exec_module(sync)
    with wave.open(audio, "rb") as w:
        available = w.getnframes() // sync.SAMPLES
    frames = min(available, 750)  # the part's first 25 s
    rise = sync.onsets(audio, 0, frames)
    times = [sync.frame_time(k) for k in range(frames)]
    # The glow: a ring of light just outside the planet's limb (the picture's
    # bright circle at 0.66 of its radius), from the bell's entry (beat 16)
    # on, as bright as an envelope of the sound's rises: each frame's rise of
    # 0.3e6 or more (capped at 4e6) adds to it, and it falls by 25 % a frame,
    # so that the picture changes most where the sound rises most. One key a
    # frame, on the frame's own moment: the interface key runs its 24960 ms
    # over the window's thousandths 0 to 999, so the layer time is the show
    # time times 1000 / 999. The planet moves under the glow, so each key
    # has the place of its own moment; a smaller planet's glow is brighter,
    # so that a pulse changes the frame as much in every shot. Dark at each
    # cut.
    def corona(ms, s):
        x, y, r = shots.on_screen(ms, (0, 0, 0), shots.PLANET_R)
        size = round(2 * r / 0.64)
        gain = s * min(1.6, max(0.7, (260 / r) ** 2))
        colour = [min(255, round(c * gain)) for c in (170, 150, 220)]
        return key(round(ms * 1000 / 999), round(x), round(y), 0, 0, size, size, *colour)

    glow = [key(0, 512, 384, 0, 0, 8, 8, 0, 0, 0)]
    level = 0.0
    for k in range(1, frames):
        if times[k] < 16 * BEAT:
            continue
        if len(glow) == 1:
            glow.append(corona(times[k] - 2, 0))  # dark until the bell comes in
        if shots.shot_at(times[k - 1])[0] != shots.shot_at(times[k])[0]:
            level = 0.0
        level *= 0.75
        if rise[k] >= 0.3e6:
            level += min(rise[k], 4e6)
        glow.append(corona(times[k], round(level / 2.5e6, 3)))

    # The glints: ice in the ring catching the sun on each of the sparse hats
    # (the hat's "..o.......o....." from bar 8, none in the turnaround), each
    # at its own place on the ring, up at once and out over 300 ms.
    rng = random.Random(8)
    sparks = [key(0, 512, 384, 0, 0, 8, 8, 0, 0, 0)]
    for bar in range(8, 12):
        for step in (2, 10):
            t = bar * 4 * BEAT + step * BEAT // 4
            for _ in range(50):
                spot = (rng.uniform(150, 235), rng.uniform(0, 360))
                p = (spot[0] * math.cos(math.radians(spot[1])),
                     spot[0] * math.sin(math.radians(spot[1])), 0.4)
                at, later = shots.on_screen(t, p), shots.on_screen(t + 300, p)
                if at and later and 80 < at[0] < 944 and 60 < at[1] < 420 and \
                        shots.seen(t, p) and shots.seen(t + 300, p):
                    break
            size = rng.randint(120, 170)
            sparks += [key(t - 1, round(at[0]), round(at[1]), 0, 0, size, size, 0, 0, 0),
                       key(t, round(at[0]), round(at[1]), 1, 0, size, size, 255, 240, 220),
                       key(t + 300, round(later[0]), round(later[1]), 0, 0, size, size, 0, 0, 0)]

    # The veil: lifting over the first two bars, then dipping the frame a
    # little across each cut (to 75 % over the old shot's last two frames,
    # the new one in at 60 % and back to full over 130 ms), so that a cut is
    # a soft step rather than the frame's one big jump.
    def veil_key(t, alpha, easing=0):
        return key(round(t * 1000 / 999), 512, 384, easing, 0, 1024, 768, 0, 0, 0, alpha)

    veil = ["0 512 384 2 0 1024 768 0 0 0 0", "3840 512 384 0 0 1024 768 0 0 0 255"]
    for c in cuts:
        veil += [veil_key(c - 70, 255), veil_key(c - 1, 190), veil_key(c, 150),
                 veil_key(c + 130, 255)]
    b16, b18, b30, b31 = 16 * BEAT, 18 * BEAT, 30 * BEAT, 31 * BEAT + BEAT // 2
    title = [f"0 512 610 0 0 470 118 0 0 0 0", f"{b16} 512 610 2 0 470 118 255 255 255 0",
             f"{b18} 512 610 0 0 512 128 255 255 255 255",
             f"{b30} 512 610 1 0 530 132 255 255 255 255",
             f"{b31} 512 610 0 0 580 145 255 255 255 0"]
    b19, b21 = 19 * BEAT, 21 * BEAT
    subtitle = [f"0 560 538 0 0 512 64 0 0 0 0", f"{b19} 560 538 1 0 512 64 220 220 255 0",
                f"{b21} 512 538 0 0 512 64 220 220 255 255",
                f"{b30} 512 538 1 0 512 64 220 220 255 255",
                f"{b31} 490 538 0 0 512 64 220 220 255 0"]
    write("arrival_glow.ife",
          ["# Arrival: the glow around the planet, drawn behind it and its ring. Written by",
           "# layer_keys.py from a capture's sound and arrival_shots.py's cameras. Keys: time",
           "# x y easing rotation width height red green blue alpha."],
          [layer("a glow around the planet's limb from the bell's entry (additive), as bright "
                 "as an envelope of the sound's rises, one key a frame", "arrival_corona.png",
                 1, glow)])
    write("title.ife",
          ["# Arrival: the glints on the ring, the black veil, the title and the subtitle.",
           "# Written by layer_keys.py from the score's hats and arrival_shots.py's cameras.",
           "# Keys: time x y easing rotation width height red green blue alpha."],
          [layer("glints on the ring on the hats (additive)", "spark.dds", 1, sparks),
           layer("a black veil lifting over the first two bars (inverse alpha: the black "
                 "gives way to the frame as alpha rises; at full alpha the layer draws "
                 "nothing)", "white.tga", 3, veil),
           layer("the title swells in on the bell's entry, holds, and grows out as it fades; "
                 "alpha blend", "title.png", 2, title),
           layer("the subtitle slides in from the right a bar later; alpha blend",
                 "subtitle.png", 2, subtitle)])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--audio", metavar="WAV", help="a capture's audio.wav: rewrite the "
                        "arrival's glow from its onsets")
    args = parser.parse_args()
    storm()
    city()
    credits()
    if args.audio:
        arrival(args.audio)


if __name__ == "__main__":
    main()
