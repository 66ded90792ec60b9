#pragma once
// Small pieces of markup shared by the block components.

#include <string>

#include "ui/node.hpp"

namespace player {

// The `p` "zelk-block__prompt" holding the prompt, or an empty slot when the prompt is empty.
inline ui::Node prompt_node(const std::string& prompt) {
  if (prompt.empty()) return ui::Node();
  return ui::el("p").cls("zelk-block__prompt").text(prompt);
}

}  // namespace player
