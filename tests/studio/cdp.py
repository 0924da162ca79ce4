"""A small client of Chromium's DevTools protocol: a headless Chromium of
its own (a new profile in a temporary folder, no network of its own), one
page, evaluation with promises awaited, real mouse and key events, and
screenshots."""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

try:
    import websocket
except ImportError:
    # Debian's python3-websocket, for a python3 that is not Debian's own.
    sys.path.append('/usr/lib/python3/dist-packages')
    try:
        import websocket
    except ImportError:
        websocket = None


class Unavailable(Exception):
    """Chromium or the websocket module is not installed."""


class CdpError(Exception):
    pass


def find_chromium():
    for name in [os.environ.get('CHROMIUM'), 'chromium', 'chromium-browser', 'google-chrome']:
        if name and (shutil.which(name) or os.path.isfile(name)):
            return shutil.which(name) or name
    return None


def unavailable():
    """Why no browser can be driven here, or None."""
    if websocket is None:
        return 'python3-websocket is not installed (module "websocket")'
    if not find_chromium():
        return 'no chromium on PATH and $CHROMIUM names none'
    return None


# Modifier bits of Input.dispatch*Event.
ALT, CTRL, META, SHIFT = 1, 2, 4, 8


class Browser:
    def __init__(self, width=1280, height=800, timeout=30):
        why = unavailable()
        if why:
            raise Unavailable(why)
        exe = find_chromium()
        self.profile = tempfile.mkdtemp(prefix='orvath-chromium-')
        self.log = open(os.path.join(self.profile, 'chromium.log'), 'wb')
        args = [exe, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--disable-default-apps', '--disable-dev-shm-usage', '--mute-audio', '--hide-scrollbars',
                f'--user-data-dir={self.profile}', '--remote-debugging-port=0',
                f'--window-size={width},{height}']
        if os.geteuid() == 0:
            args.append('--no-sandbox')
        args.append('about:blank')
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.ws = None
        self.next_id = 0
        self.events = []
        try:
            port = self._port(timeout)
            url = self._page_socket(port, timeout)
            self.ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
            self.call('Page.enable')
            self.call('Runtime.enable')
            self.call('Log.enable')
            self.call('Emulation.setDeviceMetricsOverride',
                      width=width, height=height, deviceScaleFactor=1, mobile=False)
        except Exception:
            self.close()
            raise

    def _port(self, timeout):
        path = os.path.join(self.profile, 'DevToolsActivePort')
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                raise CdpError(f'chromium ended ({self.proc.returncode}): {self.log_text()[-2000:]}')
            try:
                with open(path) as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            except (FileNotFoundError, ValueError):
                pass
            time.sleep(0.05)
        raise CdpError('chromium wrote no DevToolsActivePort')

    def _page_socket(self, port, timeout):
        end = time.time() + timeout
        while time.time() < end:
            try:
                with urllib.request.urlopen(f'http://127.0.0.1:{port}/json/list', timeout=5) as r:
                    for t in json.load(r):
                        if t.get('type') == 'page':
                            return t['webSocketDebuggerUrl']
            except OSError:
                pass
            time.sleep(0.1)
        raise CdpError('chromium shows no page target')

    def log_text(self):
        try:
            with open(os.path.join(self.profile, 'chromium.log'), 'rb') as f:
                return f.read().decode(errors='replace')
        except OSError:
            return ''

    def call(self, method, **params):
        self.next_id += 1
        mid = self.next_id
        self.ws.send(json.dumps({'id': mid, 'method': method, 'params': params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get('id') == mid:
                if 'error' in msg:
                    raise CdpError(f'{method}: {msg["error"]}')
                return msg.get('result', {})
            if 'method' in msg:
                self.events.append(msg)

    def wait_event(self, method, timeout=30):
        end = time.time() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e['method'] == method:
                    return self.events.pop(i)
            left = end - time.time()
            if left <= 0:
                raise CdpError(f'no {method} within {timeout} s')
            self.ws.settimeout(left)
            try:
                msg = json.loads(self.ws.recv())
            finally:
                self.ws.settimeout(60)
            if 'method' in msg:
                self.events.append(msg)

    def navigate(self, url, timeout=30):
        self.events = [e for e in self.events if e['method'] != 'Page.loadEventFired']
        r = self.call('Page.navigate', url=url)
        if r.get('errorText'):
            raise CdpError(f'navigate {url}: {r["errorText"]}')
        self.wait_event('Page.loadEventFired', timeout)

    def eval(self, expression, timeout=30):
        """The value of a JavaScript expression, promises awaited."""
        r = self.call('Runtime.evaluate', expression=expression, awaitPromise=True,
                      returnByValue=True, timeout=timeout * 1000)
        if 'exceptionDetails' in r:
            d = r['exceptionDetails']
            text = d.get('exception', {}).get('description') or d.get('text')
            raise CdpError(f'{expression[:80]}: {text}')
        return r['result'].get('value')

    def console_errors(self, expected_urls=()):
        """Exceptions, console.error calls and the browser's own errors
        (refused by the content security policy, a file not loaded), but
        for failed loads of URLs that contain one of `expected_urls`."""
        def expected(e):
            p = e['params'].get('entry', {})
            return p.get('source') == 'network' and any(u in p.get('url', '') for u in expected_urls)
        return [e for e in self.events
                if e['method'] == 'Runtime.exceptionThrown'
                or (e['method'] == 'Runtime.consoleAPICalled' and e['params'].get('type') == 'error')
                or (e['method'] == 'Log.entryAdded' and e['params']['entry'].get('level') == 'error'
                    and not expected(e))]

    # ----------------------------------------------------------- the mouse

    def mouse(self, kind, x, y, button='left', buttons=None, modifiers=0, click_count=1):
        if buttons is None:
            buttons = 1 if kind == 'mousePressed' or (kind == 'mouseMoved' and self._down) else 0
        self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button=button,
                  buttons=buttons, modifiers=modifiers, clickCount=click_count)

    _down = False

    def press(self, x, y, modifiers=0):
        self.mouse('mouseMoved', x, y, button='none', modifiers=modifiers)
        self._down = True
        self.mouse('mousePressed', x, y, modifiers=modifiers)

    def move(self, x, y, modifiers=0):
        self.mouse('mouseMoved', x, y, button='left' if self._down else 'none', modifiers=modifiers)

    def release(self, x, y, modifiers=0):
        self._down = False
        self.mouse('mouseReleased', x, y, modifiers=modifiers)

    def click(self, x, y, modifiers=0):
        self.press(x, y, modifiers)
        self.release(x, y, modifiers)

    def drag(self, x0, y0, x1, y1, steps=10, modifiers=0):
        self.press(x0, y0, modifiers)
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, modifiers)
        self.release(x1, y1, modifiers)

    def wheel(self, x, y, dy, dx=0, modifiers=0):
        self.call('Input.dispatchMouseEvent', type='mouseWheel', x=x, y=y, deltaX=dx, deltaY=dy,
                  modifiers=modifiers, button='none')

    def click_element(self, selector):
        """Clicks the middle of the element `selector` names, as a person would."""
        r = self.eval(f'''(() => {{
            const e = document.querySelector({json.dumps(selector)});
            if (!e) return null;
            e.scrollIntoView({{block: 'nearest'}});
            const r = e.getBoundingClientRect();
            return {{x: r.left + r.width / 2, y: r.top + r.height / 2}};
        }})()''')
        if not r:
            raise CdpError(f'no element {selector}')
        self.click(r['x'], r['y'])

    def key(self, key, code, vk, modifiers=0):
        for kind in ('rawKeyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', type=kind, key=key, code=code,
                      windowsVirtualKeyCode=vk, modifiers=modifiers)

    def type_text(self, text):
        self.call('Input.insertText', text=text)

    def screenshot(self, path):
        data = self.call('Page.captureScreenshot', format='png')['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            if self.ws:
                try:
                    self.call('Browser.close')
                except Exception:
                    pass
                self.ws.close()
        finally:
            if self.proc.poll() is None:
                try:
                    self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(self.proc.pid, 9)
                    self.proc.wait()
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
