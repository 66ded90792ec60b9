/*
 * Makes the trial session from the loaded lesson, unless one exists.
 */
#include "app/views/teacher_viewer/teacher_viewer_state.hpp"

namespace app {

void TeacherViewerState::ensure_trial() {
  if (!trial) trial = LessonSession(file.lesson.lesson);
}

}  // namespace app
