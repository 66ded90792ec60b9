"""The composer's templates, preview and source intake in the real program:
preview_test.py MORVEK CASE OUTDIR STAND_IN DRAG_SOURCE.

templates: each built-in template is loaded from the template select of the mapped book's live form, and its
first step is answered in the preview (a wrong answer first for one of them, with the rule overlay).
intake: a DOCX, a PDF and a broken DOCX are dragged from DRAG_SOURCE's windows onto the source field with the real
X pointer; the text of each good file is what the generate button sends to the stand-in daemon STAND_IN.
long_names: files with names longer than the form is wide are dropped; the name wraps in every line that shows it.
Screenshots go to OUTDIR as preview_<case>_<name>.png.
"""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from composer_env import MAPPED, composer_program, overflow, prop, requests, select_book, show  # noqa: E402
from xpointer import XPointer, page_origin  # noqa: E402

LESSONS = os.path.join(HERE, "..", "..", "app-morvek", "src", "templates", "lessons")
SLUGS = ["algebra-linear-equations", "physics-newtons-laws", "cs-recursion", "philosophy-stoicism",
         "biology-cell-division", "history-renaissance"]
DONE = "✅ Đã tạo xong bài học! Cuộn xuống phần Xem trước."
WORD_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

SCENARIO = {"starts": [[
    {"out": json.dumps({"type": "ready", "schema_versions": ["2.0"]})},
    {"read": True},
    {"event": {"type": "pack_complete", "saved_count": 0, "failed_count": 0}},
    {"read": True},
    {"event": {"type": "pack_complete", "saved_count": 0, "failed_count": 0}},
]]}


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"preview_{case}_{name}.png"))


def blur(s):
    """Leaves the select that WebDriver chose an option in, as a person's next click does: a focused select that
    WebDriver changed is drawn with its old choice until then."""
    s.script("document.activeElement && document.activeElement.blur();")


def pick_template(s, slug):
    s.click("#live-template-select")
    s.click(f'#live-template-select option[value="{slug}"]')
    blur(s)


def dot_class(s, i):
    return s.script("const d = document.querySelectorAll('#preview-section .mastery-dot')[arguments[0]];"
                    "return d ? d.className : null;", i)


def click_choice(s, choice):
    s.click(f'#preview-section .step-frame .zelk-choice input[value="{choice}"]')
    s.wait_for(lambda: s.script("const b = document.querySelector('#preview-section .step-frame .zelk-btn-check');"
                                "return !!b && !b.disabled;"), what="the check button")
    s.click("#preview-section .step-frame .zelk-btn-check")


def case_templates(s, env):
    select_book(s, MAPPED)
    blur(s)
    s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
    options = s.script("return [...document.querySelectorAll('#live-template-select option')]"
                       ".map((o) => [o.value, o.textContent]);")
    assert [o[0] for o in options] == ["__none__"] + SLUGS, options
    for slug in SLUGS:
        with open(os.path.join(LESSONS, slug + ".json"), encoding="utf-8") as f:
            lesson = json.load(f)
        title = dict(options)[slug]
        pick_template(s, slug)
        s.wait_for(lambda: s.text("#preview-section h2") == lesson["title"], what=f"{slug} in the preview")
        assert s.text("#live-event-log") == f"[template] Loaded: {title}", s.text("#live-event-log")
        assert s.text("#live-status") == DONE
        assert prop(s, "#live-topic-slug", "value") == slug
        assert prop(s, "#live-source-text", "value") == f"[Bundled template: {title}]"
        steps = lesson["steps"]
        assert s.text("#preview-section .step-frame h3") == steps[0]["title"]
        assert f"Bước 1/{len(steps)}" in s.text("#preview-section")
        pool = steps[0]["concept"]["rotation_pool"]
        first = pool[0]["question_block"]
        show(s, "#preview")
        if first["type"] == "flashcard":
            assert s.text("#preview-section .zelk-flash__text") == first["front"]
            s.click("#preview-section .zelk-flash")
            s.wait_for(lambda: s.text("#preview-section .zelk-flash__text") == first["back"], what="the card's back")
            screenshot(s, env["outdir"], "templates", slug)
            continue
        assert first["type"] == "multiple_choice", first["type"]
        asked = first
        if slug == "philosophy-stoicism":
            # A wrong answer: the rule eases in under the second variant; dismissing it asks that variant.
            click_choice(s, "A" if first["correct_id"] != "A" else "B")
            s.wait_for(lambda: s.exists("#preview-section .step-frame .zelk-feedback--rule"), what="the rule")
            rule = steps[0]["concept"]["rule_explanation"]["rule_statement"]
            assert rule in s.text("#preview-section .zelk-feedback--rule")
            assert dot_class(s, 0) == "mastery-dot in-progress"
            asked = pool[1]["question_block"]
            assert s.text("#preview-section .step-frame .zelk-block__prompt") == asked["prompt"]
            show(s, "#preview-section .step-frame")
            screenshot(s, env["outdir"], "templates", slug + "-rule")
            s.click("#preview-section .zelk-feedback--rule .zelk-feedback__dismiss")
            s.wait_for(lambda: not s.exists("#preview-section .zelk-feedback--rule"), what="the rule to go")
        assert s.text("#preview-section .step-frame .zelk-block__prompt") == asked["prompt"]
        click_choice(s, asked["correct_id"])
        s.wait_for(lambda: dot_class(s, 0) == "mastery-dot mastered", what="the first dot mastered")
        show(s, "#preview")
        screenshot(s, env["outdir"], "templates", slug)
    # On to the second step.
    s.click("#preview-next")
    s.wait_for(lambda: "Bước 2/5" in s.text("#preview-section"), what="the second step")
    assert s.text("#preview-section .step-frame h3") == "Key Ideas: Humanism and the Rebirth of Classical Learning"


def write_docx(path, paragraphs):
    body = "".join(f'<w:p><w:r><w:t xml:space="preserve">{p}</w:t></w:r></w:p>' for p in paragraphs)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/'
                   '2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                   'package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override '
                   'PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                   'wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
                   'officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="{WORD_NS}">'
                   f'<w:body>{body}</w:body></w:document>')


def write_pdf(path, lines):
    """One page of Helvetica text, one line per entry (ASCII without parentheses)."""
    ops = " ".join(f"({line}) Tj 0 -28 Td" for line in lines)
    content = f"BT /F1 18 Tf 72 720 Td {ops} ET".encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
               b"/Contents 5 0 R >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def drop(s, xp, origin, source_xy, arrived):
    """Drags from `source_xy` onto the source field until `arrived()` holds: a pointer drag made of timed X events
    can be lost on a busy machine, and a person would simply drag again."""
    show(s, "#live-source-text")
    x, y = s.script("const r = document.getElementById('live-source-text').getBoundingClientRect();"
                    "return [r.x + r.width / 2, r.y + r.height / 2];")
    for attempt in range(3):
        xp.drag(source_xy, (x + origin[0], y + origin[1]))
        try:
            s.wait_for(arrived, timeout=5, what="the dropped file")
            return
        except AssertionError:
            if attempt == 2:
                raise


@contextlib.contextmanager
def dragging(s, drag_source, paths):
    """One window of DRAG_SOURCE per file of `paths`, over the lower part of the book column from y = 700 down in
    steps of 100 pixels, and the mapped book's form open: yields the X pointer and the page's origin on screen."""
    sources = subprocess.Popen([drag_source, "20", "700", *paths], env=s.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        assert sources.stdout.readline().strip() == "ready"
        time.sleep(0.3)
        select_book(s, MAPPED)
        blur(s)
        s.wait_for(lambda: prop(s, "#live-form", "disabled") is False, what="the form to open")
        xp = XPointer(s.env["DISPLAY"])
        try:
            yield xp, page_origin(s, xp)
        finally:
            xp.close()
    finally:
        sources.kill()
        sources.wait()


def generate_and_read(s, env, count):
    s.wait_for(lambda: prop(s, "#live-generate", "disabled") is False, what="the generate button")
    s.click("#live-generate")
    s.wait_for(lambda: len(requests(env)) == count, timeout=20, what=f"request {count} at the daemon")
    s.wait_for(lambda: s.text("#live-status") == DONE, timeout=20, what="the pack to complete")
    return requests(env)[-1]


def case_intake(s, env, drag_source):
    files = tempfile.mkdtemp(prefix="morvek-intake-e2e-")
    docx = os.path.join(files, "bai-hoc.docx")
    write_docx(docx, ["Quang hợp ở thực vật", "Lá cây hấp thụ ánh sáng mặt trời"])
    pdf = os.path.join(files, "sach.pdf")
    write_pdf(pdf, ["Photosynthesis turns light into sugar", "Leaves hold chlorophyll"])
    broken = os.path.join(files, "hong.docx")
    with open(broken, "w", encoding="utf-8") as f:
        f.write("not a package")
    with dragging(s, drag_source, [docx, pdf, broken]) as (xp, origin):
        drop(s, xp, origin, (100, 740),
             lambda: (s.text("#live-source-strip span") or "").startswith("📄 bai-hoc.docx · "))
        assert s.text("#live-source-strip span") == "📄 bai-hoc.docx · 13 words", s.text("#live-source-strip span")
        assert prop(s, "#live-source-text", "readOnly") is True
        assert s.text("#live-event-log").endswith("[ingest] Dropped file: bai-hoc.docx")
        show(s, "#live-source-text")
        screenshot(s, env["outdir"], "intake", "docx")
        request = generate_and_read(s, env, 1)
        assert request["source_filename"] == "bai-hoc.docx"
        assert request["source_material"] == "Quang hợp ở thực vật\n\nLá cây hấp thụ ánh sáng mặt trời\n\n", \
            repr(request["source_material"])

        s.click("#live-clear-file")
        s.wait_for(lambda: not s.exists("#live-source-strip"), what="the strip to go")
        assert prop(s, "#live-source-text", "value") == ""
        drop(s, xp, origin, (100, 840),
             lambda: (s.text("#live-source-strip span") or "").startswith("📄 sach.pdf · "))
        show(s, "#live-source-text")
        screenshot(s, env["outdir"], "intake", "pdf")
        request = generate_and_read(s, env, 2)
        assert request["source_filename"] == "sach.pdf"
        text = request["source_material"]
        assert "Photosynthesis turns light into sugar" in text and "Leaves hold chlorophyll" in text, repr(text)

        # A file that does not convert: the line under the field says why, and the PDF's text stays.
        drop(s, xp, origin, (100, 940),
             lambda: (s.text("#live-source-notice") or "").startswith("❌ Không đọc được tệp hong.docx: "))
        assert s.text("#live-source-strip span").startswith("📄 sach.pdf · ")
        assert "[ingest] Error reading file: Failed to parse DOCX: " in s.text("#live-event-log")
        show(s, "#live-source-text")
        screenshot(s, env["outdir"], "intake", "broken")


def case_long_names(s, env, drag_source):
    # File names as exported from a course platform: long, and with no place to break a line.
    files = tempfile.mkdtemp(prefix="morvek-intake-e2e-")
    stem = ("Bai_giang_chuong_1_phan_so_va_cac_phep_tinh_voi_phan_so_lop_6_hoc_ky_1_nam_hoc_2024_2025"
            "_ban_chinh_thuc_da_sua_lan_3_theo_gop_y_cua_to_chuyen_mon")
    text = os.path.join(files, stem + ".txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("Phân số biểu diễn một phần của một tổng thể.")
    odd = os.path.join(files, stem + ".xlsx")
    with open(odd, "wb") as f:
        f.write(b"PK\x03\x04")
    with dragging(s, drag_source, [text, odd]) as (xp, origin):
        drop(s, xp, origin, (100, 740), lambda: s.exists("#live-source-strip"))
        assert s.text("#live-source-strip span") == f"📄 {stem}.txt · 10 words", s.text("#live-source-strip span")
        show(s, "#live-source-strip")
        screenshot(s, env["outdir"], "long_names", "strip")
        # The name wraps inside the strip, and the clear button stays in it.
        assert overflow(s, "#live-source-strip") == 0, overflow(s, "#live-source-strip")
        assert s.script("const strip = document.getElementById('live-source-strip').getBoundingClientRect();"
                        "const b = document.getElementById('live-clear-file').getBoundingClientRect();"
                        "return b.left >= strip.left && b.right <= strip.right;")
        drop(s, xp, origin, (100, 840),
             lambda: (s.text("#live-source-notice") or "").startswith(f"❌ Không đọc được tệp {stem}.xlsx: "))
        show(s, "#live-source-notice")
        screenshot(s, env["outdir"], "long_names", "failed")
        assert overflow(s, "#live-source-notice") == 0, overflow(s, "#live-source-notice")
        assert overflow(s, "#live-event-log") == 0, overflow(s, "#live-event-log")


def main():
    binary, case, outdir, stand_in, drag_source = sys.argv[1:6]
    with composer_program(binary, stand_in, SCENARIO) as (s, env):
        env = dict(env, outdir=outdir)
        if case in ("intake", "long_names"):
            globals()["case_" + case](s, env, drag_source)
        else:
            globals()["case_" + case](s, env)
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
