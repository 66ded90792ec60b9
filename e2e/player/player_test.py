"""The lesson player in a real window: player_test.py FIXTURE."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from webdriver import Session  # noqa: E402


def cls(s, css):
    return s.script("const e = document.querySelector(arguments[0]); return e ? e.className : null;", css)


def typeset(s, block):
    return s.script("return !!document.querySelector(arguments[0] + ' .zelk-math-display__tex .katex');", block)


def check(s):
    s.wait_for(lambda: s.text(".zelk-block--text") == "Trả lời các câu sau.", what="the first render")
    s.wait_for(lambda: typeset(s, ".zelk-block--math-display"), what="KaTeX to typeset the formula")
    fonts = s.async_script("""
        const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => done(Array.from(document.fonts)
            .filter((f) => f.family.includes('KaTeX') && f.status === 'loaded').length));
    """)
    assert fonts > 0, "KaTeX fonts load from the asset scheme"

    # Multiple choice: wrong first, then right.
    s.click(".zelk-block--mc input[value=a]")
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

    # A formula that appears after the page has loaded is typeset too.
    s.click("#next")
    s.wait_for(lambda: s.script("return document.querySelector('[data-tex]') && "
                                "document.querySelector('[data-tex]').getAttribute('data-tex')") == "\\sqrt{y}",
               what="the second step")
    s.wait_for(lambda: typeset(s, ".zelk-block--math-display"), what="KaTeX to typeset the later formula")


def main():
    s = Session(sys.argv[1])
    try:
        check(s)
    finally:
        s.close()
    print("1 passed, 0 failed: lesson")


if __name__ == "__main__":
    main()
