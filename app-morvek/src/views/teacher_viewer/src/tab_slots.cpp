/*
 * Builds the library and curriculum tab nodes; the library one gets only the folder and signal,
 * with no rescan value passed.
 */
#include "tab_slots.hpp"

#include "app/views/curriculum/curriculum_tab.hpp"
#include "app/views/teacher_viewer/library_tab.hpp"

namespace app::viewer_slots {

ui::Node library_tab(const std::filesystem::path& folder, const ViewerSignal& viewer_state) {
  return ui::component(LibraryTabProps{folder, viewer_state});
}

ui::Node curriculum_tab() { return ui::component(curriculum::CurriculumTabProps{}); }

}  // namespace app::viewer_slots
