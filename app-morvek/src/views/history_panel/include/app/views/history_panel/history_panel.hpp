#pragma once
// The history panel: the lesson files of one folder tree, one collapsible row each with its title, generation
// state and source book; only the lessons of the selected book while one is selected.

#include <optional>
#include <string>

#include "app/common/uuid.hpp"
#include "ui/component.hpp"

namespace app {

struct HistoryPanelProps {
  ui::Signal<std::string> scan_folder;     // the folder to list, as path text
  std::optional<Uuid> filter_book_id;      // the selected book at the composer's render; none: all lessons

  bool operator==(const HistoryPanelProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
