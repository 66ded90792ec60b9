#pragma once
// The pack card of the live section: the pack in `pack_run_view` with a tally of its items, one row per item and
// the confirmed retries of failed items; and the restore of the newest unfinished pack when the section mounts.

#include <vector>

#include "app/ipc/protocol.hpp"
#include "app/supervisor/supervisor.hpp"
#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"

namespace app {

// Drawn by the live section while `pack_run_view` holds a pack, inside the part of the section that the
// composer's lock disables. The retry buttons are there only for a finished pack with failed items, while no
// generation runs and once the author has ticked the confirmation box.
struct PackCardProps {
  LiveHandles live;
  bool operator==(const PackCardProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The items whose status is exactly "failed", in card order.
std::vector<PackProgressItem> retry_failed_items_filter(const PackProgress& pack);

// One "retry_pack_item" request per item of `items`, in order, for the pack as the card drew it. Difficulty and
// language come from the pack's manifest under the settings' data folder (loaded once), or from the form when
// it cannot be loaded; prompt, provider and scope are read now. "total_lessons" is the number of all items.
std::vector<RetryPackItem> retry_pack_item_requests(const LiveHandles& live, const PackProgress& pack,
                                                    const std::vector<PackProgressItem>& items);

// "↻ Thử lại" of one row: sends its request; nothing is logged.
void retry_pack_item_click(const LiveHandles& live, const PackProgress& pack, const PackProgressItem& item);

// "↻ Thử lại tất cả bài thất bại (n)": appends "[client] Retrying {n} failed items…", then sends one request per
// failed item in card order.
void retry_all_failed(const LiveHandles& live, const PackProgress& pack);

// The live section's first effect: while no pack is shown and no generation runs, the newest unfinished pack
// under the settings' data folder is shown (finished). The first time in a process, which comes before any
// request reached the supervisor, that pack's interrupted items are marked failed and saved; later times only
// read, so that no pack the supervisor has worked on since is rewritten. Runs again when the pack view or, while
// no pack is shown, the settings are written.
void hydrate_pack_on_mount(const LiveHandles& live);

// Lets the next restore mark and save interrupted items again, as the first one in a process does (for tests).
void rearm_pack_restore();

}  // namespace app
