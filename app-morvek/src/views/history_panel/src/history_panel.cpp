#include "app/views/history_panel/history_panel.hpp"

namespace app {

// The list is built on the library scan; until then the panel's place at the foot of the composer stays empty.
ui::Node HistoryPanelProps::render(ui::Scope&) const { return {}; }

}  // namespace app
