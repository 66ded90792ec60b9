#pragma once
// The pack card of the live section: the pack in `pack_run_view` with a tally of its items, one row per item and
// the confirmed retries of failed items; and the restore of the newest unfinished pack when the section mounts.

#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"

namespace app {

// Drawn by the live section while `pack_run_view` holds a pack, inside the part of the section that the
// composer's lock disables.
struct PackCardProps {
  LiveHandles live;
  bool operator==(const PackCardProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The live section's first effect: while no pack is shown, the newest unfinished pack under the settings' data
// folder is restored into `pack_run_view` (finished). Runs again when what it read is written.
void hydrate_pack_on_mount(const LiveHandles& live);

}  // namespace app
