/*
 * Mounts lesson blocks in a test DOM, acts on them as a learner would and checks the resulting
 * HTML, events, context variables and edit batches. Most tests go through Harness, whose Setup
 * decides whether a host handler, a lesson context, both or neither stands above the renderer.
 * Longer interactions are tables handed to run_scripts, which plays them on a fresh mount under
 * several setups. Swapping in a copy of a block with the same id or another id shows whether
 * learner state survives. The last tests mount small hosts of their own, or the renderer directly,
 * to reach instance reuse, host texts and raw edits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "player/block_renderer.hpp"
#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "block_harness.hpp"
#include "ui/test_dom.hpp"

namespace player {
namespace {

using namespace harness;

// ------------------------------------------------------------------------------------------------------------
// Text and math display

TEST(TextBlock, ShowsContentLiterally) {
  // The content mixes HTML, a brace mark and dollar math: the tags must come out escaped, while
  // the other two pass through as plain characters.
  Harness h(engine::TextBlock{.id = "t1", .content = "<b>{x}</b> $x^2$"}, Setup::Nobody);
  EXPECT_EQ(h.dom.html(), R"(<p class="zelk-block zelk-block--text">&lt;b&gt;{x}&lt;/b&gt; $x^2$</p>)");
  h.set_block(engine::TextBlock{.id = "t1", .content = "new"});
  EXPECT_EQ(h.dom.html(), R"(<p class="zelk-block zelk-block--text">new</p>)");
}

TEST(MathDisplay, StructureAndTypesetting) {
  Harness h(engine::MathDisplayBlock{.id = "m1", .latex = "x^2"}, Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--math-display"><div class="zelk-math-display">)"
            R"(<span class="zelk-math-display__eyebrow">Công thức</span>)"
            R"(<div class="zelk-math-display__tex" data-tex="x^2"><code class="zelk-math-display__latex">$$ x^2 $$</code></div>)"
            "</div></div>");
  ASSERT_EQ(h.dom.typeset().size(), 1u);
  // A changed formula is a fresh element, typeset again; an unchanged one is left alone.
  h.set_block(engine::MathDisplayBlock{.id = "m1", .latex = "y"});
  ASSERT_EQ(h.dom.typeset().size(), 2u);
  EXPECT_EQ(h.dom.typeset()[1].second, "y");
  // Only the version differs from the last block, so the block value changes while the formula
  // does not, and the typeset count must stay at 2.
  h.set_block(engine::MathDisplayBlock{.id = "m1", .version = {1, 1}, .latex = "y"});
  EXPECT_EQ(h.dom.typeset().size(), 2u);
}

// ------------------------------------------------------------------------------------------------------------
// Multiple choice

engine::MultipleChoiceBlock mc_block() {
  // The right choice sits in the middle, so the row checks see a neighbour on both sides of it.
  return {.id = "q1",
          .prompt = "Pick",
          .choices = {{"a", "Two"}, {"b", "Three"}, {"c", "Four"}},
          .correct_id = "b",
          .explanation = "Because."};
}

// The radios share the group name `mc_` plus the block id. Badges come from the position in the
// list, not from the choice id, and the check button starts disabled because nothing is selected.
TEST(MultipleChoice, InitialMarkup) {
  Harness h(mc_block(), Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--mc"><p class="zelk-block__prompt">Pick</p><form class="zelk-choice-list">)"
            R"(<label class="zelk-choice"><input type="radio" class="zelk-choice__input" name="mc_q1" value="a">)"
            R"(<span class="zelk-choice__badge">A</span><span class="zelk-choice__text">Two</span></label>)"
            R"(<label class="zelk-choice"><input type="radio" class="zelk-choice__input" name="mc_q1" value="b">)"
            R"(<span class="zelk-choice__badge">B</span><span class="zelk-choice__text">Three</span></label>)"
            R"(<label class="zelk-choice"><input type="radio" class="zelk-choice__input" name="mc_q1" value="c">)"
            R"(<span class="zelk-choice__badge">C</span><span class="zelk-choice__text">Four</span></label>)"
            R"(</form><button class="zelk-btn-check is-disabled" type="button" disabled>Kiểm tra đáp án</button></div>)");
}

TEST(MultipleChoice, Scripts) {
  const std::string a = "input[value=a]", b = "input[value=b]", c = "input[value=c]";
  // `same` changes the prompt under id q1 and `other` is the same question under q2. The last two
  // scripts swap them in after a wrong check to tell kept state from fresh state.
  auto same = mc_block();
  same.prompt = "Pick again";
  auto other = mc_block();
  other.id = "q2";
  // The root class stays the same in all six scripts, because this block marks its rows and not
  // its root. In "right check is final" the toggle of c after the solved check must add no
  // `changed` event. The `solved` flag of a script is compared under ContextOnly alone, since the
  // other two setups have no lesson context to hold it.
  run_scripts(mc_block(), ".zelk-block--mc",
              {
                  {"select", {toggle(a)}, "zelk-block zelk-block--mc", {R"(changed q1 "a")"},
                   false, {{"button.zelk-btn-check", "Kiểm tra đáp án"}}},
                  {"wrong check", {toggle(a), click("button")}, "zelk-block zelk-block--mc",
                   {R"(changed q1 "a")", R"(answered q1 "a" wrong)"}, false,
                   {{"button.zelk-btn-check", ""}, {".zelk-block__feedback.is-wrong", kWrongLine}}},
                  {"wrong, reselect, right", {toggle(a), click("button"), toggle(b), click("button")},
                   "zelk-block zelk-block--mc",
                   {R"(changed q1 "a")", R"(answered q1 "a" wrong)", R"(changed q1 "b")", R"(answered q1 "b" correct)"},
                   true, {{".zelk-feedback__reasoning", "Because."}, {".zelk-block__feedback", ""}}},
                  {"right check is final", {toggle(b), click("button"), toggle(c)}, "zelk-block zelk-block--mc",
                   {R"(changed q1 "b")", R"(answered q1 "b" correct)"}, true,
                   {{".zelk-feedback__title", "Chính xác!"}}},
                  {"same id keeps the check", {toggle(a), click("button"), set_block(same)}, "zelk-block zelk-block--mc",
                   {R"(changed q1 "a")", R"(answered q1 "a" wrong)"}, false,
                   {{".zelk-block__prompt", "Pick again"}, {".zelk-block__feedback", kWrongLine}}},
                  {"another id starts fresh", {toggle(a), click("button"), set_block(other), toggle(b)},
                   "zelk-block zelk-block--mc", {R"(changed q1 "a")", R"(answered q1 "a" wrong)", R"(changed q2 "b")"},
                   false, {{".zelk-block__feedback", ""}, {"button.zelk-btn-check", "Kiểm tra đáp án"}}},
              });
}

// The class attributes of every `<tag ` in the HTML, in document order.
std::vector<std::string> classes_of(const std::string& html, const std::string& tag) {
  // The search text is the tag followed directly by its class attribute, so an element that writes
  // another attribute first, as the inputs here do with `type`, adds nothing to the result.
  std::vector<std::string> out;
  const std::string open = "<" + tag + " class=\"";
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    // `from` is the first character of the attribute value and the value ends at the next quote,
    // so a label yields its class text without the quotes, such as "zelk-choice is-wrong".
    std::size_t from = at + open.size();
    out.push_back(html.substr(from, html.find('"', from) - from));
  }
  return out;
}

TEST(MultipleChoice, RowClassesAndDisabledRadios) {
  using V = std::vector<std::string>;
  Harness h(mc_block(), Setup::Nobody);
  h.dom.toggle("input[value=a]", true);
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice is-selected", "zelk-choice", "zelk-choice"}));
  EXPECT_EQ(h.dom.attr("button", "class"), "zelk-btn-check");
  // nullopt means the attribute is absent; a bare attribute that is present reads as an empty
  // string, as `checked` does at the end of this test.
  EXPECT_EQ(h.dom.attr("button", "disabled"), std::nullopt);
  h.dom.click("button");
  // A wrong check does not reveal the right choice.
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice is-wrong", "zelk-choice", "zelk-choice"}));
  // A wrong check leaves the radios enabled, so the learner can pick another choice.
  EXPECT_EQ(h.dom.count("input[disabled]"), 0u);
  h.dom.toggle("input[value=b]", true);
  // The new selection also clears the wrong mark from the first row: a check result belongs to the
  // choice that was checked.
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice", "zelk-choice is-selected", "zelk-choice"}));
  h.dom.click("button");
  // Once solved, both other rows are dimmed, including the one that was wrong earlier, and the
  // three radios are locked.
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice is-dimmed", "zelk-choice is-correct", "zelk-choice is-dimmed"}));
  EXPECT_EQ(h.dom.count("input[disabled]"), 3u);
  EXPECT_EQ(h.dom.attr("input[value=b]", "checked"), "");
}

TEST(MultipleChoice, DisplayOnly) {
  // DisplayOnly supplies both a host handler and a context, so an event that leaked out by either
  // way would show up in one of the two lists.
  Harness h(mc_block(), Setup::DisplayOnly);
  EXPECT_FALSE(h.dom.exists("button"));
  EXPECT_EQ(h.dom.count("input[disabled]"), 3u);
  h.dom.toggle("input[value=b]", true);
  // Toggling a radio in display mode must not even mark its row as selected.
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (std::vector<std::string>{"zelk-choice", "zelk-choice", "zelk-choice"}));
  EXPECT_TRUE(h.host_events.empty());
  EXPECT_TRUE(h.context_events.empty());
}

TEST(MultipleChoice, LettersEmptyListsAndSharedIds) {
  // The correct id matches none of the choices, which does not matter here because nothing is
  // checked.
  engine::MultipleChoiceBlock many{.id = "m", .correct_id = "x"};
  // One more choice than the alphabet has letters: index 26 must wrap round to A.
  for (int i = 0; i < 27; ++i) many.choices.push_back({"c" + std::to_string(i), "t"});
  Harness h(many, Setup::Nobody);
  std::string letters;
  const std::string html = h.dom.html();
  for (std::size_t at = html.find("__badge\">"); at != std::string::npos; at = html.find("__badge\">", at + 1)) {
    // The search text is 9 characters long, so this is the first character inside the badge
    // element, and one character is enough because the letters wrap instead of growing to two.
    letters += html[at + 9];
  }
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZA");

  Harness empty(engine::MultipleChoiceBlock{.id = "e", .correct_id = "x"}, Setup::Nobody);
  // Without choices the form is still there but empty, the missing prompt leaves no paragraph, and
  // the button cannot become enabled.
  EXPECT_EQ(empty.dom.html(), R"(<div class="zelk-block zelk-block--mc"><form class="zelk-choice-list"></form>)"
                              R"(<button class="zelk-btn-check is-disabled" type="button" disabled>Kiểm tra đáp án</button></div>)");

  // Two choices with one id. Selection is held by id, so picking one of them marks both radios as
  // checked.
  Harness shared(engine::MultipleChoiceBlock{.id = "s", .choices = {{"d", "one"}, {"d", "two"}}, .correct_id = "d"},
                 Setup::Nobody);
  shared.dom.toggle("input[value=d]", true);
  EXPECT_EQ(shared.dom.count("input[checked]"), 2u);
}

// The same id rule as in the scripts, but looking at the row marks and the radio group name, which
// the scripts do not compare.
TEST(MultipleChoice, SameIdKeepsStateOtherIdStartsFresh) {
  Harness h(mc_block(), Setup::HostHandler);
  h.dom.toggle("input[value=a]", true);
  h.dom.click("button");
  auto changed = mc_block();
  changed.prompt = "Pick again";
  h.set_block(changed);
  EXPECT_EQ(h.dom.text(".zelk-block__prompt"), "Pick again");
  EXPECT_EQ(classes_of(h.dom.html(), "label")[0], "zelk-choice is-wrong");
  auto other = mc_block();
  other.id = "q2";
  h.set_block(other);
  EXPECT_EQ(classes_of(h.dom.html(), "label")[0], "zelk-choice");
  // The group name follows the new id, so the radios of the replaced block and of this one are not
  // in the same group.
  EXPECT_EQ(h.dom.attr("input[value=a]", "name"), "mc_q2");
  EXPECT_TRUE(h.dom.exists("button.is-disabled"));
}

// ------------------------------------------------------------------------------------------------------------
// Numeric input

engine::NumericInputBlock numeric_block() {
  // `expected` is what a check compares with; `bind` names the lesson variable `distance`, which a
  // check writes when a context is present.
  return {.id = "n1", .prompt = "How far?", .expected = 2.5, .units = "km", .bind = "$.distance"};
}

TEST(NumericInput, Markup) {
  Harness h(numeric_block(), Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--numeric"><p class="zelk-block__prompt">How far?</p>)"
            R"(<div class="zelk-input-row"><input class="zelk-input" type="text" inputmode="decimal" placeholder="Nhập số…" value>)"
            R"(<span class="zelk-input__units">km</span></div>)"
            R"(<button class="zelk-btn-check zelk-btn-check--input is-disabled" type="button" disabled>Kiểm tra đáp án</button></div>)");
  // With the units and the prompt both empty, their elements must be left out, not rendered empty.
  auto no_units = numeric_block();
  no_units.units = "";
  no_units.prompt = "";
  Harness bare(no_units, Setup::Nobody);
  EXPECT_FALSE(bare.dom.exists(".zelk-input__units"));
  EXPECT_FALSE(bare.dom.exists(".zelk-block__prompt"));
}

TEST(NumericInput, Scripts) {
  const std::string box = "input.zelk-input";
  auto other = numeric_block();
  other.id = "n2";
  auto same = numeric_block();
  same.prompt = "How far now?";
  // The answer in the event shows how the text was read. " 2.5 " is trimmed and sent as the number
  // 2.5. "2,5" is not a number here, so the typed text is sent as a string and counts as wrong.
  // "inf" is sent as a real null: answer_text would print "non-finite" if the event still carried
  // the infinite double. "3" comes out as 3.0 because the answer is a double. A second check of
  // unchanged text sends a second event.
  run_scripts(numeric_block(), ".zelk-block",
              {
                  {"spaces only keep the button disabled", {type(box, "   ")}, "zelk-block zelk-block--numeric", {},
                   false, {{"button.is-disabled", "Kiểm tra đáp án"}}},
                  {"padded right answer", {type(box, " 2.5 "), click("button")}, "zelk-block zelk-block--numeric is-correct",
                   {"answered n1 2.5 correct"}, true, {{"button", ""}, {".zelk-feedback__title", "Chính xác!"}}},
                  {"decimal comma", {type(box, "2,5"), click("button")}, "zelk-block zelk-block--numeric is-wrong",
                   {R"(answered n1 "2,5" wrong)"}, false,
                   {{"button", "Kiểm tra lại"}, {".zelk-block__feedback", kWrongLine}}},
                  {"infinity is null", {type(box, "inf"), click("button")}, "zelk-block zelk-block--numeric is-wrong",
                   {"answered n1 null wrong"}, false, {}},
                  {"wrong then typing clears the check", {type(box, "3"), click("button"), type(box, "2")},
                   "zelk-block zelk-block--numeric", {"answered n1 3.0 wrong"}, false,
                   {{"button", "Kiểm tra đáp án"}, {".zelk-block__feedback", ""}}},
                  {"check again without typing", {type(box, "3"), click("button"), click("button")},
                   "zelk-block zelk-block--numeric is-wrong", {"answered n1 3.0 wrong", "answered n1 3.0 wrong"}, false, {}},
                  {"same id keeps the state", {type(box, "2.5"), click("button"), set_block(same)},
                   "zelk-block zelk-block--numeric is-correct", {"answered n1 2.5 correct"}, true,
                   {{".zelk-block__prompt", "How far now?"}}},
                  {"another id starts fresh", {type(box, "3"), click("button"), set_block(other)},
                   "zelk-block zelk-block--numeric", {"answered n1 3.0 wrong"}, false,
                   {{"button.is-disabled", "Kiểm tra đáp án"}}},
              });
}

TEST(NumericInput, WritesTheBoundNumberAndFreezesWhenSolved) {
  Harness h(numeric_block(), Setup::ContextOnly);
  // A comma, an infinity and a NaN: a check of any of them is reported as an answer but must leave
  // the bound variable unset, since there is no finite number to store.
  for (const char* text : {"2,5", "inf", "-NaN"}) {
    h.dom.input("input", text);
    h.dom.click("button");
    EXPECT_EQ(h.variable("distance"), std::nullopt) << text;
  }
  // 7 is wrong, yet it is written: the variable follows the checked number whether or not the
  // answer is right.
  h.dom.input("input", "7");
  h.dom.click("button");
  ASSERT_TRUE(h.variable("distance"));
  EXPECT_EQ(json::write(*h.variable("distance")), "7.0");
  h.dom.input("input", " 2.5 ");
  h.dom.click("button");
  // The later check overwrites 7.0, and the number is stored without the spaces that were typed
  // round it.
  EXPECT_EQ(json::write(*h.variable("distance")), "2.5");
  EXPECT_EQ(h.dom.attr("input", "disabled"), "");
  // The input handler returns early once the block is checked and correct, so the field keeps the
  // solved text, spaces included.
  h.dom.input("input", "9");
  EXPECT_EQ(h.dom.attr("input", "value"), " 2.5 ");
  // Three unusable texts, the wrong 7 and the right 2.5 make five checks; the typing after the
  // solve adds none.
  EXPECT_EQ(h.context_events.size(), 5u);
}

TEST(NumericInput, BadBindIsReportedAndTheCheckGoesOn) {
  auto b = numeric_block();
  // Without the leading `$.` the path is rejected when the check tries to write the variable.
  b.bind = "distance";
  Harness h(b, Setup::ContextOnly);
  h.dom.input("input", "2.5");
  // Capturing starts after the typing, so the string holds just what the check prints. The whole
  // output is compared, so one extra line would fail the test.
  testing::internal::CaptureStderr();
  h.dom.click("button");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to set signal distance: path must start with $.: distance\n");
  // The failed write must not swallow the check: the answer event still arrives and the lesson
  // still counts as solved.
  EXPECT_EQ(h.context_events, (std::vector<std::string>{"answered n1 2.5 correct"}));
  EXPECT_TRUE(h.solved());
}

TEST(NumericInput, DisplayOnly) {
  Harness h(numeric_block(), Setup::DisplayOnly);
  h.dom.input("input", "2.5");
  // Unlike a multiple choice in display mode, a text field still takes and shows what is typed;
  // with no check button, that leads to no event and no solved state.
  EXPECT_EQ(h.dom.attr("input", "value"), "2.5");
  EXPECT_FALSE(h.dom.exists("button"));
  EXPECT_TRUE(h.context_events.empty());
  EXPECT_FALSE(h.solved());
}

// ------------------------------------------------------------------------------------------------------------
// Math input

engine::MathInputBlock symbolic_block() {
  // The expected text uses the multiplication sign U+00D7 with spaces, so a learner's "x*2" can
  // match only after both sides are brought to one notation.
  return {.id = "e1", .prompt = "Write it", .expected = "x \u00D7 2", .grading = {.method = engine::GradingMethod::Symbolic},
          .bind = "$.expr"};
}

TEST(MathInput, Markup) {
  Harness h(symbolic_block(), Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--math"><p class="zelk-block__prompt">Write it</p>)"
            R"(<div class="zelk-input-row"><input class="zelk-input zelk-input--mono" type="text" placeholder="Nhập biểu thức…" value></div>)"
            R"(<button class="zelk-btn-check zelk-btn-check--input is-disabled" type="button" disabled>Kiểm tra đáp án</button></div>)");
}

TEST(MathInput, Scripts) {
  const std::string box = "input";
  // The event carries the trimmed text, so " x*2 " is sent as "x*2". Both the spacing and the
  // multiplication sign are evened out before comparing, but the order of the factors is not:
  // "2*x" is wrong although it is equal in value.
  run_scripts(symbolic_block(), ".zelk-block",
              {
                  {"normal form matches", {type(box, " x*2 "), click("button")}, "zelk-block zelk-block--math is-correct",
                   {R"(answered e1 "x*2" correct)"}, true, {{"button", ""}}},
                  {"no algebra", {type(box, "2*x"), click("button")}, "zelk-block zelk-block--math is-wrong",
                   {R"(answered e1 "2*x" wrong)"}, false, {{"button", "Kiểm tra lại"}}},
                  // The check button is disabled while the box is blank, so the click never arrives.
                  {"blank check", {type(box, "  "), click("button")}, "zelk-block zelk-block--math", {}, false, {}},
                  {"typing after wrong", {type(box, "2*x"), click("button"), type(box, "x")}, "zelk-block zelk-block--math",
                   {R"(answered e1 "2*x" wrong)"}, false, {{".zelk-block__feedback", ""}, {"button", "Kiểm tra đáp án"}}},
              });
  // The same block graded as a number, to show that the method in `grading` decides how the text
  // is compared.
  auto numeric = symbolic_block();
  numeric.expected = "0.25";
  numeric.grading = {.method = engine::GradingMethod::Numeric};
  // ".25" equals 0.25 as a number, but the event still carries the typed string and not a double,
  // unlike the numeric block. "1/4" is wrong because a fraction is not worked out.
  run_scripts(numeric, ".zelk-block",
              {
                  {"leading point", {type(box, " .25 "), click("button")}, "zelk-block zelk-block--math is-correct",
                   {R"(answered e1 ".25" correct)"}, true, {}},
                  {"fraction", {type(box, "1/4"), click("button")}, "zelk-block zelk-block--math is-wrong",
                   {R"(answered e1 "1/4" wrong)"}, false, {}},
              });
}

TEST(MathInput, WritesTheTrimmedText) {
  Harness h(symbolic_block(), Setup::ContextOnly);
  h.dom.input("input", "  ");
  h.dom.click("button");
  // The blank text leaves the button disabled, so no check ran and the variable was not created.
  EXPECT_EQ(h.variable("expr"), std::nullopt);
  h.dom.input("input", " 2*x ");
  h.dom.click("button");
  // A wrong answer is stored too, without its outer spaces, and the right one below replaces it.
  EXPECT_EQ(h.variable("expr"), json::Value("2*x"));
  h.dom.input("input", "x*2");
  h.dom.click("button");
  EXPECT_EQ(h.variable("expr"), json::Value("x*2"));
  EXPECT_TRUE(h.solved());
  EXPECT_EQ(h.dom.attr("input", "disabled"), "");
}

TEST(MathInput, DisplayOnly) {
  Harness h(symbolic_block(), Setup::DisplayOnly);
  h.dom.input("input", "x*2");
  EXPECT_FALSE(h.dom.exists("button"));
  // Even the right expression adds no state suffix to the root class, because the suffix depends
  // on a check having been made.
  EXPECT_EQ(h.dom.attr(".zelk-block", "class"), "zelk-block zelk-block--math");
}

// ------------------------------------------------------------------------------------------------------------
// Fill in blank

engine::FillInBlankBlock fib_block() {
  // Four underscores mark a blank. The second answer has accented letters, so ignoring case has to
  // work beyond ASCII.
  return {.id = "f1", .template_ = "The capital is ____ and ____.", .answers = {"Paris", "Đà Nẵng"}};
}

// Two marks split the template into three text spans with an input between neighbours. The button
// is enabled from the start, even with both blanks empty, unlike the typed blocks above.
TEST(FillInBlank, Markup) {
  Harness h(fib_block(), Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--fib"><div class="zelk-fib">)"
            R"(<span class="zelk-fib__text">The capital is </span><input type="text" class="zelk-fib__blank" value>)"
            R"(<span class="zelk-fib__text"> and </span><input type="text" class="zelk-fib__blank" value>)"
            R"(<span class="zelk-fib__text">.</span></div><button class="zelk-btn-check">Check Answer</button></div>)");
}

TEST(FillInBlank, Segments) {
  struct Row {
    const char* name;
    std::string tmpl;
    std::size_t answers;
    std::vector<std::string> expected;  // "t:" text span, "i" input
  };
  // Taken together the rows show one rule: the template is split at each run of four underscores,
  // and the span at position i is followed by an input when i is less than the number of answers.
  // So "a ____ b" with three answers has two spans and gets two inputs, while "a ____ b ____ c"
  // with one answer gets an input after the first span only. Six underscores are one mark, with
  // two left over as text.
  const Row rows[] = {
      {"text, marker, full stop", "Paris is ____.", 1, {"t:Paris is ", "i", "t:."}},
      {"no marker", "Capital?", 1, {"t:Capital?", "i"}},
      {"more answers than markers", "a ____ b", 3, {"t:a ", "i", "t: b", "i"}},
      {"fewer answers than markers", "a ____ b ____ c", 1, {"t:a ", "i", "t: b ", "t: c"}},
      {"eight underscores", "x________y", 2, {"t:x", "i", "t:", "i", "t:y"}},
      {"six underscores", "x______y", 1, {"t:x", "i", "t:__y"}},
      {"empty template", "", 1, {"t:", "i"}},
      {"empty template, no answers", "", 0, {"t:"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the number of answers shapes the markup, so their text is a filler.
    engine::FillInBlankBlock b{.id = "f", .template_ = r.tmpl, .answers = std::vector<std::string>(r.answers, "x")};
    Harness h(b, Setup::Nobody);
    std::vector<std::string> got;
    const std::string html = h.dom.html(".zelk-fib");
    const std::string span = "<span class=\"zelk-fib__text\">";
    // The loop has no step of its own: each branch moves `at` past what it has read, which keeps
    // spans and inputs in document order.
    for (std::size_t at = 0; at < html.size();) {
      if (html.compare(at, span.size(), span) == 0) {
        std::size_t end = html.find("</span>", at);
        got.push_back("t:" + html.substr(at + span.size(), end - at - span.size()));
        // 7 is the length of the closing span tag, so the scan goes on right behind it.
        at = end + 7;
      } else if (html.compare(at, 6, "<input") == 0) {
        got.push_back("i");
        at = html.find('>', at) + 1;
      } else {
        // Characters of the surrounding markup, such as the wrapper's own tags, are stepped over
        // one by one.
        ++at;
      }
    }
    EXPECT_EQ(got, r.expected);
  }
}

TEST(FillInBlank, Scripts) {
  // This selector matches both blanks. `type` writes to the first match, and `type_nth` with 1
  // reaches the second.
  const std::string first = "input.zelk-fib__blank";
  auto same = fib_block();
  same.explanation = "Capitals.";
  auto other = fib_block();
  other.id = "f2";
  // The answer is an array with one raw text per blank: " PARIS " keeps its spaces and an
  // untouched blank is an empty string. A block with one blank still empty is wrong as a whole.
  // "typing keeps the mark" differs from the numeric and math inputs, where an edit after a wrong
  // check clears the result; here the mark stands until the next check.
  run_scripts(fib_block(), ".zelk-block",
              {
                  {"one blank wrong", {type(first, " PARIS "), click("button")}, "zelk-block zelk-block--fib is-wrong",
                   {R"(answered f1 [" PARIS ",""] wrong)"}, false,
                   {{".zelk-block__feedback", kWrongLine}, {"button", "Check Answer"}}},
                  {"both blanks, unicode case", {type(first, "paris"), type_nth(first, 1, "đà nẵng"), click("button")},
                   "zelk-block zelk-block--fib is-correct", {R"(answered f1 ["paris","đà nẵng"] correct)"}, true,
                   {{".zelk-feedback__title", "Chính xác!"}, {"button", "Check Answer"}}},
                  {"typing keeps the mark", {type(first, "x"), click("button"), type(first, "y")},
                   "zelk-block zelk-block--fib is-wrong", {R"(answered f1 ["x",""] wrong)"}, false,
                   {{".zelk-block__feedback", kWrongLine}}},
                  {"same id keeps inputs and mark", {type(first, "x"), click("button"), set_block(same)},
                   "zelk-block zelk-block--fib is-wrong", {R"(answered f1 ["x",""] wrong)"}, false, {}},
                  {"another id starts fresh", {type(first, "x"), click("button"), set_block(other)},
                   "zelk-block zelk-block--fib", {R"(answered f1 ["x",""] wrong)"}, false, {{".zelk-block__feedback", ""}}},
              });
}

TEST(FillInBlank, BothBlanksRightNeverLocks) {
  Harness h(fib_block(), Setup::ContextOnly);
  // Padding on either side and a different case are ignored when grading, yet the event below
  // still shows both texts exactly as typed.
  type_into(h.dom, "input", 0, "  paris");
  type_into(h.dom, "input", 1, "ĐÀ NẴNG ");
  h.dom.click("button");
  EXPECT_EQ(h.dom.attr(".zelk-block", "class"), "zelk-block zelk-block--fib is-correct");
  EXPECT_EQ(h.context_events, (std::vector<std::string>{R"(answered f1 ["  paris","ĐÀ NẴNG "] correct)"}));
  EXPECT_TRUE(h.solved());
  // Nothing locks: the inputs stay editable, the button stays, and a later check can turn it wrong.
  EXPECT_EQ(h.dom.count("input[disabled]"), 0u);
  EXPECT_EQ(classes_of(h.dom.html(), "input"), (std::vector<std::string>{}));
  // The first blank stays right, so this one change is what makes the whole block wrong again.
  type_into(h.dom, "input", 1, "Huế");
  h.dom.click("button");
  EXPECT_EQ(h.dom.attr(".zelk-block", "class"), "zelk-block zelk-block--fib is-wrong");
  EXPECT_EQ(h.dom.count(".zelk-fib__blank"), 2u);
}

TEST(FillInBlank, DisplayOnly) {
  Harness h(fib_block(), Setup::DisplayOnly);
  EXPECT_FALSE(h.dom.exists("button"));
  h.dom.input("input", "Paris");
  // As with the other text fields, display mode removes the check but not the typing.
  EXPECT_EQ(h.dom.attr("input", "value"), "Paris");
  EXPECT_TRUE(h.context_events.empty());
}

// ------------------------------------------------------------------------------------------------------------
// The renderer and direct use

// Mounts a multiple-choice component without the renderer, so a new block id reaches the same instance.
struct DirectChoice {
  ui::Signal<engine::MultipleChoiceBlock> block;
  bool operator==(const DirectChoice&) const = default;
  ui::Node render(ui::Scope&) const {
    // The id is passed separately in `common` but read from the same signal, so the block and its
    // id change together.
    return ui::component(MultipleChoiceProps{.block = block.read(), .common = {.block_id = block.peek().id}});
  }
};

// No renderer key separates the two blocks here, so the component itself has to notice the changed
// id and drop its selection and check result.
TEST(MultipleChoice, ResetsWhenTheSameInstanceGetsAnotherId) {
  ui::Signal<engine::MultipleChoiceBlock> block(mc_block());
  ui::TestDom dom;
  dom.mount(DirectChoice{block});
  dom.toggle("input[value=a]", true);
  dom.click("button");
  EXPECT_TRUE(dom.exists(".is-wrong"));
  auto same = mc_block();
  same.prompt = "Same id";
  // With the id unchanged, the new prompt must not cost the learner the result of the wrong check.
  block.set(same);
  dom.flush();
  EXPECT_TRUE(dom.exists(".is-wrong"));
  auto other = mc_block();
  other.id = "q9";
  block.set(other);
  dom.flush();
  // Three parts of the state are looked at: the check result, the selected radio, and the button,
  // which is disabled again because nothing is selected.
  EXPECT_FALSE(dom.exists(".is-wrong"));
  EXPECT_FALSE(dom.exists("input[checked]"));
  EXPECT_TRUE(dom.exists("button.is-disabled"));
}

TEST(BlockRenderer, KindsAndKeys) {
  Harness h(engine::TextBlock{.id = "x", .content = "hello"}, Setup::HostHandler);
  EXPECT_TRUE(h.dom.exists("p.zelk-block--text"));
  // Another kind under the same id is another component.
  h.set_block(mc_block());
  EXPECT_TRUE(h.dom.exists(".zelk-block--mc"));
  // The toggle shows that the handler given at mount still reaches a component that came in later.
  h.dom.toggle("input[value=b]", true);
  EXPECT_EQ(h.host_events, (std::vector<std::string>{R"(changed q1 "b")"}));
  // The remaining swaps each bring in another kind in the same mounted host, and the root class
  // tells which component was drawn.
  h.set_block(fib_block());
  EXPECT_TRUE(h.dom.exists(".zelk-block--fib"));
  h.set_block(engine::FlashcardBlock{.id = "card", .front = "f", .back = "b"});
  EXPECT_TRUE(h.dom.exists(".zelk-block--flash"));
  h.set_block(numeric_block());
  EXPECT_TRUE(h.dom.exists(".zelk-block--numeric"));
}

// Provides host texts above one block.
struct TextsHost {
  EngineTexts texts;
  Block block;
  bool operator==(const TextsHost&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The texts are provided above the renderer and not passed in its props, so a block below has
    // to take them from the context.
    s.provide_context(texts);
    return ui::component(BlockRendererProps{.block = block});
  }
};

TEST(EngineTexts, HostTextsReachTheBlocks) {
  EngineTexts t;
  t.numeric_placeholder = "Type a number";
  t.check_answer = "Check";
  t.check_again = "Again";
  t.wrong_line = "Not yet.";
  t.math_display_label = "Formula";
  ui::TestDom dom;
  dom.mount(TextsHost{t, numeric_block()});
  EXPECT_EQ(dom.attr("input", "placeholder"), "Type a number");
  EXPECT_EQ(dom.text("button"), "Check");
  // 1 is not the expected 2.5, so this check brings up both the wrong line and the second label of
  // the button.
  dom.input("input", "1");
  dom.click("button");
  EXPECT_EQ(dom.text("button"), "Again");
  EXPECT_EQ(dom.text(".zelk-block__feedback"), "Not yet.");
  // A block of another kind needs its own mount, since TextsHost holds its block as a plain value
  // and not as a signal.
  ui::TestDom math;
  math.mount(TextsHost{t, engine::MathDisplayBlock{.id = "m", .latex = "x"}});
  EXPECT_EQ(math.text(".zelk-math-display__eyebrow"), "Formula");
}

TEST(EngineTexts, HostTextsReachEveryKindOfPartTwo) {
  EngineTexts t;
  t.card_front = "Front";
  // The words in braces are filled in by the block, so the rows below compare finished texts such
  // as "Level 1" and not these templates.
  t.reveal_level = "Level {level}";
  t.reveal_progress = "{revealed} of {total}";
  t.check_order = "Check order";
  t.move_up = "Up";
  t.drag_hint = "Drag";
  t.slider_hint = "Between {min} and {max}";
  t.check_answer = "Check";
  t.match_remaining = "{remaining} to go";
  t.match_progress = "{paired}/{total}";
  struct Row {
    const char* name;
    Block block;
    std::vector<std::pair<std::string, std::string>> texts;
  };
  // The counts come from the starting state: the ladder opens with one of its two rungs shown, and
  // the single pair is still unmatched. The slider hint is filled from `target_range`, giving 2
  // and 3, and not from the slider's own limit of 9.
  const Row rows[] = {
      {"flashcard", engine::FlashcardBlock{.id = "c"}, {{".zelk-flash__eyebrow", "Front"}}},
      {"ladder", engine::RevealLadderBlock{.id = "r", .rungs = {{1, "a"}, {2, "b"}}},
       {{".zelk-reveal__label", "Level 1"}, {".zelk-reveal__status", "1 of 2"}}},
      {"drag", engine::DragOrderBlock{.id = "d", .items = {{"a", "A"}, {"b", "B"}}},
       {{"button.zelk-btn-check", "Check order"}, {".zelk-drag__status", "Drag"}}},
      {"slider", engine::SliderExploreBlock{.id = "s", .max = 9, .step = 1, .target_range = {2, 3}},
       {{".zelk-slider__status", "Between 2 and 3"}, {"button.zelk-btn-check", "Check"}}},
      {"match", engine::MatchPairsBlock{.id = "m", .pairs = {{"a", "1"}}},
       {{"button.zelk-btn-check", "1 to go"}, {".zelk-match__status", "0/1"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ui::TestDom dom;
    dom.mount(TextsHost{t, r.block});
    for (const auto& [sel, text] : r.texts) EXPECT_EQ(dom.text(sel), text) << sel;
  }
  // This text sits in a `title` attribute, which the text comparison in the loop cannot see. The
  // row is picked by index 2, so the drag row must keep its place in the table.
  ui::TestDom drag;
  drag.mount(TextsHost{t, rows[2].block});
  EXPECT_EQ(drag.attr(".zelk-drag__move", "title"), "Up");
}

// ------------------------------------------------------------------------------------------------------------
// Edit batches: an interaction changes only what it must, and never writes back what the learner typed.

std::vector<std::string> edits_of(ui::TestDom& dom) {
  // Taking the batches removes them from the DOM's record, so a later call returns just the edits
  // made since. The edits of several batches are joined into one list in the order they were
  // applied.
  std::vector<std::string> out;
  for (const auto& b : dom.take_batches()) {
    for (auto& e : ui::to_strings(b)) out.push_back(std::move(e));
  }
  return out;
}

TEST(Batches, TypingAndSelecting) {
  ui::TestDom numeric;
  numeric.mount(BlockRendererProps{.block = engine::NumericInputBlock{.id = "n", .expected = 2, .bind = "$.x"}});
  // The edits of the first render are dropped here, so that the comparison below covers the typing
  // alone.
  numeric.take_batches();
  // The edits name elements by number, so the numbers are looked up before the interaction.
  const auto box = numeric.query("input");
  const auto button = numeric.query("button");
  numeric.input("input", "2");
  const std::string b = std::to_string(button);
  // The lists are compared exactly, so one extra edit would fail. The button gets both an
  // attribute edit and a `prop` edit for `disabled`, but the input gets only its `value`
  // attribute: a `prop` edit there would write over the text the learner is typing.
  EXPECT_EQ(edits_of(numeric), (std::vector<std::string>{"unattr " + b + " disabled",
                                                         "attr " + b + " class=zelk-btn-check zelk-btn-check--input",
                                                         "prop " + b + " disabled=false",
                                                         "attr " + std::to_string(box) + " value=2"}));

  ui::TestDom mc;
  mc.mount(BlockRendererProps{.block = engine::MultipleChoiceBlock{.id = "q", .choices = {{"a", "A"}, {"b", "B"}}, .correct_id = "b"}});
  mc.take_batches();
  const auto radio = mc.query("input[value=a]");
  const auto label = mc.query("label");
  const auto mc_button = std::to_string(mc.query("button"));
  mc.toggle("input[value=a]", true);
  // Nothing is sent for choice b, whose row does not change. The picked radio gets just its
  // `checked` attribute and no `prop` edit, since the page has already switched it.
  EXPECT_EQ(edits_of(mc), (std::vector<std::string>{"unattr " + mc_button + " disabled", "attr " + mc_button + " class=zelk-btn-check",
                                                    "prop " + mc_button + " disabled=false",
                                                    "attr " + std::to_string(label) + " class=zelk-choice is-selected",
                                                    "attr " + std::to_string(radio) + " checked="}));
}

}  // namespace
}  // namespace player
