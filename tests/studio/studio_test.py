#!/usr/bin/env python3
"""The studio's page in a real headless Chromium against the real
`orvath-tool studio`, on a show made by `orvath-tool show init` in a
temporary folder, with the real player for captures and for the control
channel.

Usage:
  studio_test.py CASE BUILD_DIR          one case (exit 77: skipped, saying why)
  studio_test.py --screenshots DIR BUILD_DIR
                                         screenshots of the page on the show
                                         of the working copy DIR, written to
                                         DIR/docs/studio-timeline.png,
                                         DIR/docs/studio-operator.png and
                                         DIR/docs/studio-player.png (with
                                         a player on DIR/build)
"""
import contextlib
import difflib
import json
import os
import queue
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SKIP = 77
BEAT_MS = 480  # the beat of `show init`'s tempo, 125 bpm

# The key an author adds to the show of `show init`: a magenta flash over
# the stage for the ninth beat, drawn after the scene.
FLASH = ('    // A magenta flash over the stage on beat 8.\n'
         '    {"type": "clear", "name": "flash", "colour": [255, 0, 255], "clear": ["colour"],\n'
         '     "keys": [{"from": "8b", "to": "9b", "value": 1000}]},\n')
FLASH_OP = 3     # its index: after viewport, clear and scene
# A second one keyed in milliseconds, off the beat grid.
PULSE = ('    {"type": "clear", "name": "pulse", "colour": [0, 255, 0], "clear": ["colour"],\n'
         '     "keys": [{"from": 10000, "to": 10500, "values": [0, 500, 1000], "easing": "sine"}]},\n')
PULSE_OP = 4


class Skip(Exception):
    pass


def check(cond, what):
    if not cond:
        raise AssertionError(what)


# ------------------------------------------------------------------ the show

class Show:
    """A show folder of `show init` in a temporary folder, with the flash
    (and optionally the pulse) added to sources/part1.json and built."""

    def __init__(self, build, pulse=False):
        self.build_dir = build
        self.tool = os.path.join(build, 'orvath-tool')
        self.player = os.path.join(build, 'orvath')
        self.tmp = tempfile.mkdtemp(prefix='orvath-studio-')
        self.dir = os.path.join(self.tmp, 'show')
        run([self.tool, 'show', 'init', self.dir])
        self.source = os.path.join(self.dir, 'sources', 'part1.json')
        text = self.read_source()
        at = text.find('    // The title')
        check(at >= 0, 'the timeline of show init has no "// The title" comment to add the flash before')
        self.write_source(text[:at] + FLASH + (PULSE if pulse else '') + text[at:])
        run([os.path.join(self.dir, 'build.sh')])

    def read_source(self):
        with open(self.source, encoding='utf-8') as f:
            return f.read()

    def write_source(self, text):
        with open(self.source, 'w', encoding='utf-8') as f:
            f.write(text)

    def fex(self, n=1):
        with open(os.path.join(self.dir, 'data', f'part{n}.fex'), 'rb') as f:
            return f.read()

    def capture(self, at_ms):
        """The player's frame at show time at_ms (fixed-step capture)."""
        out = tempfile.mkdtemp(prefix='capture-', dir=self.tmp)
        env = dict(os.environ, ORVATH_HOME=self.dir, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='dummy')
        run([self.player, '--capture', out, '--from', str(at_ms), '--to', str(at_ms + 20), '--fps', '50',
             '--size', '160x120'], env=env)
        frames = sorted(f for f in os.listdir(out) if f.startswith('frame-'))
        check(frames, f'the capture at {at_ms} ms wrote no frame')
        return read_png(os.path.join(out, frames[0]))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def run(args, env=None, timeout=120):
    r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                       timeout=timeout)
    if r.returncode != 0:
        raise AssertionError(f'{" ".join(args)} ended {r.returncode}:\n{r.stdout}\n{r.stderr}')
    return r


def read_png(path):
    """(width, height, [rows of (r, g, b)]) of an 8-bit RGB or RGBA PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    check(data[:8] == b'\x89PNG\r\n\x1a\n', f'{path}: not a PNG')
    at, idat, w = 8, b'', 0
    while at < len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            check(depth == 8 and colour in (2, 6), f'{path}: not 8-bit RGB or RGBA')
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        ftype, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows


def magenta(img):
    """The share of a frame's pixels that are the flash's magenta."""
    _, _, rows = img
    px = [p for row in rows for p in row]
    return sum(1 for r, g, b in px if r > 200 and g < 60 and b > 200) / len(px)


def mean_difference(a, b):
    pa = [c for row in a[2] for p in row for c in p]
    pb = [c for row in b[2] for p in row for c in p]
    return sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa)


# ---------------------------------------------------------------- the server

class Studio:
    """`orvath-tool studio DIR --port 0`, its address read from its output."""

    def __init__(self, tool, folder, timeout=20, options=()):
        self.proc = subprocess.Popen([tool, 'studio', folder, '--port', '0', *options], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding='utf-8',
                                     errors='surrogateescape')
        self.lines, self.err = queue.Queue(), []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.err.append), daemon=True).start()
        end = time.time() + timeout
        self.url = None
        while time.time() < end and not self.url:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None:
                    break
                continue
            if line.startswith('studio: http://127.0.0.1:'):
                self.url = line.split()[1]
        if not self.url:
            self.stop()
            raise AssertionError(f'orvath-tool studio printed no address: {"".join(self.err)}')
        rest = self.url[len('http://'):]
        self.host = rest.split('/')[0]
        self.base = 'http://' + self.host
        self.token = self.url.split('token=')[1].split('&')[0]

    @staticmethod
    def _read(stream, put):
        for line in stream:
            put(line)

    def request(self, method, path, body=None, headers=None, token=True, data=None, timeout=60):
        """(status, parsed JSON reply or None) of one plain HTTP request;
        `data` sends those bytes as the JSON body instead of `body`."""
        h = {}
        if token:
            h['X-Orvath-Token'] = self.token
        if body is not None:
            data = json.dumps(body).encode()
        if data is not None:
            h['Content-Type'] = 'application/json'
        h.update(headers or {})
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=h)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                status, raw = r.status, r.read()
        except urllib.error.HTTPError as e:
            status, raw = e.code, e.read()
        try:
            return status, json.loads(raw)
        except ValueError:
            return status, None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# ------------------------------------------------------------------ the page

def browser():
    try:
        return cdp.Browser(1280, 800)
    except cdp.Unavailable as e:
        raise Skip(str(e))


def open_page(b, studio):
    b.navigate(studio.url)
    b.eval('studio.ready.then(() => true)', timeout=60)


@contextlib.contextmanager
def studio_page(show):
    """The studio on the show and its page open in a browser, both closed
    after."""
    studio = Studio(show.tool, show.dir)
    try:
        with browser() as b:
            open_page(b, studio)
            yield studio, b
    finally:
        studio.stop()


def key_rect(b, part, op, k):
    r = b.eval(f'studio.keyRect({json.dumps(part)}, {op}, {k})')
    check(r, f'key {k} of operator {op} of part {part} has no bar on the page')
    return r


def zoom_on_key(b, part, op, k, beat_px=64):
    """Ctrl+wheel over the key until a beat is beat_px wide."""
    check(b.eval(f'studio.select({json.dumps(part)}, {op})'), f'operator {op} of part {part} cannot be selected')
    for _ in range(40):
        if b.eval('studio.pxPerMs()') * BEAT_MS >= beat_px:
            break
        r = key_rect(b, part, op, k)
        b.wheel(r['x'] + r['width'] / 2, r['y'] + r['height'] / 2, -240, modifiers=cdp.CTRL)
    check(b.eval('studio.pxPerMs()') * BEAT_MS >= beat_px, 'ctrl+wheel does not zoom in')


def page_key(b, part, op, k):
    return b.eval(f'studio.state().parts.find(p => p.number === {part}).operators[{op}].keys[{k}]')


def drag_key(b, part, op, k, dx, where='middle', modifiers=0):
    r = key_rect(b, part, op, k)
    y = r['y'] + r['height'] / 2
    x = {'middle': r['x'] + r['width'] / 2, 'left': r['x'] + 1.5, 'right': r['x'] + r['width'] - 1.5}[where]
    b.drag(x, y, x + dx, y, steps=12, modifiers=modifiers)


def no_page_errors(b, expected_urls=()):
    b.eval('0')  # takes in the events sent so far
    errors = b.console_errors(expected_urls)
    check(not errors, 'the page reported errors: ' + json.dumps([e['params'] for e in errors])[:2000])


def click_save_and_wait(b):
    b.click_element('#save')
    b.eval('studio.saved().then(() => true)', timeout=120)


# -------------------------------------------------------------------- cases

def case_drag_save_build(build):
    """A key dragged one beat to the right and saved: one line of the source
    changes, the project is built again and the player shows the flash a
    beat later."""
    with Show(build) as show:
        before_text, before_fex = show.read_source(), show.fex()
        frame_at = {ms: show.capture(ms) for ms in (4080, 4560)}
        check(magenta(frame_at[4080]) > 0.5 and magenta(frame_at[4560]) < 0.05,
              'before the edit the flash is not on beat 8 only: '
              f'{magenta(frame_at[4080]):.2f} at 4080 ms, {magenta(frame_at[4560]):.2f} at 4560 ms')
        with studio_page(show) as (studio, b):
            revision = b.eval('studio.state().parts[0].revision')
            zoom_on_key(b, 1, FLASH_OP, 0)
            drag_key(b, 1, FLASH_OP, 0, b.eval('studio.pxPerMs()') * BEAT_MS)
            key = page_key(b, 1, FLASH_OP, 0)
            check(key == {'from': '9b', 'to': '10b', 'value': 1000}, f'the dragged key reads {key}')
            check(b.eval('studio.state().dirty') == ['part1.json'], 'part1.json is not marked unsaved')
            click_save_and_wait(b)

            # The source: that key's line and nothing else.
            after_text = show.read_source()
            diff = [d for d in difflib.ndiff(before_text.splitlines(), after_text.splitlines()) if d[:2] in ('- ', '+ ')]
            check(len(diff) == 2, 'the save changed more or less than one line:\n' + '\n'.join(diff))
            check(diff[0].startswith('- ') and '"from": "8b", "to": "9b"' in diff[0], f'the line taken out: {diff[0]}')
            check(diff[1] == '+ ' + diff[0][2:].replace('"from": "8b", "to": "9b"', '"from": "9b", "to": "10b"'),
                  f'the line put in: {diff[1]}')
            check(show.fex() != before_fex, 'data/part1.fex was not built again')

            # The page: the build's output, the new state from the reply.
            out = b.eval('document.getElementById("buildout").innerText')
            check('part1.json saved' in out and 'build.sh' in out and 'exit 0' in out
                  and '"written":"data/part1.fex"' in out and '0 errors, 0 warnings' in out,
                  f'the page does not show the build: {out!r}')
            st = b.eval('studio.state()')
            check(st['dirty'] == [] and st['parts'][0]['revision'] != revision and st['undo'] == 0,
                  f'after the save the page holds {st["dirty"]}, revision {st["parts"][0]["revision"]}')
            check(st['parts'][0]['operators'][FLASH_OP]['keys'][0] == key, 'the page lost the saved key')
            no_page_errors(b)

            # The player: the flash a beat later.
            now = {ms: show.capture(ms) for ms in (4080, 4560)}
            check(mean_difference(frame_at[4080], now[4080]) > 60,
                  f'the frame at 4080 ms hardly changed ({mean_difference(frame_at[4080], now[4080]):.1f})')
            check(magenta(now[4080]) < 0.05, f'the flash is still there at 4080 ms ({magenta(now[4080]):.2f})')
            check(magenta(now[4560]) > 0.5, f'the flash is not there at 4560 ms ({magenta(now[4560]):.2f})')


def case_key_drags(build):
    """Moves snap to whole beats (beats as "Nb", milliseconds on the beat's
    ms), Alt moves freely, an end near the edge resizes, from stays below
    to; undo and redo walk the edits back and forth."""
    with Show(build, pulse=True) as show:
        with studio_page(show) as (studio, b):
            zoom_on_key(b, 1, FLASH_OP, 0)
            beat = b.eval('studio.pxPerMs()') * BEAT_MS

            # Snapped: 1.4 beats to the right is one beat.
            drag_key(b, 1, FLASH_OP, 0, 1.4 * beat)
            check(page_key(b, 1, FLASH_OP, 0) == {'from': '9b', 'to': '10b', 'value': 1000},
                  f'a snapped move gave {page_key(b, 1, FLASH_OP, 0)}')
            # Free with Alt: half a beat back, in beats with decimals, the length kept.
            drag_key(b, 1, FLASH_OP, 0, -0.5 * beat, modifiers=cdp.ALT)
            k = page_key(b, 1, FLASH_OP, 0)
            f, t = float(k['from'][:-1]), float(k['to'][:-1])
            check(abs(f - 8.5) < 0.05, f'a free move gave {k}')
            check(abs(t - f - 1) < 0.0015 and k['from'].endswith('b') and len(k['from'].split('.')[-1]) <= 4,
                  f'a free move changed the length or the form: {k}')
            # The right end resized by two beats, onto the nearest whole beat.
            drag_key(b, 1, FLASH_OP, 0, 2 * beat, where='right')
            k2 = page_key(b, 1, FLASH_OP, 0)
            end = round(t + 2)
            check(k2['from'] == k['from'] and k2['to'] == f'{end}b', f'resizing the end gave {k2} (from {k})')
            # The left end dragged past the right one stops a beat before it.
            drag_key(b, 1, FLASH_OP, 0, 6 * beat, where='left')
            k3 = page_key(b, 1, FLASH_OP, 0)
            check(k3['to'] == f'{end}b' and k3['from'] == f'{end - 1}b', f'the start dragged past the end gave {k3}')

            # A key in milliseconds moves onto the nearest beat's ms; free, to whole ms.
            drag_key(b, 1, PULSE_OP, 0, 1.1 * beat)
            p = page_key(b, 1, PULSE_OP, 0)
            check(p['from'] == 10560 and p['to'] == 11060 and p['values'] == [0, 500, 1000] and p['easing'] == 'sine',
                  f'a snapped move of a key in ms gave {p}')
            drag_key(b, 1, PULSE_OP, 0, -0.3 * beat, modifiers=cdp.ALT)
            p2 = page_key(b, 1, PULSE_OP, 0)
            check(isinstance(p2['from'], int) and p2['to'] - p2['from'] == 500 and 10560 - 160 < p2['from'] < 10560 - 120,
                  f'a free move of a key in ms gave {p2}')

            st = b.eval('studio.state()')
            check(st['dirty'] == ['part1.json'] and st['undo'] == 6, f'after six edits the page holds {st["undo"]} undo steps')
            marked = b.eval('''[...document.querySelectorAll('.row.part')].filter(
                                 r => getComputedStyle(r.querySelector('.dirty')).display !== 'none').map(r => r.dataset.part)''')
            check(marked == ['1'], f'the parts marked unsaved: {marked}')
            # Undo with Ctrl+Z, with the button, then redo with Ctrl+Shift+Z and Ctrl+Y.
            b.key('z', 'KeyZ', 90, cdp.CTRL)
            check(page_key(b, 1, PULSE_OP, 0) == p, 'Ctrl+Z does not undo the last move')
            for _ in range(5):
                b.click_element('#undo')
            check(page_key(b, 1, FLASH_OP, 0) == {'from': '8b', 'to': '9b', 'value': 1000},
                  f'undoing every edit leaves {page_key(b, 1, FLASH_OP, 0)}')
            check(page_key(b, 1, PULSE_OP, 0)['from'] == 10000, 'undoing every edit leaves the pulse moved')
            check(b.eval('studio.state().dirty') == [], 'with every edit undone the part is still unsaved')
            b.key('Z', 'KeyZ', 90, cdp.CTRL | cdp.SHIFT)
            check(page_key(b, 1, FLASH_OP, 0)['from'] == '9b', 'Ctrl+Shift+Z does not redo')
            b.key('y', 'KeyY', 89, cdp.CTRL)
            check(page_key(b, 1, FLASH_OP, 0) == k, 'Ctrl+Y does not redo')
            check(b.eval('studio.state().dirty') == ['part1.json'], 'redone edits are not unsaved')
            no_page_errors(b)


def case_key_table_and_curve(build):
    """The operator panel: a value typed in the table, a curve point
    dragged up, a key added after the selected one and deleted; the
    operator's findings and its file."""
    with Show(build, pulse=True) as show:
        # Two findings of the show's check: the pulse clears no buffer, the
        # title's layer file has lost its texture.
        show.write_source(show.read_source().replace('[0, 255, 0], "clear": ["colour"]', '[0, 255, 0], "clear": []'))
        os.rename(os.path.join(show.dir, 'textures', 'title.tga'), os.path.join(show.dir, 'textures', 'old.tga'))
        built = subprocess.run([os.path.join(show.dir, 'build.sh')], capture_output=True, text=True)
        check(built.returncode == 1 and 'clears no buffer' in built.stdout + built.stderr,
              f'build.sh with the two faults ended {built.returncode}: {built.stdout} {built.stderr}')
        with studio_page(show) as (studio, b):

            def panel_findings():
                return b.eval('[...document.querySelectorAll("#oppanel .finding")].map(e => e.innerText)')

            b.eval(f'studio.select(1, {PULSE_OP})')
            fs = panel_findings()
            check(len(fs) == 1 and f'operator {PULSE_OP}' in fs[0] and 'clears no buffer' in fs[0],
                  f'the pulse\'s findings: {fs}')
            b.eval('studio.select(1, 5)')
            fs = panel_findings()
            check(len(fs) == 1 and 'title.ife' in fs[0] and 'title.tga' in fs[0], f'the title\'s findings: {fs}')
            b.eval(f'studio.select(1, {FLASH_OP})')
            check(panel_findings() == [], f'the flash\'s findings: {panel_findings()}')
            shown = b.eval('document.getElementById("findings").innerText')
            check('clears no buffer' in shown and 'title.tga' in shown, f'the show\'s findings read {shown!r}')

            check(b.eval('studio.select(1, 2)'), 'the scene operator cannot be selected')
            head = b.eval('document.querySelector("#oppanel .ophead").innerText')
            check('scene' in head and 'stage.vxm' in head, f'the panel of the scene operator reads {head!r}')
            check('shadows' in b.eval('document.querySelector("#oppanel table.params").innerText'),
                  'the scene operator\'s parameters are not shown')

            b.eval(f'studio.select(1, {PULSE_OP})')
            # A value typed into the table: "values" keeps its place, nothing else changes.
            set_cell(b, 0, 'v1', '700')
            check(page_key(b, 1, PULSE_OP, 0) == {'from': 10000, 'to': 10500, 'values': [0, 700, 1000], 'easing': 'sine'},
                  f'typing the middle value gave {page_key(b, 1, PULSE_OP, 0)}')
            # Typed, then the next cell clicked: the value is taken, the click keeps its cell.
            cell = f'#oppanel tr[data-k="0"] td[data-field="v2"] input'
            b.click_element(f'#oppanel tr[data-k="0"] td[data-field="v0"] input')
            b.eval(f'document.querySelector(\'#oppanel tr[data-k="0"] td[data-field="v0"] input\').select()')
            b.type_text('50')
            b.click_element(cell)
            check(page_key(b, 1, PULSE_OP, 0)['values'] == [50, 700, 1000], f'a typed value left by a click gave {page_key(b, 1, PULSE_OP, 0)}')
            check(b.eval(f'document.activeElement === document.querySelector({json.dumps(cell)})'),
                  'the cell clicked after typing lost its focus')
            b.eval('document.activeElement.blur()')
            b.eval(f'studio.select(1, {FLASH_OP})')
            set_cell(b, 0, 'v2', '400')
            check(page_key(b, 1, FLASH_OP, 0) == {'from': '8b', 'to': '9b', 'values': [1000, 1000, 400]},
                  f'typing the end value of a "value" key gave {page_key(b, 1, FLASH_OP, 0)}')
            set_cell(b, 0, 'easing', 'cosine')
            check(page_key(b, 1, FLASH_OP, 0).get('easing') == 'cosine', 'the easing chosen is not kept')

            # The curve: the middle point dragged up raises the middle value only.
            pt = b.eval('''(() => {
                const c = document.getElementById('curve'), g = c._geo, r = c.getBoundingClientRect();
                const [S, E] = g.spans[0];
                return {x: r.left + g.x((S + E) / 2), y: r.top + g.y(1000)};
            })()''')
            b.drag(pt['x'], pt['y'], pt['x'], pt['y'] - 30, steps=6)
            k = page_key(b, 1, FLASH_OP, 0)
            check(k['values'][0] == 1000 and k['values'][2] == 400 and k['values'][1] > 1000
                  and isinstance(k['values'][1], int), f'dragging the middle point up gave {k}')

            # A key added after the selected one: a beat long, values copied; then deleted.
            b.click_element('#oppanel tr[data-k="0"] td[data-field="index"]')
            b.click_element('#addkey')
            keys = b.eval(f'studio.state().parts[0].operators[{FLASH_OP}].keys')
            check(len(keys) == 2 and keys[1] == dict(keys[0], **{'from': '9b', 'to': '10b'}),
                  f'adding a key after key 0 gave {keys}')
            check(key_rect(b, 1, FLASH_OP, 1)['x'] > key_rect(b, 1, FLASH_OP, 0)['x'], 'the added key has no bar after the first')
            b.click_element('#oppanel tr[data-k="1"] button.del')
            check(len(b.eval(f'studio.state().parts[0].operators[{FLASH_OP}].keys')) == 1, 'the delete button keeps the key')
            check(b.eval('studio.keyRect(1, %d, 1)' % FLASH_OP) is None, 'the deleted key keeps its bar')
            no_page_errors(b)


def set_cell(b, k, field, value):
    """Types (or chooses) value in the keys table's cell, as a person would."""
    sel = f'#oppanel tr[data-k="{k}"] td[data-field="{field}"] input, #oppanel tr[data-k="{k}"] td[data-field="{field}"] select'
    if field == 'easing':
        b.eval(f'''(() => {{ const s = document.querySelector({json.dumps(sel)});
                    s.focus(); s.value = {json.dumps(value)}; s.dispatchEvent(new Event('change')); }})()''')
        return
    b.click_element(sel)
    b.eval(f'document.querySelector({json.dumps(sel)}).select()')
    b.type_text(value)
    b.key('Enter', 'Enter', 13)
    b.eval('document.activeElement.blur()')


def case_refused_and_conflict(build):
    """A save the server refuses (422) is shown at the key's cells and
    writes nothing; a source changed on disk (409) is offered for reload."""
    with Show(build) as show:
        with studio_page(show) as (studio, b):
            b.eval(f'studio.select(1, {FLASH_OP})')
            before = show.read_source()
            set_cell(b, 0, 'v0', '99999999999')
            click_save_and_wait(b)
            check(show.read_source() == before, 'a refused save wrote the source')
            cells = b.eval('''[...document.querySelectorAll('#oppanel td.refused')].map(
                                td => td.closest('tr').dataset.k + '/' + td.dataset.field)''')
            check(cells and all(c.startswith('0/v') for c in cells), f'the refused cells are {cells}')
            msg = b.eval('(document.querySelector("#oppanel tr.refusal") || {}).innerText || ""')
            check('value' in msg, f'the refusal beside the cells reads {msg!r}')
            check(b.eval('studio.state().dirty') == ['part1.json'], 'after a refused save the part is no longer unsaved')
            out = b.eval('document.getElementById("buildout").innerText')
            check('not saved' in out and 'Nothing was written' in out, f'the build panel reads {out!r}')

            # Fixed, but meanwhile the source changed on disk.
            set_cell(b, 0, 'v0', '900')
            show.write_source(before.replace('"colour": [255, 0, 255]', '"colour": [255, 0, 254]'))
            changed = show.read_source()
            b.key('s', 'KeyS', 83, cdp.CTRL)
            b.eval('studio.saved().then(() => true)', timeout=120)
            check(show.read_source() == changed, 'a save over a source changed on disk wrote it')
            out = b.eval('document.getElementById("buildout").innerText')
            check('not saved (409)' in out and 'changed on disk' in out, f'the conflict reads {out!r}')
            b.click_element('#buildout button')
            b.eval('new Promise(r => setTimeout(r, 500))')
            st = b.eval('studio.state()')
            check(st['dirty'] == [] and st['conflicts'] == {}, f'after the reload the page holds {st["dirty"]}')
            check(st['parts'][0]['operators'][FLASH_OP]['keys'][0] == {'from': '8b', 'to': '9b', 'value': 1000},
                  'the reload did not take the keys from disk')
            no_page_errors(b, expected_urls=['/api/save'])


def case_security(build):
    """The token, the Origin and Host checks, saves of files that are not
    the sources' timelines, and one studio per folder, over plain HTTP."""
    show = Show(build)
    studio = None
    try:
        studio = Studio(show.tool, show.dir)
        ok, body = studio.request('GET', '/api/show')
        check(ok == 200 and body['parts'][0]['file'] == 'part1.json', f'the show with the token: {ok}')
        status, _ = studio.request('GET', '/api/show', token=False)
        check(status == 403, f'without the token: {status}')
        status, _ = studio.request('GET', '/api/show', headers={'X-Orvath-Token': 'x' + studio.token[1:]})
        check(status == 403, f'with a wrong token: {status}')
        status, _ = studio.request('GET', '/', token=False)
        check(status == 403, f'the page without the token: {status}')
        status, _ = studio.request('GET', '/api/show', headers={'Origin': 'http://evil.example'})
        check(status == 403, f'from a foreign Origin: {status}')
        status, _ = studio.request('GET', '/api/show', headers={'Host': 'evil.example:' + studio.host.split(':')[1]})
        check(status == 403, f'with a wrong Host: {status}')

        def snapshot():
            out = {}
            for root, _, files in os.walk(show.tmp):
                for f in files:
                    p = os.path.join(root, f)
                    with open(p, 'rb') as fh:
                        out[p] = fh.read()
            return out

        with open('/etc/passwd', 'rb') as f:
            passwd = f.read()
        revision = body['parts'][0]['revision']
        keys = [{'from': '9b', 'to': '10b', 'value': 1000}]
        outside = os.path.join(show.tmp, 'part2.json')
        with open(outside, 'w') as f:
            f.write('{"format": "timeline", "name": "outside", "window": [0, 1000]}')
        link = os.path.join(show.dir, 'sources', 'part3.json')
        os.remove(link)
        os.symlink(outside, link)
        before = snapshot()
        for name in ['../x.json', '/etc/passwd', '../../part2.json', outside, 'part3.json', 'part6.json',
                     'sources/part1.json', 'stage.json']:
            status, reply = studio.request('POST', '/api/save', {'file': name, 'revision': revision,
                                                                 'operators': [{'index': FLASH_OP, 'keys': keys}]})
            check(400 <= status < 500 and reply and reply.get('ok') is False and reply.get('error'),
                  f'a save of {name!r} answered {status} {reply}')
        check(snapshot() == before, 'a refused save wrote a file')
        check(not os.path.exists(os.path.join(show.dir, 'x.json')), 'a save of ../x.json wrote it')
        with open('/etc/passwd', 'rb') as f:
            check(f.read() == passwd, '/etc/passwd changed')

        second = subprocess.run([show.tool, 'studio', show.dir, '--port', '0'], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=20)
        check(second.returncode != 0, 'a second studio on the same folder started')
        check('studio' in second.stderr and show.dir in second.stderr,
              f'the second studio\'s message: {second.stderr!r}')
        check(studio.proc.poll() is None and studio.request('GET', '/api/show')[0] == 200,
              'the first studio stopped answering')
    finally:
        if studio:
            studio.stop()
        show.close()


def deep(n):
    """A list nested n deep."""
    return '[' * n + ']' * n


def case_deep_values(build):
    """Values nested 100 000 deep, in a save's body and in a part on disk,
    are refused with their place; the studio answers on."""
    with Show(build) as show:
        studio = Studio(show.tool, show.dir)
        try:
            _, body = studio.request('GET', '/api/show')
            revision = body['parts'][0]['revision']
            for keys in (deep(100000), '[{"a": ' * 100000 + '1' + '}]' * 100000):
                text = ('{"file": "part1.json", "revision": "%s", "operators": [{"index": %d, "keys": %s}]}'
                        % (revision, FLASH_OP, keys))
                status, reply = studio.request('POST', '/api/save', data=text.encode())
                check(status == 400 and 'nested more than 256 deep' in (reply or {}).get('error', ''),
                      f'a save nested 100 000 deep answered {status} {reply}; the studio '
                      f'{"runs" if studio.proc.poll() is None else "ended with " + str(studio.proc.returncode)}')
            with open(os.path.join(show.dir, 'sources', 'part2.json'), 'w') as f:
                f.write('{"format": "timeline", "name": "deep", "window": [0, 1000], "x": %s}' % deep(100000))
            status, body = studio.request('GET', '/api/show')
            check(status == 200, f'the show with a deep part answered {status}; the studio '
                  f'{"runs" if studio.proc.poll() is None else "ended with " + str(studio.proc.returncode)}')
            check('part2.json:1:' in body['parts'][1].get('error', '') and 'nested' in body['parts'][1]['error'],
                  f'the deep part reads {str(body["parts"][1])[:300]}')
            check(body['parts'][0]['operators'][FLASH_OP]['keys'][0]['from'] == '8b', 'the other parts are not read')
        finally:
            studio.stop()


def connect(studio):
    host, port = studio.host.split(':')
    return socket.create_connection((host, int(port)), timeout=10)


def case_slow_clients(build):
    """Clients that send their requests a byte at a time hold no worker: the
    owner's requests are answered while they trickle, and each is answered
    408 and closed once its time (1 s here) is up. Connections beyond a
    client's share close the longest-waiting ones that never showed the
    token, never the owner's."""
    with Show(build) as show:
        studio = Studio(show.tool, show.dir, options=['--request-seconds', '1'])
        try:
            # More than the workers a server of a thread per connection has.
            slow = [connect(studio) for _ in range(30)]
            started = time.time()
            head = (f'GET /api/show HTTP/1.1\r\nHost: {studio.host}\r\nX-Filler: ' + 'a' * 1000).encode()
            answers = [b''] * len(slow)
            closed_at = [None] * len(slow)
            answered_at = [None] * len(slow)

            def trickle():
                for at in range(len(head)):
                    if time.time() > started + 8 or all(closed_at):
                        return
                    for i, c in enumerate(slow):
                        if closed_at[i]:
                            continue
                        try:
                            c.send(head[at:at + 1])
                            c.setblocking(False)
                            try:
                                data = c.recv(4096)
                                answers[i] += data
                                answered_at[i] = answered_at[i] or (data and time.time())
                                if not data:
                                    closed_at[i] = time.time()
                            except BlockingIOError:
                                pass
                            c.setblocking(True)
                        except OSError:
                            closed_at[i] = time.time()
                    time.sleep(0.3)

            t = threading.Thread(target=trickle, daemon=True)
            t.start()
            for n in range(5):
                try:
                    status, body = studio.request('GET', '/api/show', timeout=5)
                except OSError as e:
                    raise AssertionError(f'the owner\'s request {n} got no answer while 30 clients trickle: {e}')
                check(status == 200 and body['parts'][0]['file'] == 'part1.json',
                      f'the owner\'s request {n} while 30 clients trickle: {status}')
                time.sleep(0.1)
            t.join(10)
            for i, c in enumerate(slow):
                if not closed_at[i]:
                    c.settimeout(5)
                    try:
                        while True:
                            data = c.recv(4096)
                            if not data:
                                break
                            answers[i] += data
                            answered_at[i] = answered_at[i] or time.time()
                    except OSError:
                        pass
                c.close()
                check(answers[i].startswith(b'HTTP/1.1 408 '), f'a client trickling its request got {answers[i][:80]!r}')
                check(answered_at[i] - started < 4,
                      f'a client trickling its request was answered after {answered_at[i] - started:.1f} s')

            # A hundred connections that send nothing: a client keeps 32 of
            # them at most, and the owner's connection is one it keeps.
            idle = [connect(studio) for _ in range(100)]
            status, _ = studio.request('GET', '/api/show', timeout=5)
            check(status == 200, f'the owner\'s request among 100 idle connections: {status}')
            open_count = 0
            for c in idle:
                c.settimeout(0.05)
                try:
                    open_count += c.recv(1) != b''
                except socket.timeout:
                    open_count += 1
                except OSError:
                    pass
                c.close()
            check(open_count <= 32, f'{open_count} idle connections of one client are kept open')
        finally:
            studio.stop()


def exchange(studio, head, body_parts=(), timeout=20):
    """Sends a request's head and then its body parts on a new connection
    (stopping when the server closes it) and returns the answer's status
    line, headers and body as the server sent them before closing."""
    c = connect(studio)
    c.settimeout(timeout)
    try:
        c.sendall(head)
        for part in body_parts:
            c.sendall(part)
    except OSError:
        pass  # the server answered and closed before the body was all sent
    answer = b''
    try:
        while True:
            data = c.recv(65536)
            if not data:
                break
            answer += data
            if b'\r\n\r\n' in answer:
                head_end = answer.index(b'\r\n\r\n')
                length = [int(line.split(b':')[1]) for line in answer[:head_end].split(b'\r\n')
                          if line.lower().startswith(b'content-length:')]
                if length and len(answer) >= head_end + 4 + length[0]:
                    break
    except OSError:
        pass
    c.close()
    return answer


def peak_memory_kib(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


def case_big_bodies(build):
    """A body over its request's limit is refused 413 in any encoding (a
    length or chunks) without being read whole; a body within it that
    would cost the reader many times its size is refused as it is read; a
    reply never echoes a request's text at length."""
    with Show(build) as show:
        studio = Studio(show.tool, show.dir)
        try:
            base = peak_memory_kib(studio.proc.pid)
            save = (f'POST /api/save HTTP/1.1\r\nHost: {studio.host}\r\nX-Orvath-Token: {studio.token}\r\n'
                    'Content-Type: application/json\r\n')
            mib = b'[' * (1 << 20)

            def chunked(parts):
                return [b'%x\r\n%s\r\n' % (len(p), p) for p in parts] + [b'0\r\n\r\n']

            cases = [
                # 9 MiB announced: refused before a byte of it is read.
                ('a length over 8 MiB', (save + 'Content-Length: 9437184\r\n\r\n').encode(), [mib] * 9, 413),
                # 12 MiB in chunks.
                ('chunks over 8 MiB', (save + 'Transfer-Encoding: chunked\r\n\r\n').encode(),
                 chunked([mib] * 12), 413),
                # One chunk announcing 16 EiB.
                ('a chunk of 16 EiB', (save + 'Transfer-Encoding: chunked\r\n\r\n').encode(),
                 [b'fffffffffffffff\r\n', mib], 413),
                # A body on a request that takes none.
                ('a body to /api/show', f'GET /api/show HTTP/1.1\r\nHost: {studio.host}\r\nX-Orvath-Token: '
                 f'{studio.token}\r\nTransfer-Encoding: chunked\r\n\r\n'.encode(), chunked([b'x' * 10]), 413),
                # 6 MiB of "[" by length and by chunks: 6 MiB read, then refused at its depth.
                ('6 MiB of [', (save + 'Content-Length: 6291456\r\n\r\n').encode(), [mib] * 6, 400),
                ('6 MiB of [ in chunks', (save + 'Transfer-Encoding: chunked\r\n\r\n').encode(),
                 chunked([mib] * 6), 400),
            ]
            for what, head, body, status in cases:
                answer = exchange(studio, head, body)
                check(answer.startswith(b'HTTP/1.1 %d ' % status), f'{what}: answered {answer[:200]!r}')
            grown = peak_memory_kib(studio.proc.pid) - base
            check(grown < 150 * 1024, f'the studio\'s peak memory grew by {grown // 1024} MiB on those bodies')

            # A file name of a megabyte is refused, and not sent back whole.
            status, reply = studio.request('POST', '/api/save', {'file': 'x' * (1 << 20), 'revision': '0',
                                                                 'operators': []})
            check(status == 403 and len(json.dumps(reply)) < 1024,
                  f'a save of a long name answered {status} with {len(json.dumps(reply))} bytes')
            check(studio.request('GET', '/api/show')[0] == 200, 'the studio stopped answering')
        finally:
            studio.stop()


def case_terminal_text(build):
    """A refused request's path reaches the terminal as printable text: no
    escape sequence, bell or line break from a request forges a line, a
    title or a clear screen; a flood of refusals prints a few lines a
    second."""
    with Show(build) as show:
        studio = Studio(show.tool, show.dir)
        try:
            paths = ['/%1b]0;owned%07', '/x%0astudio:%20saved%20sources/part1.json%0d%0a', '/%1b[2J%1b[H',
                     '/%9b31m%c2%9b', '/' + 'a' * 5000]
            # Five refusals are printed in a second, the rest counted.
            for p in paths:
                status, _ = studio.request('GET', p, token=False)
                check(status == 403, f'{p[:40]} without the token: {status}')
            for _ in range(200):
                studio.request('GET', '/api/show', token=False)
            time.sleep(1.1)
            studio.request('GET', '/api/show', token=False)
            time.sleep(0.3)
            lines = ''.join(studio.err).split('\n')
            for line in lines:
                bad = [c for c in line if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or 0xdc80 <= ord(c) <= 0xdcff]
                check(not bad, f'the studio printed {line[:120]!r}')
            refused = [line for line in lines if line.startswith('studio: refused GET /')]
            check(not [line for line in lines if line.startswith('studio: saved')],
                  'a request printed a line as if the studio had saved a file')
            check(any(r'/\x1b]0;owned\x07:' in line for line in refused), f'the title request reads {refused[:1]}')
            check(all(len(line) < 400 for line in lines), 'a refused path was printed at length')
            check(len(refused) < 30, f'200 refusals printed {len(refused)} lines')
            check(any('more refused requests not shown' in line for line in lines), 'the refusals left out are not counted')
        finally:
            studio.stop()


def gone(pid):
    """Whether no process `pid` runs (a zombie counts as gone)."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except FileNotFoundError:
        return True


def case_build_limits(build):
    """A build starts with no signal blocked, in a group of its own: past
    its time (2 s here) the whole group is stopped and the save answers,
    the next save builds again; stopping the studio stops a build that
    runs."""
    with Show(build) as show:
        script = os.path.join(show.dir, 'build.sh')
        os.rename(script, script + '.real')
        marks = os.path.join(show.tmp, 'marks')
        with open(script, 'w') as f:
            f.write('#!/bin/sh\n'
                    'grep -E "SigBlk|SigIgn" /proc/self/status\n'
                    f'echo $$ > {marks}.sh\n'
                    'sleep 1000 &\n'
                    f'echo $! > {marks}.sleep\n'
                    'wait\n')
        studio = Studio(show.tool, show.dir, options=['--build-seconds', '2'])
        try:
            revision = studio.request('GET', '/api/show')[1]['parts'][0]['revision']
            keys = [{'from': '9b', 'to': '10b', 'value': 1000}]
            save = {'file': 'part1.json', 'revision': revision, 'operators': [{'index': FLASH_OP, 'keys': keys}]}
            try:
                status, reply = studio.request('POST', '/api/save', save, timeout=30)
            except OSError as e:
                raise AssertionError(f'a save whose build hangs did not answer: {e}')
            out = reply['build']['output']
            ignored = [int(line.split()[1], 16) for line in out.splitlines() if line.startswith('SigIgn:')]
            check(status == 200 and 'SigBlk:\t0000000000000000' in out and ignored and
                  not [sig for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGTERM)
                       if ignored[0] >> (sig - 1) & 1],
                  f'the build started with signals blocked or ignored: {status} {out!r}')
            check('ran longer than 2 s and was stopped' in out and reply['build']['status'] != 0,
                  f'the hanging build: {reply["build"]}')
            for name in ('sh', 'sleep'):
                with open(f'{marks}.{name}') as f:
                    pid = int(f.read())
                end = time.time() + 10
                while time.time() < end and not gone(pid):
                    time.sleep(0.1)
                check(gone(pid), f'the build\'s {name} runs on after the build was stopped')

            # The save lock was let go: the real build runs after the next save.
            os.replace(script + '.real', script)
            save['revision'] = reply['revision']
            save['operators'][0]['keys'] = [{'from': '10b', 'to': '11b', 'value': 1000}]
            status, reply = studio.request('POST', '/api/save', save, timeout=60)
            check(status == 200 and reply['build']['status'] == 0, f'the next save: {status} {reply.get("build")}')

            # Stopping the studio stops a build that runs.
            with open(script, 'w') as f:
                f.write(f'#!/bin/sh\necho $$ > {marks}.sh\nsleep 1000\n')
            os.remove(f'{marks}.sh')
            save['revision'] = reply['revision']
            save['operators'][0]['keys'] = [{'from': '11b', 'to': '12b', 'value': 1000}]
            def save_while_stopping():
                try:
                    studio.request('POST', '/api/save', save, timeout=30)
                except OSError:
                    pass  # the studio stops under it
            threading.Thread(target=save_while_stopping, daemon=True).start()
            end = time.time() + 10
            while time.time() < end and not os.path.exists(f'{marks}.sh'):
                time.sleep(0.05)
            time.sleep(0.2)
            with open(f'{marks}.sh') as f:
                pid = int(f.read())
            studio.proc.send_signal(signal.SIGINT)
            try:
                studio.proc.wait(8)
            except subprocess.TimeoutExpired:
                raise AssertionError('the studio did not stop while its build ran')
            check(gone(pid), 'the build runs on after the studio stopped')
        finally:
            studio.stop()


def case_outside_edit(build):
    """A source an editor changes while a save is checked (after the studio
    read it, before it writes) is not written over: the save answers 409
    and the editor's text stays. The editor writes the moment the studio
    has read the file (inotify), into a source of 20 000 keys whose checks
    take the studio a while."""
    import ctypes
    with Show(build) as show:
        many = ',\n'.join('{"from": %d, "to": %d, "value": 500}' % (i, i + 1) for i in range(20000))
        text = show.read_source()
        at = text.find('    // The title')
        show.write_source(text[:at] + '    {"type": "clear", "name": "many", "colour": [0, 0, 0], "clear": ["colour"],\n'
                          '     "keys": [' + many + ']},\n' + text[at:])
        studio = Studio(show.tool, show.dir)
        try:
            _, body = studio.request('GET', '/api/show')
            revision = body['parts'][0]['revision']
            edited = show.read_source().replace('"colour": [255, 0, 255]', '"colour": [255, 0, 254]')
            libc = ctypes.CDLL(None, use_errno=True)
            watch = libc.inotify_init1(0)
            check(watch >= 0 and libc.inotify_add_watch(watch, show.source.encode(), 0x10) >= 0,  # IN_CLOSE_NOWRITE
                  'no inotify watch')

            def editor():
                os.read(watch, 4096)  # the studio has read the source
                with open(show.source + '.new', 'w') as f:
                    f.write(edited)
                os.replace(show.source + '.new', show.source)

            t = threading.Thread(target=editor, daemon=True)
            t.start()
            keys = [{'from': '9b', 'to': '10b', 'value': 1000}]
            status, reply = studio.request('POST', '/api/save', {'file': 'part1.json', 'revision': revision,
                                                                 'operators': [{'index': FLASH_OP, 'keys': keys}]})
            t.join(10)
            os.close(watch)
            check(show.read_source() == edited, 'the editor\'s change was written over')
            check(status == 409 and 'changed on disk' in reply.get('error', ''), f'the save answered {status} {reply}')
        finally:
            studio.stop()


def case_odd_values(build):
    """Requests whose values are of the wrong kind or not UTF-8 are answered
    4xx with the studio's own JSON message, never 500, and nothing of an
    exception reaches a header."""
    import http.client
    known = {'cache-control', 'x-content-type-options', 'referrer-policy', 'x-frame-options',
             'content-security-policy', 'content-type', 'content-length', 'connection'}
    with Show(build) as show:
        studio = Studio(show.tool, show.dir)
        try:
            revision = studio.request('GET', '/api/show')[1]['parts'][0]['revision']
            good_key = '[{"from": "9b", "to": "10b", "value": 1000}]'
            cases = [
                ('/api/player', b'{"command": 5}'),
                ('/api/player', b'{"command": null}'),
                ('/api/player', b'{"command": ["play"]}'),
                ('/api/player', b'{"command": "seek", "time_ms": "4800"}'),
                ('/api/player', b'{"command": "seek", "time_ms": 1e300}'),
                ('/api/player', b'["play"]'),
                ('/api/player', b'"play"'),
                ('/api/player', b'{"command": "pl\xffay"}'),
                ('/api/save', b'{"file": "part1.json\xff\xfe", "revision": "x", "operators": []}'),
                ('/api/save', b'{"file": "\xc3\x28", "operators": []}'),
                ('/api/save', b'{"file": 7, "operators": []}'),
                ('/api/save', b'{"file": "part1.json", "revision": 5, "operators": {}}'),
                ('/api/save', ('{"file": "part1.json", "revision": "%s", "operators": [{"index": -1, "keys": %s}]}'
                               % (revision, good_key)).encode()),
                ('/api/save', ('{"file": "part1.json", "revision": "%s", "operators": [{"index": 1e30, "keys": %s}]}'
                               % (revision, good_key)).encode()),
                ('/api/save', ('{"file": "part1.json", "revision": "%s", "operators": [{"index": %d, "keys": 5}]}'
                               % (revision, FLASH_OP)).encode()),
                ('/api/save', ('{"file": "part1.json", "revision": "%s", "operators": [{"index": %d, "keys": '
                               '[{"from": "9b", "to": "10b", "value": "\xff"}]}]}' % (revision, FLASH_OP)).encode('latin-1')),
                ('/api/save', ('{"file": "part1.json", "revision": "%s", "operators": [{"index": %d, "keys": '
                               '[{"from": {"b": 9}, "to": [10], "easing": 3}]}]}' % (revision, FLASH_OP)).encode()),
            ]
            for path, body in cases:
                c = http.client.HTTPConnection(studio.host.split(':')[0], int(studio.host.split(':')[1]), timeout=20)
                c.request('POST', path, body=body, headers={'X-Orvath-Token': studio.token,
                                                           'Content-Type': 'application/json'})
                r = c.getresponse()
                raw = r.read()
                headers = {k.lower() for k, _ in r.getheaders()}
                c.close()
                check(400 <= r.status < 500, f'{body[:90]!r} to {path} answered {r.status} {raw[:200]!r}')
                check(headers <= known, f'{body[:60]!r} to {path} answered the headers {sorted(headers - known)}')
                reply = json.loads(raw)
                check(reply.get('ok') is False and reply.get('error'), f'{body[:60]!r} to {path}: {reply}')
            check(not [line for line in studio.err if 'failed' in line], f'the studio failed: {studio.err}')
        finally:
            studio.stop()


def case_player_follow(build):
    """Pause holds the player's time, Seek to cursor moves it there, Play
    makes it go on and the page's cursor follows it."""
    show = Show(build)
    studio = b = player = None
    try:
        env = dict(os.environ, ORVATH_HOME=show.dir, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='dummy')
        player = subprocess.Popen([show.player, '-debug'], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        socket_path = os.path.join(show.dir, '.orvath-control')
        end = time.time() + 15
        while time.time() < end and not os.path.exists(socket_path) and player.poll() is None:
            time.sleep(0.1)
        if not os.path.exists(socket_path):
            raise Skip('the player made no control channel (.orvath-control in its home)'
                       + (f'; it ended {player.returncode}' if player.poll() is not None else ''))
        studio = Studio(show.tool, show.dir)
        b = browser()
        open_page(b, studio)

        def page_player(cond, what, timeout=5):
            end = time.time() + timeout
            while time.time() < end:
                p = b.eval('studio.state().player')
                if p and p.get('connected') and cond(p):
                    return p
                time.sleep(0.1)
            st = b.eval('studio.state()')
            raise AssertionError(f'{what}; the page holds {st["player"]} after {st["playerCommand"]}')

        page_player(lambda p: p['connected'], 'the page never sees the player')
        text = b.eval('document.getElementById("playerstate").innerText')
        check(text.startswith('player '), f'the player bar reads {text!r}')

        def player_now():
            # A player busy drawing may miss the server's wait for one
            # reply; the next request finds it again.
            for _ in range(10):
                _, now = studio.request('GET', '/api/player')
                if now.get('connected'):
                    return now
                time.sleep(0.2)
            raise AssertionError(f'the player does not answer: {now}')

        def press(button, cond, what):
            # A player too busy to answer in time is asked again, as a
            # person would click again.
            for _ in range(3):
                b.click_element(button)
                try:
                    return page_player(cond, what, timeout=4)
                except AssertionError:
                    reply = b.eval('studio.state().playerCommand')
                    if not reply or (reply['reply'] or {}).get('data', {}).get('connected'):
                        raise
            return page_player(cond, what)

        paused = press('#pause', lambda p: not p['playing'], 'Pause does not pause the player')
        time.sleep(0.8)
        now = player_now()
        check(not now['playing'] and abs(now['time_ms'] - paused['time_ms']) <= 1,
              f'the paused player moved from {paused["time_ms"]} to {now}')

        # The cursor, put on 60 s by a click on the ruler, and the player sent there.
        target = 60000
        b.eval('document.getElementById("zoomfit").click()')
        r = b.eval('(() => { const r = document.getElementById("ruler").getBoundingClientRect();'
                   ' return {x: r.left, y: r.top + r.height / 2}; })()')
        b.click(r['x'] + target * b.eval('studio.pxPerMs()'), r['y'])
        cursor = b.eval('studio.cursorMs()')
        check(abs(cursor - target) < 200, f'a click on the ruler at 60 s put the cursor on {cursor}')
        press('#seek', lambda p: abs(p['time_ms'] - round(cursor)) <= 2, 'Seek to cursor does not move the player')
        time.sleep(0.5)
        now = player_now()
        check(abs(now['time_ms'] - round(cursor)) <= 2 and not now['playing'],
              f'after the seek the player is at {now}')

        press('#play', lambda p: p['playing'] and p['time_ms'] > cursor + 600, 'Play does not make the player go on')
        time.sleep(0.6)
        p = page_player(lambda p: p['playing'], 'the player stopped playing')
        followed = b.eval('studio.cursorMs()')
        check(followed > cursor + 600 and abs(followed - p['time_ms']) < 600,
              f'the cursor stays at {followed} while the player plays at {p["time_ms"]}')
        # Follow off: the cursor stays where it is.
        b.click_element('#follow')
        held = b.eval('studio.cursorMs()')
        time.sleep(0.8)
        check(b.eval('studio.cursorMs()') == held, 'with follow off the cursor still follows')
        no_page_errors(b)
    finally:
        if b:
            b.close()
        if studio:
            studio.stop()
        if player and player.poll() is None:
            player.terminate()
            try:
                player.wait(10)
            except subprocess.TimeoutExpired:
                player.kill()
                player.wait()
        show.close()


def case_timeline(build):
    """The timeline: the waveform decoded from the show's music (or the row
    saying there is none), the rows of every part and operator, a zoom
    around the mouse, the cursor on a click of the ruler, a part collapsed."""
    with Show(build) as show:
        with studio_page(show) as (studio, b):
            check(b.eval('studio.state().music') == 'ready', f'the music: {b.eval("studio.state().music")}')
            drawn = b.eval('''(() => {
                const c = document.getElementById('wave'), g = c.getContext('2d');
                const d = g.getImageData(0, 0, c.width, c.height).data;
                // Pixels of the waveform's colour (the grid's lines are grey).
                const wave = getComputedStyle(document.documentElement).getPropertyValue('--wave').trim();
                const [r, g0, b] = [1, 3, 5].map(i => parseInt(wave.slice(i, i + 2), 16));
                let n = 0;
                for (let i = 0; i < d.length; i += 4)
                  if (d[i + 3] > 200 && Math.abs(d[i] - r) + Math.abs(d[i + 1] - g0) + Math.abs(d[i + 2] - b) < 30) n++;
                return n / (c.width * c.height);
            })()''')
            check(0.02 < drawn < 0.9, f'the waveform covers {drawn:.3f} of its row')
            labels = b.eval('[...document.querySelectorAll(".row.op .oname")].map(e => e.textContent)')
            check(labels == ['viewport', 'clear', 'scene', 'clear/flash', 'interface'], f'the operator rows: {labels}')

            # Zoom around the mouse: the time under it stays under it.
            r = b.eval('(() => { const r = document.getElementById("ruler").getBoundingClientRect();'
                       ' return {x: r.left, y: r.top + r.height / 2, w: r.width}; })()')
            x = r['x'] + r['w'] * 0.3
            at = b.eval(f'studio.viewStartMs() + {x - r["x"]} / studio.pxPerMs()')
            px0 = b.eval('studio.pxPerMs()')
            for _ in range(3):
                b.wheel(x, r['y'], -300, modifiers=cdp.CTRL)
            px1 = b.eval('studio.pxPerMs()')
            check(px1 > px0 * 2, f'ctrl+wheel zoomed from {px0} to {px1} px/ms')
            at1 = b.eval(f'studio.viewStartMs() + {x - r["x"]} / studio.pxPerMs()')
            check(abs(at1 - at) < 2 / px1, f'the time under the mouse moved from {at} to {at1}')
            # A plain wheel scrolls sideways, a click on the ruler puts the cursor there.
            start0 = b.eval('studio.viewStartMs()')
            b.wheel(x, r['y'], 200)
            check(b.eval('studio.viewStartMs()') > start0, 'the wheel on the ruler does not scroll')
            b.click(x, r['y'])
            at2 = b.eval(f'studio.viewStartMs() + {x - r["x"]} / studio.pxPerMs()')
            check(abs(b.eval('studio.cursorMs()') - at2) < 2 / px1, 'a click on the ruler does not put the cursor there')

            # Dragging the ruler or the scrollbar's thumb moves the view.
            start1 = b.eval('studio.viewStartMs()')
            b.drag(x, r['y'], x - 200, r['y'], steps=8)
            start2 = b.eval('studio.viewStartMs()')
            check(abs(start2 - start1 - 200 / px1) < 2 / px1, f'dragging the ruler 200 px moved the view {start2 - start1} ms')
            check(abs(b.eval('studio.cursorMs()') - at2) < 2 / px1, 'dragging the ruler moved the cursor')
            t = b.eval('(() => { const r = document.getElementById("hsthumb").getBoundingClientRect();'
                       ' return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()')
            b.drag(t['x'], t['y'], t['x'] + 100, t['y'], steps=5)
            check(b.eval('studio.viewStartMs()') > start2 + 1000, 'dragging the scrollbar does not scroll')

            # A part collapsed hides its operators.
            b.click_element('.row.part[data-part="1"] .label')
            check(b.eval('document.querySelectorAll(".row.op[data-part=\\"1\\"]").length') == 0,
                  'a collapsed part still shows its operators')
            b.click_element('.row.part[data-part="1"] .label')
            check(b.eval('document.querySelectorAll(".row.op[data-part=\\"1\\"]").length') == 5,
                  'an opened part does not show its operators')
            no_page_errors(b)

            # Without music the row says so, and everything else is there.
            os.remove(os.path.join(show.dir, 'data', 'music.ogg'))
            with browser() as again:
                open_page(again, studio)
                check(again.eval('studio.state().music') == 'none', 'without music the page does not say so')
                check(again.eval('studio.keyRect(1, %d, 0)' % FLASH_OP) is not None,
                      'without music the keys are not drawn')
                no_page_errors(again)



def case_slow_player(build):
    """A player that answers after the studio stopped waiting: the page is
    told it did not answer, the late answer is not taken for the next
    command's, and the studio keeps its one connection (a player serves a
    few clients only)."""
    import socket
    with Show(build) as show:
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(os.path.join(show.dir, '.orvath-control'))
        listener.listen(4)
        connections, heard = [], []

        def player():
            # The first command is answered 5 s late (the studio waits 2 s
            # for an answer), every later one at once.
            while True:
                try:
                    conn, _ = listener.accept()
                except OSError:
                    return
                connections.append(conn)
                threading.Thread(target=serve, args=(conn,), daemon=True).start()

        def serve(conn):
            buf = b''
            while True:
                data = conn.recv(64)
                if not data:
                    return
                buf += data
                while b'\n' in buf:
                    line, buf = buf.split(b'\n', 1)
                    heard.append(line.decode())
                    if len(heard) == 1:
                        time.sleep(5)
                        conn.sendall(b'ok 1000 paused\n')
                    else:
                        conn.sendall(b'ok %d playing\n' % (2000 + len(heard)))

        threading.Thread(target=player, daemon=True).start()
        studio = Studio(show.tool, show.dir)
        try:
            _, first = studio.request('GET', '/api/player')
            check(first == {'connected': False, 'reason': 'the player did not answer'}, f'first: {first}')
            # Still unanswered: the pause is not sent.
            _, busy = studio.request('POST', '/api/player', {'command': 'pause'})
            check(busy == first, f'while the player is busy: {busy}')
            time.sleep(1.5)  # the late answer has come by now
            _, second = studio.request('POST', '/api/player', {'command': 'seek', 'time_ms': 4800})
            check(second.get('connected') and second.get('time_ms') == 2000 + len(heard),
                  f'after the late answer: {second} (the player heard {heard}; while busy: {busy})')
            check(heard[-1] == 'seek 4800', f'the player heard {heard}')
            check('pause' not in heard, 'a command went out while the last one was unanswered')
            check(len(connections) == 1, f'the studio opened {len(connections)} connections')
        finally:
            studio.stop()
            listener.close()

CASES = {
    'DragSaveBuild': case_drag_save_build,
    'KeyDrags': case_key_drags,
    'KeyTableAndCurve': case_key_table_and_curve,
    'RefusedAndConflict': case_refused_and_conflict,
    'Security': case_security,
    'PlayerFollow': case_player_follow,
    'SlowPlayer': case_slow_player,
    'Timeline': case_timeline,
    'DeepValues': case_deep_values,
    'SlowClients': case_slow_clients,
    'BigBodies': case_big_bodies,
    'TerminalText': case_terminal_text,
    'BuildLimits': case_build_limits,
    'OutsideEdit': case_outside_edit,
    'OddValues': case_odd_values,
}
# The cases that need no browser.
PLAIN_HTTP = {'Security', 'SlowPlayer', 'DeepValues', 'SlowClients', 'BigBodies', 'TerminalText',
              'BuildLimits', 'OutsideEdit', 'OddValues'}

# -------------------------------------------------------------- screenshots

def screenshots(folder, build):
    """The page on the working copy's show: the timeline with two parts
    closed and the cursor in the storm, then the arrival's field of view
    open in the operator panel."""
    studio = Studio(os.path.join(build, 'orvath-tool'), folder)
    try:
        with cdp.Browser(1280, 800) as b:
            open_page(b, studio)
            b.eval('document.getElementById("follow").checked = false')
            for part in (2, 3):
                b.click_element(f'.row.part[data-part="{part}"] .label')
            r = b.eval('(() => { const r = document.getElementById("ruler").getBoundingClientRect();'
                       ' return {x: r.left, y: r.top + r.height / 2}; })()')
            b.click(r['x'] + 86000 * b.eval('studio.pxPerMs()'), r['y'])  # the view starts at 0
            b.screenshot(os.path.join(folder, 'docs', 'studio-timeline.png'))

            def x_of(ms):
                return r['x'] + (ms - b.eval('studio.viewStartMs()')) * b.eval('studio.pxPerMs()')
            b.click(x_of(14000), r['y'])
            for _ in range(4):
                b.wheel(x_of(14000), r['y'], -240, modifiers=cdp.CTRL)
            b.eval('studio.select(1, 1)')
            k = key_rect(b, 1, 1, 1)
            b.click(k['x'] + k['width'] / 2, k['y'] + k['height'] / 2)
            b.screenshot(os.path.join(folder, 'docs', 'studio-operator.png'))
            no_page_errors(b)
    finally:
        studio.stop()
    # The page driving a player on the build: paused, then sent to 30 s.
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='dummy',
               ORVATH_LOG=os.path.join(tempfile.mkdtemp(prefix='orvath-studio-'), 'orvath.log'))
    player = subprocess.Popen([os.path.join(build, 'orvath'), '-debug'], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    studio = Studio(os.path.join(build, 'orvath-tool'), folder)
    try:
        end = time.time() + 30
        while time.time() < end and not os.path.exists(os.path.join(build, '.orvath-control')):
            time.sleep(0.1)
        with cdp.Browser(1280, 800) as b:
            open_page(b, studio)
            b.eval('new Promise(r => setTimeout(r, 1500))')
            b.click_element('#pause')
            r = b.eval('(() => { const r = document.getElementById("ruler").getBoundingClientRect();'
                       ' return {x: r.left, y: r.top + r.height / 2}; })()')
            b.click(r['x'] + 30000 * b.eval('studio.pxPerMs()'), r['y'])
            b.click_element('#seek')
            b.eval('new Promise(r => setTimeout(r, 1500))')
            b.screenshot(os.path.join(folder, 'docs', 'studio-player.png'))
    finally:
        studio.stop()
        player.terminate()
        player.wait()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--screenshots':
        screenshots(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print(__doc__ + '\ncases: ' + ', '.join(CASES), file=sys.stderr)
        return 2
    name, build = sys.argv[1], os.path.abspath(sys.argv[2])
    for exe in ('orvath-tool', 'orvath'):
        if not os.access(os.path.join(build, exe), os.X_OK):
            print(f'{name}: no {exe} in {build}', file=sys.stderr)
            return 1
    started = time.time()
    why = cdp.unavailable()
    if why and name not in PLAIN_HTTP:
        print(f'{name}: skipped: {why}')
        return SKIP
    try:
        CASES[name](build)
    except Skip as e:
        print(f'{name}: skipped: {e}')
        return SKIP
    print(f'{name}: passed in {time.time() - started:.1f} s')
    return 0


if __name__ == '__main__':
    sys.exit(main())
