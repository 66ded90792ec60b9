#pragma once
// The places in the teacher viewer that the library tab (tab 0) and the curriculum tab (tab 1) fill. Each takes
// exactly what its component is handed.

#include <filesystem>

#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "ui/node.hpp"

namespace app::viewer_slots {

// `LibraryTab` with a copy of the viewer's folder and the viewer signal.
ui::Node library_tab(const std::filesystem::path& folder, const ViewerSignal& viewer_state);
// `CurriculumTab`, which takes no props.
ui::Node curriculum_tab();

}  // namespace app::viewer_slots
