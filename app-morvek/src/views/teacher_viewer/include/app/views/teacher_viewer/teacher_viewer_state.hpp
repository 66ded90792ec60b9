#pragma once
// The state of the open teacher viewer: the lesson file it shows, its tab and the trial of the try tab.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/lesson_file/lesson_file.hpp"
#include "app/session/session.hpp"
#include "app/state/viewer_tab.hpp"
#include "ui/signal.hpp"

namespace app {

struct TeacherViewerState {
  std::filesystem::path path;          // the file that was opened
  LessonFile file;                     // its content as read; never written back
  std::optional<LessonSession> trial;  // the try tab's session, a copy of the file's lesson
  std::uint64_t selected_step = 0;     // the step chosen in the overview
  ViewerTab tab = ViewerTab::Library;

  // Starts a fresh trial of the file's lesson (step 0, Answering, no mastery) unless one is running.
  void ensure_trial();

  bool operator==(const TeacherViewerState&) const = default;
};

// The App's viewer signal, shared by the viewer and its tabs; empty while no viewer is open.
using ViewerSignal = ui::Signal<std::optional<TeacherViewerState>>;

// Changes the open viewer's state in one write; does nothing (and writes nothing) while no viewer is open.
template <class F>
void update_viewer(const ViewerSignal& viewer, F&& change) {
  if (!viewer.peek()) return;
  viewer.with_mut([&](std::optional<TeacherViewerState>& st) { change(*st); });
}

}  // namespace app
