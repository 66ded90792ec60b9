/*
 * Takes a typed mathematical answer, grades it on request and shows the verdict. The typing state
 * comes from `use_typed_answer`, which supplies the signals, the values read for this render and
 * the input handler. Checking trims the text, grades it, publishes it to the lesson and reports
 * it; a right answer disables the field and removes the button.
 */
#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"
#include "player/parts.hpp"

namespace player {

namespace json = engine::json;

ui::Node MathInputProps::render(ui::Scope& scope) const {
  TypedAnswer answer_state = use_typed_answer(scope, "zelk-block zelk-block--math");
  auto context = scope.use_context<LessonContext>();
  EngineTexts texts = use_texts(scope);
  // These names refer to the members of `answer_state`, so moving `block_class` below empties that
  // member; it must not be read afterwards.
  auto& [input, checked, correct, text, is_checked, is_correct, solved, blank, block_class] = answer_state;
  auto on_input = answer_state.on_input();

  auto root = ui::el("div").cls(std::move(block_class));
  root.child(prompt_node(block.prompt));
  root.child(ui::el("div").cls("zelk-input-row").child(ui::el("input")
                                                          .cls("zelk-input zelk-input--mono")
                                                          .attr("type", "text")
                                                          .attr("placeholder", texts.math_placeholder)
                                                          .value(text)
                                                          .disabled(solved)
                                                          .on("input", on_input)));
  if (common.mode != RenderMode::Interactive || solved) {
    root.child(ui::Node());
  } else {
    auto on_check = [input, checked, correct, block = block, common = common, context] {
      if (checked.peek() && correct.peek()) return;
      std::string trimmed(trim_unicode(input.peek()));
      // An answer of whitespace alone is reported as wrong with an empty string. It is neither
      // graded nor written to the bound signal, which keeps its former value.
      if (trimmed.empty()) {
        checked.set(true);
        correct.set(false);
        deliver_block_event(common, context, Answered{common.block_id, json::Value(""), false});
        return;
      }
      json::Value answer(trimmed);
      const bool right = grade_answer(engine::Block(block), answer) == true;
      checked.set(true);
      correct.set(right);
      // The bound signal receives wrong answers as well as right ones. It has to be set before the
      // next line, which moves `answer` away.
      if (context) context->set_signal(block.bind, answer);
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
