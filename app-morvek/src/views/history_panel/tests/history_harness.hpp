#pragma once
// The history panel as the composer holds it, for tests and the benchmark: the selected book in a signal, so
// that a new filter reaches the same panel (a new root would start a fresh one).

#include <optional>
#include <string>

#include "app/views/history_panel/history_panel.hpp"

namespace testing_support {

struct HistoryHarnessProps {
  ui::Signal<std::string> folder;
  ui::Signal<std::optional<app::Uuid>> book;
  ui::Signal<app::DaemonStatus> status;
  bool operator==(const HistoryHarnessProps&) const = default;
  ui::Node render(ui::Scope&) const { return ui::component(app::HistoryPanelProps{folder, book.read(), status}); }
};

}  // namespace testing_support
