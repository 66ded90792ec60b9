"""The window manager of a test's display runs and frames a window mapped at any moment after the display is handed
out: display_test.py.

For each delay of DELAYS a Display is started; for that long clients come and go on it as a poll of `wmctrl -l`
does, then a plain top-level window (Xlib over ctypes) is mapped, and openbox must still run and frame it (the
window's parent is no longer the root). openbox takes the screen a while before it has finished starting, and a lone
window mapped in that time stays unmapped for good; a server reset when the last of those clients leaves takes down
an openbox still connecting. The delays cover that time.
"""
import ctypes
import ctypes.util
import time

from display import Display

DELAYS = [k * 0.02 for k in range(16)]  # 0 to 300 ms


class Xlib:
    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x

    def parent(self, dpy, window):
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        assert self.x.XQueryTree(dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count))
        if children:
            self.x.XFree(children)
        return parent.value


def fault(xlib, delay):
    """What went wrong with a window mapped `delay` seconds after a Display was handed out, or None."""
    with Display() as display:
        x = xlib.x
        name = display.env["DISPLAY"].encode()
        until = time.monotonic() + delay
        while True:
            dpy = x.XOpenDisplay(name)
            if not dpy:
                return "a client could not open the display"
            x.XCloseDisplay(dpy)
            if time.monotonic() >= until:
                break
            time.sleep(0.005)
        dpy = x.XOpenDisplay(name)
        if not dpy:
            return "the window's client could not open the display"
        try:
            root = x.XDefaultRootWindow(dpy)
            window = x.XCreateSimpleWindow(dpy, root, 0, 0, 200, 100, 0, 0, 0)
            x.XMapWindow(dpy, window)
            x.XFlush(dpy)
            deadline = time.monotonic() + 10
            while xlib.parent(dpy, window) == root:
                if display.wm.poll() is not None:
                    return f"openbox ended (exit status {display.wm.returncode})"
                if time.monotonic() > deadline:
                    return "the window was never framed"
                time.sleep(0.02)
            return None
        finally:
            x.XCloseDisplay(dpy)


def main():
    xlib = Xlib()
    faults = [f"{d * 1000:.0f} ms: {f}" for d in DELAYS if (f := fault(xlib, d))]
    assert not faults, "a window mapped after " + "; ".join(faults)
    print(f"1 passed, 0 failed: a window framed after each of {len(DELAYS)} delays")


if __name__ == "__main__":
    main()
