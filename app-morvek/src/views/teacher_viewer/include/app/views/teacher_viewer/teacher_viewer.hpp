#pragma once
// The teacher viewer: a full-window overlay on one saved lesson file with a header (title, try badge, close), a
// bar of four tabs (library, curriculum, overview, try) and the body of the current tab. It keeps nothing of its
// own: the App's viewer signal holds the whole state, and only the current tab's body is mounted.

#include <cstdint>
#include <filesystem>

#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "ui/component.hpp"

namespace app {

struct TeacherViewerProps {
  std::filesystem::path folder;  // the lessons folder, handed on to the library tab
  ViewerSignal viewer_state;
  ui::Callback<void()> on_close;  // the close button; the App empties the signal
  std::uint64_t rescan = 0;       // a new value lists the folder again in the library tab

  bool operator==(const TeacherViewerProps&) const = default;
  // An empty div while the signal is empty.
  ui::Node render(ui::Scope& scope) const;
};

// Whether the file was read as ready; the try tab plays only ready lessons.
bool lesson_is_ready(const TeacherViewerState& state);

// The tab buttons' handlers: each sets the tab in one write (the try tab also starts a trial unless one runs, in
// that same write); nothing happens while no viewer is open.
void show_library_tab(const ViewerSignal& viewer);
void show_curriculum_tab(const ViewerSignal& viewer);
void show_overview_tab(const ViewerSignal& viewer);
void start_try_tab(const ViewerSignal& viewer);

}  // namespace app
