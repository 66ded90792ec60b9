"""End-to-end checks of the desktop host in a real window: window_test.py FIXTURE CASE."""
import os
import sys
import tempfile
import time

from webdriver import Session
from xpointer import XPointer, choose_file, page_origin, wait_window

DROPPED_NAME = "ghi chú.md"

CTRL = "\ue009"
SHIFT = "\ue008"


def ready(s):
    s.wait_for(lambda: s.text("#count") == "0", what="the first render")


def case_click(s):
    s.click("#count")
    s.click("#count")
    s.wait_for(lambda: s.text("#count") == "2", what="two clicks counted")
    assert s.text("#bubbled") == "2", "clicks bubble to the main element"
    s.click("#quiet")
    time.sleep(0.2)
    assert s.text("#bubbled") == "2", "a listener with stop_propagation keeps the click from bubbling"


def case_typing(s):
    typed = "Nhanh tay gõ: xin chào thế giới 0123456789 abcdefghijklmnopqrstuvwxyz"
    s.type("#field", typed)
    s.wait_for(lambda: s.text("#echo") == typed, what="the echo of every typed character")
    assert s.script("return document.getElementById('field').value") == typed


def case_keys(s):
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "e"},
            {"type": "keyUp", "value": "e"}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.text("#last-key") == "ctrl+e", what="ctrl+e at document level")
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": SHIFT},
            {"type": "keyDown", "value": "K"}, {"type": "keyUp", "value": "K"},
            {"type": "keyUp", "value": SHIFT}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.text("#last-key") == "ctrl+shift+K", what="ctrl+shift+K")
    s.keys([{"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}])
    s.wait_for(lambda: s.text("#last-key") == "Escape", what="Escape")
    # Combos the document listener names are prevented in the page, before the web view's own bindings: Ctrl+A
    # does not select the field's text, so the next letter is added to it.
    s.script("document.addEventListener('keydown', (e) => { window.__prevented = e.defaultPrevented; });")
    s.type("#field", "abc")
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "a"},
            {"type": "keyUp", "value": "a"}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.text("#last-key") == "ctrl+a", what="ctrl+a")
    assert s.script("return window.__prevented") is True
    s.type("#field", "x")
    s.wait_for(lambda: s.text("#echo") == "abcx", what="the letter after ctrl+a added to the text")
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "s"},
            {"type": "keyUp", "value": "s"}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.text("#last-key") == "ctrl+s", what="ctrl+s")
    assert s.script("return window.__prevented") is True
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "e"},
            {"type": "keyUp", "value": "e"}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.text("#last-key") == "ctrl+e", what="ctrl+e again")
    assert s.script("return window.__prevented") is False, "a combo nobody named keeps its default"


def case_drop(s):
    # A drop made in the page (no files from outside) is prevented and carries no files.
    prevented = s.script("""
        const dt = new DataTransfer();
        dt.items.add(new File(['xin chào'], 'notes.md', {type: 'text/markdown'}));
        const t = document.getElementById('drop');
        const over = new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true});
        const drop = new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true});
        return [!t.dispatchEvent(over), !t.dispatchEvent(drop)];
    """)
    assert prevented == [True, True], f"dragover and drop are prevented in the page: {prevented}"
    s.wait_for(lambda: s.text("#drop") == "empty", what="a drop without files from outside")
    # A real drag of a file from another window: the handler gets its path and reads it.
    s.wait_for(lambda: s.text("#drag-source") == "mapped", what="the window to drag from")
    time.sleep(0.2)
    xp = XPointer(s.env["DISPLAY"])
    try:
        ox, oy = page_origin(s, xp)
        r = s.script("const r = document.getElementById('drop').getBoundingClientRect();"
                     "return [r.x + r.width / 2, r.y + r.height / 2];")
        # A pointer drag made of timed X events can be lost on a busy machine (the source sees the release before
        # the drag began): a person would simply drag again.
        for attempt in range(3):
            xp.drag((60, 920), (r[0] + ox, r[1] + oy))
            try:
                got = s.wait_for(lambda: s.text("#drop") if s.text("#drop") != "empty" else None, timeout=5,
                                 what="the dropped file")
                break
            except AssertionError:
                if attempt == 2:
                    raise
    finally:
        xp.close()
    assert got == f"{DROPPED_NAME}:9:xin chào@inside", got


def case_scheme(s):
    r = s.async_script("""
        const done = arguments[arguments.length - 1];
        Promise.all([fetch('zelktest://localhost/hello.txt'), fetch('zelktest://localhost/missing.css')])
          .then(async ([a, b]) => done({status: a.status, type: a.headers.get('Content-Type'),
                                       extra: a.headers.get('X-Zelk-Test'), body: await a.text(),
                                       missing: b.status, missingType: b.headers.get('Content-Type')}))
          .catch((e) => done({error: String(e)}));
    """)
    assert r == {"status": 200, "type": "text/plain", "extra": "yes", "body": "xin chào",
                 "missing": 404, "missingType": "application/octet-stream"}, r


def case_slow_scheme(s):
    s.script("""
        window.__slow = 'pending';
        fetch('zelkslow://localhost/page_3.jpg').then((r) => r.text()).then((t) => { window.__slow = t; },
                                                                        (e) => { window.__slow = 'failed ' + e; });
    """)
    # The interface answers while the slow handler works on its worker thread.
    for _ in range(3):
        s.click("#count")
    s.wait_for(lambda: s.text("#count") == "3", timeout=1.0, what="clicks counted while a request is served")
    assert s.script("return window.__slow") == "pending"
    s.wait_for(lambda: s.script("return window.__slow") == "late /page_3.jpg", what="the slow answer")
    r = s.async_script("""
        const done = arguments[arguments.length - 1];
        Promise.all([fetch('zelklater://localhost/timer').then(async (r) => r.status + ' ' + await r.text()),
                     fetch('zelklater://localhost/dropped').then((r) => String(r.status), (e) => 'error')])
          .then(done, (e) => done(String(e)));
    """)
    # A reply let go unanswered still ends its request at once: the host answers 500 (without a CORS header, so
    # fetch sees a network error) instead of leaving it open.
    assert r == ["200 timer", "error"], r


def case_head(s):
    assert s.script("const m = document.querySelector('head meta[name=zelk-head]'); return m && m.content") == "snippet-ok"
    assert s.script("return getComputedStyle(document.getElementById('app')).fontFamily").startswith("sans-serif")
    s.wait_for(lambda: s.script("return getComputedStyle(document.getElementById('app')).letterSpacing") == "3px",
               what="the style sheet from the custom scheme")
    s.wait_for(lambda: s.script("return window.__probe") == "loaded", what="the script from the custom scheme")


def case_typeset(s):
    s.wait_for(lambda: s.text("#formula") == "[x^2]", what="the formula typeset after its batch")
    s.click("#next-formula")
    s.wait_for(lambda: s.text("#formula") == "[x^3]", what="a changed formula typeset again")
    assert s.script("return document.querySelectorAll('[data-typeset]').length") == 1


def case_maximized(s):
    s.wait_for(lambda: s.text("#maximized") == "yes", what="the window to be maximised")
    width = s.script("return window.innerWidth")
    assert width > 1280, f"a maximised window is wider than its restored 1280 px: {width}"
    s.click("#restore")
    s.wait_for(lambda: s.text("#maximized") == "no", what="the window restored")
    s.wait_for(lambda: s.script("return [window.innerWidth, window.innerHeight]") == [1280, 800],
               what="the restored content size of 1280 by 800")


def case_links(s):
    s.click("#outside")
    s.wait_for(lambda: s.text("#opened") == "https://example.com/lesson?x=1", what="the link handed to the browser")
    assert s.script("return location.href") == "zelk-app://main/", "the page stays"
    s.script("location.href = 'https://example.com/elsewhere'")
    time.sleep(0.3)
    assert s.script("return location.href") == "zelk-app://main/"


def case_form(s):
    s.click("#count")
    s.wait_for(lambda: s.text("#count") == "1", what="one click counted")
    s.type("#form-field", "tìm\ue007")  # Enter submits the form
    s.click("#form-send")
    s.script("location.reload()")
    s.script("location.href = 'zelk-app://main/?q=1'")
    time.sleep(0.5)
    assert s.script("return location.href") == "zelk-app://main/"
    assert s.text("#count") == "1", "the page was not loaded again"
    assert s.script("return document.getElementById('form-field').value") == "tìm"


def caret(s):
    return s.script("const f = document.getElementById('digits'); return [f.value, f.selectionStart, f.selectionEnd];")


def case_controlled(s):
    s.click("#digits")
    s.keys([{"type": "keyDown", "value": c} for c in "1234"] + [{"type": "keyUp", "value": "4"}])
    s.wait_for(lambda: caret(s) == ["1234", 4, 4], what="the digits typed")
    s.script("document.getElementById('digits').setSelectionRange(2, 2)")
    s.keys([{"type": "keyDown", "value": "x"}, {"type": "keyUp", "value": "x"}])
    # The handler refused the letter: the field shows the state again, the caret where it was.
    s.wait_for(lambda: caret(s) == ["1234", 2, 2], what="the refused letter taken back, caret kept")
    s.keys([{"type": "keyDown", "value": "9"}, {"type": "keyUp", "value": "9"}])
    s.wait_for(lambda: caret(s) == ["12934", 3, 3], what="an accepted digit at the caret")


def case_disabled(s):
    # Two clicks in one go: the second is in the page before the render that disabled the button is.
    s.script("const b = document.getElementById('once'); b.click(); b.click();")
    s.wait_for(lambda: s.script("return document.getElementById('once').disabled"), what="the button disabled")
    time.sleep(0.3)
    assert s.text("#once") == "1", s.text("#once")


def case_not_bubbling(s):
    s.wait_for(lambda: "load" in s.text("#seen") and "error" in s.text("#seen"), what="the images' load and error")
    s.click("#inner")
    s.click("#count")
    s.wait_for(lambda: "blur" in s.text("#seen"), what="focus and blur of the inner field")
    xp = XPointer(s.env["DISPLAY"])
    try:
        ox, oy = page_origin(s, xp)
        r = s.script("const r = document.getElementById('hover').getBoundingClientRect(); return [r.x, r.y, r.width];")
        xp.glide((r[0] + r[2] + 60 + ox, r[1] + 10 + oy), (r[0] + r[2] - 10 + ox, r[1] + 10 + oy), steps=8)
        s.wait_for(lambda: "enter" in s.text("#seen"), what="mouseenter")
        xp.glide((r[0] + r[2] - 10 + ox, r[1] + 10 + oy), (r[0] + r[2] + 60 + ox, r[1] + 10 + oy), steps=8)
        s.wait_for(lambda: "leave" in s.text("#seen"), what="mouseleave")
    finally:
        xp.close()
    words = s.text("#seen").split()
    assert set(words) == {"blur", "enter", "error", "focus", "leave", "load"}, words
    assert "hover-focus" not in words, "the parent's focus listener does not hear its child's focus"


def case_dialogs(s):
    path = f"/tmp/zelkdlg{os.getpid()}/pick.md"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("x")
    xp = XPointer(s.env["DISPLAY"])
    try:
        s.click("#pick")
        choose_file(s, xp, "Chọn tệp tài liệu nguồn", path)
        wait_window(s, "Xóa sách")
        xp.key("y", "Alt_L")
        s.wait_for(lambda: s.text("#picked") == path + " yes", what="the chosen file and the answer")
        s.click("#pick")
        wait_window(s, "Chọn tệp tài liệu nguồn")
        xp.key("Escape")
        s.wait_for(lambda: s.text("#picked") == "cancelled", what="a cancelled file dialog")
    finally:
        xp.close()
        os.remove(path)
        os.rmdir(os.path.dirname(path))


def lines(s):
    return s.script("const f = document.getElementById('lines');"
                    "return [f.value, f.selectionStart, f.selectionEnd, f.childElementCount];")


def keys(s, *names):
    s.keys([k for n in names for k in ({"type": "keyDown", "value": n}, {"type": "keyUp", "value": n})])


def case_lines(s):
    # Empty, it shows its placeholder; typed lines (an empty one too) reach the host and read back as the value.
    assert s.script("return document.getElementById('lines').placeholder") == "Dán văn bản vào đây"
    assert lines(s)[3] == 0
    s.type("#lines", "một\ue007hai\ue007\ue007ba")
    s.wait_for(lambda: s.text("#lines-echo") == "một|hai||ba", what="the typed lines at the host")
    assert lines(s)[0] == "một\nhai\n\nba"
    # A refused letter is taken back with the caret where it was; an accepted one lands at the caret.
    s.script("document.getElementById('lines').setSelectionRange(4, 4)")
    assert lines(s)[1:3] == [4, 4]
    keys(s, "#")
    s.wait_for(lambda: lines(s)[:3] == ["một\nhai\n\nba", 4, 4], what="the refused letter taken back, caret kept")
    keys(s, "x")
    s.wait_for(lambda: s.text("#lines-echo") == "một|xhai||ba", what="the letter at the caret")
    assert lines(s)[:3] == ["một\nxhai\n\nba", 5, 5]
    # Several lines pasted at the end; then all selected and deleted: empty again, with the placeholder.
    s.script("document.getElementById('lines').select()")
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "c"},
            {"type": "keyUp", "value": "c"}, {"type": "keyUp", "value": CTRL}])
    s.script("const f = document.getElementById('lines'); f.setSelectionRange(f.value.length, f.value.length)")
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "v"},
            {"type": "keyUp", "value": "v"}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.text("#lines-echo") == "một|xhai||bamột|xhai||ba", what="the pasted lines")
    s.script("document.getElementById('lines').select()")
    keys(s, "\ue003")
    s.wait_for(lambda: s.text("#lines-echo") == "", what="the deleted text")
    s.wait_for(lambda: lines(s) == ["", 0, 0, 0], what="the empty field")
    # A field in a disabled fieldset cannot be edited and sends nothing.
    s.click("#lines-lock")
    s.wait_for(lambda: s.script("return document.getElementById('lines').matches(':disabled')"), what="disabled")
    assert s.script("return document.getElementById('lines').isContentEditable") is False
    s.click("#lines-lock")
    s.wait_for(lambda: s.script("return document.getElementById('lines').isContentEditable"), what="editable")
    # Cleared through WebDriver: the host hears it.
    s.type("#lines", "xoá")
    s.wait_for(lambda: s.text("#lines-echo") == "xoá", what="the typed word")
    s.cmd("POST", f"/element/{s.find('#lines')}/clear", {})
    s.wait_for(lambda: s.text("#lines-echo") == "", what="the cleared field at the host")


def case_bridge(s):
    # The page talks to the window through the web-process extension unless the run turns it off.
    off = os.environ.get("ZELK_WEB_EXTENSION_DIR") == ""
    assert s.text("#bridge") == ("scripts" if off else "extension"), s.text("#bridge")


def case_focus(s):
    assert s.script("return document.activeElement && document.activeElement.id") == "field"


def main():
    fixture, case = sys.argv[1], sys.argv[2]
    args = ["--automation"]
    tmp = tempfile.TemporaryDirectory()
    if case == "drop":
        path = os.path.join(tmp.name, DROPPED_NAME)
        with open(path, "w", encoding="utf-8") as f:
            f.write("xin chào")
        args += ["--drag-source", path]
    s = Session(fixture, args=tuple(args))
    try:
        ready(s)
        globals()["case_" + case](s)
    finally:
        s.close()
        tmp.cleanup()
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
