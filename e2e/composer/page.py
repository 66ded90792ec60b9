"""Helpers of the composer's end-to-end scripts on a WebDriver session."""
import base64


def computed(s, css, name):
    """The computed style property `name` of the first match, or None."""
    return s.script("const e = document.querySelector(arguments[0]);"
                    "return e ? getComputedStyle(e)[arguments[1]] : null;", css, name)


def screenshot(s, path):
    """Writes a PNG of the window after the next two frames, so that the last edits are painted."""
    s.async_script("const done = arguments[arguments.length - 1];"
                   "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    data = base64.b64decode(s.cmd("GET", "/screenshot"))
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG"
    with open(path, "wb") as f:
        f.write(data)
