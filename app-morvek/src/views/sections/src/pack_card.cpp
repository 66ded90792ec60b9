#include "app/views/sections/pack_card.hpp"

namespace app {

// The card and the restore are built with the retries; until then the place stays empty.
ui::Node PackCardProps::render(ui::Scope&) const { return {}; }

void hydrate_pack_on_mount(const LiveHandles&) {}

}  // namespace app
