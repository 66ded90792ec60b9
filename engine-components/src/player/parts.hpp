#pragma once
// Small pieces of markup shared by the block components.

#include <string>
#include <string_view>

#include "player/grading.hpp"
#include "ui/component.hpp"
#include "ui/node.hpp"

namespace player {

// The `p` "zelk-block__prompt" holding the prompt, or an empty slot when the prompt is empty.
inline ui::Node prompt_node(const std::string& prompt) {
  if (prompt.empty()) return ui::Node();
  return ui::el("p").cls("zelk-block__prompt").text(prompt);
}

// The answer state of a block answered by typing (numeric input, math input): the typed text, whether a check was
// made and whether it was right, the root class with its state suffix, and the input handler that keeps a solved
// block fixed and makes a new edit undo the last check. Its hooks run in a fixed order at the top of render.
struct TypedAnswer {
  ui::Signal<std::string> input;
  ui::Signal<bool> checked;
  ui::Signal<bool> correct;
  std::string text;
  bool is_checked = false;
  bool is_correct = false;
  bool solved = false;
  bool blank = false;
  std::string block_class;

  auto on_input() const {
    return [input = input, checked = checked, correct = correct](const ui::Event& e) {
      if (checked.peek() && correct.peek()) return;
      if (checked.peek()) checked.set(false);
      input.set(e.value);
    };
  }
};

inline TypedAnswer use_typed_answer(ui::Scope& scope, std::string_view root_class) {
  TypedAnswer a{scope.use_signal(std::string()), scope.use_signal(false), scope.use_signal(false)};
  a.text = a.input.read();
  a.is_checked = a.checked.read();
  a.is_correct = a.correct.read();
  a.solved = a.is_checked && a.is_correct;
  a.blank = trim_unicode(a.text).empty();
  a.block_class = std::string(root_class);
  if (a.solved) a.block_class += " is-correct";
  else if (a.is_checked) a.block_class += " is-wrong";
  return a;
}

}  // namespace player
