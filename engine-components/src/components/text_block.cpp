/*
 * Draws a block's text as one paragraph, without any state.
 */
#include "player/components.hpp"

namespace player {

ui::Node TextBlockProps::render(ui::Scope&) const {
  return ui::el("p").cls("zelk-block zelk-block--text").text(block.content);
}

}  // namespace player
