"""The lesson player in a real window: player_test.py FIXTURE SCREENSHOT.

Every block kind is answered; the drag-order card is moved by a real drag of the X pointer, and a screenshot of
the whole answered lesson is written to SCREENSHOT.
"""
import base64
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from webdriver import Session  # noqa: E402
from xpointer import XPointer, page_origin  # noqa: E402

ARROW_LEFT = "\ue012"
ARROW_RIGHT = "\ue014"
ENTER = "\ue007"
TAB = "\ue004"


def cls(s, css):
    return s.script("const e = document.querySelector(arguments[0]); return e ? e.className : null;", css)


def typeset(s, block):
    return s.script("return !!document.querySelector(arguments[0] + ' .zelk-math-display__tex .katex');", block)


def texts(s, css):
    return s.script("return Array.from(document.querySelectorAll(arguments[0])).map((e) => e.textContent);", css)


def center(s, css, nth=0):
    return s.script("const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();"
                    "return [r.x + r.width / 2, r.y + r.height / 2];", css, nth)


def click_nth(s, css, nth):
    ids = s.cmd("POST", "/elements", {"using": "css selector", "value": css})
    s.cmd("POST", f"/element/{next(iter(ids[nth].values()))}/click", {})


def key(s, k):
    s.keys([{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}])


def check_part_two(s):
    # Flashcard: a press turns the card, and the lesson context hears it.
    s.click(".zelk-flash")
    s.wait_for(lambda: cls(s, ".zelk-flash") == "zelk-flash is-flipped", what="the card to turn")
    assert s.text(".zelk-flash__text--back") == "Hà Nội"
    assert s.text("#context") == "flipped card true"

    # Drag order: starts 1, 3, 2; a wrong check, then a real drag of "2" onto "3", then a right check.
    assert texts(s, ".zelk-drag__text") == ["1", "3", "2"]
    # From the keyboard the focus goes along with the moved card, so that the next key works on it too: "↑" of the
    # last card moves it up and keeps the focus; Tab then Enter on its "↓" puts it back. Taken to the top, a card's
    # "↑" is disabled, and its "↓" takes the focus.
    moves = [
        # (what, the card whose arrow is focused first and which arrow, keys, order after, focus after)
        ("up from the bottom", (2, 0), [ENTER], ["1", "2", "3"], ["Đưa lên", "2"]),
        ("Tab to its down", None, [TAB, ENTER], ["1", "3", "2"], None),
        ("up to the top", (1, 0), [ENTER], ["3", "1", "2"], ["Đưa xuống", "3"]),
        ("down from the top", None, [ENTER], ["1", "3", "2"], ["Đưa xuống", "3"]),
    ]
    for what, start, keys, order, focus in moves:
        if start:
            s.script("document.querySelectorAll('.zelk-drag__item')[arguments[0]]"
                     ".querySelectorAll('.zelk-drag__move')[arguments[1]].focus();", *start)
        for k in keys:
            key(s, k)
        s.wait_for(lambda: texts(s, ".zelk-drag__text") == order, what=what)
        if focus:
            focused = s.script("const a = document.activeElement, card = a && a.closest('.zelk-drag__item');"
                               "return card ? [a.title, card.querySelector('.zelk-drag__text').textContent]"
                               " : a && a.tagName;")
            assert focused == focus, f"{what}: the moved card keeps the focus, not {focused}"
    s.click(".zelk-btn-check--drag")
    s.wait_for(lambda: s.text(".zelk-btn-check--drag") == "Kiểm tra lại", what="the wrong order")
    assert s.text("#last") == 'order ["one","three","two"] wrong'
    assert cls(s, ".zelk-drag__item") == "zelk-drag__item is-wrong"
    xp = XPointer(s.env["DISPLAY"])
    try:
        ox, oy = page_origin(s, xp)
        (ax, ay), (bx, by) = center(s, ".zelk-drag__text", 2), center(s, ".zelk-drag__text", 1)
        xp.drag((ax + ox, ay + oy), (bx + ox, by + oy))
    finally:
        xp.close()
    s.wait_for(lambda: texts(s, ".zelk-drag__text") == ["1", "2", "3"], what="the dropped card in its new place")
    assert s.text("#context") == 'changed order ["one","two","three"]'
    assert cls(s, ".zelk-drag__item") == "zelk-drag__item", "the move cleared the wrong check"
    s.click(".zelk-btn-check--drag")
    s.wait_for(lambda: cls(s, ".zelk-drag__item") == "zelk-drag__item is-matched", what="the right order")
    assert s.text("#last") == 'order ["one","two","three"] correct'
    assert s.script("return document.querySelector('.zelk-drag__item').getAttribute('draggable')") == "false"

    # Slider: a click puts it in the middle (5), the arrow keys move it; outside the range, then inside.
    s.click(".zelk-slider__input")
    s.wait_for(lambda: s.text(".zelk-slider__value") == "5", what="the slider at 5")
    key(s, ARROW_RIGHT)
    s.wait_for(lambda: s.text(".zelk-slider__value") == "6", what="the slider at 6")
    s.click(".zelk-btn-check--slider")
    s.wait_for(lambda: cls(s, ".zelk-block--slider") == "zelk-block zelk-block--slider is-wrong", what="slider wrong")
    assert s.text("#last") == "slider 6.0 wrong"
    s.click(".zelk-slider__input")
    key(s, ARROW_LEFT)
    s.wait_for(lambda: s.text(".zelk-slider__value") == "4", what="the slider at 4")
    assert cls(s, ".zelk-block--slider") == "zelk-block zelk-block--slider", "moving cleared the check"
    s.click(".zelk-btn-check--slider")
    s.wait_for(lambda: cls(s, ".zelk-block--slider") == "zelk-block zelk-block--slider is-correct", what="slider right")
    assert s.text("#last") == "slider 4.0 correct"
    assert s.script("return document.querySelector('.zelk-slider__input').disabled") is True

    # Reveal ladder: levels 2 and 1 are shown as 1 then 2; opening the second solves it.
    assert s.text(".zelk-reveal__status") == "Đã mở 1 / 2 bậc · chạm để mở bậc tiếp."
    s.click(".zelk-reveal__cta")
    s.wait_for(lambda: s.text(".zelk-reveal__status") == "Đã mở đủ 2 bậc.", what="the second rung")
    assert texts(s, ".zelk-reveal__text") == ["Bước một", "Bước hai"]
    assert s.text("#context") == "rung ladder 1"

    # Match pairs: the right column does not start level with the left one (its shuffle would leave it so), so
    # link crosswise, see the lines, check wrong, relink, check right.
    assert texts(s, ".zelk-match__col--right .zelk-match__item-label") == ["Ùm bò", "Meo", "Gâu"]
    for left, right in ((0, 1), (1, 2), (2, 0)):
        click_nth(s, ".zelk-match__col--left button", left)
        click_nth(s, ".zelk-match__col--right button", right)
    s.wait_for(lambda: s.text(".zelk-match__status") == "3 / 3 cặp đã ghép", what="three links")
    assert s.text("#context") == 'changed match [["Chó","Meo"],["Mèo","Gâu"],["Bò","Ùm bò"]]'
    lines = s.script("""return Array.from(document.querySelectorAll('.zelk-match__svg line')).map((l) => {
        const r = l.getBoundingClientRect();
        return [l.namespaceURI, l.getAttribute('y1'), l.getAttribute('y2'), getComputedStyle(l).stroke !== 'none',
                r.width > 10];
    }).sort((a, b) => a[1].localeCompare(b[1]));""")
    svg = "http://www.w3.org/2000/svg"
    assert lines == [[svg, "16.666668", "50", True, True], [svg, "50", "83.33333", True, True],
                     [svg, "83.33333", "16.666668", True, True]], lines
    s.click(".zelk-btn-check--match")
    s.wait_for(lambda: s.script("return document.querySelectorAll('.zelk-match__link.is-wrong').length") == 2,
               what="two wrong lines")
    assert s.text("#last") == 'match [["Chó","Meo"],["Mèo","Gâu"],["Bò","Ùm bò"]] wrong'
    click_nth(s, ".zelk-match__col--left button", 0)
    click_nth(s, ".zelk-match__col--right button", 2)
    click_nth(s, ".zelk-match__col--left button", 1)
    click_nth(s, ".zelk-match__col--right button", 1)
    s.click(".zelk-btn-check--match")
    s.wait_for(lambda: s.text(".zelk-match__status") == "Đã ghép đủ tất cả các cặp.", what="all pairs matched")
    assert s.text("#last") == 'match [["Chó","Gâu"],["Mèo","Meo"],["Bò","Ùm bò"]] correct'
    assert s.text("#context") == "pair match Bò Ùm bò"
    assert s.script("return document.querySelectorAll('.zelk-match__link.is-correct').length") == 3


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG"
    return struct.unpack(">II", data[16:24])


def save_screenshot(s, path):
    # The whole lesson is in view, so the window's screenshot holds all of it.
    bottom, width, height = s.script("const r = document.getElementById('lesson').getBoundingClientRect();"
                                     "return [r.bottom, innerWidth, innerHeight];")
    assert bottom <= height, f"the lesson ({bottom}px) fits the window ({height}px)"
    # The screenshot shows the last painted frame: let the page paint what the last batches changed.
    s.async_script("const done = arguments[arguments.length - 1];"
                   "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    data = base64.b64decode(s.cmd("GET", "/screenshot"))
    w, h = png_size(data)
    assert w >= width and h >= height, (w, h)
    with open(path, "wb") as f:
        f.write(data)


def check(s, screenshot):
    s.wait_for(lambda: s.text(".zelk-block--text") == "Trả lời các câu sau.", what="the first render")
    s.wait_for(lambda: typeset(s, ".zelk-block--math-display"), what="KaTeX to typeset the formula")
    fonts = s.async_script("""
        const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => done(Array.from(document.fonts)
            .filter((f) => f.family.includes('KaTeX') && f.status === 'loaded').length));
    """)
    assert fonts > 0, "KaTeX fonts load from the asset scheme"

    # Multiple choice: wrong first, then right. Another view's block with the same id keeps its own choice.
    s.click("#other input[value=d]")
    s.click(".zelk-block--mc input[value=a]")
    assert s.script("return document.querySelector('#other input[value=d]').checked"), \
        "choosing in one block leaves the choice of another block with the same id"
    s.click("#other input[value=c]")
    assert s.script("return document.querySelector('#blocks input[value=a]').checked")
    # Its list is a form: Enter on a radio submits nothing (the page stays as it is), the arrow keys move the
    # choice within the block.
    s.chord("\ue007")
    s.chord("\ue015")
    assert s.script("return document.querySelector('#other input[value=d]').checked")
    assert s.script("return document.querySelector('#blocks input[value=a]').checked")
    s.click(".zelk-block--mc button")
    s.wait_for(lambda: cls(s, ".zelk-block--mc label") == "zelk-choice is-wrong", what="the wrong row")
    assert s.text("#last") == 'mc "a" wrong'
    assert s.text(".zelk-block--mc .zelk-block__feedback") == "Chưa đúng — thử lại nhé."
    s.click(".zelk-block--mc input[value=b]")
    s.click(".zelk-block--mc button")
    s.wait_for(lambda: s.script("return !!document.querySelector('.zelk-block--mc .zelk-choice.is-correct')"),
               what="the right row")
    assert s.text("#last") == 'mc "b" correct'
    assert s.text(".zelk-block--mc .zelk-feedback__title") == "Chính xác!"

    # Numeric input with units.
    s.type(".zelk-block--numeric input", " 2.5 ")
    s.click(".zelk-block--numeric button")
    s.wait_for(lambda: cls(s, ".zelk-block--numeric") == "zelk-block zelk-block--numeric is-correct",
               what="the numeric block to be right")
    assert s.text("#last") == "num 2.5 correct"

    # Math input: a wrong form first, then the normal form of the expected text.
    s.type(".zelk-block--math input", "2*x")
    s.click(".zelk-block--math button")
    s.wait_for(lambda: cls(s, ".zelk-block--math") == "zelk-block zelk-block--math is-wrong", what="math wrong")
    assert s.text(".zelk-block--math button") == "Kiểm tra lại"
    s.script("const i = document.querySelector('.zelk-block--math input'); i.select();")
    s.type(".zelk-block--math input", "x * 2")
    s.wait_for(lambda: cls(s, ".zelk-block--math") == "zelk-block zelk-block--math", what="typing clears the check")
    s.click(".zelk-block--math button")
    s.wait_for(lambda: cls(s, ".zelk-block--math") == "zelk-block zelk-block--math is-correct", what="math right")

    # Fill in blank, case and spaces ignored.
    s.type(".zelk-fib__blank", "  PARIS ")
    s.click(".zelk-block--fib button")
    s.wait_for(lambda: cls(s, ".zelk-block--fib") == "zelk-block zelk-block--fib is-correct", what="fill-in right")
    assert s.text("#last") == 'fib ["  PARIS "] correct'

    check_part_two(s)
    save_screenshot(s, screenshot)

    # A formula that appears after the page has loaded is typeset too.
    s.click("#next")
    s.wait_for(lambda: s.script("return document.querySelector('[data-tex]') && "
                                "document.querySelector('[data-tex]').getAttribute('data-tex')") == "\\sqrt{y}",
               what="the second step")
    s.wait_for(lambda: typeset(s, ".zelk-block--math-display"), what="KaTeX to typeset the later formula")
    # Each formula is set inline, as the first one was, unless it is one that KaTeX sets only as a display formula
    # (an align environment, a numbered equation); only a formula with a fault shows KaTeX's error.
    shown = s.script("""return Array.from(document.querySelectorAll('.zelk-math-display__tex')).map((e) =>
        [e.getAttribute('data-tex'), e.querySelector('.katex-error') ? 'error'
            : e.querySelector('.katex-display') ? 'display' : e.querySelector('.katex') ? 'inline' : 'fallback']);""")
    assert [how for _, how in shown] == ["inline", "display", "display", "error"], shown
    save_screenshot(s, os.path.join(os.path.dirname(screenshot), "player_formulas.png"))


def main():
    s = Session(sys.argv[1])
    try:
        check(s, sys.argv[2])
    finally:
        s.close()
    print("1 passed, 0 failed: lesson")


if __name__ == "__main__":
    main()
