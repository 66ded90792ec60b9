/*
 * Lets the learner move a slider and check whether its value lies in a target range. Input events
 * are parsed strictly and stored in a signal, which also clears an earlier wrong verdict; the
 * check button grades the stored value and sets the verdict signals, from which the next render
 * picks colour, status text and feedback. Numbers are written in two ways: a rounded form for the
 * learner to read, and an exact form for the attributes of the input element.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"
#include "player/parts.hpp"

namespace player {

namespace json = engine::json;

namespace {

// The buffer holds any finite double: the largest has 309 digits before the point, which leaves
// room for a sign, the point and the one or two decimals asked for here.
std::string fixed_text(double x, int digits) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

// An optional sign, digits with at most one point and at least one digit, an optional exponent; nothing else,
// not even spaces. Values beyond the double range are not numbers a slider can take.
std::optional<double> parse_slider_value(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Refuses "." and "-" but lets "5." and ".5" through. It also stops the empty text, which the
  // call to s.front() below relies on.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  // Anything left over, such as the unit in "5cm" or a trailing space, makes the whole text
  // invalid.
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading plus.
  std::string_view body = s.front() == '+' ? s.substr(1) : s;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // A text can pass the grammar above and still fail here: "1e400" is well formed but out of range
  // for a double.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return v;
}

// The page takes a step of zero or below as no step at all and falls back to whole units, which can leave every
// value of a fractional target range out of reach, and a step wider than the range holds the slider at `min`;
// such a slider moves freely instead.
std::string step_attribute(const engine::SliderExploreBlock& b) {
  // On a range from 0 to 10 a step of 0.5 is kept, while a step of 0 or 20 gives "any".
  return b.step > 0 && b.step <= b.max - b.min ? plain_number_text(b.step) : "any";
}

}  // namespace

// The step decides the precision. With a step of 1, 3 shows as "3", but 2.5 is not whole and shows
// as "2.5"; with a step of 0.05, a quarter shows as "0.25".
std::string slider_display_text(double x, double step) {
  if (step >= 1) {
    const double r = std::round(x);
    if (std::fabs(x - r) < 1e-9) {
      std::int64_t whole;
      // Casting a double outside the 64-bit range is undefined behaviour, so such values are
      // clamped first. The literal here rounds up to 2^63 as a double, which no longer fits, hence
      // the comparison includes equality.
      if (r >= 9223372036854775807.0) whole = std::numeric_limits<std::int64_t>::max();
      else if (r <= -9223372036854775808.0) whole = std::numeric_limits<std::int64_t>::min();
      else whole = static_cast<std::int64_t>(r);
      return std::to_string(whole);
    }
  }
  return fixed_text(x, step >= 0.1 ? 1 : 2);
}

// Without a precision, to_chars writes the fewest digits that read back as the same double, and
// the fixed format keeps exponents out: 0.1 gives "0.1" and 1e21 gives a one with 21 zeros.
std::string plain_number_text(double x) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

ui::Node SliderExploreProps::render(ui::Scope& scope) const {
  auto value = scope.use_signal([&] { return block.min; });
  auto checked = scope.use_signal(false);
  auto correct = scope.use_signal(false);
  auto context = scope.use_context<LessonContext>();
  EngineTexts texts = use_texts(scope);

  const double current = value.read();
  const bool is_checked = checked.read();
  const bool is_correct = correct.read();
  const bool solved = is_checked && is_correct;

  std::string block_class = "zelk-block zelk-block--slider";
  if (solved) block_class += " is-correct";
  else if (is_checked) block_class += " is-wrong";

  std::string status;
  if (solved) {
    status = texts.slider_correct;
  } else if (is_checked) {
    status = texts.slider_wrong;
  } else {
    // Until a check the status names the target range itself, rounded in the same way as the value
    // above the slider.
    const std::string low = slider_display_text(block.target_range[0], block.step);
    const std::string high = slider_display_text(block.target_range[1], block.step);
    status = fill_placeholders(texts.slider_hint, {{"min", low}, {"max", high}});
  }

  auto on_input = [value, checked, correct, context, common = common, block_id = block.id](const ui::Event& e) {
    // A change that still arrives after the block is solved must not undo the verdict.
    if (checked.peek() && correct.peek()) return;
    // Comes before the parsing, so even an unreadable value clears a wrong verdict; the slider
    // then keeps its last good value.
    if (checked.peek()) checked.set(false);
    auto v = parse_slider_value(e.value);
    if (!v) return;
    value.set(*v);
    deliver_block_event(common, context, Changed{block_id, json::Value(*v)});
  };

  auto slider = ui::el("div").cls("zelk-slider");
  slider.child(ui::el("div").cls("zelk-slider__value").text(slider_display_text(current, block.step)),
               ui::el("input")
                   .cls("zelk-slider__input")
                   .attr("type", "range")
                   .attr("min", plain_number_text(block.min))
                   .attr("max", plain_number_text(block.max))
                   .attr("step", step_attribute(block))
                   .value(plain_number_text(current))
                   .disabled(solved)
                   .on("input", on_input),
               ui::el("div").cls("zelk-slider__scale").child(
                   ui::el("span").text(slider_display_text(block.min, block.step)),
                   ui::el("span").text(slider_display_text(block.max, block.step))),
               ui::el("div").cls("zelk-slider__status").text(std::move(status)));

  auto root = ui::el("div").cls(std::move(block_class));
  root.child(prompt_node(block.prompt));
  root.child(std::move(slider));
  if (common.mode != RenderMode::Interactive || solved) {
    root.child(ui::Node());
  } else {
    auto on_check = [value, checked, correct, context, common = common, block = block] {
      if (checked.peek() && correct.peek()) return;
      json::Value answer(value.peek());
      // Both ends of the target range count as right: for 2 to 4, the answers 2 and 4 pass.
      const bool right = grade_answer(engine::Block(block), answer) == true;
      checked.set(true);
      correct.set(right);
      // The answer is moved into the event, so it must be graded before this line.
      deliver_block_event(common, context, Answered{block.id, std::move(answer), right});
      if (context && right) context->solved.set(true);
    };
    // The button is never greyed out, because the slider holds a value from the start, whereas a
    // typed answer may be blank.
    root.child(ui::el("button")
                   .cls("zelk-btn-check zelk-btn-check--slider")
                   .attr("type", "button")
                   .disabled(false)
                   .on_click(on_check)
                   .text(is_checked && !is_correct ? texts.check_again : texts.check_answer));
  }
  std::optional<bool> feedback;
  if (is_checked) feedback = is_correct;
  // No explanation is passed, so a right answer shows only the heading of the panel.
  root.child(ui::component(BlockFeedbackProps{.explanation = "", .class_ = "", .correct = feedback}));
  return root;
}

}  // namespace player
