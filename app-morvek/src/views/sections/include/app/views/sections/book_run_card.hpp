#pragma once
// The place after the generate button: the current book run with its resume, cancel and regenerate actions,
// or, while the selected book has no current run, the book's own generation state.

#include <optional>

#include "app/book/library/records.hpp"
#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"

namespace app {

// Drawn while `current_book_run` holds a run. It sits outside the part of the section that the composer's lock
// disables: its buttons follow only their own conditions. Its changes of library.json go through
// update_library (load, change and save in one step).
struct BookRunCardProps {
  LiveHandles live;
  bool operator==(const BookRunCardProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Drawn while there is no current run: the errored or generating state of the selected book, or nothing.
struct BookGenerationBoxProps {
  ui::Signal<std::optional<BookGenerationState>> generation_state;
  bool operator==(const BookGenerationBoxProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
