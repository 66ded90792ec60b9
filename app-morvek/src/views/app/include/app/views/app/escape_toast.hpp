#pragma once
// The toast shown when leaving Learner mode is refused because an attempt is unfinished.

#include "ui/component.hpp"

namespace app {

struct EscapeToastProps {
  ui::Callback<void()> on_abandon;  // "Hủy lượt làm & Soạn bài"
  ui::Callback<void()> on_close;    // "✕"

  bool operator==(const EscapeToastProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
