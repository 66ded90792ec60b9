#include "app/views/sections/pack_card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "app/pack_store/pack_store.hpp"
#include "app/views/sections/pack_request.hpp"
#include "app/views/style/sections.hpp"
#include "item_row_parts.hpp"

namespace app {

namespace {

// Whether this process has restored a pack with its interrupted items marked failed. The UI thread alone reads
// and writes it.
bool g_pack_restored = false;

namespace css = style::sections;
using item_row::Badge;

Badge item_badge(std::string_view status) {
  if (status == "saved") return {"đã lưu", css::kBadgeSaved};
  if (status == "failed") return {"thất bại", css::kBadgeFailed};
  if (status == "running") return {"đang chạy", css::kBadgeRunning};
  return {"chờ xử lý", css::kBadgeWaiting};
}

struct Tally {
  std::size_t saved = 0, failed = 0, running = 0, waiting = 0;
};

Tally tally(const PackProgress& pack) {
  Tally t;
  for (const PackProgressItem& item : pack.items) {
    if (item.status == "saved") ++t.saved;
    else if (item.status == "failed") ++t.failed;
    else if (item.status == "running") ++t.running;
    else ++t.waiting;
  }
  return t;
}

}  // namespace

std::vector<PackProgressItem> retry_failed_items_filter(const PackProgress& pack) {
  std::vector<PackProgressItem> failed;
  std::copy_if(pack.items.begin(), pack.items.end(), std::back_inserter(failed),
               [](const PackProgressItem& item) { return item.status == "failed"; });
  return failed;
}

std::optional<PackManifest> load_retry_manifest(const std::filesystem::path& data_dir, const std::string& pack_id) {
  if (!is_valid_pack_id(pack_id)) return std::nullopt;
  auto folder = checked_pack_dir(data_dir, pack_id);
  if (!folder) return std::nullopt;
  auto manifest = load_pack_manifest(*folder);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

std::vector<RetryPackItem> retry_pack_item_requests(const LiveHandles& live, const PackProgress& pack,
                                                    const std::vector<PackProgressItem>& items) {
  const Settings settings = live.props.settings.peek();
  const BlockTypeSet& kinds = live.props.enabled_block_types.peek();
  std::vector<RetryPackItem> requests;
  requests.reserve(items.size());
  for (const PackProgressItem& item : items) {
    RetryPackItem r;
    r.pack_id = pack.pack_id;
    r.pack_order = item.order;
    r.total_lessons = static_cast<std::uint32_t>(pack.items.size());
    r.topic_slug = item.topic_slug;
    r.title = item.title;
    r.source_text = item.source_text;
    r.difficulty = live.form.difficulty.peek();
    r.instruction_prompt = live.form.instruction_prompt.peek();
    r.target_language = live.form.target_language.peek();
    r.provider = ProviderConfig{settings.base_url, settings.api_key, settings.model};
    r.rotation_count = live.props.rotation_count.peek();
    r.enabled_block_types = std::vector<std::string>(kinds.begin(), kinds.end());
    r.pedagogy_style = live.props.pedagogy_style.peek();
    requests.push_back(std::move(r));
  }
  return requests;
}

namespace {

// Sends `requests` once the pack's manifest under `data_dir` has been read on a worker, with its difficulty and
// language when it could be had. The requests were built when the retry was clicked, from the pack as the card
// drew it and the status then; if either changed meanwhile (another run started, another pack or none is shown),
// what they were built on is gone and nothing is sent. `announce` is the log line of a retry of all failed items.
ui::Task<void> send_retries(LiveHandles live, PackProgress pack, DaemonStatus seen, std::filesystem::path data_dir,
                            std::vector<RetryPackItem> requests, std::optional<std::string> announce,
                            ui::Signal<bool> reading) {
  bool may_send = false;
  try {
    auto ready = api_key_ready(live);
    may_send = co_await ready;
  } catch (...) {
    reading.set(false);
    throw;
  }
  if (!may_send) {
    reading.set(false);
    co_return;
  }
  // Built at the click, perhaps before the stored key was read: they go with the key the settings hold now.
  const std::string key = live.props.settings.peek().api_key;
  for (RetryPackItem& r : requests) r.provider.api_key = key;
  auto job = ui::run_blocking([data_dir, id = pack.pack_id] { return load_retry_manifest(data_dir, id); });
  std::optional<PackManifest> manifest;
  try {
    manifest = co_await job;
  } catch (...) {
    reading.set(false);
    throw;
  }
  reading.set(false);
  if (live.props.daemon_status.peek() != seen || live.props.pack_run_view.peek() != pack) co_return;
  // A manifest that cannot be had (a folder gone or leading out of the data folder, an unreadable or corrupt
  // file, an id the store refuses) leaves the form's values; the requests go out all the same.
  if (manifest) {
    for (RetryPackItem& r : requests) {
      r.difficulty = manifest->difficulty;
      r.target_language = manifest->target_language;
    }
  }
  if (announce) live_log_append(live.props.event_log, std::move(*announce));
  for (RetryPackItem& r : requests) live.props.generation_coroutine.send(std::move(r));
}

void start_retries(const LiveHandles& live, const PackProgress& pack, const std::vector<PackProgressItem>& items,
                   std::optional<std::string> announce, const PackRetry& retry) {
  // One read at a time: a second click that reached the card before it drew its controls disabled is dropped.
  if (retry.reading.peek()) return;
  retry.reading.set(true);
  retry.tasks.spawn(send_retries(live, pack, live.props.daemon_status.peek(), live.props.settings.peek().data_dir,
                                 retry_pack_item_requests(live, pack, items), std::move(announce), retry.reading));
}

}  // namespace

void retry_pack_item_click(const LiveHandles& live, const PackProgress& pack, const PackProgressItem& item,
                           const PackRetry& retry) {
  start_retries(live, pack, {item}, std::nullopt, retry);
}

void retry_all_failed(const LiveHandles& live, const PackProgress& pack, const PackRetry& retry) {
  const std::vector<PackProgressItem> failed = retry_failed_items_filter(pack);
  start_retries(live, pack, failed, fmt::format("[client] Retrying {} failed items…", failed.size()), retry);
}

namespace {

// One scan of the packs folder at a time, across every section of the process: a scan removes the temporary
// files of saves it finds, and the first one of a process may be saving a manifest.
std::mutex g_pack_scan;

// Restore number `ticket`: the scan (and, for the first restore of a process, the rewrite) runs on a worker;
// its pack is shown only if this is still the newest restore, no pack is shown and the status is still `seen`:
// otherwise a run started meanwhile, or something newer was shown, and the result is dropped.
ui::Task<void> restore_pack(LiveHandles live, std::filesystem::path data_dir, bool first, std::uint64_t ticket,
                            DaemonStatus seen) {
  auto job = ui::run_blocking([data_dir, first]() -> std::optional<PackManifest> {
    const std::lock_guard lock(g_pack_scan);
    if (first) return persist_hydrated_manifest(data_dir);
    if (auto found = find_unfinished_pack(data_dir)) return std::move(found->manifest);
    return std::nullopt;
  });
  const auto scanned = [restore = live.form.restore] {
    restore.with_mut([](PackRestore& r) { --r.scanning; });
  };
  std::optional<PackManifest> manifest;
  try {
    manifest = co_await job;
  } catch (...) {
    scanned();
    throw;
  }
  scanned();
  if (live.form.restore.peek().newest != ticket || live.props.pack_run_view.peek() ||
      live.props.daemon_status.peek() != seen) {
    co_return;
  }
  if (manifest) live.props.pack_run_view.set(pack_progress_snapshot(*manifest, true));
}

}  // namespace

void hydrate_pack_on_mount(const LiveHandles& live, ui::Spawner tasks) {
  // Only the first restore of a process may rewrite a manifest: it comes before any request, so the pack it
  // finds is one that an earlier process left, never one the supervisor is working on.
  const bool first = !std::exchange(g_pack_restored, true);
  const PackRestore& restore = live.form.restore.peek();
  const bool shown = live.props.pack_run_view.read().has_value();
  const Settings& settings = live.props.settings.read();
  const DaemonStatus& status = live.props.daemon_status.peek();
  if (shown || settings.data_dir.empty() || generation_busy(status)) {
    // A restore under way would show a pack where none is wanted now, or one of another data folder.
    if (restore.scanning > 0) live.form.restore.with_mut([](PackRestore& r) { ++r.newest; });
    return;
  }
  std::uint64_t ticket = 0;
  live.form.restore.with_mut([&](PackRestore& r) {
    ticket = ++r.newest;
    ++r.scanning;
  });
  tasks.spawn(restore_pack(live, settings.data_dir, first, ticket, status));
}

void rearm_pack_restore() { g_pack_restored = false; }

ui::Node PackCardProps::render(ui::Scope& s) const {
  const PackRetry retry{s.use_signal(false), s.spawner()};
  const std::optional<PackProgress>& shown = live.props.pack_run_view.read();
  if (!shown) return {};
  const PackProgress& pack = *shown;
  const bool busy = generation_busy(live.props.daemon_status.read());
  const bool confirmed = live.form.retry_confirmed.read();
  const Tally t = tally(pack);
  const bool retry_offered = t.failed > 0 && pack.finished;
  const bool can_retry = retry_offered && !busy && confirmed;
  // While a retry reads the pack's manifest, its controls wait for it.
  const bool reading = retry.reading.read();
  // The handlers act on the pack as drawn now; one copy serves them all.
  const auto drawn = std::make_shared<const PackProgress>(pack);

  auto card = ui::el("div")
                  .id("pack-card")
                  .style(css::kCard);
  card.child(ui::el("div")
                 .style(css::kPackHeader)
                 .child(ui::el("span")
                            .id("pack-card-title")
                            .style(css::kPackTitle)
                            .text("📦 Bộ bài học: " + pack.source_filename),
                        ui::el("span")
                            .id("pack-card-tally")
                            .style(css::kPackTally)
                            .text(fmt::format("{}/{} đã lưu · {} thất bại · {} đang chạy · {} đang chờ", t.saved,
                                              pack.items.size(), t.failed, t.running, t.waiting))));
  if (retry_offered) {
    card.child(ui::el("label")
                   .id("pack-card-confirm")
                   .style(css::kPackConfirm)
                   .child(ui::el("input")
                              .id("pack-card-confirm-box")
                              .attr("type", "checkbox")
                              .checked(confirmed)
                              .on("change", [sig = live.form.retry_confirmed](const ui::Event& e) { sig.set(e.checked); }))
                   .text(" Tôi hiểu retry có thể gọi provider lần nữa và có thể phát sinh phí trùng."));
  }
  if (can_retry) {
    card.child(ui::el("div").style(css::kPackRetryRow).child(
        ui::el("button")
            .id("pack-card-retry-all")
            .attr("type", "button")
            .style(css::kPackRetryAll)
            .disabled(reading)
            .text(fmt::format("↻ Thử lại tất cả bài thất bại ({})", t.failed))
            .on_click([live = live, drawn, retry] { retry_all_failed(live, *drawn, retry); })));
  }
  if (!pack.finished) {
    card.child(ui::el("p")
                   .id("pack-card-running")
                   .style(css::kPackRunning)
                   .text("Đang tạo… Chức năng Thử lại sẽ khả dụng khi hoàn tất tạo bộ bài."));
  }

  std::vector<ui::Node> rows;
  rows.reserve(pack.items.size());
  for (std::size_t i = 0; i < pack.items.size(); ++i) {
    const PackProgressItem& item = pack.items[i];
    auto title =
        ui::el("div").style(css::kPackItemMain).child(ui::el("div").style(css::kPackItemTitle).text(item.title));
    if (item.error_message) {
      title.child(item_row::error_line("pack-item-error", *item.error_message));
    }
    auto row = ui::el("div")
                   .key(std::to_string(item.order) + "#" + std::to_string(i))
                   .cls("pack-item")
                   .attr("data-order", std::to_string(item.order))
                   .style(css::kPackItem)
                   .child(ui::el("span")
                              .style(css::kPackItemOrder)
                              .text(fmt::format("{}.", item.order)),
                          std::move(title),
                          item_row::badge("pack-item-badge", item_badge(item.status)));
    if (can_retry && item.status == "failed") {
      row.child(item_row::again_button("pack-item-retry", "↻ Thử lại")
                    .disabled(reading)
                    .on_click([live = live, drawn, i, retry] {
                      retry_pack_item_click(live, *drawn, drawn->items[i], retry);
                    }));
    }
    rows.push_back(std::move(row));
  }
  card.child(ui::el("div").id("pack-card-items").style(css::kPackItems).children(std::move(rows)));

  if (retry_offered && busy) {
    card.child(ui::el("p")
                   .id("pack-card-busy")
                   .style(css::kPackBusy)
                   .text("Chức năng Thử lại bị tắt khi đang có tiến trình tạo bài khác chạy."));
  }
  return card;
}

}  // namespace app
