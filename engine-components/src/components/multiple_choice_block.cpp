#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"
#include "player/parts.hpp"

namespace player {

namespace {

std::string row_letter(std::size_t index) {
  // The index is taken as an 8-bit number before the remainder: row 256 is "A" again.
  auto small = static_cast<std::uint8_t>(index);
  return std::string(1, static_cast<char>('A' + small % 26));
}

}  // namespace

ui::Node MultipleChoiceProps::render(ui::Scope& scope) const {
  auto selected = scope.use_signal([] { return std::optional<std::string>(); });
  auto checked = scope.use_signal(false);
  auto last_block_id = scope.use_signal([&] { return block.id; });
  auto context = scope.use_context<LessonContext>();

  if (last_block_id.peek() != block.id) {
    last_block_id.set(block.id);
    selected.set(std::nullopt);
    checked.set(false);
  }

  const std::optional<std::string>& sel = selected.read();
  const bool is_checked = checked.read();
  const bool right = sel && *sel == block.correct_id;
  const bool solved = is_checked && right;
  const bool can_check = sel.has_value() && !is_checked;
  const bool interactive = common.mode == RenderMode::Interactive;

  // The list is a form of its own: radios group by name within their form, so another block with the same id
  // elsewhere in the window (a second lesson, another view of this one) keeps its own choice.
  auto list = ui::el("form").cls("zelk-choice-list");
  for (std::size_t i = 0; i < block.choices.size(); ++i) {
    const engine::Choice& choice = block.choices[i];
    const bool is_selected = sel && *sel == choice.id;
    std::string row_class = "zelk-choice";
    if (!is_checked) {
      if (is_selected) row_class += " is-selected";
    } else if (is_selected) {
      row_class += right ? " is-correct" : " is-wrong";
    } else if (right) {
      row_class += " is-dimmed";
    }
    auto on_change = [selected, checked, correct_id = block.correct_id, choice_id = choice.id, common = common,
                      context] {
      // The radios are disabled then; a page that still reports a change is ignored.
      if (common.mode != RenderMode::Interactive) return;
      if (checked.peek() && selected.peek() == correct_id) return;
      if (checked.peek()) checked.set(false);
      selected.set(choice_id);
      deliver_block_event(common, context, Changed{common.block_id, engine::json::Value(choice_id)});
    };
    list.child(ui::el("label")
                   .cls(std::move(row_class))
                   .child(ui::el("input")
                              .attr("type", "radio")
                              .cls("zelk-choice__input")
                              .attr("name", "mc_" + block.id)
                              .value(choice.id)
                              .checked(is_selected)
                              .disabled(solved || !interactive)
                              .on("change", on_change))
                   .child(ui::el("span").cls("zelk-choice__badge").text(row_letter(i)))
                   .child(ui::el("span").cls("zelk-choice__text").text(choice.text)));
  }

  auto root = ui::el("div").cls("zelk-block zelk-block--mc");
  root.child(prompt_node(block.prompt));
  root.child(std::move(list));
  // Hidden parts stay as empty slots so the feedback keeps its place in the diff.
  if (!interactive || is_checked) {
    root.child(ui::Node());
  } else {
    auto on_check = [selected, checked, block = block, common = common, context] {
      if (!selected.peek() || checked.peek()) return;
      checked.set(true);
      engine::json::Value answer(*selected.peek());
      const bool correct = grade_answer(engine::Block(block), answer) == true;
      deliver_block_event(common, context, Answered{common.block_id, std::move(answer), correct});
      if (context && correct) context->solved.set(true);
    };
    root.child(ui::el("button")
                   .cls(can_check ? "zelk-btn-check" : "zelk-btn-check is-disabled")
                   .attr("type", "button")
                   .disabled(!can_check)
                   .on_click(on_check)
                   .text("Kiểm tra đáp án"));
  }
  std::optional<bool> feedback;
  if (is_checked) feedback = right;
  root.child(ui::component(BlockFeedbackProps{
      .explanation = block.explanation.value_or(""), .class_ = "", .correct = feedback}));
  return root;
}

}  // namespace player
