/*
 * Turns one engine block into the node of the component that draws its kind. The block is visited
 * as a variant, so the branch is chosen by the type it holds, and each branch fills the props of
 * one component. Text, display maths, flashcard and reveal ladder blocks need only the block
 * itself; the other kinds also receive the id, event callback and mode gathered in `common`.
 */
#include "player/block_renderer.hpp"

#include "player/components.hpp"

namespace player {

ui::Node BlockRendererProps::render(ui::Scope&) const {
  BlockCommon common{.block_id = block.id(), .on_event = on_event, .mode = mode};
  ui::Node node = std::visit(
      [&](const auto& b) -> ui::Node {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, engine::TextBlock>) {
          return ui::component(TextBlockProps{.block = b});
        } else if constexpr (std::is_same_v<B, engine::MathDisplayBlock>) {
          return ui::component(MathDisplayProps{.block = b});
        } else if constexpr (std::is_same_v<B, engine::MultipleChoiceBlock>) {
          return ui::component(MultipleChoiceProps{.block = b, .common = common});
        } else if constexpr (std::is_same_v<B, engine::NumericInputBlock>) {
          return ui::component(NumericInputProps{.block = b, .common = common});
        } else if constexpr (std::is_same_v<B, engine::MathInputBlock>) {
          return ui::component(MathInputProps{.block = b, .common = common});
        } else if constexpr (std::is_same_v<B, engine::FlashcardBlock>) {
          return ui::component(FlashcardProps{.block = b});
        } else if constexpr (std::is_same_v<B, engine::FillInBlankBlock>) {
          return ui::component(FillInBlankProps{.block = b, .common = common});
        } else if constexpr (std::is_same_v<B, engine::DragOrderBlock>) {
          return ui::component(DragOrderProps{.block = b, .common = common});
        } else if constexpr (std::is_same_v<B, engine::SliderExploreBlock>) {
          return ui::component(SliderExploreProps{.block = b, .common = common});
        } else if constexpr (std::is_same_v<B, engine::RevealLadderBlock>) {
          return ui::component(RevealLadderProps{.block = b});
        } else {
          // The last branch accepts match-pairs alone. A kind added to the variant without a
          // branch above it stops the build here.
          static_assert(std::is_same_v<B, engine::MatchPairsBlock>, "every block kind has a component");
          return ui::component(MatchPairsProps{.block = b, .common = common});
        }
      },
      static_cast<const engine::BlockVariant&>(block));
  // Keying by block id ties the component's signals to that block: another id in the same place
  // starts with fresh state.
  return std::move(node).key(block.id());
}

}  // namespace player
