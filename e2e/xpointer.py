"""The real X pointer and keyboard, driven through the XTEST extension (libXtst over ctypes).

WebKitGTK runs an HTML drag as a GTK drag session that follows the X pointer; the pointer events that WebDriver
synthesises reach the page but never move that session, so a drag and drop has to come from the X server. Native
dialogs are outside the page too: keys for them come from the X server as well.
"""
import ctypes
import ctypes.util
import subprocess
import time


class XPointer:
    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(round(x)), int(round(y)), 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def glide(self, start, end, steps=20, pause=0.02):
        for k in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * k / steps, start[1] + (end[1] - start[1]) * k / steps)
            time.sleep(pause)

    def drag(self, start, end):
        """Presses at `start`, moves past the drag threshold and on to `end`, waits there and releases."""
        self.move(*start)
        time.sleep(0.1)
        self.button(True)
        time.sleep(0.1)
        self.glide(start, (start[0] + 3, start[1] + 12), steps=6)
        self.glide((start[0] + 3, start[1] + 12), end)
        time.sleep(0.2)
        self.move(end[0] + 1, end[1])
        time.sleep(0.2)
        self.button(False)
        time.sleep(0.2)

    def key(self, name, *modifiers):
        """Presses and releases the key with X keysym `name` ("Return", "y", "slash") while holding `modifiers`
        (keysym names such as "Alt_L")."""
        codes = [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(m.encode())) for m in modifiers]
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.display, c, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, c, 0, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.03)

    def type_text(self, text):
        """Types lower-case letters, digits and the characters / . - one key at a time."""
        names = {"/": "slash", ".": "period", "-": "minus"}
        for ch in text:
            self.key(names.get(ch, ch))

    def close(self):
        self.x11.XCloseDisplay(self.display)


def page_origin(session, xp):
    """Where the page's (0, 0) lies on the X screen, learnt from a real pointer move."""
    session.script("window.__zelkMove = null; document.addEventListener('mousemove', (e) => {"
                   " window.__zelkMove = [e.screenX - e.clientX, e.screenY - e.clientY]; }, true);")
    for x in (600, 610, 620):
        xp.move(x, 400)
        time.sleep(0.05)
    return session.wait_for(lambda: session.script("return window.__zelkMove"), what="a real pointer move in the page")


def wait_window(s, title, present=True, timeout=30):
    """Waits until the window manager lists (or no longer lists) a window titled `title`, then lets it settle so
    that it holds the keyboard focus."""
    def listed():
        r = subprocess.run(["wmctrl", "-l"], env=s.env, capture_output=True, text=True)
        names = [line.split(None, 3)[3] for line in r.stdout.splitlines() if len(line.split(None, 3)) == 4]
        return (title in names) == present
    s.wait_for(listed, timeout=timeout, what=("the window " if present else "no window ") + repr(title))
    time.sleep(0.3)


def double_click_opens_one(s, selector, title):
    """A double click on `selector` opens one window titled `title`: its second click comes before the window
    shows, and a second window would be listed by the window manager within a moment."""
    s.double_click(s.find(selector))
    wait_window(s, title)
    time.sleep(1.5)
    r = subprocess.run(["wmctrl", "-l"], env=s.env, capture_output=True, text=True, check=True)
    shown = sum(1 for line in r.stdout.splitlines() if len(line.split(None, 3)) == 4 and line.split(None, 3)[3] == title)
    assert shown == 1, f"{shown} windows titled {title!r}"


def choose_file(s, xp, title, path):
    """Types `path` into the open GTK file chooser titled `title` and confirms it. Keys typed while a busy machine
    is still opening the location field can be lost: while the dialog stays, the path is typed again into the
    location field (Ctrl+L, select all), as a person would."""
    wait_window(s, title)
    for attempt in range(3):
        if attempt:
            xp.key("l", "Control_L")
            time.sleep(0.3)
            xp.key("a", "Control_L")
        xp.type_text(path)
        time.sleep(0.3)
        xp.key("Return")
        try:
            wait_window(s, title, present=False, timeout=10)
            return
        except AssertionError:
            if attempt == 2:
                raise
