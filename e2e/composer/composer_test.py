"""The composer in the real program: composer_test.py MORVEK CASE OUTDIR STAND_IN.

The program runs with the seeded storage root of composer_env (a mapped book and a book without a mapping) and the
scripted stand-in daemon STAND_IN. Screenshots go to OUTDIR as composer_<case>_<name>.png.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from composer_env import MAPPED, UNMAPPED, composer_program, overflow, prop, requests, select_book, show  # noqa: E402
from xpointer import XPointer, choose_file, double_click_opens_one  # noqa: E402

CTRL = "\ue009"
ENTER = "\ue007"
SOURCE = "Phân số biểu diễn một phần của một tổng thể.\nTử số đếm số phần được lấy."


def lesson(lesson_id, title):
    return {"id": lesson_id, "schema_version": {"major": 1, "minor": 0}, "title": title, "language": "Vietnamese",
            "domain": "math", "objective_id": "obj-" + lesson_id, "estimated_seconds": 120, "signals": {},
            "steps": [{"id": "step-1", "title": "Phân số bằng nhau", "blocks": [
                {"type": "multiple_choice", "id": "mc-1", "version": {"major": 1, "minor": 0},
                 "prompt": "Phân số nào bằng một nửa?",
                 "choices": [{"id": "a", "text": "2/3"}, {"id": "b", "text": "3/6"}], "correct_id": "b"}]}]}


def ev(event):
    return {"event": event}


SCENARIO = {"starts": [[
    {"out": json.dumps({"type": "ready", "schema_versions": ["2.0"]})},
    {"read": True},
    {"sleep_ms": 600},
    ev({"type": "progress", "step_title": "Lập kế hoạch bộ bài", "step_n": 1, "total_steps": 3}),
    {"sleep_ms": 900},
    ev({"type": "pack_plan", "total_lessons": 2, "items": [
        {"order": 1, "title": "Phân số là gì", "topic_slug": "phan-so", "source_text": "một"},
        {"order": 2, "title": "So sánh phân số", "topic_slug": "so-sanh", "source_text": "hai"}]}),
    ev({"type": "progress", "step_title": "Soạn bài 1: Phân số là gì", "step_n": 2, "total_steps": 3}),
    {"sleep_ms": 900},
    ev({"type": "lesson", "pack_order": 1, "payload": lesson("lesson-e2e-1", "Phân số là gì")}),
    ev({"type": "progress", "step_title": "Soạn bài 2: So sánh phân số", "step_n": 3, "total_steps": 3}),
    {"sleep_ms": 900},
    ev({"type": "lesson", "pack_order": 2, "payload": lesson("lesson-e2e-2", "So sánh phân số")}),
    ev({"type": "pack_complete", "saved_count": 2, "failed_count": 0}),
]]}


# Texts of the daemon's own making, longer than a line and without a place to break: they wrap inside their
# cards. Each step waits for the test to have seen the last one.
UNBROKEN = "Phânsốbiểudiễnmộtphầncủamộttổngthể" * 6
LONG_TEXTS = {"starts": [[
    {"out": json.dumps({"type": "ready", "schema_versions": ["2.0"]})},
    {"read": True},
    ev({"type": "progress", "step_title": "Soạn " + UNBROKEN, "step_n": 1, "total_steps": 2}),
    {"wait_file": "{seen_progress}"},
    ev({"type": "pack_plan", "total_lessons": 2, "items": [
        {"order": 1, "title": UNBROKEN, "topic_slug": "dai", "source_text": "một"},
        {"order": 2, "title": "Hai " + UNBROKEN, "topic_slug": "hai", "source_text": "hai"}]}),
    ev({"type": "lesson", "pack_order": 1, "payload": lesson("lesson-e2e-long", UNBROKEN)}),
    ev({"type": "error", "pack_order": 2, "message": "provider: " + UNBROKEN}),
    ev({"type": "error", "message": "pipeline stopped:\nprovider answered 500"}),
]]}


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"composer_{case}_{name}.png"))


def case_generate(s, env):
    # No book: the form is locked and the log shows its hint.
    assert prop(s, "#live-form", "disabled") is True
    assert s.text("#live-event-log") == "Chưa có sự kiện nào — nhấn Tạo bài học để xem tiến trình trực tiếp."
    # A book without a mapping keeps it locked; the mapped book opens it.
    select_book(s, UNMAPPED)
    assert s.text("#composer-book-banner strong") == "📚 Đang soạn bài từ: "
    assert prop(s, "#live-form", "disabled") is True
    select_book(s, MAPPED)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    assert "Trạng thái: Idle" in s.text("#composer-book-banner")
    assert prop(s, "#live-generate", "disabled") is True
    screenshot(s, env["outdir"], "generate", "book")
    s.type("#live-source-text", SOURCE.replace("\n", ENTER))
    s.wait_for(lambda: prop(s, "#live-generate", "disabled") is False, what="the generate button")
    screenshot(s, env["outdir"], "generate", "ready")
    s.click("#live-generate")
    s.wait_for(lambda: (s.text("#live-event-log") or "").startswith("[client] Sending generate_pack request (pack-"),
               what="the sending line")
    # Progress reaches the status line, with one skeleton per step reached.
    s.wait_for(lambda: s.text("#live-status") == "🔄 Bước 2/3: Soạn bài 1: Phân số là gì", timeout=15,
               what="progress in the status line")
    assert s.script("return document.querySelectorAll('.block-skeleton').length") == 2
    assert s.text("#live-generate") == "⏳ Đang tạo…" and prop(s, "#live-generate", "disabled") is True
    show(s, "#live-status")
    screenshot(s, env["outdir"], "generate", "progress")
    s.wait_for(lambda: s.text("#live-status") == "✅ Đã tạo xong bài học! Cuộn xuống phần Xem trước.", timeout=15,
               what="the pack to complete")
    assert s.script("return document.querySelectorAll('.block-skeleton').length") == 0
    show(s, "#live-status")
    screenshot(s, env["outdir"], "generate", "done")

    # The daemon got one request, built from the form, the scope and the settings.
    sent = requests(env)
    assert len(sent) == 1, sent
    request = sent[0]
    assert list(request) == ["type", "schema_version", "pack_id", "pack_slug", "difficulty", "source_material",
                             "source_filename", "instruction_prompt", "target_language", "provider",
                             "rotation_count", "enabled_block_types", "pedagogy_style"], list(request)
    assert request["source_material"] == SOURCE, repr(request["source_material"])
    assert request["source_filename"] == "pasted-text.txt"
    assert request["provider"] == {"base_url": "http://127.0.0.1:9/v1", "api_key": "sk-e2e", "model": "e2e-model"}
    assert request["enabled_block_types"] == sorted(request["enabled_block_types"])
    log = s.text("#live-event-log")
    assert request["pack_id"] in log and "sk-e2e" not in log
    # The lessons were saved into the pack folder, and the newest one is the draft: Ctrl+S saves it.
    pack_dir = os.path.join(env["data"], "packs", request["pack_id"])
    saved = sorted(n for n in os.listdir(pack_dir) if "lesson-e2e" in n)
    assert len(saved) == 2, os.listdir(pack_dir)
    s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "s"},
            {"type": "keyUp", "value": "s"}, {"type": "keyUp", "value": CTRL}])
    s.wait_for(lambda: s.exists("#app-notice"), what="the saved notice")
    notice = s.text("#app-notice")
    assert notice.startswith("✅ Đã lưu bài học: ") and notice.endswith("lesson-e2e-1.json"), notice


def case_scope(s, env):
    # The scope grid follows the ticks; the last kind unticked turns the count line red and locks generating.
    select_book(s, MAPPED)
    s.type("#live-source-text", "x")
    s.wait_for(lambda: prop(s, "#live-generate", "disabled") is False, what="the generate button")
    for tag in ["text", "multiple_choice", "numeric_input", "math_display", "math_input", "flashcard",
                "fill_in_blank", "drag_order", "slider_explore", "reveal_ladder"]:
        s.click(f"input[data-tag={tag}]")
    s.wait_for(lambda: "Chỉ chọn 1 loại khối" in (s.text("#scope-section") or ""), what="the single-kind warning")
    screenshot(s, env["outdir"], "scope", "one-kind")
    s.click("input[data-tag=match_pairs]")
    s.wait_for(lambda: "Vui lòng chọn ít nhất 1 loại khối" in (s.text("#scope-section") or ""), what="the red box")
    assert prop(s, "#live-generate", "disabled") is True
    # A hovered section card gains its shadow.
    x, y = s.script("const e = document.getElementById('scope'); e.scrollIntoView();"
                    "const r = e.getBoundingClientRect();"
                    "return [Math.round(r.x + r.width / 2), Math.round(r.y + 20)];")
    s.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "m", "parameters": {"pointerType": "mouse"},
                                            "actions": [{"type": "pointerMove", "x": x, "y": y}]}]})
    s.wait_for(lambda: "rgba(0, 0, 0, 0.06)" in s.script(
        "return getComputedStyle(document.getElementById('scope')).boxShadow"), what="the hovered card's shadow")


def case_long(s, env):
    select_book(s, MAPPED)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    s.type("#live-source-text", "x")
    s.wait_for(lambda: prop(s, "#live-generate", "disabled") is False, what="the generate button")
    s.click("#live-generate")
    s.wait_for(lambda: s.text("#live-status") == f"🔄 Bước 1/2: Soạn {UNBROKEN}", timeout=15, what="the progress")
    show(s, "#live-status")
    screenshot(s, env["outdir"], "long", "progress")
    assert overflow(s, "#live-status") == 0, overflow(s, "#live-status")
    open(env["seen_progress"], "w").close()
    s.wait_for(lambda: (s.text("#live-status") or "").startswith("❌ "), timeout=15, what="the run to fail")
    s.wait_for(lambda: "1/2 đã lưu · 1 thất bại" in (s.text("#pack-card-tally") or ""), what="the tally")
    show(s, "#pack-card")
    screenshot(s, env["outdir"], "long", "card")
    # Every row's title and badge stay inside the card.
    assert overflow(s, "#pack-card") == 0, overflow(s, "#pack-card")
    assert s.script("const card = document.getElementById('pack-card').getBoundingClientRect().right;"
                    "return [...document.querySelectorAll('.pack-item')].every(r =>"
                    " [...r.children].every(c => c.getBoundingClientRect().right <= card));")
    # A message of several lines keeps them: the status line's text lies on two lines.
    assert s.text("#live-status") == "❌ pipeline stopped:\nprovider answered 500"
    lines = s.script("const r = document.createRange(); r.selectNodeContents(document.getElementById('live-status'));"
                     "return new Set([...r.getClientRects()].map(b => Math.round(b.top))).size;")
    assert lines == 2, lines
    # Without a book the history lists the saved lesson, whose title wraps in its row.
    s.click("#book-select")
    s.click('#book-select option[value=""]')
    s.wait_for(lambda: s.exists("#history-rows summary"), what="the history row")
    show(s, "#history-panel")
    screenshot(s, env["outdir"], "long", "history")
    assert s.text("#history-rows summary") == UNBROKEN
    assert overflow(s, "#history-panel") == 0, overflow(s, "#history-panel")


# Each element of the box at `css` whose right edge lies past the box's own, and each label there whose text takes
# more than one line, as short descriptions.
OUT_OF_BOX = """
    const box = document.querySelector(arguments[0]);
    const right = box.getBoundingClientRect().right;
    const out = [];
    for (const el of box.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.right > right + 0.5) out.push('past the edge: ' + (el.id || el.tagName));
    }
    for (const el of box.querySelectorAll('label')) {
        const range = document.createRange();
        range.selectNodeContents(el);
        const tops = new Set(Array.from(range.getClientRects()).filter((r) => r.width > 0)
                             .map((r) => Math.round(r.top)));
        if (tops.size > 1 && el.closest('#live-fields')) out.push('broken label: ' + el.textContent);
    }
    return out;"""

# Left edge, top and width of each cell of the live section's request fields.
FIELD_BOXES = ("return [...document.getElementById('live-fields').children].map((c) => {"
               " const r = c.getBoundingClientRect(); return [r.left, r.top, r.width]; });")


def case_narrow(s, env):
    # In a window 640 pixels wide the live section's fields take rows of their own: none reaches past the
    # section, and each field's label stays on one line above it.
    def fields_seen(name):
        """The screenshot `name` of the fields, checked for nothing past the section's edge and no broken label;
        the cells' boxes."""
        show(s, "#live-fields")
        screenshot(s, env["outdir"], "narrow", name)
        out = s.script(OUT_OF_BOX, "#live-section")
        assert out == [], (name, out)
        return s.script(FIELD_BOXES)

    select_book(s, MAPPED)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "remove,maximized_vert,maximized_horz"],
                   env=s.env, check=True)
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-e", "0,0,0,640,600"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") == 640, what="a window 640 pixels wide")
    fields_seen("live")
    assert overflow(s, "#composer-authoring-column") == 0, overflow(s, "#composer-authoring-column")
    # A little wider, the four cells stand two to a row in two columns that line up.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-e", "0,0,0,860,600"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") == 860, what="a window 860 pixels wide")
    boxes = fields_seen("middle")
    assert boxes[0][1] == boxes[1][1] < boxes[2][1] == boxes[3][1], boxes
    assert boxes[0][0] == boxes[2][0] < boxes[1][0] == boxes[3][0], boxes
    assert boxes[0][2] == boxes[1][2] == boxes[2][2] == boxes[3][2], boxes
    # Maximised, the first three fields share one row, the slug's the widest, and the fourth sits under the slug.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "add,maximized_vert,maximized_horz"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") > 1000, what="the maximised window")
    boxes = fields_seen("wide")
    assert boxes[0][1] == boxes[1][1] == boxes[2][1] < boxes[3][1], boxes
    assert boxes[1][2] == boxes[2][2] == 160 < boxes[0][2], boxes
    assert boxes[3][0] == boxes[0][0] and boxes[3][2] == boxes[0][2], boxes


def case_modes(s, env):
    """What the author set in the composer is there again after the learner view (Ctrl+L, Ctrl+E) and the
    settings (their tab, then Ctrl+E): the book, the request fields, the source, the scope; and it still
    generates from them."""
    select_book(s, MAPPED)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    s.type("#live-topic-slug", "-phan-so")
    slug = prop(s, "#live-topic-slug", "value")
    assert slug.endswith("-phan-so"), slug
    s.type("#live-source-text", SOURCE.replace("\n", ENTER))
    s.click("input[data-tag=flashcard]")
    s.click("input[value=spaced]")
    s.wait_for(lambda: prop(s, "input[value=spaced]", "checked") is True, what="the style to be chosen")

    def shown_again(leave, name):
        leave()
        s.wait_for(lambda: not s.exists("#composer-root"), what="another mode")
        s.chord(CTRL, "e")
        s.wait_for(lambda: s.exists("#live-source-text"), what="the composer again")
        s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open again")
        assert prop(s, "#book-select", "value") == MAPPED, (name, prop(s, "#book-select", "value"))
        assert prop(s, "#live-topic-slug", "value") == slug, (name, prop(s, "#live-topic-slug", "value"))
        assert prop(s, "#live-source-text", "value") == SOURCE, (name, prop(s, "#live-source-text", "value"))
        assert prop(s, "input[data-tag=flashcard]", "checked") is False, name
        assert prop(s, "input[data-tag=text]", "checked") is True, name
        assert prop(s, "input[value=spaced]", "checked") is True, name
        assert prop(s, "#live-generate", "disabled") is False, name
        show(s, "#live-source-text")
        screenshot(s, env["outdir"], "modes", name)

    shown_again(lambda: s.chord(CTRL, "l"), "learner")
    shown_again(lambda: s.click("#tab-settings"), "settings")
    s.click("#live-generate")
    s.wait_for(lambda: len(requests(env)) == 1, timeout=15, what="the request")
    request = requests(env)[0]
    assert request["pack_slug"] == slug, request["pack_slug"]
    assert request["source_material"] == SOURCE, repr(request["source_material"])
    assert request["pedagogy_style"] == "spaced", request["pedagogy_style"]
    assert "flashcard" not in request["enabled_block_types"], request["enabled_block_types"]


def case_pick(s, env):
    """A double click on "📁 Chọn tệp" opens one file dialog; the file chosen in it becomes the source."""
    select_book(s, MAPPED)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    folder = tempfile.mkdtemp(prefix="zelksource")
    path = os.path.join(folder, "phan-so.md")
    with open(path, "w", encoding="utf-8") as f:
        f.write(SOURCE)
    xp = XPointer(s.env["DISPLAY"])
    show(s, "#live-pick-file")
    try:
        double_click_opens_one(s, "#live-pick-file", "Chọn tệp tài liệu nguồn")
        choose_file(s, xp, "Chọn tệp tài liệu nguồn", path)
        s.wait_for(lambda: s.exists("#live-source-strip"), timeout=15, what="the chosen file")
    finally:
        xp.close()
        os.remove(path)
        os.rmdir(folder)
    assert s.text("#live-source-strip span") == "📄 phan-so.md · 17 words", s.text("#live-source-strip span")
    show(s, "#live-source-strip")
    screenshot(s, env["outdir"], "pick", "chosen")


def case_silent_keyring(s, env):
    """No key in the settings and a Secret Service that never answers: the request waits for the stored key's
    read and, once that gives up, is not sent with an empty key."""
    select_book(s, MAPPED)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    s.type("#live-source-text", SOURCE.replace("\n", ENTER))
    s.wait_for(lambda: prop(s, "#live-generate", "disabled") is False, what="the generate button")
    s.click("#live-generate")
    s.wait_for(lambda: s.exists("#live-key-status"), what="the waiting line")
    assert s.text("#live-key-status") == "⏳ Đang đọc khóa API đã lưu… Yêu cầu sẽ được gửi khi đọc xong."
    assert prop(s, "#live-generate", "disabled") is True
    show(s, "#live-key-status")
    screenshot(s, env["outdir"], "silent_keyring", "waiting")
    s.wait_for(lambda: (s.text("#live-key-status") or "").startswith("⚠️"), timeout=20, what="the read to give up")
    assert s.text("#live-key-status") == (
        "⚠️ Không đọc được khóa API đã lưu (the Secret Service did not answer within 10 s), nên yêu cầu chưa được "
        "gửi. Hãy nhập khóa API trong phần Cài đặt rồi thử lại."), s.text("#live-key-status")
    assert prop(s, "#live-generate", "disabled") is False
    assert requests(env) == []
    assert s.text("#live-event-log") == "Chưa có sự kiện nào — nhấn Tạo bài học để xem tiến trình trực tiếp."
    show(s, "#live-key-status")
    screenshot(s, env["outdir"], "silent_keyring", "refused")


def main():
    binary, case, outdir, stand_in = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="morvek-composer-flags-") as flags:
        # The files the stand-in waits for, which the test writes once it has seen what shows meanwhile.
        waits = {"seen_progress": os.path.join(flags, "seen-progress")}
        scenario = SCENARIO
        if case == "long":
            scenario = json.loads(json.dumps(LONG_TEXTS).replace("{seen_progress}", waits["seen_progress"]))
        service = None
        if case == "silent_keyring":
            here = os.path.dirname(os.path.abspath(__file__))
            service = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "..", "update_settings",
                                                                         "silent_secrets.py")],
                                       stdout=subprocess.PIPE, text=True)
            assert service.stdout.readline().strip() == "ready"
        try:
            with composer_program(binary, stand_in, scenario, key_in_store=service is not None) as (s, env):
                globals()["case_" + case](s, dict(env, outdir=outdir, **waits))
        finally:
            if service:
                service.kill()
                service.wait()
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
