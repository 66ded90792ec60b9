/*
 * Shows one side of a card and turns it over on each click. A single signal holds the visible
 * side; the render picks the label, text and hint from it, and the click handler flips it and
 * reports the new side to the lesson. Nothing is graded, and the card can be turned any number of
 * times.
 */
#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"

namespace player {

ui::Node FlashcardProps::render(ui::Scope& scope) const {
  auto flipped = scope.use_signal(false);
  auto context = scope.use_context<LessonContext>();
  EngineTexts texts = use_texts(scope);

  const bool back = flipped.read();
  auto on_turn = [flipped, context, block_id = block.id] {
    // Peeked at click time rather than taken from `back`, so two clicks before the next render
    // still turn the card twice. The event carries the side now showing: true for the back.
    const bool now = !flipped.peek();
    flipped.set(now);
    send_to_context(context, Flipped{block_id, now});
  };
  return ui::el("div")
      .cls("zelk-block zelk-block--flash")
      .child(ui::el("button")
                 .cls(back ? "zelk-flash is-flipped" : "zelk-flash")
                 .attr("type", "button")
                 .on_click(on_turn)
                 .child(ui::el("span").cls("zelk-flash__eyebrow").text(back ? texts.card_back : texts.card_front),
                        ui::el("div")
                            .cls("zelk-flash__body")
                            .child(ui::el("span")
                                       .cls(back ? "zelk-flash__text zelk-flash__text--back" : "zelk-flash__text")
                                       .text(back ? block.back : block.front)),
                        ui::el("span")
                            .cls("zelk-flash__hint")
                            .text(back ? texts.card_flip_back_hint : texts.card_flip_hint)));
}

}  // namespace player
