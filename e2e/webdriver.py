"""A small WebDriver client (standard library only) and a session on the fixture window.

Session(binary) starts a display of its own with openbox on it (display.Display: so maximising is real, and the
window manager runs before any window shows), then WebKitWebDriver on a free loopback port, and opens a session
whose browser is `binary --automation`. Everything is stopped by close(). With E2E_DRIVER_LOG=PREFIX set, the
driver's and the program's output goes to PREFIX.<pid>.
"""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

from display import Display, stop

# The key under which WebDriver names an element reference.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


class Session:
    def __init__(self, binary, args=("--automation",)):
        self.procs = []
        self.log = None
        env = dict(os.environ)
        env.setdefault("NO_AT_BRIDGE", "1")
        self.display = Display(env)
        self.env = self.display.env
        try:
            self._open(binary, args)
        except BaseException:
            self.close()
            raise

    def _open(self, binary, args):
        self.port = free_port()
        prefix = os.environ.get("E2E_DRIVER_LOG")
        self.log = open(f"{prefix}.{os.getpid()}", "w") if prefix else None
        out = self.log or subprocess.DEVNULL
        self.procs.append(subprocess.Popen(["/usr/bin/WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                           stdout=out, stderr=out))
        deadline = time.time() + 20
        while True:
            try:
                self._call("GET", "/status")
                break
            except (OSError, WebDriverError):
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = self._call("POST", "/session", caps)
        self.sid = value["sessionId"]

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def cmd(self, method, path, body=None):
        return self._call(method, f"/session/{self.sid}{path}", body)

    def script(self, js, *args):
        return self.cmd("POST", "/execute/sync", {"script": js, "args": list(args)})

    def async_script(self, js, *args):
        return self.cmd("POST", "/execute/async", {"script": js, "args": list(args)})

    def find(self, css):
        v = self.cmd("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(v.values()))

    def click(self, css):
        self.cmd("POST", f"/element/{self.find(css)}/click", {})

    def type(self, css, text):
        self.cmd("POST", f"/element/{self.find(css)}/value", {"text": text})

    def text(self, css):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def exists(self, css):
        return self.script("return !!document.querySelector(arguments[0]);", css)

    def screenshot(self, path):
        """Writes a PNG of the page as it is drawn once the pending changes are painted."""
        self.async_script("const done = arguments[arguments.length - 1];"
                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        data = base64.b64decode(self.cmd("GET", "/screenshot"))
        assert data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG"
        with open(path, "wb") as f:
            f.write(data)

    def keys(self, actions):
        self.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
        self.cmd("DELETE", "/actions")

    def double_click(self, element, pause_ms=80):
        """A real double click of the mouse on the middle of `element` (a WebDriver element reference): two presses
        `pause_ms` apart, as a person makes them."""
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.cmd("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "m", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": 0, "y": 0, "origin": {ELEMENT: element}}, *press,
                        {"type": "pause", "duration": pause_ms}, *press]}]})
        self.cmd("DELETE", "/actions")

    def chord(self, *keys):
        """Presses `keys` in order and lets them go in reverse order (Ctrl+K: chord(CTRL, "k"))."""
        self.keys([{"type": "keyDown", "value": k} for k in keys] +
                  [{"type": "keyUp", "value": k} for k in reversed(keys)])

    def wait_for(self, fn, timeout=10.0, what="condition"):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = fn()
            except WebDriverError as e:
                # The page may re-render between finding an element and reading it: look again.
                if "no such element" not in str(e) and "stale element" not in str(e):
                    raise
                last = None
            if last:
                return last
            time.sleep(0.02)
        raise AssertionError(f"timed out waiting for {what}; last value {last!r}")

    def close(self):
        try:
            if getattr(self, "sid", None):
                self.cmd("DELETE", "")
        except Exception:
            pass
        stop(self.procs)
        self.display.close()
        if self.log:
            self.log.close()
