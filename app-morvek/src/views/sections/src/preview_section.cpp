#include "app/views/sections/preview_section.hpp"

namespace app {

// The preview is built with the player session; until then the section's card stays empty.
ui::Node PreviewSectionProps::render(ui::Scope&) const { return {}; }

}  // namespace app
