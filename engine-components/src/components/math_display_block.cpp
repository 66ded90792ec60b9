/*
 * Shows a labelled formula by handing the block's LaTeX to the typesetting component. It keeps no
 * state of its own and neither grades nor reports anything.
 */
#include "player/components.hpp"
#include "player/feedback.hpp"
#include "player/typeset.hpp"

namespace player {

ui::Node MathDisplayProps::render(ui::Scope& scope) const {
  EngineTexts texts = use_texts(scope);
  return ui::el("div")
      .cls("zelk-block zelk-block--math-display")
      .child(ui::el("div")
                 .cls("zelk-math-display")
                 .child(ui::el("span").cls("zelk-math-display__eyebrow").text(texts.math_display_label))
                 .child(ui::component(TypesetTexProps{.tex = block.latex})));
}

}  // namespace player
