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
        } else if constexpr (std::is_same_v<B, engine::FillInBlankBlock>) {
          return ui::component(FillInBlankProps{.block = b, .common = common});
        } else {
          // Flashcard, drag order, slider, reveal ladder and match pairs have no component yet.
          return ui::Node();
        }
      },
      static_cast<const engine::BlockVariant&>(block));
  if (node.kind() == ui::Node::Kind::Empty) return node;
  return std::move(node).key(block.id());
}

}  // namespace player
