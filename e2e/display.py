"""A virtual X display of a test's own with openbox on it, ready for the program's window.

Display(env) starts Xvfb, which picks a free display number itself (-displayfd) so parallel tests never race for
one, then openbox on it, and returns once openbox has finished starting. Until then the display is not safe to use:
- a window mapped while openbox is still setting itself up can be missed for good (no frame, never in
  _NET_CLIENT_LIST, so `wmctrl -l` never lists it and a maximise is not honoured), and openbox already names itself
  the screen's manager (_NET_SUPPORTING_WM_CHECK) before that time is over;
- a client that comes and goes before openbox is connected (a `wmctrl -l` that polls) would, by Xvfb's default,
  reset the server as its last client leaves, and openbox, connecting meanwhile, ends with "Failed to open the
  display". Xvfb runs with -noreset, and nothing else uses the display before openbox is ready.
openbox runs its --startup command once it has taken the windows already there and from then on handles new ones:
that command leaves a file, and the display is ready when the file is there. `env` holds DISPLAY afterwards and
`wm` the openbox process; close() (or the end of a with block) stops both.
"""
import os
import shlex
import subprocess
import tempfile
import time


def stop(procs):
    """Ends `procs`, the last started first; one that does not end within 5 s of a terminate is killed."""
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Display:
    def __init__(self, env=None, timeout=30.0):
        self.procs = []
        self.env = dict(os.environ if env is None else env)
        self._dir = tempfile.TemporaryDirectory(prefix="zelk-display-")
        try:
            self._start(timeout)
        except BaseException:
            self.close()
            raise

    def _start(self, timeout):
        rfd, wfd = os.pipe()
        self.procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1600x1000x24",
                                            "-nolisten", "tcp", "-noreset"], pass_fds=(wfd,),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(wfd)
        with os.fdopen(rfd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        ready = os.path.join(self._dir.name, "openbox-ready")
        self.wm = subprocess.Popen(["openbox", "--startup", shlex.join(["touch", ready])], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.wm)
        deadline = time.monotonic() + timeout
        while not os.path.exists(ready):
            if self.wm.poll() is not None:
                raise RuntimeError(f"openbox ended while it started (exit status {self.wm.returncode})")
            if time.monotonic() > deadline:
                raise RuntimeError(f"openbox did not finish starting within {timeout:g} s")
            time.sleep(0.02)

    def close(self):
        stop(self.procs)
        self.procs = []
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
