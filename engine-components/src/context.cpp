/*
 * Connects blocks with the lesson around them through shared signals: the lesson's variables, a
 * solved flag and one event handler. Blocks hand their events to the free functions at the end,
 * which choose the receiver.
 */
#include "player/context.hpp"

#include <cstdio>
#include <string>

namespace player {

// The reference points into this event and must not outlive it.
const std::string& BlockEvent::block_id() const {
  return std::visit([](const auto& e) -> const std::string& { return e.block_id; },
                    static_cast<const variant&>(*this));
}

LessonContext LessonContext::make(engine::SignalMap variables) {
  return LessonContext{.signals = ui::Signal<engine::SignalMap>(std::move(variables)),
                       .solved = ui::Signal<bool>(false),
                       .handler = ui::Signal<BlockEventHandler>(BlockEventHandler{})};
}

void LessonContext::set_signal(std::string_view path, engine::json::Value value) const {
  // Carries the failure out of the callback. It is only printed to stderr; the caller is not told.
  std::optional<engine::SignalPathError> error;
  signals.with_mut([&](engine::SignalMap& map) {
    auto r = engine::set_signal_path(map, path, std::move(value));
    if (!r) error = std::move(r.error());
  });
  if (error) {
    std::string line = "Failed to set signal " + std::string(path) + ": " + error->text() + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

void LessonContext::emit_event(BlockEvent event) const {
  BlockEventHandler h = handler.peek();  // a copy: the handler may replace itself
  if (h) h(std::move(event));
}

void deliver_block_event(const BlockCommon& common, const std::optional<LessonContext>& context, BlockEvent event) {
  if (common.mode != RenderMode::Interactive) return;
  // The block's own handler takes precedence, and the context then receives nothing, so an event
  // is never delivered twice.
  if (common.on_event) {
    common.on_event(std::move(event));
  } else if (context) {
    context->emit_event(std::move(event));
  }
}

void send_to_context(const std::optional<LessonContext>& context, BlockEvent event) {
  if (context) context->emit_event(std::move(event));
}

}  // namespace player
