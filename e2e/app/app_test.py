"""The desktop program in a real window: app_test.py MORVEK CASE OUTDIR.

The program runs with its storage root in a fresh temporary folder and no session bus (so no keyring is asked);
screenshots go to OUTDIR as app_<case>_<name>.png.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from webdriver import Session  # noqa: E402

CTRL = "\ue009"
SHIFT = "\ue008"
ESCAPE = "\ue00c"
ENTER = "\ue007"
LEARNER_TEXT = "Chế độ Học viên — đang hoàn thiện tích hợp."



def active_id(s):
    return s.script("const e = document.activeElement; return e ? (e.id || e.tagName) : null;")



def active_tab(s):
    return s.script("""return ['tab-author', 'tab-learner', 'tab-settings'].filter((id) =>
        document.getElementById(id).getAttribute('style').includes('background:#4a90d9'));""")


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"app_{case}_{name}.png"))


def case_window(s, outdir):
    # The window is the program's, with its title, and the window manager holds it maximised.
    state = s.wait_for(lambda: _wm_state(s), what="the window's state from the window manager")
    assert "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state, state
    width = s.wait_for(lambda: s.script("return innerWidth > 1280 ? innerWidth : 0"), what="a maximised page")
    assert width > 1280, width
    assert s.text("#app-version-chip") == "v0.1.5"
    assert active_tab(s) == ["tab-author"]
    # The page fills the window; the header spans it.
    assert s.script("return document.getElementById('header-tab-bar').getBoundingClientRect().width") == width
    screenshot(s, outdir, "window", "maximised")
    # Restored, the window's content is 1280 by 800.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "remove,maximized_vert,maximized_horz"],
                   env=s.env, check=True)
    s.wait_for(lambda: s.script("return [innerWidth, innerHeight]") == [1280, 800],
               what="the restored content size of 1280 by 800")
    # In a narrow window (half of a small screen) the header keeps every label on one line and every item in
    # view, in each mode: the bar takes a second row rather than breaking a chip or a tab into pieces.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-e", "0,0,0,640,600"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") == 640, what="a window 640 pixels wide")
    for tab in ("#tab-learner", "#tab-settings", "#tab-author"):
        s.click(tab)
        s.wait_for(lambda: active_tab(s) == [tab[1:]], what=f"the mode of {tab}")
        screenshot(s, outdir, "window", "narrow-" + tab[5:])
        broken = s.script("""
            const out = [];
            for (const el of document.getElementById('header-tab-bar').children) {
                const range = document.createRange();
                range.selectNodeContents(el);
                const tops = new Set(Array.from(range.getClientRects()).filter((r) => r.width > 0)
                                     .map((r) => Math.round(r.top)));
                const box = el.getBoundingClientRect();
                if (tops.size > 1 || box.left < 0 || box.right > innerWidth) out.push(el.id || el.textContent);
            }
            return out;""")
        assert broken == [], (tab, broken)
        assert s.script("return document.documentElement.scrollWidth") == 640


def _wm_state(s):
    r = subprocess.run(["xprop", "-display", s.env["DISPLAY"], "-name", "ZELK Morvek", "_NET_WM_STATE"],
                       capture_output=True, text=True)
    return r.stdout if r.returncode == 0 and "MAXIMIZED" in r.stdout else None


def fetch(s, url):
    return s.async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(async (r) => done({status: r.status, type: r.headers.get('Content-Type'),
                                                   size: (await r.arrayBuffer()).byteLength}))
          .catch((e) => done({error: String(e)}));
    """, url)


def case_katex(s, outdir):
    # The page's origin is the app scheme: these reads across origins succeed only because every answer carries
    # Access-Control-Allow-Origin (a header a script cannot read itself).
    base = "zelkkatex://localhost/"
    css = fetch(s, base + "katex/katex.min.css")
    assert css["status"] == 200 and css["type"] == "text/css" and css["size"] > 1000, css
    font = fetch(s, base + "katex/fonts/KaTeX_Main-Regular.woff2")
    assert font["status"] == 200 and font["type"] == "font/woff2", font
    # A backslash separates too; the program itself lies two folders above the assets.
    assert fetch(s, base + "katex/fonts\\KaTeX_Main-Regular.woff2")["status"] == 200
    for escape in ("katex/..\\..\\morvek", "katex/fonts\\..\\..\\..\\morvek", "katex/C:/morvek", "katex/"):
        r = fetch(s, base + escape)
        assert r["status"] == 404 and r["size"] == 0, (escape, r)
    # The head loaded KaTeX; a formula typeset in the page loads its fonts from the scheme.
    s.wait_for(lambda: s.script("return typeof window.katex === 'object' && typeof window.zelkTypeset"),
               what="the KaTeX script from the scheme")
    loaded = s.async_script("""
        const done = arguments[arguments.length - 1];
        const el = document.createElement('div');
        document.body.appendChild(el);
        window.zelkTypeset(el, '\\int_0^1 x^2 \\, dx');
        // The fonts load once the typeset formula is laid out; wait for them for a few seconds.
        const started = performance.now();
        const look = () => {
            void el.offsetHeight;
            const n = Array.from(document.fonts).filter((f) => f.family.includes('KaTeX') && f.status === 'loaded');
            if (n.length || performance.now() - started > 5000) done(n.length);
            else setTimeout(look, 20);
        };
        look();
    """)
    assert loaded > 0, "KaTeX fonts load across origins from the scheme"


def case_palette(s, outdir):
    assert active_id(s) in ("BODY", None), active_id(s)
    s.chord(CTRL, "k")
    s.wait_for(lambda: s.exists("#command-palette-input"), what="the palette")
    s.wait_for(lambda: active_id(s) == "command-palette-input", what="the focus in the palette's input")
    labels = s.script("return Array.from(document.querySelectorAll('#command-palette-panel button'))"
                      ".map((b) => b.textContent);")
    assert labels == ["Chuyển sang chế độ Học viên", "Lưu bài học", "Mở thư viện bài học", "Kiểm tra cập nhật"], labels
    screenshot(s, outdir, "palette", "open")
    s.type("#command-palette-input", "THƯ")
    s.wait_for(lambda: s.script("return document.querySelectorAll('#command-palette-panel button').length") == 1,
               what="the filtered list")
    assert s.text("#command-palette-panel button") == "Mở thư viện bài học"
    s.type("#command-palette-input", "zz")
    s.wait_for(lambda: "Không tìm thấy lệnh phù hợp" in (s.text("#command-palette-panel") or ""),
               what="the empty text")
    screenshot(s, outdir, "palette", "no-match")
    s.chord(ESCAPE)
    s.wait_for(lambda: not s.exists("#command-palette-backdrop"), what="Escape to close the palette")
    # With the focus gone, the shortcut still opens it, with the query kept and the input focused again.
    s.chord(CTRL, "k")
    s.wait_for(lambda: active_id(s) == "command-palette-input", what="the focus back in the input")
    assert s.script("return document.getElementById('command-palette-input').value") == "THƯzz"
    # Clicking outside the panel closes it and empties the query.
    s.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "m", "parameters": {"pointerType": "mouse"},
                                            "actions": [{"type": "pointerMove", "x": 20, "y": 500},
                                                        {"type": "pointerDown", "button": 0},
                                                        {"type": "pointerUp", "button": 0}]}]})
    s.wait_for(lambda: not s.exists("#command-palette-backdrop"), what="the backdrop click to close")
    s.chord(CTRL, "k")
    s.wait_for(lambda: s.exists("#command-palette-input"), what="the palette again")
    assert s.script("return document.getElementById('command-palette-input').value") == ""
    # A command runs and closes the palette.
    s.click("#command-palette-panel button")
    s.wait_for(lambda: s.text("#app-body") == LEARNER_TEXT, what="the Learner command")
    assert not s.exists("#command-palette-backdrop")


def case_modes(s, outdir):
    screenshot(s, outdir, "modes", "author")
    s.click("#tab-learner")
    s.wait_for(lambda: s.text("#app-body") == LEARNER_TEXT, what="Learner by its tab")
    assert active_tab(s) == ["tab-learner"] and s.text("#score-chip") == "— / —"
    screenshot(s, outdir, "modes", "learner")
    s.chord(CTRL, "e")
    s.wait_for(lambda: active_tab(s) == ["tab-author"], what="Author by Ctrl+E")
    assert s.exists("#app-body #composer-root") and not s.exists("#score-chip")
    s.chord(CTRL, SHIFT, "l")
    s.wait_for(lambda: active_tab(s) == ["tab-learner"], what="Learner by Ctrl+Shift+L")
    s.click("#tab-settings")
    s.wait_for(lambda: active_tab(s) == ["tab-settings"], what="Settings by its tab")
    screenshot(s, outdir, "modes", "settings")
    s.click("#tab-author")
    s.wait_for(lambda: active_tab(s) == ["tab-author"], what="Author by its tab")
    # Ctrl+L with the focus in a text field still switches.
    s.chord(CTRL, "k")
    s.wait_for(lambda: active_id(s) == "command-palette-input", what="the palette's input focused")
    s.chord(CTRL, "l")
    s.wait_for(lambda: active_tab(s) == ["tab-learner"], what="Learner by Ctrl+L from the input")
    s.chord(CTRL, "k")
    s.wait_for(lambda: not s.exists("#command-palette-backdrop"), what="Ctrl+K to close the palette")
    # Ctrl+O sets the library flag; its overlay has no content of its own here, and Escape clears it again.
    s.chord(CTRL, "o")
    s.wait_for(lambda: s.exists("#library-overlay-panel"), what="the library by Ctrl+O")
    # The library covers the page: Ctrl+E and Ctrl+L leave the mode under it alone.
    s.chord(CTRL, "e")
    s.chord(CTRL, "l")
    s.chord(CTRL, "e")
    assert active_tab(s) == ["tab-learner"] and s.text("#app-body") == LEARNER_TEXT, active_tab(s)
    assert s.exists("#library-overlay-panel")
    screenshot(s, outdir, "modes", "library_keys")
    s.chord(ESCAPE)
    s.wait_for(lambda: not s.exists("#library-overlay-panel"), what="Escape to close the library")
    assert s.text("#app-body") == LEARNER_TEXT
    s.chord(CTRL, "e")
    s.wait_for(lambda: active_tab(s) == ["tab-author"], what="Author by Ctrl+E once the library closed")


def focus_first(s, selector):
    """Puts the focus on the first element of `selector` that takes it, and marks it to know it again."""
    return s.script("""for (const e of document.querySelectorAll(arguments[0])) {
            e.focus();
            if (document.activeElement === e) { e.setAttribute('data-e2e-focus', '1'); return e.tagName; }
        }
        return null;""", selector)


def focused_marked(s):
    return s.script("const a = document.activeElement; return !!a && a.getAttribute('data-e2e-focus') === '1';")


def case_focus(s, outdir):
    # A surface that closes gives the keyboard back to the page's element that had it when the surface opened.
    fields = [("#tab-settings", "#model-setup input"),
              ("#tab-author", "#composer-root zelk-lines, #composer-root textarea, #composer-root input")]
    surfaces = [
        ("palette, Escape", [(CTRL, "k")], "#command-palette-input", [(ESCAPE,)]),
        ("palette, Ctrl+K", [(CTRL, "k")], "#command-palette-input", [(CTRL, "k")]),
        ("library, Escape", [(CTRL, "o")], "#library-overlay-panel", [(ESCAPE,)]),
        ("library over the palette", [(CTRL, "k"), (CTRL, "o")], "#library-overlay-panel",
         [(ESCAPE,), (ESCAPE,)]),
        ("library by the palette", [(CTRL, "k")], "#command-palette-input", [("Mở thư viện bài học", ), (ESCAPE,)]),
    ]
    for tab, field in fields:
        s.click(tab)
        s.wait_for(lambda: s.exists(field), what=f"a field under {tab}")
        for what, opening, shown, closing in surfaces:
            s.script("document.querySelectorAll('[data-e2e-focus]').forEach((e) => "
                     "e.removeAttribute('data-e2e-focus'));")
            assert focus_first(s, field), (tab, what)
            for keys in opening:
                s.chord(*keys)
            s.wait_for(lambda: s.exists(shown), what=f"{what}: the surface")
            assert not focused_marked(s), (tab, what)
            for keys in closing:
                if len(keys) == 1 and len(keys[0]) > 1:
                    s.type("#command-palette-input", keys[0])
                    s.wait_for(lambda: s.script("return document.querySelectorAll("
                                                "'#command-palette-panel button').length") == 1,
                               what=f"{what}: the one command")
                    s.click("#command-palette-panel button")
                    s.wait_for(lambda: s.exists("#library-overlay-panel"), what=f"{what}: the library")
                    continue
                s.chord(*keys)
            s.wait_for(lambda: not s.exists("#command-palette-backdrop") and not s.exists("#library-overlay-panel"),
                       what=f"{what}: the surfaces closed")
            s.wait_for(lambda: focused_marked(s), what=f"{tab}, {what}: the focus back on the field "
                                                         f"(it is on {active_id(s)})")
    screenshot(s, outdir, "focus", "back")


def case_save(s, outdir):
    folder = os.environ["ZELK_E2E_DATA_DIR"]
    # The folder is missing and is not the default one: the strip says why, nothing is created. Ctrl+S is
    # pressed in the composer's field.
    assert focus_first(s, "#composer-root zelk-lines, #composer-root textarea, #composer-root input")
    s.chord(CTRL, "s")
    s.wait_for(lambda: s.exists("#app-error"), what="the message strip")
    assert s.text("#app-error span").startswith("Không lưu được bài học: "), s.text("#app-error span")
    assert not os.path.exists(folder)
    # The message names the folder, a path without a break in it here: it wraps inside the window, and the
    # strip's close button stays in reach.
    for part in ("#app-error", "#app-error-close"):
        left, right = s.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                               "return [r.left, r.right];", part)
        assert 0 <= left and right <= s.script("return innerWidth"), (part, left, right)
    screenshot(s, outdir, "save", "failed")
    # Closed from the keyboard, the strip's button goes away with it: no surface covered the field, so the focus
    # does not jump back into it (keys typed next would land in a field the user left).
    s.script("document.getElementById('app-error-close').focus();")
    assert active_id(s) == "app-error-close", active_id(s)
    s.chord(ENTER)
    s.wait_for(lambda: not s.exists("#app-error"), what="the strip closed by its button")
    s.async_script("const done = arguments[arguments.length - 1];"
                   "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    assert not focused_marked(s) and active_id(s) == "BODY", active_id(s)
    os.mkdir(folder)
    s.chord(CTRL, "s")
    s.wait_for(lambda: s.exists("#app-notice"), what="the saved notice")
    assert s.text("#app-notice") == "✅ Đã lưu bài học: phan-so-intro-01.json", s.text("#app-notice")
    assert os.listdir(folder) == ["phan-so-intro-01.json"], os.listdir(folder)
    screenshot(s, outdir, "save", "saved")
    s.wait_for(lambda: not s.exists("#app-notice"), timeout=8, what="the notice to go")


DRAFT = ('{"id":"intro-01","schema_version":{"major":1,"minor":0},"title":"Phan so","domain":"math",'
         '"objective_id":"o1","estimated_seconds":60,"steps":[],"signals":{}}')


def main():
    binary, case, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="morvek-e2e-") as root:
        os.environ["QUORBIT_STORAGE_DIR"] = root
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
        os.environ.pop("QUORBIT_UPDATE_URL", None)
        os.environ["ZELK_E2E_DRAFT"] = DRAFT
        os.environ["ZELK_E2E_DATA_DIR"] = os.path.join(root, "ThuMucGiaoAnCuaToi" * 13)
        s = Session(binary)
        try:
            s.wait_for(lambda: s.text("#tab-author") == "Soạn bài", what="the App view")
            globals()["case_" + case](s, outdir)
        finally:
            s.close()
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
