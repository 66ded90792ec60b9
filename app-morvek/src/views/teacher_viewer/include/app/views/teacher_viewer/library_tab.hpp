#pragma once
// The teacher viewer's library tab: the library browser inside the viewer, opening rows in the viewer itself.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "ui/component.hpp"

namespace app {

// Opening a row reads the file at once: the viewer then shows that lesson on the asked tab (a fresh trial for
// the try tab); a file that cannot be read is reported in a strip above the list and the viewer stays as it was.
struct LibraryTabProps {
  std::filesystem::path folder;
  ViewerSignal viewer_state;
  std::uint64_t rescan = 0;  // a new value lists the folder again (see LibraryBrowserProps)

  bool operator==(const LibraryTabProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
