/*
 * Draws a question answered by typing a number and grades it when the learner asks. The shared
 * typed-answer state supplies the text and the checked and correct signals; render turns them into
 * an input row, a check button while the block is interactive and unsolved, and a feedback
 * component. A press of the button converts the text to a JSON value, grades it, records the
 * verdict in the signals, and then informs the lesson context and whoever receives the block's
 * events.
 */
#include <cmath>

#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"
#include "player/parts.hpp"

namespace player {

namespace json = engine::json;

namespace {

// The number read from the trimmed text when it is finite; null for an infinity or NaN; else the text as typed,
// which grading finds not gradable.
json::Value numeric_answer(const std::string& input) {
  auto v = parse_number(input);
  if (!v) return json::Value(input);
  // A null is neither number nor string to the grader, so typing "inf" counts as wrong and never
  // reaches the lesson's signals.
  if (!std::isfinite(*v)) return json::Value(nullptr);
  return json::Value(*v);
}

}  // namespace

ui::Node NumericInputProps::render(ui::Scope& scope) const {
  TypedAnswer answer_state = use_typed_answer(scope, "zelk-block zelk-block--numeric");
  auto context = scope.use_context<LessonContext>();
  EngineTexts texts = use_texts(scope);
  auto& [input, checked, correct, text, is_checked, is_correct, solved, blank, block_class] = answer_state;
  auto on_input = answer_state.on_input();
  auto row = ui::el("div").cls("zelk-input-row").child(ui::el("input")
                                                          .cls("zelk-input")
                                                          .attr("type", "text")
                                                          .attr("inputmode", "decimal")
                                                          .attr("placeholder", texts.numeric_placeholder)
                                                          .value(text)
                                                          .disabled(solved)
                                                          .on("input", on_input));
  if (block.units && !block.units->empty()) {
    row.child(ui::el("span").cls("zelk-input__units").text(*block.units));
  } else {
    // An empty slot takes the place of the units, so the row has two children either way.
    row.child(ui::Node());
  }

  auto root = ui::el("div").cls(std::move(block_class));
  root.child(prompt_node(block.prompt));
  root.child(std::move(row));
  if (common.mode != RenderMode::Interactive || solved) {
    root.child(ui::Node());
  } else {
    auto on_check = [input, checked, correct, block = block, common = common, context] {
      // A solved block ignores further presses, while a wrong answer may be checked again.
      if (checked.peek() && correct.peek()) return;
      json::Value answer = numeric_answer(input.peek());
      // Grading gives no verdict for text such as "abc"; the comparison with true turns that into
      // wrong.
      const bool right = grade_answer(engine::Block(block), answer) == true;
      checked.set(true);
      correct.set(right);
      // This has to come before the event below, which moves the answer away. A wrong number is
      // stored too; text and null are not, so they leave the bound signal as it was.
      if (context && answer.is_number()) context->set_signal(block.bind, answer);
      deliver_block_event(common, context, Answered{common.block_id, std::move(answer), right});
      if (context && right) context->solved.set(true);
    };
    root.child(ui::el("button")
                   .cls(blank ? "zelk-btn-check zelk-btn-check--input is-disabled" : "zelk-btn-check zelk-btn-check--input")
                   .attr("type", "button")
                   .disabled(blank)
                   .on_click(on_check)
                   .text(is_checked && !is_correct ? texts.check_again : texts.check_answer));
  }
  std::optional<bool> feedback;
  if (is_checked) feedback = is_correct;
  root.child(ui::component(BlockFeedbackProps{
      .explanation = block.explanation.value_or(""), .class_ = "", .correct = feedback}));
  return root;
}

}  // namespace player
