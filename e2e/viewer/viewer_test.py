"""The teacher viewer in a real window: viewer_test.py FIXTURE CASE OUTDIR.

The fixture lists the lesson files of a temporary folder and opens them in the viewer through the App's open
handler; screenshots go to OUTDIR as viewer_<case>_<name>.png.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from webdriver import ELEMENT, Session  # noqa: E402

ESCAPE = "\ue00c"
ENTER = "\ue007"
# Longer than a double click: "Tiếp tục →" takes no click within that time of a new step being shown.
DOUBLE_CLICK_TIME = 0.5
COMPLETE = "✓ Hoàn thành bài học!"
NOT_READY = "Bài học chưa ở trạng thái Sẵn sàng — Học thử bị tắt."


def mc(block_id, prompt, right, wrong):
    return {"type": "multiple_choice", "id": block_id, "version": {"major": 1, "minor": 0}, "prompt": prompt,
            "choices": [{"id": "w", "text": wrong}, {"id": "r", "text": right}], "correct_id": "r"}


def concept(concept_id, name, rule, examples, questions):
    return {"id": concept_id, "name": name,
            "rule_explanation": {"id": concept_id + "-rule", "concept_id": concept_id, "rule_statement": rule,
                                 "pattern_examples": examples},
            "rotation_pool": [{"id": f"{concept_id}-{i + 1}", "concept_id": concept_id, "question_block": q,
                               "difficulty_variant": "beginner", "surface_form": ""}
                              for i, q in enumerate(questions)]}


def lesson_file(lesson_id, title, steps, generation, domain="Toán lớp 4"):
    lesson = {"id": lesson_id, "schema_version": {"major": 1, "minor": 0}, "title": title, "domain": domain,
              "objective_id": "o1", "estimated_seconds": 300, "steps": steps, "signals": {}}
    return {"schema_version": "morvek-v3.0",
            "lesson": {"lesson": lesson, "current_step_idx": 0, "phase": "Answering", "mastery": {}},
            "learner": None, "default_open_as": None, "generation_state": generation, "source_book_id": None}


# Three steps: a concept with two variants, one with three, and a last one with a single variant.
STEPS = [
    {"id": "s1", "title": "Rút gọn phân số", "blocks": [],
     "concept": concept("rut-gon", "Rút gọn phân số", "Chia cả tử số và mẫu số cho cùng một số lớn hơn 1.",
                        ["6/8 = 3/4", "10/15 = 2/3"],
                        [mc("rg-1", "Rút gọn 2/4 được phân số nào?", "1/2", "2/3"),
                         mc("rg-2", "Rút gọn 3/9 được phân số nào?", "1/3", "1/2")])},
    {"id": "s2", "title": "So sánh phân số", "blocks": [],
     "concept": concept("so-sanh", "So sánh cùng mẫu số", "Cùng mẫu số: phân số nào có tử số lớn hơn thì lớn hơn.",
                        [], [mc("ss-1", "Phân số nào lớn hơn?", "3/5", "2/5"),
                             mc("ss-2", "Phân số nào lớn hơn?", "7/9", "4/9"),
                             mc("ss-3", "Phân số nào lớn hơn?", "5/7", "1/7")])},
    {"id": "s3", "blocks": [],
     "concept": concept("cong", "Cộng cùng mẫu số", "Cộng các tử số và giữ nguyên mẫu số.", ["1/5 + 2/5 = 3/5"],
                        [mc("cg-1", "1/4 + 2/4 bằng bao nhiêu?", "3/4", "3/8")])},
]


# Texts without a break opportunity, as a long identifier or address in a lesson is.
LONG = "Phươngtrìnhbậchaiaxbìnhphươngcộngbxcộngcbằngkhông" * 3


def block(kind, block_id, **fields):
    return {"type": kind, "id": block_id, "version": {"major": 1, "minor": 0}, **fields}


LONG_STEPS = [{"id": f"d{i}", "title": LONG, "blocks": [b]} for i, b in enumerate([
    block("multiple_choice", "d-mc", prompt=LONG, choices=[{"id": "w", "text": LONG}, {"id": "r", "text": "ngắn"}],
          correct_id="r", explanation=LONG),
    block("match_pairs", "d-match", prompt=LONG, pairs=[{"left": LONG, "right": "một"}, {"left": "hai", "right": LONG}]),
    block("drag_order", "d-order", prompt=LONG, items=[{"id": "a", "text": LONG}, {"id": "b", "text": "b"}],
          correct_order=["a", "b"]),
    block("fill_in_blank", "d-fib", template=LONG + " ____ " + LONG, answers=["x"]),
    block("flashcard", "d-card", front=LONG, back=LONG),
    block("reveal_ladder", "d-ladder", prompt=LONG, rungs=[{"level": 1, "text": LONG}]),
    block("text", "d-text", content=LONG),
    block("numeric_input", "d-num", prompt=LONG, expected=1, units=LONG + " " + LONG, bind="$.x"),
])] + [{"id": "d-rule", "blocks": [], "concept": concept("dai", LONG, LONG, [LONG], [
    mc("d-q1", LONG, "đúng", LONG), mc("d-q2", LONG, "đúng", LONG)])}]


# Texts written over several lines, one block a step, and a concept whose rule and example do so too.
BROKEN_STEPS = [{"id": f"b{i}", "blocks": [b]} for i, b in enumerate([
    block("text", "b-text", content="Dòng một.\nDòng hai."),
    block("multiple_choice", "b-mc", prompt="Câu hỏi:\nchọn một", correct_id="r", explanation="Vì:\nlý do",
          choices=[{"id": "w", "text": "sai\nhẳn"}, {"id": "r", "text": "đúng\nvậy"}]),
    block("flashcard", "b-card", front="Mặt\ntrước", back="Mặt\nsau"),
    block("fill_in_blank", "b-fib", template="Câu 1: ____\nCâu 2: ____", answers=["a", "b"]),
    block("drag_order", "b-order", prompt="Sắp\nxếp", items=[{"id": "a", "text": "một\nhai"}, {"id": "b", "text": "ba\nbốn"}],
          correct_order=["a", "b"]),
    block("match_pairs", "b-match", prompt="Ghép", pairs=[{"left": "trái\nmột", "right": "phải\nmột"}]),
    block("reveal_ladder", "b-ladder", prompt="Giải", rungs=[{"level": 1, "text": "2x = 4\nx = 2"}]),
])] + [{"id": "b-rule", "blocks": [], "concept": concept("xd", "Xuống dòng", "Quy tắc:\nmột", ["ví dụ\nhai"], [
    mc("b-q1", "Hỏi", "đúng", "sai"), mc("b-q2", "Hỏi", "đúng", "sai")])}]


# Three pairs whose shuffle leaves the stored order (the block's id seeds it so): they start with the ends exchanged.
MATCH_STEPS = [{"id": "m1", "blocks": [block("match_pairs", "abc", prompt="Ghép con vật với tiếng kêu",
                                             pairs=[{"left": "Chó", "right": "Gâu"}, {"left": "Mèo", "right": "Meo"},
                                                    {"left": "Bò", "right": "Ùm bò"}])]}]


LADDER_STEPS = [{"id": "r1", "blocks": [block("reveal_ladder", "r-keys", prompt="Giải 2x + 1 = 5",
                                              rungs=[{"level": 1, "text": "Trừ 1 ở hai vế."},
                                                     {"level": 2, "text": "2x = 4"}, {"level": 3, "text": "x = 2"}])]}]


# A sentence whose blanks take answers of several words, typed in full by the learner.
ANSWER_STEPS = [{"id": "a1", "blocks": [block("fill_in_blank", "a-fib",
                                              template="Thành phố lớn nhất là ____, thủ đô là ____.",
                                              answers=["Thành phố Hồ Chí Minh", "Hà Nội"])]}]


# Display formulas: numbered rows of an align environment, then one too wide for a narrow window.
FORMULA_STEPS = [{"id": "f1", "title": "Giải phương trình", "blocks": [
    block("math_display", "f-align", latex="\\begin{align} 2x + 1 &= 5 \\\\ 2x &= 4 \\\\ x &= 2 \\end{align}")]},
                 {"id": "f2", "title": "Khai triển", "blocks": [
    block("math_display", "f-wide", latex="\\begin{align*} (a+b)^3 &= a^3 + 3a^2b + 3ab^2 + b^3 = a^3 + b^3 + 3ab(a+b)"
                                         " = (a+b)(a^2 - ab + b^2) + 3ab(a+b) \\end{align*}")]}]


# Steps whose blocks have one id, as generated lessons number them: each step holds its own items all the same.
SAME_ID_STEPS = [
    {"id": "i1", "title": "Sắp xếp số", "blocks": [block("drag_order", "b1", prompt="Từ bé đến lớn",
                                                          items=[{"id": "a", "text": "Một"}, {"id": "b", "text": "Hai"},
                                                                 {"id": "c", "text": "Ba"}],
                                                          correct_order=["a", "b", "c"])]},
    {"id": "i2", "title": "Sắp xếp mùa", "blocks": [block("drag_order", "b1", prompt="Theo thứ tự trong năm",
                                                           items=[{"id": "a", "text": "Xuân"}, {"id": "b", "text": "Hạ"},
                                                                  {"id": "c", "text": "Thu"}, {"id": "d", "text": "Đông"}],
                                                           correct_order=["a", "b", "c", "d"])]}]


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"viewer_{case}_{name}.png"))



def counter(s):
    return s.script("""const e = Array.from(document.querySelectorAll('#teacher-viewer-overlay span'))
        .find((x) => /^Bước \\d+\\/\\d+$/.test(x.textContent)); return e ? e.textContent : null;""")


def shown_question(s):
    return s.text(".step-frame .zelk-block__prompt")


def button(s, label):
    """The first button of the viewer whose text is `label`, as a WebDriver element id."""
    found = s.script("""return Array.from(document.querySelectorAll('#teacher-viewer-overlay button'))
        .find((b) => b.textContent === arguments[0]) || null;""", label)
    assert found, f"a button {label!r}"
    return next(iter(found.values()))


def press(s, label):
    s.cmd("POST", f"/element/{button(s, label)}/click", {})


def go_on(s):
    """Clicks "Tiếp tục →" as a person going on from a step does: not as the second click of a double click."""
    time.sleep(DOUBLE_CLICK_TIME)
    press(s, "Tiếp tục →")


def disabled(s, label):
    return s.cmd("GET", f"/element/{button(s, label)}/enabled") is False


def answer(s, right):
    s.click(".step-frame input[value=%s]" % ("r" if right else "w"))
    s.click(".step-frame .zelk-btn-check")


def active_tab(s):
    return s.script("""return Array.from(document.querySelectorAll('#teacher-viewer-tabs button'))
        .filter((b) => b.getAttribute('style').includes('background:#4a90d9')).map((b) => b.textContent);""")


def open_lesson(s, how, stem="phan-so"):
    s.click(f"#open-{how}-{stem}")
    s.wait_for(lambda: s.exists("#teacher-viewer-overlay"), what="the viewer")


def case_try(s, outdir):
    open_lesson(s, "try")
    assert s.text("#teacher-viewer-overlay h2") == "Phân số cơ bản"
    assert active_tab(s) == ["Học thử"]
    assert "Học thử — không lưu" in s.text("#teacher-viewer-overlay")
    s.wait_for(lambda: counter(s) == "Bước 1/3", what="the first step")
    assert shown_question(s) == "Rút gọn 2/4 được phân số nào?"
    screenshot(s, outdir, "try", "start")

    # A wrong answer: the rule shows under the concept's next variant; dismissing it leaves that variant.
    answer(s, False)
    s.wait_for(lambda: s.exists(".zelk-feedback--rule"), what="the rule overlay")
    assert s.text(".zelk-feedback__statement") == "Chia cả tử số và mẫu số cho cùng một số lớn hơn 1."
    assert shown_question(s) == "Rút gọn 3/9 được phân số nào?"
    screenshot(s, outdir, "try", "rule")
    s.click(".zelk-feedback__dismiss")
    s.wait_for(lambda: not s.exists(".zelk-feedback--rule"), what="the rule dismissed")
    answer(s, True)
    go_on(s)
    s.wait_for(lambda: counter(s) == "Bước 2/3", what="the second step")

    # Wrong twice on a three-variant concept: after the rule was seen, the next variant is offered instead.
    answer(s, False)
    s.wait_for(lambda: s.exists(".zelk-feedback--rule"), what="the rule of the second step")
    s.click(".zelk-feedback__dismiss")
    s.wait_for(lambda: not s.exists(".zelk-feedback--rule"), what="the rule dismissed")
    answer(s, False)
    s.wait_for(lambda: "Thử một ví dụ khác." in s.text(".step-frame"), what="the next-variant box")
    screenshot(s, outdir, "try", "next-variant")
    press(s, "Biến thể tiếp theo →")
    s.wait_for(lambda: "Thử một ví dụ khác." not in s.text(".step-frame"), what="the next variant")

    # The trial lives in the viewer's state: the overview and back keep the step.
    s.click("#teacher-viewer-tab-overview")
    s.wait_for(lambda: not s.exists(".step-frame"), what="the overview")
    s.click("#teacher-viewer-tab-try")
    s.wait_for(lambda: counter(s) == "Bước 2/3", what="the trial where it was")

    go_on(s)
    s.wait_for(lambda: counter(s) == "Bước 3/3", what="the last step")
    assert not disabled(s, "Tiếp tục →")
    answer(s, True)
    s.wait_for(lambda: COMPLETE in s.text(".step-frame"), what="the completion text")
    assert disabled(s, "Tiếp tục →")
    screenshot(s, outdir, "try", "complete")

    # Closed and opened again, the trial starts over; Escape closes the viewer too.
    s.click("#teacher-viewer-close")
    s.wait_for(lambda: not s.exists("#teacher-viewer-overlay"), what="the viewer closed")
    open_lesson(s, "try")
    s.wait_for(lambda: counter(s) == "Bước 1/3", what="a fresh trial")
    s.keys([{"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE}])
    s.wait_for(lambda: not s.exists("#teacher-viewer-overlay"), what="Escape to close the viewer")


def case_overview(s, outdir):
    open_lesson(s, "overview")
    assert active_tab(s) == ["Tổng quan"]
    assert "Học thử — không lưu" not in s.text("#teacher-viewer-overlay")
    items = s.script("return Array.from(document.querySelectorAll('#teacher-viewer-overlay button'))"
                     ".filter((b) => b.getAttribute('style').startsWith('display:block')).map((b) => b.textContent);")
    assert items == ["Rút gọn phân số", "So sánh phân số", "Bước 3"], items
    expected = [("Rút gọn phân số", "Rút gọn 2/4 được phân số nào?"),
                ("So sánh cùng mẫu số", "Phân số nào lớn hơn?"),
                ("Cộng cùng mẫu số", "1/4 + 2/4 bằng bao nhiêu?")]
    for label, (name, question) in zip(items, expected):
        press(s, label)
        s.wait_for(lambda: s.text("#teacher-viewer-overlay h3") == name, what=f"the step {label!r}")
        assert s.text(".zelk-block__prompt") == question
        assert not s.exists(".zelk-btn-check"), "display only"
        assert s.script("return Array.from(document.querySelectorAll('.zelk-choice__input'))"
                        ".every((i) => i.disabled)")
        if label == "So sánh phân số":
            screenshot(s, outdir, "overview", "step-2")
    # The try tab starts its trial on the first step, whatever the overview shows.
    s.click("#teacher-viewer-tab-try")
    s.wait_for(lambda: counter(s) == "Bước 1/3", what="the trial from the try tab")
    s.click("#teacher-viewer-tab-overview")
    s.wait_for(lambda: s.text("#teacher-viewer-overlay h3") == "Cộng cùng mẫu số", what="the chosen step kept")


def case_same_ids(s, outdir):
    # Choosing the other step shows that step's own items, although its block has the same id.
    open_lesson(s, "overview", "trung-id")
    items = lambda: sorted(s.script("return Array.from(document.querySelectorAll('#teacher-viewer-step "
                                    ".zelk-drag__text')).map((e) => e.textContent);"))
    for label, prompt, texts in [("Sắp xếp số", "Từ bé đến lớn", ["Ba", "Hai", "Một"]),
                                 ("Sắp xếp mùa", "Theo thứ tự trong năm", ["Hạ", "Thu", "Xuân", "Đông"]),
                                 ("Sắp xếp số", "Từ bé đến lớn", ["Ba", "Hai", "Một"])]:
        press(s, label)
        s.wait_for(lambda: s.text("#teacher-viewer-step .zelk-block__prompt") == prompt, what=f"the step {label!r}")
        assert items() == texts, (label, items())
        if label == "Sắp xếp mùa":
            screenshot(s, outdir, "same_ids", "step-2")


def case_not_ready(s, outdir):
    open_lesson(s, "try", "dang-tao")
    assert s.text("#teacher-viewer-overlay h2") == "Bài đang tạo"
    s.wait_for(lambda: NOT_READY in s.text("#teacher-viewer-overlay"), what="the not-ready notice")
    assert "Học thử — không lưu" in s.text("#teacher-viewer-overlay")
    try_tab = s.find("#teacher-viewer-tab-try")
    assert s.cmd("GET", f"/element/{try_tab}/enabled") is False
    assert s.script("return document.getElementById('teacher-viewer-tab-try').title") == \
        "Bài học chưa Sẵn sàng — Học thử bị tắt"
    screenshot(s, outdir, "not_ready", "try")
    s.click("#teacher-viewer-tab-overview")
    s.wait_for(lambda: active_tab(s) == ["Tổng quan"], what="the overview")
    s.click("#teacher-viewer-tab-try")
    assert active_tab(s) == ["Tổng quan"], "a disabled tab button does nothing"


def overflowing(s):
    """The elements of the viewer whose content sticks out sideways (a line cut short with an ellipsis on purpose
    aside)."""
    return s.script("""const page = document.getElementById('teacher-viewer-overlay');
        return [page, ...page.querySelectorAll('*')]
            .filter((e) => e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1 &&
                           getComputedStyle(e).textOverflow !== 'ellipsis')
            .map((e) => e.tagName + '.' + e.className);""")


def case_long_words(s, outdir):
    # Words longer than a line break inside the page's width: no text runs out of its box, the match-pairs columns
    # keep apart, and nothing needs a sideways scroll.
    open_lesson(s, "try", "dai")
    for n in range(1, len(LONG_STEPS) + 1):
        s.wait_for(lambda: counter(s) == f"Bước {n}/{len(LONG_STEPS)}", what=f"step {n}")
        if s.exists(".step-frame .zelk-choice__input"):
            answer(s, False)
            s.wait_for(lambda: s.exists(".step-frame .zelk-block__feedback, .step-frame .zelk-feedback"),
                       what="the verdict")
        assert overflowing(s) == [], (n, overflowing(s))
        if s.exists(".step-frame .zelk-input"):
            # A long units label leaves the answer box room to type in.
            width = s.script("return document.querySelector('.step-frame .zelk-input').getBoundingClientRect().width")
            assert width >= 100, width
        if n == 2:
            screenshot(s, outdir, "long_words", "match")
        if n < len(LONG_STEPS):
            go_on(s)
    assert s.exists(".zelk-feedback--rule")
    screenshot(s, outdir, "long_words", "rule")
    # The overview shows the same texts in its step list and, for the concept's step, its name and rule.
    s.click("#teacher-viewer-tab-overview")
    s.wait_for(lambda: s.exists("#teacher-viewer-steps"), what="the overview")
    steps = s.script("return document.querySelectorAll('#teacher-viewer-steps button').length")
    for i in range(steps):
        s.script("document.querySelectorAll('#teacher-viewer-steps button')[arguments[0]].click()", i)
        s.wait_for(lambda: s.script("const b = document.querySelectorAll('#teacher-viewer-steps button')[arguments[0]];"
                                    "return getComputedStyle(b).backgroundColor !== 'rgba(0, 0, 0, 0)'", i),
                   what=f"overview step {i + 1} chosen")
        assert overflowing(s) == [], (i, overflowing(s))
    screenshot(s, outdir, "long_words", "overview")


def line_count(s, css):
    """How many lines the text of the first element matching `css` takes in the page."""
    return s.script("""const e = document.querySelector(arguments[0]); if (!e) return null;
        const r = document.createRange(); r.selectNodeContents(e);
        return new Set(Array.from(r.getClientRects()).filter((x) => x.width > 0).map((x) => Math.round(x.top))).size;""",
                    css)


def case_line_breaks(s, outdir):
    # A line break in a lesson text starts a new line on the page, in every kind of block and in the rule.
    open_lesson(s, "try", "xuong-dong")
    per_step = [[".zelk-block--text"], [".zelk-block__prompt", ".zelk-choice__text"], [".zelk-flash__text"], [],
                [".zelk-block__prompt", ".zelk-drag__text"], [".zelk-match__item-label"], [".zelk-reveal__text"]]
    for n, selectors in enumerate(per_step, start=1):
        s.wait_for(lambda: counter(s) == f"Bước {n}/{len(BROKEN_STEPS)}", what=f"step {n}")
        for css in selectors:
            assert line_count(s, ".step-frame " + css) == 2, (n, css, line_count(s, ".step-frame " + css))
        if n == 2:
            answer(s, True)
            s.wait_for(lambda: s.exists(".step-frame .zelk-feedback__reasoning"), what="the explanation")
            assert line_count(s, ".step-frame .zelk-feedback__reasoning") == 2
        if n == 4:
            tops = s.script("return Array.from(document.querySelectorAll('.step-frame .zelk-fib__blank'))"
                            ".map((e) => e.getBoundingClientRect().top);")
            assert len(tops) == 2 and tops[1] > tops[0], tops
        go_on(s)
    s.wait_for(lambda: counter(s) == f"Bước {len(BROKEN_STEPS)}/{len(BROKEN_STEPS)}", what="the rule's step")
    answer(s, False)
    s.wait_for(lambda: s.exists(".zelk-feedback--rule"), what="the rule overlay")
    assert line_count(s, ".zelk-feedback__statement") == 2
    assert line_count(s, ".zelk-feedback__example") == 2
    screenshot(s, outdir, "line_breaks", "rule")


def case_match_links(s, outdir):
    # Each link is drawn in the gutter between the columns, from the middle of its left item to the middle of its
    # right item, so the learner sees which rows it joins.
    open_lesson(s, "try", "ghep")
    s.wait_for(lambda: s.exists(".step-frame .zelk-match__item"), what="the match-pairs block")
    for left, right in [(0, 2), (1, 1), (2, 0)]:
        click_item = "document.querySelectorAll(arguments[0])[arguments[1]].click()"
        s.script(click_item, ".zelk-match__col--left .zelk-match__item", left)
        s.script(click_item, ".zelk-match__col--right .zelk-match__item", right)
    s.wait_for(lambda: s.script("return document.querySelectorAll('.zelk-match__link').length") == 3,
               what="three links")
    geometry = s.script("""const box = (e) => e.getBoundingClientRect();
        const mid = (e) => { const r = box(e); return (r.top + r.bottom) / 2; };
        const items = (side) => Array.from(document.querySelectorAll('.zelk-match__col--' + side + ' .zelk-match__item'));
        return {left: box(document.querySelector('.zelk-match__col--left')).right,
                right: box(document.querySelector('.zelk-match__col--right')).left,
                lefts: items('left').map(mid), rights: items('right').map(mid),
                lines: Array.from(document.querySelectorAll('.zelk-match__link')).map((l) => {
                    const r = box(l); return [r.left, r.right, r.top, r.bottom]; })};""")
    drawn = sorted((round(top), round(bottom)) for _, _, top, bottom in geometry["lines"])
    wanted = sorted((round(min(geometry["lefts"][l], geometry["rights"][r])),
                     round(max(geometry["lefts"][l], geometry["rights"][r]))) for l, r in [(0, 2), (1, 1), (2, 0)])
    assert all(abs(a - b) <= 3 for d, w in zip(drawn, wanted) for a, b in zip(d, w)), (drawn, wanted)
    for x0, x1, _, _ in geometry["lines"]:
        assert geometry["left"] - 3 <= x0 and x1 <= geometry["right"] + 3, (x0, x1, geometry["left"], geometry["right"])
    screenshot(s, outdir, "match_links", "linked")


def case_ladder_keys(s, outdir):
    # From the keyboard, Enter opens rung after rung: the focus moves on to the next rung's button each time.
    open_lesson(s, "try", "bac-thang")
    s.wait_for(lambda: s.exists(".step-frame .zelk-reveal__rung.is-next"), what="the ladder")
    s.script("document.querySelector('.zelk-reveal__rung.is-next button').focus();")
    for opened, status in [(2, "Đã mở 2 / 3 bậc · chạm để mở bậc tiếp."), (3, "Đã mở đủ 3 bậc.")]:
        s.keys([{"type": "keyDown", "value": ENTER}, {"type": "keyUp", "value": ENTER}])
        s.wait_for(lambda: s.text(".zelk-reveal__status") == status, what=f"{opened} rungs open")
        if opened < 3:
            focused = s.script("return document.activeElement.textContent;")
            assert focused == "Mở bậc 3", focused


def case_long_answer(s, outdir):
    # What the learner types into a blank shows whole, however long: the blank widens with the text, and stays
    # inside the sentence's box when the text is longer than the line.
    open_lesson(s, "try", "dien")
    s.wait_for(lambda: s.exists(".step-frame .zelk-fib__blank"), what="the blanks")
    blank = s.find(".step-frame .zelk-fib__blank")

    def shown():
        return s.script("""const e = document.querySelector('.step-frame .zelk-fib__blank'),
                                  box = document.querySelector('.step-frame .zelk-fib').getBoundingClientRect(),
                                  r = e.getBoundingClientRect();
            return {value: e.value, cut: e.scrollWidth > e.clientWidth,
                    inside: r.left >= box.left && r.right <= box.right + 1, width: r.width};""")

    short = shown()["width"]
    for text in ["Hà Nội", "Thành phố Hồ Chí Minh", "THÀNH PHỐ HỒ CHÍ MINH", "Thành phố mang tên Bác"]:
        s.cmd("POST", f"/element/{blank}/clear", {})
        s.cmd("POST", f"/element/{blank}/value", {"text": text})
        s.wait_for(lambda: shown()["value"] == text, what=f"{text!r} typed")
        got = shown()
        assert not got["cut"] and got["inside"], (text, got)
        assert got["width"] >= short - 0.5, (text, got, short)
    s.click(".step-frame .zelk-btn-check")
    s.wait_for(lambda: s.exists(".step-frame .zelk-block.is-wrong"), what="the verdict")
    assert not shown()["cut"]
    screenshot(s, outdir, "long_answer", "typed")
    # Longer than the line: the blank takes the sentence's width and no more, and the page does not scroll sideways.
    long = "Thành phố Hồ Chí Minh" + " và là trung tâm kinh tế lớn nhất của cả nước" * 3
    s.cmd("POST", f"/element/{blank}/clear", {})
    s.cmd("POST", f"/element/{blank}/value", {"text": long})
    s.wait_for(lambda: shown()["value"] == long, what="a long text typed")
    s.wait_for(lambda: shown()["width"] > 600, what="a blank as wide as the sentence")
    assert shown()["inside"], shown()
    assert s.script("return document.documentElement.scrollWidth <= innerWidth"), "no sideways scroll"


def case_retry_keys(s, outdir):
    # From the keyboard, after a wrong answer: "Đã hiểu — Thử lại →" and "Biến thể tiếp theo →" go away once
    # pressed, and the next Tab enters the new question (not the controls under it).
    tab = "\ue004"

    def focused():
        return s.script("""const a = document.activeElement, frame = document.querySelector('.step-frame');
            return a && frame && frame.contains(a) ? a.tagName + ':' + (a.value || a.textContent) : a && a.tagName;""")

    def tab_to(text):
        for _ in range(12):
            s.chord(tab)
            if focused() == text:
                return
        raise AssertionError(f"Tab never reached {text!r}, last {focused()!r}")

    def answer_wrong_by_keys():
        # From the try tab's button, Tab reaches the first radio, the wrong choice; Space picks it.
        s.script("document.getElementById('teacher-viewer-tab-try').focus();")
        tab_to("INPUT:w")
        s.chord(" ")
        s.wait_for(lambda: s.exists(".step-frame .zelk-choice.is-selected"), what="the wrong choice picked")
        tab_to("BUTTON:Kiểm tra đáp án")
        s.chord(ENTER)

    def try_again_by_keys(what):
        s.wait_for(lambda: s.exists(".zelk-feedback--rule"), what=what)
        tab_to("BUTTON:Đã hiểu — Thử lại →")
        s.chord(ENTER)
        s.wait_for(lambda: not s.exists(".zelk-feedback--rule"), what="the rule dismissed")

    open_lesson(s, "try")
    s.wait_for(lambda: counter(s) == "Bước 1/3", what="the first step")
    answer_wrong_by_keys()
    try_again_by_keys("the rule overlay")
    assert shown_question(s) == "Rút gọn 3/9 được phân số nào?"
    s.chord(tab)
    assert focused() == "INPUT:w", focused()
    screenshot(s, outdir, "retry_keys", "after-rule")

    go_on(s)
    s.wait_for(lambda: counter(s) == "Bước 2/3", what="the second step")
    answer_wrong_by_keys()
    try_again_by_keys("the rule of the second step")
    answer_wrong_by_keys()
    s.wait_for(lambda: "Thử một ví dụ khác." in s.text(".step-frame"), what="the next-variant box")
    tab_to("BUTTON:Biến thể tiếp theo →")
    s.chord(ENTER)
    s.wait_for(lambda: "Thử một ví dụ khác." not in s.text(".step-frame"), what="the next variant")
    s.chord(tab)
    assert focused() == "INPUT:w", focused()


# Steps that ask nothing, so that each step's "Tiếp tục →" is on where the last one was.
TEXT_STEPS = [{"id": f"t{i}", "title": f"Đọc {i}", "blocks": [block("text", f"t{i}-text", content=f"Đoạn văn số {i}.")]}
              for i in range(1, 5)]


def case_double_click(s, outdir):
    # A double click on "Tiếp tục →" shows the next step and stays there: its second click lands on that step's
    # own button and is not taken as going on. A click later goes on, and Enter on the button goes on at each press.
    open_lesson(s, "try", "doc")
    s.wait_for(lambda: counter(s) == "Bước 1/4", what="the first step")
    s.double_click(button(s, "Tiếp tục →"))
    s.wait_for(lambda: counter(s) == "Bước 2/4", what="the second step")
    time.sleep(DOUBLE_CLICK_TIME * 2)
    assert counter(s) == "Bước 2/4", counter(s)
    assert "Đoạn văn số 2." in s.text(".step-frame"), s.text(".step-frame")
    screenshot(s, outdir, "double_click", "second-step")
    go_on(s)
    s.wait_for(lambda: counter(s) == "Bước 3/4", what="the third step")
    s.script("arguments[0].focus()", {ELEMENT: button(s, "Tiếp tục →")})
    s.keys([{"type": "keyDown", "value": ENTER}, {"type": "keyUp", "value": ENTER},
            {"type": "keyDown", "value": ENTER}, {"type": "keyUp", "value": ENTER}])
    s.wait_for(lambda: counter(s) == "Bước 4/4", what="the last step by two presses of Enter")


def case_formulas(s, outdir):
    # A display formula is typeset as one, in a 640 pixel window too: one that fits needs no scroll bar under it,
    # one wider than the step scrolls in its own box rather than widening the page.
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-b", "remove,maximized_vert,maximized_horz"], env=s.env, check=True)
    subprocess.run(["wmctrl", "-r", "ZELK Morvek", "-e", "0,0,0,640,600"], env=s.env, check=True)
    s.wait_for(lambda: s.script("return innerWidth") == 640, what="a window 640 pixels wide")
    open_lesson(s, "try", "cong-thuc")
    scroll = """const box = document.querySelector('.step-frame .zelk-math-display');
        return [box.scrollWidth - box.clientWidth, document.documentElement.scrollWidth];"""
    for n, fits in ((1, True), (2, False)):
        s.wait_for(lambda: counter(s) == f"Bước {n}/2", what=f"step {n}")
        s.wait_for(lambda: s.exists(".step-frame .katex-display"), what=f"the display formula of step {n}")
        assert not s.exists(".step-frame .katex-error")
        beyond, page = s.script(scroll)
        assert (beyond == 0) == fits, (n, beyond)
        assert page == 640, page
        screenshot(s, outdir, "formulas", f"step{n}")
        if n == 1:
            go_on(s)


def main():
    binary, case, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="morvek-e2e-") as root:
        lessons = os.path.join(root, "lessons")
        os.mkdir(lessons)
        files = {"phan-so": lesson_file("l1", "Phân số cơ bản", STEPS, {"kind": "ready"}),
                 "dai": lesson_file("l3", LONG, LONG_STEPS, {"kind": "ready"}, domain=LONG * 2),
                 "xuong-dong": lesson_file("l4", "Xuống dòng", BROKEN_STEPS, {"kind": "ready"}),
                 "ghep": lesson_file("l5", "Ghép cặp", MATCH_STEPS, {"kind": "ready"}),
                 "bac-thang": lesson_file("l6", "Bậc thang", LADDER_STEPS, {"kind": "ready"}),
                 "dien": lesson_file("l7", "Điền từ", ANSWER_STEPS, {"kind": "ready"}),
                 "doc": lesson_file("l8", "Bài đọc", TEXT_STEPS, {"kind": "ready"}),
                 "cong-thuc": lesson_file("l9", "Công thức", FORMULA_STEPS, {"kind": "ready"}),
                 "trung-id": lesson_file("l10", "Cùng mã khối", SAME_ID_STEPS, {"kind": "ready"}),
                 "dang-tao": lesson_file("l2", "Bài đang tạo", STEPS[:1], {"kind": "generating", "last_block_idx": 0})}
        for stem, content in files.items():
            with open(os.path.join(lessons, stem + ".json"), "w", encoding="utf-8") as f:
                json.dump(content, f, ensure_ascii=False, indent=2)
        os.environ["QUORBIT_STORAGE_DIR"] = root
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
        os.environ["ZELK_E2E_LESSONS"] = lessons
        s = Session(binary)
        try:
            s.wait_for(lambda: s.exists("#open-try-phan-so"), what="the lesson list")
            globals()["case_" + case](s, outdir)
        finally:
            s.close()
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
