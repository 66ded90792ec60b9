#pragma once
// The lesson library as a modal panel over the main window.

#include <cstdint>
#include <filesystem>

#include "app/views/library/library_browser.hpp"
#include "ui/component.hpp"

namespace app {

// A dimmed backdrop (a click on it closes) with the panel: the title bar with its close button and the library
// browser. Opening a row first asks to close the overlay, then to open the lesson.
struct LibraryOverlayProps {
  std::filesystem::path folder;
  ui::Callback<void()> on_close;
  OpenLessonHandler on_open;
  std::uint64_t rescan = 0;  // a new value lists the folder again (see LibraryBrowserProps)

  bool operator==(const LibraryOverlayProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
