#pragma once
// The removal button of the selected book, right after the book column's header.

#include <filesystem>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "app/settings/settings.hpp"
#include "app/supervisor/supervisor.hpp"
#include "app/views/sections/live_section.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"

namespace app {

// The removal button, while a book id is selected, with the last removal's error below it. After a Yes in the
// native box the book leaves library.json, then its lessons (under the settings' data folder) and page images
// are deleted, and the authoring state starts afresh.
struct BookRemoveButtonProps {
  ui::Signal<Settings> settings;
  ui::Signal<BookLibrary> book_library;
  ui::Signal<std::optional<Uuid>> selected_book_id;
  ui::Signal<std::optional<std::string>> page_render_error;
  ui::Signal<std::optional<engine::json::Value>> lesson_draft;
  ui::Signal<std::optional<PackProgress>> pack_run_view;
  ui::Signal<EventLog> event_log;

  bool operator==(const BookRemoveButtonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
