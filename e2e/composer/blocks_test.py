"""The player's blocks styled by the composer's sheets: blocks_test.py FIXTURE OUTDIR.

Each kind is drawn as a finished card; a wrong answer shakes and turns red, a right one pulses green (motion is
on), the rule panel and the feedback icons show. Screenshots go to OUTDIR as composer_blocks_<name>.png.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from webdriver import Session  # noqa: E402

RED = "rgb(220, 53, 69)"
GREEN = "rgb(25, 135, 84)"


def style(s, css, name):
    return s.script("const e = document.querySelector(arguments[0]);"
                    "return e ? getComputedStyle(e)[arguments[1]] : null;", css, name)


def screenshot(s, outdir, name):
    s.screenshot(os.path.join(outdir, f"composer_blocks_{name}.png"))


def click_nth(s, css, nth):
    ids = s.cmd("POST", "/elements", {"using": "css selector", "value": css})
    s.cmd("POST", f"/element/{next(iter(ids[nth].values()))}/click", {})


def main():
    binary, outdir = sys.argv[1], sys.argv[2]
    s = Session(binary)
    try:
        s.wait_for(lambda: s.script("return document.querySelectorAll('.zelk-block').length") == 11,
                   what="the eleven blocks")
        s.wait_for(lambda: s.script("return !!document.querySelector('.zelk-math-display__tex .katex')"),
                   what="the formula typeset")
        assert s.script("return matchMedia('(prefers-reduced-motion: reduce)').matches") is False
        # Cards, not default controls: the block is a bordered white card, the check button the accent colour.
        assert style(s, ".zelk-block--mc", "borderTopLeftRadius") == "8px"
        assert style(s, ".zelk-block--mc", "backgroundColor") == "rgb(255, 255, 255)"
        assert style(s, ".zelk-block--mc .zelk-btn-check", "backgroundColor") == "rgb(173, 181, 189)"  # none chosen
        screenshot(s, outdir, "fresh")

        # Multiple choice: a wrong answer shakes and turns red ...
        click_nth(s, ".zelk-block--mc .zelk-choice", 0)
        s.wait_for(lambda: style(s, ".zelk-block--mc .zelk-btn-check", "backgroundColor") == "rgb(13, 110, 253)",
                   what="the check button to be enabled")
        s.click(".zelk-block--mc .zelk-btn-check")
        s.wait_for(lambda: s.script("return !!document.querySelector('.zelk-choice.is-wrong')"), what="a wrong mark")
        assert style(s, ".zelk-choice.is-wrong", "animationName") == "lx-shake"
        assert style(s, ".zelk-choice.is-wrong", "animationDuration") == "0.36s"
        s.wait_for(lambda: style(s, ".zelk-choice.is-wrong", "borderTopColor") == RED, what="the red border")
        # ... and the rule panel eases in, with its icon drawn by the colour emoji font.
        assert style(s, ".zelk-block--mc .zelk-feedback--rule", "animationName") == "lx-overlay-ease"
        assert s.text(".zelk-block--mc .zelk-feedback__icon") == "💡"
        assert s.script("return document.fonts.check('20px \"Noto Color Emoji\"', '💡')") is True
        screenshot(s, outdir, "wrong")
        # ... a right one pulses green.
        click_nth(s, ".zelk-block--mc .zelk-choice", 1)
        s.click(".zelk-block--mc .zelk-btn-check")
        s.wait_for(lambda: s.script("return !!document.querySelector('.zelk-choice.is-correct')"), what="a right mark")
        assert style(s, ".zelk-choice.is-correct", "animationName") == "lx-pulse-correct"
        s.wait_for(lambda: style(s, ".zelk-choice.is-correct", "borderTopColor") == GREEN, what="the green border")
        assert style(s, ".zelk-choice.is-correct", "backgroundColor") == "rgb(211, 249, 216)"
        assert s.text(".zelk-block--mc .zelk-feedback--correct .zelk-feedback__icon") == "✓"

        # A typed answer: the whole card shakes, its field turns red.
        s.type(".zelk-block--numeric .zelk-input", "3")
        s.click(".zelk-block--numeric .zelk-btn-check")
        s.wait_for(lambda: "is-wrong" in (s.script(
            "return document.querySelector('.zelk-block--numeric').className") or ""), what="the wrong number")
        assert style(s, ".zelk-block--numeric", "animationName") == "lx-shake"
        s.wait_for(lambda: style(s, ".zelk-block--numeric .zelk-input", "borderTopColor") == RED,
                   what="the red field")

        # Flashcard, reveal ladder and match pairs in their answered states.
        s.click(".zelk-flash")
        s.wait_for(lambda: style(s, ".zelk-flash", "backgroundColor") == "rgb(231, 245, 255)", what="the turned card")
        s.click(".zelk-reveal__cta")
        s.wait_for(lambda: s.script("return document.querySelectorAll('.zelk-reveal__rung.is-open').length") == 2,
                   what="the second rung")
        for left, right in (("1/2", "0,5"), ("1/4", "0,25"), ("3/4", "0,75")):
            s.script("Array.from(document.querySelectorAll('.zelk-match__col--left .zelk-match__item'))"
                     ".find((e) => e.textContent.startsWith(arguments[0])).click();", left)
            s.script("Array.from(document.querySelectorAll('.zelk-match__col--right .zelk-match__item'))"
                     ".find((e) => e.textContent === arguments[0]).click();", right)
        s.wait_for(lambda: s.script("return document.querySelectorAll('.zelk-match__link').length") == 3,
                   what="three links")
        s.click(".zelk-btn-check--match")
        s.wait_for(lambda: s.script("return document.querySelectorAll('.zelk-match__item.is-matched').length") == 6,
                   what="all pairs matched")
        assert style(s, ".zelk-match__link.is-correct", "stroke") == GREEN
        s.script("document.querySelector('.zelk-block--match').scrollIntoView({block: 'end'});")
        screenshot(s, outdir, "played")
    finally:
        s.close()
    print("1 passed, 0 failed: blocks")


if __name__ == "__main__":
    main()
