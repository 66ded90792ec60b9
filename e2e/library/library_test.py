"""The lesson library in the real program: library_test.py MORVEK FIXTURE CASE OUTDIR.

The program runs with its storage root in a fresh temporary folder whose lessons folder the fixture wrote, and
with the remote database variables naming the fixture's stand-in server; screenshots go to OUTDIR as
library_<case>_<name>.png.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from webdriver import ELEMENT, Session  # noqa: E402

CTRL = "\ue009"
ESCAPE = "\ue00c"
BACKSPACE = "\ue003"
TAB = "\ue004"
SHIFT = "\ue008"
FILTER = "#library-overlay-library-filter-input"
LIST = "#library-overlay-panel div[style^='flex:1;overflow-y:auto']"
# The backdrop takes no click within a double click's time of the library opening.
DOUBLE_CLICK_TIME = 0.5




def titles(s):
    return s.script("return Array.from(document.querySelectorAll('.library-row > div:first-child > div'))"
                    ".map((e) => e.textContent);")


def count_text(s):
    return s.script("const e = document.querySelector('#library-overlay-panel span[style*=\"white-space:nowrap\"]');"
                    "return e ? e.textContent : null;")


def xpath_click(s, xpath):
    v = s.cmd("POST", "/element", {"using": "xpath", "value": xpath})
    s.cmd("POST", f"/element/{next(iter(v.values()))}/click", {})


def row_button(title, cls):
    return (f"//div[contains(@class,'library-row')][.//div[text()='{title}']]"
            f"//button[contains(@class,'{cls}')]")


def active_viewer_tab(s):
    return s.script("""return Array.from(document.querySelectorAll('#teacher-viewer-tabs button'))
        .filter((b) => b.getAttribute('style').includes('background:#4a90d9')).map((b) => b.id)[0];""")


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"library_{case}_{name}.png"))


def open_library(s):
    s.chord(CTRL, "o")
    s.wait_for(lambda: s.exists(".library-row"), what="the library's rows")


def clear_filter(s):
    s.click(FILTER)
    s.chord(CTRL, "a")
    s.chord(BACKSPACE)


def case_browse(s, outdir, server):
    open_library(s)
    opened = time.monotonic()
    assert s.text("#library-overlay-panel h2") == "Thư viện bài học"
    assert count_text(s) == "4 bài học", count_text(s)
    # Newest first; the broken file is an error row at the end, its text in the mark's tooltip.
    assert titles(s) == ["Hình học phẳng", "Phân số", "Đại số cơ bản"], titles(s)
    mark = s.script("const m = document.querySelector('span[style*=\"cursor:help\"]'); return m && m.title;")
    assert mark.startswith("file is corrupt: "), mark
    assert s.script("return document.querySelector('.library-row span[style*=\"background:#fa5252\"]').textContent") \
        == "2 Cần ôn"
    screenshot(s, outdir, "browse", "open")

    s.click("#library-overlay-library-sort-title")
    s.wait_for(lambda: s.text("#library-overlay-library-sort-title") == "Tiêu đề ↓", what="the title order")
    assert s.text("#library-overlay-library-sort-modified") == "Cập nhật ⇅"
    # Lower-cased titles compare as UTF-8 bytes, so "đ" comes after the Latin letters.
    assert titles(s) == ["Đại số cơ bản", "Phân số", "Hình học phẳng"], titles(s)
    s.click("#library-overlay-library-sort-title")
    s.wait_for(lambda: titles(s) == ["Hình học phẳng", "Phân số", "Đại số cơ bản"], what="titles ascending")
    assert s.text("#library-overlay-library-sort-title") == "Tiêu đề ↑"

    s.type(FILTER, "ĐẠI")
    s.wait_for(lambda: titles(s) == ["Đại số cơ bản"], what="the filtered list")
    assert count_text(s) == "4 bài học" and s.exists("span[style*='cursor:help']")
    screenshot(s, outdir, "browse", "filtered")
    clear_filter(s)
    s.wait_for(lambda: len(titles(s)) == 3, what="the whole list again")

    # A click beside the panel closes the overlay, once a person's click could no longer be the second of the
    # double click that opened it (this case gets here faster than that); Escape does too.
    time.sleep(max(0.0, opened + DOUBLE_CLICK_TIME - time.monotonic()))
    s.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "m", "parameters": {"pointerType": "mouse"},
                                            "actions": [{"type": "pointerMove", "x": 15, "y": 700},
                                                        {"type": "pointerDown", "button": 0},
                                                        {"type": "pointerUp", "button": 0}]}]})
    s.wait_for(lambda: not s.exists("#library-overlay-backdrop"), what="the backdrop click to close")
    open_library(s)
    s.chord(ESCAPE)
    s.wait_for(lambda: not s.exists("#library-overlay-backdrop"), what="Escape to close")

    # "Xem" opens the lesson in the teacher viewer on its overview; the overlay is gone.
    open_library(s)
    xpath_click(s, row_button("Hình học phẳng", "library-open-overview"))
    s.wait_for(lambda: s.exists("#teacher-viewer-overlay"), what="the teacher viewer")
    assert not s.exists("#library-overlay-backdrop") and not s.exists("#app-error")
    assert s.text("#teacher-viewer-overlay h2") == "Hình học phẳng"
    assert active_viewer_tab(s) == "teacher-viewer-tab-overview"

    # The viewer's library tab lists the same folder and opens another lesson in place, on the try tab.
    s.click("#teacher-viewer-tab-library")
    s.wait_for(lambda: s.exists("#teacher-viewer-library-library-filter-input") and len(titles(s)) == 3,
               what="the library tab's rows")
    screenshot(s, outdir, "browse", "viewer-library-tab")
    xpath_click(s, row_button("Đại số cơ bản", "library-open-try"))
    s.wait_for(lambda: s.text("#teacher-viewer-overlay h2") == "Đại số cơ bản", what="the other lesson")
    assert active_viewer_tab(s) == "teacher-viewer-tab-try"
    assert s.exists(".step-frame")

    # A file deleted since the scan: the tab says why in its own strip and the viewer keeps its lesson.
    s.click("#teacher-viewer-tab-library")
    s.wait_for(lambda: len(titles(s)) == 3, what="the library tab again")
    os.remove(os.path.join(os.environ["QUORBIT_STORAGE_DIR"], "lessons", "hinh-hoc-phang.json"))
    xpath_click(s, row_button("Hình học phẳng", "library-open-overview"))
    strip = "#teacher-viewer-open-error span"
    s.wait_for(lambda: s.exists(strip), what="the tab's error strip")
    assert s.text(strip).startswith("Không mở được lesson: transient read error: "), s.text(strip)
    assert s.text("#teacher-viewer-overlay h2") == "Đại số cơ bản"
    assert active_viewer_tab(s) == "teacher-viewer-tab-library"
    assert "Hình học phẳng" in titles(s), "the list stays as it was scanned"
    screenshot(s, outdir, "browse", "viewer-open-failed")
    s.chord(ESCAPE)
    s.wait_for(lambda: not s.exists("#teacher-viewer-overlay"), what="Escape to close the viewer")

    # The same from the overlay: it closes, and the App says why nothing opened.
    open_library(s)
    os.remove(os.path.join(os.environ["QUORBIT_STORAGE_DIR"], "lessons", "pack-0190a1b2", "phan-so.json"))
    xpath_click(s, row_button("Phân số", "library-open-try"))
    s.wait_for(lambda: s.exists("#app-error"), what="the message strip")
    assert s.text("#app-error span").startswith("Không mở được lesson: transient read error: "), \
        s.text("#app-error span")
    assert not s.exists("#library-overlay-backdrop") and not s.exists("#teacher-viewer-overlay")
    screenshot(s, outdir, "browse", "open-failed")


def case_scroll(s, outdir, server):
    open_library(s)
    assert count_text(s) == "304 bài học", count_text(s)
    # Only the rows in and near the view are drawn.
    s.wait_for(lambda: len(titles(s)) == 60, what="the window of drawn rows")
    # Scrolling to the end draws the oldest lessons and the error row there.
    s.script("const l = document.querySelector(arguments[0]); l.scrollTop = l.scrollHeight;", LIST)
    s.wait_for(lambda: titles(s)[-1:] == ["Luyện tập số 299"], what="the last rows drawn")
    last_row = s.script("const r = document.querySelectorAll('.library-row'); return r[r.length - 1]"
                        ".getBoundingClientRect().bottom;")
    mark = s.script("return document.querySelector('span[style*=\"cursor:help\"]').getBoundingClientRect().bottom;")
    panel = s.script("return document.getElementById('library-overlay-panel').getBoundingClientRect().bottom;")
    assert last_row < mark <= panel + 1, (last_row, mark, panel)
    screenshot(s, outdir, "scroll", "end")
    s.script("document.querySelector(arguments[0]).scrollTop = 0;", LIST)
    s.wait_for(lambda: titles(s)[:1] == ["Hình học phẳng"], what="the first rows again")


def focus_place(s):
    """Where the keyboard's focus is: "page" for the page under the overlays, else the id of the surface."""
    return s.script("""const a = document.activeElement;
        if (!a || a === document.body) return 'nothing';
        if (a.closest('#app-page')) return 'page';
        const surface = a.closest('#publish-dialog, #library-overlay-panel, #teacher-viewer-overlay');
        return surface ? surface.id : 'elsewhere: ' + (a.id || a.tagName);""")


def tab_places(s, times, *keys):
    """Where the focus is after each of `times` presses of `keys` (Tab by default)."""
    places = []
    for _ in range(times):
        s.chord(*(keys or [TAB]))
        places.append(focus_place(s))
    return places


def case_keyboard(s, outdir, server):
    # Tab and Shift+Tab go round the open surface and never reach the hidden page beneath it.
    # The header's button that had the focus before the library opened gets it back when the last surface closes.
    assert s.script("const b = document.getElementById('tab-author'); b.focus(); return document.activeElement === b;")
    open_library(s)
    assert focus_place(s) == "library-overlay-panel", focus_place(s)
    for keys in ([TAB], [SHIFT, TAB]):
        places = tab_places(s, 14, *keys)
        assert "page" not in places and "library-overlay-panel" in places, (keys, places)
    # The publish dialog keeps the keyboard to itself, and gives the list back when it closes.
    xpath_click(s, row_button("Đại số cơ bản", "library-publish"))
    s.wait_for(lambda: s.exists("#publish-graph-select"), what="the graph list")
    places = tab_places(s, 8)
    assert set(places) == {"publish-dialog"}, places
    # Escape closes the dialog alone; the library stays.
    s.chord(ESCAPE)
    s.wait_for(lambda: not s.exists("#publish-dialog"), what="Escape to close the dialog")
    assert s.exists("#library-overlay-panel")
    s.wait_for(lambda: s.script("const a = document.activeElement; return !!a && a.classList.contains('library-publish')"
                                " && a.closest('.library-row').textContent.includes('Đại số cơ bản');"),
               what="the focus back on the row's publish button")
    s.chord(TAB)
    assert focus_place(s) == "library-overlay-panel", focus_place(s)
    xpath_click(s, row_button("Hình học phẳng", "library-open-overview"))
    s.wait_for(lambda: s.exists("#teacher-viewer-overlay"), what="the teacher viewer")
    places = tab_places(s, 10)
    assert "page" not in places and "teacher-viewer-overlay" in places, places
    screenshot(s, outdir, "keyboard", "viewer")
    # Closed, the page is the keyboard's again.
    s.chord(ESCAPE)
    s.wait_for(lambda: not s.exists("#teacher-viewer-overlay"), what="Escape to close the viewer")
    s.wait_for(lambda: s.script("return document.activeElement && document.activeElement.id") == "tab-author",
               what="the focus back on the header's button")
    s.chord(TAB)
    assert focus_place(s) == "page", focus_place(s)


def dump(server):
    with urllib.request.urlopen(server + "/dump", timeout=10) as r:
        return json.loads(r.read())


def case_publish(s, outdir, server):
    open_library(s)
    gate = s.script("return Array.from(document.querySelectorAll('.library-row')).map((r) => "
                    "[r.firstElementChild.firstElementChild.textContent, r.querySelector('.library-publish').disabled, "
                    "r.querySelector('.library-publish').title]);")
    # Closed, the button says what is missing: Ready (and the configuration), or for a Ready lesson its release.
    closed = "Cần bài Ready và cấu hình APPWRITE_* trong .env"
    unreleased = "Bài chưa có release đã duyệt (thư mục releases cạnh tệp bài)"
    assert gate == [["Hình học phẳng", True, unreleased], ["Phân số", True, closed],
                    ["Đại số cơ bản", False, "Đăng bài lên Appwrite"]], gate
    # Opened by a double click, the dialog stays: the second click lands on its backdrop, and does not close it.
    v = s.cmd("POST", "/element", {"using": "xpath", "value": row_button("Đại số cơ bản", "library-publish")})
    s.double_click(next(iter(v.values())))
    s.wait_for(lambda: s.exists("#publish-graph-select"), what="the graph list")
    assert s.exists("#publish-dialog"), "the dialog after a double click"
    assert s.script("const r = document.getElementById('publish-dialog').getBoundingClientRect();"
                    "const b = arguments[0].getBoundingClientRect();"
                    "const x = b.x + b.width / 2, y = b.y + b.height / 2;"
                    "return !(x >= r.left && x <= r.right && y >= r.top && y <= r.bottom);", v), \
        "the row's button lies beside the dialog's box, under its backdrop"
    assert s.text("#publish-dialog h3") == "Đăng bài lên Appwrite"
    s.click("#publish-dialog-confirm")
    s.wait_for(lambda: "Chọn node để gắn, hoặc bật «Bỏ qua gắn node»." in s.text("#publish-dialog"),
               what="the refusal without a node")
    s.click("#publish-graph-select option[value='toan-6']")
    s.wait_for(lambda: s.exists("#publish-node-select"), what="the node list")
    options = s.script("return Array.from(document.querySelectorAll('#publish-node-select option'))"
                       ".map((o) => o.textContent);")
    assert options == ["— Chọn node —", "Phân số (fractions)", "Số thập phân (decimals)"], options
    s.click("#publish-node-select option[value='n1']")
    screenshot(s, outdir, "publish", "chosen")
    s.click("#publish-dialog-confirm")
    s.wait_for(lambda: "Đã đăng (đã tạo) và gắn vào node n1." in s.text("#publish-dialog"), what="the success")
    assert s.script("return document.getElementById('publish-dialog-confirm').disabled")
    # A disabled control looks disabled here as in the viewer: dimmed, with the not-allowed cursor.
    look = s.script("const c = getComputedStyle(document.getElementById('publish-dialog-confirm'));"
                    "return [c.opacity, c.cursor];")
    assert look == ["0.5", "not-allowed"], look
    screenshot(s, outdir, "publish", "done")
    state = dump(server)
    assert [d["$id"] for d in state["lessons"]] == ["dai-so-co-ban"], state["lessons"]
    assert state["lessons"][0]["title"] == "Đại số cơ bản"
    assert {n["$id"]: n.get("lesson_id") for n in state["nodes"]} == {"n1": "dai-so-co-ban", "n2": None}, state
    s.click("#publish-dialog-cancel")
    s.wait_for(lambda: not s.exists("#publish-dialog"), what="the dialog to close")
    assert s.exists("#library-overlay-panel")


def dialog_fits(s):
    """Whether the publish dialog lies inside the window with nothing wider than it, and its buttons in view."""
    return s.script("""const box = document.getElementById('publish-dialog');
        const r = box.getBoundingClientRect();
        const inside = (e) => { const b = e.getBoundingClientRect();
            return b.top >= r.top && b.bottom <= r.bottom && b.bottom <= innerHeight; };
        return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth &&
            box.scrollWidth <= box.clientWidth &&
            inside(document.getElementById('publish-dialog-cancel')) &&
            inside(document.getElementById('publish-dialog-confirm'));""")


def case_long(s, outdir, server):
    # A title and an id without a break, a graph titled the same way and a server answering with a long page: the
    # dialog stays in the window, wraps what is wide and keeps its buttons in view.
    open_library(s)
    xpath_click(s, "//div[contains(@class,'library-row')][.//div[starts-with(text(),'Đạixxx')]]"
                   "//button[contains(@class,'library-publish')]")
    s.wait_for(lambda: s.exists("#publish-graph-select"), what="the graph list")
    assert dialog_fits(s), "the dialog with a long title, id and graph"
    screenshot(s, outdir, "long", "graphs")
    s.click("#publish-skip-attach")
    s.click("#publish-dialog-confirm")
    s.wait_for(lambda: "Upsert thất bại: Appwrite HTTP 500: <html>eee" in s.text("#publish-dialog"),
               what="the server's failure")
    assert dialog_fits(s), "the dialog with the server's long answer"
    screenshot(s, outdir, "long", "failed")
    s.click("#publish-dialog-cancel")
    s.wait_for(lambda: not s.exists("#publish-dialog"), what="the dialog to close")

    # In a narrow window, the viewer's library tab fails to open that lesson's file, gone since the scan: the strip
    # wraps the long path inside the window, its ✕ and the rows' buttons stay in reach.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "remove,maximized_vert,maximized_horz"], env=s.env, check=True)
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-e", "0,0,0,640,600"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") == 640, what="a window 640 pixels wide")
    xpath_click(s, row_button("Đại số cơ bản", "library-open-overview"))
    s.wait_for(lambda: s.exists("#teacher-viewer-overlay"), what="the teacher viewer")
    s.click("#teacher-viewer-tab-library")
    s.wait_for(lambda: s.exists("#teacher-viewer-library-library-filter-input") and len(titles(s)) == 4,
               what="the library tab's rows")
    lessons = os.path.join(os.environ["QUORBIT_STORAGE_DIR"], "lessons")
    for name in os.listdir(lessons):
        if "tu-dai-" in name:
            os.remove(os.path.join(lessons, name))
    xpath_click(s, "//div[contains(@class,'library-row')][.//div[starts-with(text(),'Đạixxx')]]"
                   "//button[contains(@class,'library-open-overview')]")
    s.wait_for(lambda: s.exists("#teacher-viewer-open-error"), what="the tab's error strip")
    assert s.text("#teacher-viewer-open-error span").startswith("Không mở được lesson: transient read error: ")
    inside = s.script("""const inside = (e) => { const b = e.getBoundingClientRect();
            return b.left >= 0 && b.right <= innerWidth; };
        return [inside(document.getElementById('teacher-viewer-open-error')),
                inside(document.querySelector('#teacher-viewer-open-error button')),
                Array.from(document.querySelectorAll('.library-row button')).every(inside),
                document.documentElement.scrollWidth <= innerWidth];""")
    assert inside == [True, True, True, True], inside
    screenshot(s, outdir, "long", "open-failed-narrow")
    s.click("#teacher-viewer-open-error button")
    s.wait_for(lambda: not s.exists("#teacher-viewer-open-error"), what="the strip closed by its ✕")


def main():
    binary, fixture, case, outdir = sys.argv[1:5]
    extra = {"scroll": 300}.get(case, 0)
    server = subprocess.Popen([fixture, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        endpoint = server.stdout.readline().strip()
        assert endpoint.startswith("http://127.0.0.1:"), endpoint
        with tempfile.TemporaryDirectory(prefix="morvek-e2e-") as root:
            long_words = ["long"] if case == "long" else []
            subprocess.run([fixture, "seed", os.path.join(root, "lessons"), str(extra)] + long_words, check=True)
            os.environ["QUORBIT_STORAGE_DIR"] = root
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
            os.environ.pop("QUORBIT_UPDATE_URL", None)
            os.environ.pop("QUORBIT_DATA_DIR", None)
            os.environ["APPWRITE_ENDPOINT"] = endpoint
            os.environ["APPWRITE_PROJECT_ID"] = "proj-1"
            os.environ["APPWRITE_API_KEY"] = "secret-key-1234"
            for name in ("no_proxy", "NO_PROXY"):
                os.environ[name] = "127.0.0.1,localhost"
            s = Session(binary)
            try:
                s.wait_for(lambda: s.text("#tab-author") == "Soạn bài", what="the App view")
                globals()["case_" + case](s, outdir, endpoint.removesuffix("/v1"))
            finally:
                s.close()
    finally:
        server.stdin.close()
        server.wait(timeout=10)
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
