#include "tab_slots.hpp"

namespace app::viewer_slots {

ui::Node library_tab(const std::filesystem::path&, const ViewerSignal&) { return {}; }

ui::Node curriculum_tab() { return {}; }

}  // namespace app::viewer_slots
