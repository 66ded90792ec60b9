#pragma once
// The entry point of the player: one block of a lesson, rendered by the component of its kind.

#include "engine/lesson.hpp"
#include "player/render_mode.hpp"
#include "ui/component.hpp"

namespace player {

// Renders the component of the block's kind keyed by the block's id, so another id gets fresh local state and the
// same id keeps it. The answerable kinds get a `BlockCommon` with `on_event` and `mode`.
struct BlockRendererProps {
  engine::Block block;
  BlockEventHandler on_event;
  RenderMode mode = RenderMode::Interactive;
  bool operator==(const BlockRendererProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace player
