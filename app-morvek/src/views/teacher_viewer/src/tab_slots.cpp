#include "tab_slots.hpp"

#include "app/views/curriculum/curriculum_tab.hpp"

namespace app::viewer_slots {

ui::Node library_tab(const std::filesystem::path&, const ViewerSignal&) { return {}; }

ui::Node curriculum_tab() { return ui::component(curriculum::CurriculumTabProps{}); }

}  // namespace app::viewer_slots
