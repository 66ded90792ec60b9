"""The book column in the real program: book_column_test.py MORVEK CASE OUTDIR STAND_IN.

upload: a three-page PDF is picked in the GTK file chooser (typed in through the X server), imported, selected and
shown page by page with the arrows; the stand-in daemon answers the planning request, and a session is ticked and
opened. elsewhere: a double click on the upload button opens one dialog, and a book whose import ends while Learner
mode is shown is selected by the composer shown again. remove: a double click asks once; a seeded book is kept
after No in the native Yes/No box and removed after Yes, with its page images and its lesson. long: a seeded book
with a title far wider than a line and a plan whose failed session has a long message keeps every part inside the
window. unreadable: a library.json this version cannot read lists no books and the column says why and where the
file was kept. Screenshots go to OUTDIR as book_column_<case>_<name>.png.
"""
import json
import os
import time
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from composer_env import program, prop, select_book, show  # noqa: E402
from xpointer import XPointer, choose_file, double_click_opens_one, wait_window  # noqa: E402

CTRL = "\ue009"

SEEDED = "0190a8a0-0000-7000-8000-0000000000d1"
LESSONS = [{"order": 1, "title": "Góc và đường thẳng",
            "topic_slug": "goc", "source_text": "Hai đường thẳng cắt nhau tạo thành bốn góc.\nGóc đối đỉnh bằng nhau."},
           {"order": 2, "title": "Tam giác", "topic_slug": "tam-giac", "source_text": "Tổng ba góc của một tam giác."},
           {"order": 3, "title": "Tam giác bằng nhau", "topic_slug": "bang-nhau", "source_text": "Cạnh cạnh cạnh."}]


def plan_scenario(gate):
    """The stand-in answers the plan request once the file `gate` exists."""
    return {"starts": [[
        {"out": json.dumps({"type": "ready", "schema_versions": ["2.0"]})},
        {"read": True},
        {"wait_file": gate},
        {"event": {"type": "plan_book_lessons_response", "lessons": LESSONS}, "echo": True},
    ]]}


def pdf(pages):
    """A small PDF with one page per text (Helvetica, lines split at newlines), cross-reference table included."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{4 + 2 * i} 0 R" for i in range(len(pages))),
                                                             len(pages)),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, text in enumerate(pages):
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
                       f" /Contents {5 + 2 * i} 0 R >>")
        lines = text.split("\n")
        stream = "BT /F1 40 Tf 72 720 Td (%s) Tj /F1 16 Tf 0 -40 Td 22 TL %s ET" % (
            lines[0], " ".join(f"({line}) Tj T*" for line in lines[1:]))
        objects.append(f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream")
    out = "%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += f"{i + 1} 0 obj\n{body}\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n" + "".join(f"{o:010d} 00000 n \n" for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
    return out.encode("ascii")


def page_text(n):
    return f"Page {n}\n" + "\n".join(f"Line {k}: two lines that cross make four angles." for k in range(1, 9))


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"book_column_{case}_{name}.png"))


def image_src(s):
    return prop(s, "#book-preview-image", "src") or ""


def library(env):
    with open(os.path.join(env["root"], "library.json"), encoding="utf-8") as f:
        return json.load(f)


def wait_for_page(s, shown):
    """Waits until the preview frame shows a page image other than `shown`, loaded from the page-image scheme;
    returns its source."""
    s.wait_for(lambda: image_src(s).startswith("zelkpage://localhost/") and image_src(s) != shown
               and prop(s, "#book-preview-image", "complete") is True
               and (prop(s, "#book-preview-image", "naturalWidth") or 0) > 100,
               timeout=15, what="a new page image")
    return image_src(s)


def case_upload(s, env):
    folder = f"/tmp/zelkbook{os.getpid()}"
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "hinh-hoc-7.pdf")
    with open(path, "wb") as f:
        f.write(pdf([page_text(n) for n in (1, 2, 3)]))
    xp = XPointer(s.env["DISPLAY"])
    try:
        assert s.text("#book-upload") == "📤 Tải sách lên"
        screenshot(s, env["outdir"], "upload", "empty")
        s.click("#book-upload")
        choose_file(s, xp, "Chọn sách để tải lên", path)
        first = wait_for_page(s, "")
    finally:
        xp.close()
        shutil.rmtree(folder)
    books = library(env)["books"]
    assert len(books) == 1, books
    book_id, book = next(iter(books.items()))
    assert book["title"] == "hinh-hoc-7" and book["page_count"] == 3, book
    assert prop(s, "#book-select", "value") == book_id
    assert s.text(f'#book-select option[value="{book_id}"]') == "hinh-hoc-7 (3 trang)"
    assert prop(s, "#book-prev-page", "disabled") is True and prop(s, "#book-next-page", "disabled") is False
    assert prop(s, "#book-page-end", "value") == "3"
    # A number field keeps what is typed while it is no number: emptied, then "-1", it shows "-1" (never the old
    # number with the keystrokes joined to it), and a number typed then is taken.
    select_all_and_erase = "\ue009a\ue000\ue003"

    def stays(text, what):
        s.wait_for(lambda: prop(s, "#book-page-end", "value") == text, what=what)
        time.sleep(0.3)  # a value put back by the program would arrive by now
        assert prop(s, "#book-page-end", "value") == text, what
    s.type("#book-page-end", select_all_and_erase)
    stays("", "the emptied end page stays empty")
    s.type("#book-page-end", "-1")
    stays("-1", "-1 as typed")
    s.type("#book-page-end", "\ue003\ue003")
    stays("", "emptied again")
    s.type("#book-page-end", "2")
    stays("2", "2 as typed")
    # Until the daemon's plan is saved, the OCR box waits at 0%; then the stand-in answers.
    assert s.text("#book-ocr-status") == "⏳ Đang xử lý OCR và lên kế hoạch bài học… (0%)", s.text("#book-ocr-status")
    screenshot(s, env["outdir"], "upload", "page-1")
    open(env["plan_gate"], "w").close()

    s.click("#book-next-page")
    second = wait_for_page(s, first)
    s.wait_for(lambda: prop(s, "#book-prev-page", "disabled") is False, what="◀ enabled")
    s.click("#book-next-page")
    third = wait_for_page(s, second)
    s.wait_for(lambda: prop(s, "#book-next-page", "disabled") is True, what="▶ disabled on the last page")
    s.click("#book-prev-page")
    s.wait_for(lambda: image_src(s) == second, what="page 2 again")
    assert third not in (first, second)

    # The stand-in's plan arrives through the supervisor's save: the sessions replace the OCR box.
    s.wait_for(lambda: s.exists("#book-sessions"), timeout=15, what="the planned sessions")
    assert not s.exists("#book-ocr-status")
    assert s.text("#book-sessions h4") == "📋 Phiên đã lên kế hoạch (3)"
    assert s.text("#book-sessions-select-all") == "☐ Bỏ chọn tất cả"
    show(s, "#book-sessions")
    screenshot(s, env["outdir"], "upload", "sessions")
    rows = s.script("return [...document.querySelectorAll('.book-session-row')].map(r => r.dataset.session);")
    s.click(f'.book-session-row[data-session="{rows[1]}"] input')
    s.wait_for(lambda: [p["selected"] for p in library(env)["books"][book_id]["planned_lessons"]] ==
               [True, False, True], what="the tick saved")
    # The file is saved on a worker; the box follows once the save is back on the window's thread.
    s.wait_for(lambda: s.text("#book-sessions-select-all") == "☑️ Chọn tất cả", what="the tick shown")
    assert prop(s, f'.book-session-row[data-session="{rows[1]}"] input', "disabled") is False
    assert s.text("#composer-ocr-viewer") == "Chọn một phiên từ danh sách để xem nội dung OCR"
    s.click(f'.book-session-row[data-session="{rows[0]}"] div')
    s.wait_for(lambda: (s.text("#composer-ocr-viewer") or "").startswith(
        "📄 Nội dung OCR — Bài 1: Góc và đường thẳng (14 từ)"), what="the session's text")
    screenshot(s, env["outdir"], "upload", "session-text")
    # The keyboard reaches a session too: Tab from its tick, then Enter shows its text.
    s.script("document.querySelector(arguments[0]).focus();", f'.book-session-row[data-session="{rows[2]}"] input')
    s.keys([{"type": "keyDown", "value": "\ue004"}, {"type": "keyUp", "value": "\ue004"}])
    s.wait_for(lambda: s.script("return document.activeElement.closest('.book-session-row')?.dataset.session;")
               == rows[2], what="the third session focused")
    s.keys([{"type": "keyDown", "value": "\ue007"}, {"type": "keyUp", "value": "\ue007"}])
    s.wait_for(lambda: (s.text("#composer-ocr-viewer") or "").startswith(
        "📄 Nội dung OCR — Bài 3: Tam giác bằng nhau (3 từ)"), what="the third session's text")

    with open(os.path.join(env["log"], "requests.log"), encoding="utf-8") as f:
        request = json.loads(f.read().splitlines()[0])
    assert request == {"type": "plan_book_lessons", "schema_version": "2.0", "book_id": book_id,
                       "pdf_path": os.path.join(env["root"], book["preview"]["preview_relative_path"]),
                       "ocr_lang": "vie+eng", "allow_ocr": True}, request


def case_elsewhere(s, env):
    """A double click on the upload button opens one file dialog. A text book's import (LibreOffice lays it out,
    which takes a while) left running by Ctrl+L: the book is recorded while Learner mode is shown, and the composer
    shown again by Ctrl+E has it selected, its first page in the frame."""
    folder = f"/tmp/zelkbook{os.getpid()}"
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "dai-so-8.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Đại số 8\n\n" + "\n".join(f"Dòng {k}: hằng đẳng thức đáng nhớ." for k in range(1, 40)))
    xp = XPointer(s.env["DISPLAY"])
    try:
        double_click_opens_one(s, "#book-upload", "Chọn sách để tải lên")
        choose_file(s, xp, "Chọn sách để tải lên", path)
        s.chord(CTRL, "l")
        s.wait_for(lambda: not s.exists("#composer-root"), what="Learner mode")
        assert not library(env)["books"], "the import ended before the mode changed"
        s.wait_for(lambda: len(library(env)["books"]) == 1, timeout=60, what="the book recorded")
    finally:
        xp.close()
        shutil.rmtree(folder)
    book_id = next(iter(library(env)["books"]))
    s.chord(CTRL, "e")
    s.wait_for(lambda: prop(s, "#book-select", "value") == book_id, timeout=15, what="the uploaded book selected")
    wait_for_page(s, "")
    assert s.text("#book-details-summary div").startswith("Đã chọn: dai-so-8"), s.text("#book-details-summary div")
    assert s.text("#book-upload") == "📤 Tải sách lên"
    screenshot(s, env["outdir"], "elsewhere", "selected")


def case_remove(s, env):
    root = env["root"]
    os.makedirs(os.path.join(root, "books", SEEDED))
    with open(os.path.join(root, "books", SEEDED, "preview.pdf"), "wb") as f:
        f.write(pdf([page_text(1), page_text(2)]))
    os.makedirs(env["data"], exist_ok=True)  # the program makes its default lessons folder at start
    lesson = os.path.join(env["data"], "goc-l1.json")
    with open(lesson, "w", encoding="utf-8") as f:
        json.dump({"schema_version": "morvek-v3.0",
                   "lesson": {"lesson": {"id": "l1", "schema_version": {"major": 1, "minor": 0}, "title": "Góc",
                                         "domain": "Toán", "objective_id": "o1", "estimated_seconds": 60,
                                         "steps": [], "signals": {}},
                              "current_step_idx": 0, "phase": "Answering", "mastery": {}},
                   "learner": None, "default_open_as": None, "generation_state": {"kind": "ready"},
                   "source_book_id": SEEDED}, f)
    select_book(s, SEEDED)
    wait_for_page(s, "")
    cache = os.path.join(root, "cache", "pdf_thumbnails", SEEDED)
    assert os.path.exists(os.path.join(cache, "rev-1", "page_1.jpg"))
    xp = XPointer(s.env["DISPLAY"])
    try:
        double_click_opens_one(s, "#book-remove", "Xóa sách")
        xp.key("n", "Alt_L")
        wait_window(s, "Xóa sách", present=False)
        s.click("#book-remove")
        wait_window(s, "Xóa sách")
        xp.key("n", "Alt_L")
        wait_window(s, "Xóa sách", present=False)
        assert SEEDED in library(env)["books"] and os.path.exists(lesson) and os.path.exists(cache)
        assert prop(s, "#book-select", "value") == SEEDED and s.exists("#book-details")
        s.click("#book-remove")
        wait_window(s, "Xóa sách")
        xp.key("y", "Alt_L")
        s.wait_for(lambda: prop(s, "#book-select", "value") == "", what="the selection cleared")
    finally:
        xp.close()
    assert SEEDED not in library(env)["books"]
    assert not os.path.exists(lesson) and not os.path.exists(cache)
    assert os.path.exists(os.path.join(root, "books", SEEDED, "preview.pdf"))
    assert not s.exists("#book-details") and not s.exists("#book-remove")
    assert s.text("#book-select option") == "— Chọn một cuốn sách —"
    screenshot(s, env["outdir"], "remove", "removed")


LONG_TITLE = "Giáo_trình_Hình_học_lớp_7_" + "phần_mở_rộng_" * 12 + "bản_cuối"
LONG_ERROR = ("RateLimitError: Error code: 429 - {'error': {'message': 'Rate limit reached for requests per minute',"
              " 'type': 'requests', 'code': 'rate_limit_exceeded'}} " + "x" * 120)


BROKEN = "0190a8a0-0000-7000-8000-0000000000d2"
LONG_PATH = "../outside/" + "thu_muc_rat_dai_" * 10 + "preview.pdf"
LONG_PATH_ERROR = ("Failed to start daemon: cannot run /home/giao-vien/.local/share/" + "thu_muc_rat_dai_" * 8 +
                   "python3: No such file or directory")


def overflow(s, css):
    """How far the element's content reaches past its own box, in CSS pixels (0 when it fits)."""
    return s.script("const e = document.querySelector(arguments[0]); return e.scrollWidth - e.clientWidth;", css)


def case_long(s, env):
    """A book with a title far wider than a line, whose plan has a session that failed with a long message."""
    root = env["root"]
    os.makedirs(os.path.join(root, "books", SEEDED))
    with open(os.path.join(root, "books", SEEDED, "preview.pdf"), "wb") as f:
        f.write(pdf([page_text(1), page_text(2)]))
    select_book(s, SEEDED)
    wait_for_page(s, "")
    s.wait_for(lambda: s.exists(".book-session-row"), what="the planned sessions")
    show(s, "#book-sessions")
    screenshot(s, env["outdir"], "long", "sessions")
    # Each row keeps its title readable beside the status, whatever the failure message says; the message is
    # wrapped inside the row and kept whole in the status's tooltip.
    widths = s.script("return [...document.querySelectorAll('.book-session-row')].map(r => "
                      "[r.children[1].getBoundingClientRect().width, r.getBoundingClientRect().width]);")
    for title, row in widths:
        assert title >= row * 0.45, widths
    rows = s.script("return document.querySelectorAll('.book-session-row').length;")
    for n in range(1, rows + 1):
        assert overflow(s, f".book-session-row:nth-child({n})") <= 0, n
    assert overflow(s, "#book-session-list") <= 0
    assert prop(s, ".book-session-row:nth-child(2) .book-session-status", "title") == LONG_ERROR
    # The run card's rows wrap a long session title and a long error beside their badges.
    show(s, "#book-run-card")
    screenshot(s, env["outdir"], "long", "run")
    assert s.text(".book-run-row:nth-child(2) .book-run-error") == "Lỗi: " + LONG_ERROR
    assert overflow(s, "#book-run-card") <= 0
    for n in (1, 2):
        assert overflow(s, f".book-run-row:nth-child({n})") <= 0, n
    # The OCR viewer wraps the chosen session's title.
    s.click(".book-session-row:nth-child(3) div")
    s.wait_for(lambda: (s.text("#composer-ocr-viewer") or "").startswith("📄 Nội dung OCR — Bài 3: Tam_giác"),
               what="the session's text")
    assert overflow(s, "#composer-ocr-viewer") <= 0
    # The banner above the sections wraps the title instead of pushing the authoring column wider.
    assert overflow(s, "#composer-book-banner") <= 0
    assert overflow(s, "#composer-authoring-column") <= 0
    assert s.text("#composer-book-banner div") == "📚 Đang soạn bài từ: " + LONG_TITLE
    assert overflow(s, "#book-details-summary") <= 0

    # In a narrow window (640 pixels, the book column 224) the failed session's title keeps the larger part of its
    # row beside the long status, and the sessions' heading stays whole beside or above its button.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "remove,maximized_vert,maximized_horz"], env=s.env,
                   check=True)
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-e", "0,0,0,640,600"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") == 640, timeout=20, what="a window 640 pixels wide")
    show(s, "#book-sessions")
    screenshot(s, env["outdir"], "long", "narrow-sessions")
    widths = s.script("return [...document.querySelectorAll('.book-session-row')].map(r => "
                      "[r.children[1].getBoundingClientRect().width, r.children[2].getBoundingClientRect().width]);")
    for title, status in widths:
        assert title >= status, widths
    heading = s.script("const h = document.querySelector('#book-sessions h4'); "
                       "return [h.getBoundingClientRect().height, parseFloat(getComputedStyle(h).lineHeight) || 20];")
    assert heading[0] <= 2 * heading[1] + 1, heading
    for n in range(1, rows + 1):
        assert overflow(s, f".book-session-row:nth-child({n})") <= 0, n
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "add,maximized_vert,maximized_horz"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") > 640, timeout=20, what="the window maximised again")
    s.script("document.querySelector('#composer-book-column').scrollTop = 0;")

    # A book whose planning failed with a long message, and whose preview path leads out of the storage root: the
    # OCR box and the page frame's error wrap their texts, long paths included, and show them whole.
    select_book(s, BROKEN)
    s.wait_for(lambda: s.exists("#book-preview-error"), what="the page frame's error")
    show(s, "#book-ocr-status")
    screenshot(s, env["outdir"], "long", "errors")
    assert s.text("#book-ocr-status") == "❌ Lỗi OCR: " + LONG_PATH_ERROR
    assert overflow(s, "#book-ocr-status") <= 0
    assert overflow(s, "#book-preview-error") <= 0
    assert overflow(s, "#book-preview-frame") <= 0
    assert LONG_PATH in s.text("#book-preview-error")


def case_unreadable(s, env):
    """A library.json that this version cannot read (a state a later version wrote) lists no books, and the column
    says why and where the file was kept, inside the column."""
    s.wait_for(lambda: s.exists("#book-library-error"), timeout=15, what="the library's notice")
    kept = [n for n in os.listdir(env["root"]) if n.startswith("library.json.unreadable-")]
    assert len(kept) == 1, os.listdir(env["root"])
    line = s.text("#book-library-error")
    assert line.startswith("⚠️ Không đọc được thư viện sách (library.json): unknown variant `queued`, expected one "
                           "of `idle`, `processing`, `ready`, `failed` at line "), line
    assert line.endswith(" — tệp được giữ lại ở %s." % os.path.join(env["root"], kept[0])), line
    assert not s.exists(f'#book-select option[value="{SEEDED}"]')
    assert overflow(s, "#composer-book-column") <= 0
    screenshot(s, env["outdir"], "unreadable", "notice")


def books_seeded():
    """The seeded book: two pages, its preview ready, not yet planned."""
    return {"id": SEEDED, "title": "Hình học 7", "source_path": f"books/{SEEDED}/source.pdf",
            "thumbnail_path": None, "page_count": 2, "generation_state": {"kind": "idle"},
            "preview": {"source_sha256": "sha256:" + "b" * 64, "source_format": "pdf",
                        "preview_relative_path": f"books/{SEEDED}/preview.pdf", "preview_sha256": None,
                        "preview_revision": "rev-1", "converter_identity": "pdf-original",
                        "formatting_profile_revision": None, "page_count": 2, "status": "ready", "error": None},
            "mapping": None, "ocr_status": {"kind": "idle"}, "planned_lessons": None}


def long_run():
    """A partial run of the seeded book: its second session has a title far wider than a line, and failed."""
    sessions = [{"id": f"0190a8a0-0000-7000-8000-0000000000c{n}", "order": n, "title": title,
                 "pages": {"start": n, "end": n}} for n, title in ((1, "Chương 1"), (2, "Chương 2: " + LONG_TITLE))]
    return {"snapshot": {"run_id": "0190a8a0-0000-7000-8000-0000000000e9", "book_id": SEEDED,
                         "source_identity": "sha256:" + "b" * 64, "preview_revision": "rev-1",
                         "mapping_revision": "map-1", "sessions": sessions, "generation_settings": {},
                         "source_material": "",
                         "session_inputs": [dict(session_id=x["id"], order=x["order"], title=x["title"],
                                                 pages=x["pages"], source_material="") for x in sessions]},
            "status": "partial", "request_id": None, "attempt_id": None, "result": None, "error": None,
            "item_records": [{"session_id": x["id"], "order": x["order"], "status": status, "lesson_id": None,
                              "lesson_path": None, "error": error}
                             for x, status, error in ((sessions[0], "saved", None),
                                                      (sessions[1], "failed", LONG_ERROR))],
            "regeneration_target_ids": []}


def main():
    binary, case, outdir, stand_in = sys.argv[1:5]
    books = {}
    if case == "remove":
        books[SEEDED] = books_seeded()
    if case == "long":
        books[SEEDED] = dict(books_seeded(), title=LONG_TITLE, ocr_status={"kind": "ready"}, planned_lessons=[
            {"id": f"0190a8a0-0000-7000-8000-0000000000a{n}", "order": n, "title": title, "topic_slug": f"bai-{n}",
             "source_text": "Hai đường thẳng cắt nhau.", "source_page_range": None, "selected": True,
             "status": status}
            for n, title, status in ((1, "Góc và đường thẳng", {"kind": "completed"}),
                                     (2, "Tam giác", {"kind": "failed", "message": LONG_ERROR}),
                                     (3, "Tam_giác_bằng_nhau_" * 8, {"kind": "generating"}))])
    if case == "long":
        broken = books_seeded()
        broken.update(id=BROKEN, title="Sách lỗi", ocr_status={"kind": "failed", "message": LONG_PATH_ERROR})
        broken["preview"] = dict(broken["preview"], preview_relative_path=LONG_PATH)
        books[BROKEN] = broken
    if case == "unreadable":
        books[SEEDED] = dict(books_seeded(), ocr_status={"kind": "queued"})
    runs = [long_run()] if case == "long" else []
    with tempfile.TemporaryDirectory(prefix="zelk-plan-") as gate_dir:
        gate = os.path.join(gate_dir, "answer")
        with program(binary, stand_in, {"books": books, "runs": runs}, plan_scenario(gate)) as (s, env):
            globals()["case_" + case](s, {"outdir": outdir, "plan_gate": gate, **env})
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
