#pragma once
// The list of saved lessons: a filter box with the count, two sort headers, a row with its buttons per lesson
// file, a row per file that could not be read, and the publish dialog of a row.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/state/viewer_tab.hpp"
#include "ui/component.hpp"
#include "ui/signal.hpp"

namespace app {

// What opening a row asks for: the lesson file and the teacher viewer's tab, Overview ("Xem") or Try ("Học thử").
using OpenLessonHandler = ui::Callback<void(std::filesystem::path, ViewerTab)>;

// What a host of the browser provides to learn when the browser's publish dialog is open: `open` is set while it
// is. The dialog covers the whole window, so the host makes its own controls inert meanwhile, as the browser does
// with its list, and the keyboard stays in the dialog.
struct LibraryDialogHost {
  ui::Signal<bool> open;
};

// What the App provides so that Escape closes an open publish dialog before the surface under it: while a
// browser shows its dialog, `close` holds the dialog's close.
struct PublishDialogEscape {
  ui::Signal<std::optional<ui::Callback<void()>>> close;
};

// Scans `folder` when mounted (on a worker) and lists what it found; a new `rescan` scans it again, keeping the
// filter and the order. Only the rows in and near the visible part of the list are drawn, so a list of thousands
// of lessons opens and filters as fast as a short one.
struct LibraryBrowserProps {
  std::filesystem::path folder;  // the root of the lesson tree
  std::string id_prefix;         // put before the ids of the filter box and the sort headers
  OpenLessonHandler on_open;     // "Xem" and "Học thử" of a row
  std::uint64_t rescan = 0;      // changed by a host that wrote into the folder meanwhile

  bool operator==(const LibraryBrowserProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
