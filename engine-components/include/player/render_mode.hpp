#pragma once
// What every block component shares: the render mode, the events a block reports and the common props of the
// answerable kinds.

#include <cstdint>
#include <string>
#include <variant>

#include "engine/json.hpp"
#include "ui/component.hpp"

namespace player {

// DisplayOnly shows a block for reading: no check buttons and no gated events. Interactive lets it be answered.
enum class RenderMode : std::uint8_t { DisplayOnly = 0, Interactive = 1 };

// The learner pressed a check button; `correct` is true only when grading said correct.
struct Answered {
  std::string block_id;
  engine::json::Value answer;
  bool correct = false;
  bool operator==(const Answered&) const = default;
};
// The learner changed the block's state without checking it; `value` is the new state.
struct Changed {
  std::string block_id;
  engine::json::Value value;
  bool operator==(const Changed&) const = default;
};
// A flashcard was turned; `flipped` is true when the back is now shown.
struct Flipped {
  std::string block_id;
  bool flipped = false;
  bool operator==(const Flipped&) const = default;
};
// Rung `index` (from 0) of a reveal ladder was opened; rungs 0..index are open.
struct RungOpened {
  std::string block_id;
  std::uint64_t index = 0;
  bool operator==(const RungOpened&) const = default;
};
// One pair that a correct match-pairs check confirmed.
struct PairMatched {
  std::string block_id;
  std::string left;
  std::string right;
  bool operator==(const PairMatched&) const = default;
};

// What a block reports to its host or lesson context; the receiver owns it.
struct BlockEvent : std::variant<Answered, Changed, Flipped, RungOpened, PairMatched> {
  using variant::variant;
  // The id of the block that sent the event.
  const std::string& block_id() const;
};

// A host's receiver of block events; an empty callback means the host does not listen. Equality is identity.
using BlockEventHandler = ui::Callback<void(BlockEvent)>;

// The props part shared by the seven answerable kinds, built by the renderer on every render.
struct BlockCommon {
  std::string block_id;
  BlockEventHandler on_event;
  RenderMode mode = RenderMode::Interactive;
  bool operator==(const BlockCommon&) const = default;
};

}  // namespace player
