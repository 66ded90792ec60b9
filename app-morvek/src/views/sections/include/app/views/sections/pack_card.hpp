#pragma once
// The pack card of the live section: the pack in `pack_run_view` with a tally of its items, one row per item and
// the confirmed retries of failed items; and the restore of the newest unfinished pack when the section mounts.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/protocol.hpp"
#include "app/pack_store/pack_records.hpp"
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

// The manifest that retries of pack `pack_id` take their difficulty and language from: the one under the data
// folder `data_dir`, or nothing when it cannot be had (an id the store refuses, a folder gone or leading out of
// the data folder, an unreadable or corrupt file). Reads the disk: called on a worker.
std::optional<PackManifest> load_retry_manifest(const std::filesystem::path& data_dir, const std::string& pack_id);

// One "retry_pack_item" request per item of `items`, in order, for the pack as the card drew it, with the
// form's difficulty and language; prompt, provider and scope are read now. "total_lessons" is the number of all
// items. Touches no disk.
std::vector<RetryPackItem> retry_pack_item_requests(const LiveHandles& live, const PackProgress& pack,
                                                    const std::vector<PackProgressItem>& items);

// What the card's retries share: whether one is reading the pack's manifest (its controls are disabled
// meanwhile), and the card's tasks, which the reads belong to.
struct PackRetry {
  ui::Signal<bool> reading;
  ui::Spawner tasks;
};

// A retry builds its requests when clicked, then reads the pack's manifest (load_retry_manifest) on a worker
// and sends them with the manifest's difficulty and language, or the form's when it cannot be had. The requests
// are dropped when the status or the shown pack changed while the read ran, or the card went.

// "↻ Thử lại" of one row: sends its request; nothing is logged.
void retry_pack_item_click(const LiveHandles& live, const PackProgress& pack, const PackProgressItem& item,
                           const PackRetry& retry);

// "↻ Thử lại tất cả bài thất bại (n)": appends "[client] Retrying {n} failed items…", then sends one request per
// failed item in card order.
void retry_all_failed(const LiveHandles& live, const PackProgress& pack, const PackRetry& retry);

// The live section's first effect: while no pack is shown and no generation runs, the newest unfinished pack
// under the settings' data folder is shown (finished). The first time in a process, which comes before any
// request reached the supervisor, that pack's interrupted items are marked failed and saved; later times only
// read, so that no pack the supervisor has worked on since is rewritten. Runs again when the pack view or, while
// no pack is shown, the settings are written.
//
// The scan (and the save) runs on a worker, one at a time in the process, as a task of `tasks` (the section's);
// `form.restore` counts it while it runs, and the section looks as before a restore meanwhile. Its pack is
// shown only if no newer restore started (nor did the effect run again without one), no pack is shown and the
// status is the one it started with: else a generation started meanwhile, or something newer was shown.
void hydrate_pack_on_mount(const LiveHandles& live, ui::Spawner tasks);

// Lets the next restore mark and save interrupted items again, as the first one in a process does (for tests).
void rearm_pack_restore();

}  // namespace app
