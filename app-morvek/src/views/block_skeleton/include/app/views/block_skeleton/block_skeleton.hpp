#pragma once
// A placeholder card for a lesson block in generation: a label naming the kind of block and three shimmering
// grey lines. It has no state and no events; the shimmer and the line widths come from the composer's sheet.

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/component.hpp"

namespace app {

// The label of each block kind, numbered in the order of the block tags (text, multiple_choice, ...,
// match_pairs).
inline constexpr std::array<std::string_view, 11> kBlockSkeletonLabels{
    "📄 Generating explanation…",
    "🔘 Generating question…",
    "🔢 Generating numeric problem…",
    "∑ Generating math display…",
    "✍️ Generating math problem…",
    "🃏 Generating flashcard…",
    "✏️ Generating fill-in-blank…",
    "↕️ Generating drag-order task…",
    "🎚️ Generating slider exploration…",
    "🪜 Generating reveal ladder…",
    "🔗 Generating match-pairs task…",
};

struct BlockSkeletonProps {
  std::uint8_t block_kind = 0;  // 0 to 10; any other number shows the label of kind 0

  bool operator==(const BlockSkeletonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
