#include "app/views/history_panel/history_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <system_error>
#include <tuple>

#include "app/common/debug_text.hpp"
#include "app/views/style/history_panel.hpp"
#include "engine/lesson.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;
namespace css = style::history_panel;

// One row of the panel: the entry at `index` of the scan. Rows compare by their entry's content, so a new scan
// that found the same file unchanged leaves its row alone.
struct HistoryRowProps {
  HistoryScan scan;
  std::size_t index = 0;
  std::shared_ptr<const fs::path> folder;  // the scanned folder, which error rows name their file below

  const LibraryEntry& entry() const { return (*scan)[index]; }
  bool operator==(const HistoryRowProps& o) const { return entry() == o.entry() && *folder == *o.folder; }
  ui::Node render(ui::Scope&) const;
};

// Where an entry is, as its row names it: its path below the scanned folder, or the whole path of the folder
// itself or of one outside it (a link's target); names that are not UTF-8 have their invalid bytes replaced.
std::string entry_name(const fs::path& path, const fs::path& folder) {
  if (path.empty()) return {};
  const fs::path relative = path.lexically_relative(folder);
  const bool below = !relative.empty() && *relative.begin() != ".." && relative != ".";
  return engine::utf8::replace_invalid((below ? relative : path).native());
}

// A lesson whose title is blank is named by its file, so that its row is not an empty line.
ui::Node history_row(const LibraryRow& row, const fs::path& folder) {
  const std::string title = engine::is_blank(row.title) ? entry_name(row.path, folder) : row.title;
  auto details = ui::el("details").cls("history-row").child(
      ui::el("summary").style(css::kSummary).text(title),
      ui::el("p").cls("history-state").style(css::kLine).text("Trạng thái: " + lesson_state_text(row.generation_state)));
  if (row.source_book_id) {
    details.child(ui::el("p").cls("history-book").style(css::kLine).text("Nguồn sách: " + row.source_book_id->text()));
  }
  return details;
}

// A file or folder of the tree that could not be read: a row of its own, so that nothing goes missing silently.
ui::Node error_row(const LessonFileError& error, const fs::path& folder) {
  const std::string name = entry_name(error.path, folder);
  return ui::el("details").cls("history-row history-row--error").child(
      ui::el("summary")
          .style(css::kErrorSummary)
          .text(name.empty() ? std::string("⚠️ Không đọc được tệp bài học") : "⚠️ Không đọc được tệp bài học: " + name),
      ui::el("p").cls("history-error").style(css::kErrorLine).text(error.text()));
}

ui::Node HistoryRowProps::render(ui::Scope&) const {
  const LibraryEntry& e = entry();
  const auto* row = std::get_if<LibraryRow>(&e);
  return ui::el("div")
      .style(css::kRow)
      .child(row ? history_row(*row, *folder) : error_row(std::get<LessonFileError>(e), *folder));
}

// Where a row is keyed: its file, so that a row keeps its open or closed state when the list changes.
std::string row_key(const LibraryEntry& e, std::size_t index) {
  if (const auto* row = std::get_if<LibraryRow>(&e)) return row->path.native();
  return "#error-" + std::to_string(index);
}

using KeptRows = std::shared_ptr<const std::vector<std::size_t>>;

// The first `limit` rows of a list: the entries of `scan` at the places in `kept`. Equal while it is the same
// list drawn as far, whatever renders around it.
struct HistoryRowsProps {
  HistoryScan scan;
  KeptRows kept;
  std::size_t limit = 0;
  std::shared_ptr<const fs::path> folder;
  bool operator==(const HistoryRowsProps&) const = default;

  ui::Node render(ui::Scope&) const {
    std::vector<ui::Node> rows;
    rows.reserve(limit);
    for (std::size_t i = 0; i < limit; ++i) {
      const std::size_t at = (*kept)[i];
      rows.push_back(ui::component(HistoryRowProps{scan, at, folder}).key(row_key((*scan)[at], at)));
    }
    return ui::el("div").children(std::move(rows));
  }
};

// One list as it was drawn, under the key of its folder and filter.
struct ShownList {
  std::string key;
  HistoryRowsProps rows;
};

// The part of the list that is drawn, for the folder and filter it was drawn for, and the rows of the list before
// it while they wait to be taken out.
struct DrawnRows {
  std::string folder;
  std::optional<Uuid> book;
  std::size_t limit = kHistoryFirstRows;
  std::optional<ShownList> shown;
  std::optional<ShownList> retired;
  std::uint64_t retirements = 0;
  std::shared_ptr<const fs::path> shown_folder;  // one per folder, so that the rows' props stay equal
};

// A frame later, one more step of rows, unless the list was started over meanwhile.
ui::Task<void> draw_more(std::shared_ptr<DrawnRows> view, ui::Signal<std::uint64_t> grown, std::size_t from) {
  co_await ui::sleep_for(std::chrono::milliseconds(16));
  if (view->limit != from) co_return;
  view->limit = from + kHistoryRowStep;
  grown.set(grown.peek() + 1);
}

// A frame later, the rows of the last list leave the tree.
ui::Task<void> take_out_retired(std::shared_ptr<DrawnRows> view, ui::Signal<std::uint64_t> grown,
                                std::uint64_t retirement) {
  co_await ui::sleep_for(std::chrono::milliseconds(16));
  if (view->retirements != retirement) co_return;
  view->retired.reset();
  grown.set(grown.peek() + 1);
}

}  // namespace

HistoryScan scan_history_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::symlink_status(folder, ec).type() == fs::file_type::not_found) {
    return std::make_shared<const std::vector<LibraryEntry>>();
  }
  return std::make_shared<const std::vector<LibraryEntry>>(scan_lesson_folder(folder));
}

std::vector<std::size_t> history_filter(const std::vector<LibraryEntry>& scan, const std::optional<Uuid>& book_id) {
  std::vector<std::size_t> kept;
  // Without a book every entry stays: the list is not read at all, which after a scan on a worker would first
  // bring every entry into this thread's cache.
  if (!book_id) {
    kept.resize(scan.size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});
    return kept;
  }
  kept.reserve(scan.size());
  for (std::size_t i = 0; i < scan.size(); ++i) {
    const auto* row = std::get_if<LibraryRow>(&scan[i]);
    if (!book_id || (row && row->source_book_id == book_id)) kept.push_back(i);
  }
  return kept;
}

std::string lesson_state_text(const LessonGenerationState& state) {
  if (std::holds_alternative<GenerationReady>(state)) return "Ready";
  if (const auto* g = std::get_if<GenerationGenerating>(&state)) {
    return fmt::format("Generating {{ last_block_idx: {} }}", g->last_block_idx);
  }
  return "Errored { reason: " + debug_quoted(std::get<GenerationErrored>(state).reason) + " }";
}

ui::Node HistoryPanelProps::render(ui::Scope& s) const {
  const std::string& folder = scan_folder.read();

  auto scan = s.use_resource(std::tuple(folder, filter_book_id), [](const auto& key) -> ui::Task<HistoryScan> {
    auto job = ui::run_blocking([folder = fs::path(std::get<0>(key))] { return scan_history_folder(folder); });
    co_return co_await job;
  });
  // A run that ended has saved its lessons: the folder is scanned again.
  auto last_kind = s.use_signal([&] { return std::make_shared<DaemonStatus::Kind>(daemon_status.peek().kind); }).peek();
  s.use_effect([status = daemon_status, last_kind, scan] {
    const DaemonStatus::Kind kind = status.read().kind;
    const bool ended = kind != *last_kind && (kind == DaemonStatus::Kind::Done || kind == DaemonStatus::Kind::Failed);
    *last_kind = kind;
    if (ended) scan.reload();
  });
  const HistoryScan entries = scan.value() ? *scan.value() : HistoryScan();
  const KeptRows kept = s.use_memo(std::tuple(entries, filter_book_id), [entries, book = filter_book_id] {
                          return std::make_shared<const std::vector<std::size_t>>(
                              entries ? history_filter(*entries, book) : std::vector<std::size_t>());
                        }).read();

  // How many of the kept rows are drawn: the first ones at once, then a step per frame. Another folder or filter
  // starts over at once, in this render, so that it never draws a long list first; a new scan of the same list
  // keeps what is drawn.
  auto view = s.use_signal([] { return std::make_shared<DrawnRows>(); }).peek();
  auto grown = s.use_signal(std::uint64_t{0});
  grown.read();
  if (view->folder != folder || view->book != filter_book_id) {
    std::optional<ShownList> last = std::move(view->shown);
    const std::uint64_t retirements = view->retirements;
    *view = DrawnRows{folder, filter_book_id, kHistoryFirstRows, std::nullopt, std::nullopt, retirements, nullptr};
    // Taking thousands of rows out of the tree costs far more than drawing the first rows of the new list: the
    // old rows stay a frame longer, hidden, so that the new list shows at once.
    if (last && last->rows.limit > kHistoryFirstRows) {
      view->retired = std::move(last);
      ++view->retirements;
    }
  }
  const std::size_t limit = std::min(view->limit, kept->size());
  auto tasks = s.spawner();
  s.use_effect(std::tuple(limit, kept->size()), [view, grown, tasks, limit, total = kept->size()] {
    if (limit < total) tasks.spawn(draw_more(view, grown, limit));
  });
  s.use_effect(view->retirements, [view, grown, tasks, retirement = view->retirements] {
    if (view->retired) tasks.spawn(take_out_retired(view, grown, retirement));
  });

  auto section = ui::el("section")
                     .id("history-panel")
                     .style(css::kPanel)
                     .child(ui::el("h3").style(css::kHeading).text("Lịch sử bài học"));
  if (view->retired) {
    section.child(ui::el("div").key(view->retired->key).style(css::kHidden).child(
        ui::component(view->retired->rows)));
  }
  // Keyed by the list it shows: another folder or filter gives new rows under a new block.
  const std::string list_key = folder + "|" + (filter_book_id ? filter_book_id->text() : std::string());
  if (!entries || kept->empty()) {
    view->shown.reset();
    const std::optional<std::string>& failed = scan.error();
    if (entries) {
      return std::move(section).child(
          ui::el("p").key("empty").id("history-empty").style(css::kEmpty).text(
              "Chưa có bài học nào được tạo."));
    }
    return std::move(section).child(
        ui::el("p")
            .key("loading")
            .id("history-loading")
            .style(failed ? std::string(css::kLoadFailed) : std::string(css::kLoading))
            .text(failed ? "⚠️ " + *failed : std::string("Đang tải…")));
  }
  if (!view->shown_folder || *view->shown_folder != fs::path(folder))
    view->shown_folder = std::make_shared<const fs::path>(folder);
  view->shown = ShownList{list_key, HistoryRowsProps{entries, kept, limit, view->shown_folder}};
  return std::move(section).child(ui::el("div").key(list_key).id("history-rows").child(
      ui::component(view->shown->rows)));
}

}  // namespace app
