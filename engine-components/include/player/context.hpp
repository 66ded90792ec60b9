#pragma once
// The optional lesson context a host provides above the blocks of a step, and the gated event delivery.

#include <optional>
#include <string_view>

#include "engine/json.hpp"
#include "engine/signal_map.hpp"
#include "player/render_mode.hpp"
#include "ui/signal.hpp"

namespace player {

// Shared between a host and its blocks: the lesson variables, a flag set after a block was solved, and the
// receiver of the events blocks send to the context. Copies share the same three signals.
struct LessonContext {
  ui::Signal<engine::SignalMap> signals;
  ui::Signal<bool> solved;
  ui::Signal<BlockEventHandler> handler;

  // A context with fresh signals: the given variables, `solved` false and no handler.
  static LessonContext make(engine::SignalMap variables = {});

  // Writes `value` at the signal path `path`. A path the map rejects prints "Failed to set signal {path}: {error}"
  // on standard error and changes nothing; the caller is not told.
  void set_signal(std::string_view path, engine::json::Value value) const;
  // Hands the event to the handler when one is set; otherwise drops it.
  void emit_event(BlockEvent event) const;

  bool operator==(const LessonContext&) const = default;
};

// Sends an answerable block's `Answered` (and the multiple-choice and slider `Changed`): dropped in DisplayOnly,
// else to `common.on_event` when set, else to the context when present, else dropped.
void deliver_block_event(const BlockCommon& common, const std::optional<LessonContext>& context, BlockEvent event);

// Sends a context-only event (flip, rung, drag and pair changes, pair matches) to the context when present.
void send_to_context(const std::optional<LessonContext>& context, BlockEvent event);

}  // namespace player
