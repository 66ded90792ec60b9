#include "app/views/library/library_browser.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "app/library_scan/load_library_rows.hpp"
#include "app/views/library/publish_dialog.hpp"
#include "app/views/style/library.hpp"
#include "app/views/style/scroll_window.hpp"
#include "publish_gate.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;
namespace css = style::library;

// The list draws a window of rows of one fixed height; the window covers a view of up to about 2,000 pixels (a
// list as tall as a 4K screen). Its rows are keyed by their place in the list, so a new filter or order rewrites
// the texts of the rows already drawn instead of building new ones. A freshly loaded list first draws the rows
// that fill a usual view and the rest of the window a frame later, so that the first rows show as soon as the
// scan is done.
constexpr ScrollWindow kWindow{.pitch_px = css::kRowHeightPx, .step = 10};
constexpr std::size_t kWindowRows = 60;
constexpr std::size_t kFirstRows = 20;
constexpr std::chrono::milliseconds kFrame{16};

// The scan's result as the list uses it: the rows and the error texts, in scan order. The folded titles, needed
// only to filter or to order by title, are made the first time they are asked for, so that the first rows of a
// long list are drawn without waiting for them.
struct Listing {
  std::vector<LibraryRow> rows;
  std::vector<bool> released;  // beside each row: its lesson has a verified release
  std::vector<std::string> errors;

  std::span<const std::string> folded_titles() const {
    if (folded_.size() != rows.size()) {
      folded_.reserve(rows.size());
      for (const LibraryRow& row : rows) folded_.push_back(fold_title(row.title));
    }
    return folded_;
  }

 private:
  mutable std::vector<std::string> folded_;
};

ui::Task<Listing> load_listing(fs::path folder) {
  auto scan = load_library_rows(std::move(folder));
  LibraryScan result = co_await scan;
  Listing l;
  l.rows.reserve(result.entries.size());
  for (std::size_t i = 0; i < result.entries.size(); ++i) {
    LibraryEntry& e = result.entries[i];
    if (auto* row = std::get_if<LibraryRow>(&e)) {
      l.rows.push_back(std::move(*row));
      l.released.push_back(i < result.released.size() && result.released[i]);
    } else {
      l.errors.push_back(std::get<LessonFileError>(e).text());
    }
  }
  co_return l;
}

ui::Task<void> widen_window(ui::Signal<std::size_t> drawn_rows) {
  co_await ui::sleep_for(kFrame);
  drawn_rows.set(kWindowRows);
}

std::string local_minutes(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

const char* arrow(const LibrarySort& sort, LibrarySortColumn column) {
  if (sort.column != column) return "⇅";
  return sort.descending ? "↓" : "↑";
}

// A newly chosen column starts descending; the current one flips.
LibrarySort clicked(LibrarySort sort, LibrarySortColumn column) {
  if (sort.column == column) return {column, !sort.descending};
  return {column, true};
}

// One lesson row, a component of its own, so that a place of the list whose lesson stays the same is not drawn
// again. Its publish gate is evaluated whenever it is drawn, over the release state the scan found.
struct LibraryRowProps {
  LibraryRow row;
  bool released = false;
  OpenLessonHandler on_open;
  ui::Callback<void(LibraryRow)> on_publish;

  bool operator==(const LibraryRowProps&) const = default;

  ui::Node render(ui::Scope&) const {
    const PublishGate gate = publish_gate(row, released);
    const bool open = gate.open;
    auto title = ui::el("div").style(css::kTitleCell).child(ui::el("div").cls("library-title").style(css::kTitle).text(row.title));
    if (row.due_review_count > 0)
      title.child(ui::el("span").style(css::kDueBadge).text(std::to_string(row.due_review_count) + " Cần ôn"));
    return ui::el("div")
        .cls("library-row")
        .style(css::kRow)
        .child(std::move(title),
               ui::el("div").style(css::kModified).text(local_minutes(row.modified)),
               ui::el("div")
                   .style(css::kRowButtons)
                   .child(ui::el("button")
                              .cls("library-open-overview")
                              .style(css::kOpenOverviewButton)
                              .text("Xem")
                              .on_click([cb = on_open, path = row.path] { cb(path, ViewerTab::Overview); }),
                          ui::el("button")
                              .cls("library-open-try")
                              .style(css::kOpenTryButton)
                              .text("Học thử")
                              .on_click([cb = on_open, path = row.path] { cb(path, ViewerTab::Try); }),
                          ui::el("button")
                              .cls("library-publish")
                              .attr("title", gate.title)
                              .disabled(!open)
                              .style(open ? std::string(css::kPublishOpen) : std::string(css::kPublishClosed))
                              .text("Đăng")
                              .on_click([cb = on_publish, row = row, open] {
                                if (open) cb(row);
                              })));
  }
};

ui::Node error_row(std::size_t index, const std::string& text) {
  return ui::el("div")
      .key("err-" + std::to_string(index))
      .cls("library-error-row")
      .style(css::kErrorRow)
      .child(ui::el("div")
                 .style(css::kErrorCell)
                 .child(ui::el("span").style(css::kErrorLabel).text("Lỗi đọc file"),
                        ui::el("span").attr("title", text).style(css::kErrorMark).text("!")),
             ui::el("div"));
}

ui::Node placeholder_rows() {
  std::vector<ui::Node> rows;
  for (int i = 0; i < 5; ++i)
    rows.push_back(ui::el("div")
                       .key(std::to_string(i))
                       .style(css::kTwoColumnRow)
                       .child(ui::el("div").style(css::placeholder_title(60 + 7 * i)),
                              ui::el("div").style(css::kPlaceholderTime)));
  return ui::fragment(std::move(rows));
}

}  // namespace

ui::Node LibraryBrowserProps::render(ui::Scope& s) const {
  // One scan per mounted browser and `rescan`: a later change of the folder does not scan again. While a rescan
  // runs, the list it replaces stays.
  auto listing = s.use_resource(rescan, [folder = folder](std::uint64_t) { return load_listing(folder); });
  auto sort = s.use_signal(LibrarySort{});
  auto filter_text = s.use_signal(std::string());
  auto publish_target = s.use_signal(std::optional<LibraryRow>());
  auto window_start = s.use_signal(std::size_t{0});
  auto drawn_rows = s.use_signal(kFirstRows);
  auto tasks = s.spawner();
  auto order = s.use_memo([listing, filter_text, sort] {
    const auto& l = listing.value();
    if (!l) return std::vector<std::size_t>();
    const std::string& query = filter_text.read();
    const LibrarySort order = sort.read();
    const bool folded = !query.empty() || order.column == LibrarySortColumn::Title;
    return order_library_rows(l->rows, folded ? l->folded_titles() : std::span<const std::string>(), query, order);
  });
  const std::optional<LibraryDialogHost> host = s.use_context<LibraryDialogHost>();
  const std::optional<PublishDialogEscape> escape = s.use_context<PublishDialogEscape>();
  auto on_dialog_close = s.use_callback<void()>([publish_target, host, escape] {
    publish_target.set(std::nullopt);
    if (host) host->open.set(false);
    if (escape) escape->close.set(std::nullopt);
  });
  auto on_publish = s.use_callback<void(LibraryRow)>([publish_target, host, escape, on_dialog_close](LibraryRow row) {
    publish_target.set(std::move(row));
    if (host) host->open.set(true);
    if (escape) escape->close.set(on_dialog_close);
  });
  // A browser starts without a dialog, whatever a browser before it left behind.
  s.use_effect([host, escape] {
    if (host && host->open.peek()) host->open.set(false);
    if (escape && escape->close.peek()) escape->close.set(std::nullopt);
  });
  s.use_effect([listing, drawn_rows, tasks] {
    if (listing.value() && drawn_rows.peek() < kWindowRows) tasks.spawn(widen_window(drawn_rows));
  });

  const LibrarySort current = sort.read();
  // The dialog covers the list: while it is open, the keyboard cannot reach what lies under it.
  const auto& target = publish_target.read();
  const bool covered = target.has_value();
  auto toolbar = ui::el("div")
                     .style(css::kToolbar)
                     .flag("inert", covered)
                     .child(ui::el("input")
                                .id(id_prefix + "library-filter-input")
                                .attr("type", "text")
                                .attr("placeholder", "Lọc bài học…")
                                .focus_on_mount()
                                .value(filter_text.read())
                                .style(css::kFilterInput)
                                .on("input", [filter_text](const ui::Event& e) { filter_text.set(e.value); }));
  const auto& loaded = listing.value();
  if (loaded)
    toolbar.child(ui::el("span")
                      .id(id_prefix + "library-count")
                      .style(css::kCount)
                      .text(std::to_string(loaded->rows.size() + loaded->errors.size()) + " bài học"));

  auto header =
      ui::el("div")
          .style(css::kHeader)
          .flag("inert", covered)
          .child(ui::el("button")
                     .id(id_prefix + "library-sort-title")
                     .style(css::kSortButton)
                     .text(std::string("Tiêu đề ") + arrow(current, LibrarySortColumn::Title))
                     .on_click([sort] { sort.set(clicked(sort.peek(), LibrarySortColumn::Title)); }),
                 ui::el("button")
                     .id(id_prefix + "library-sort-modified")
                     .style(css::kSortButtonRight)
                     .text(std::string("Cập nhật ") + arrow(current, LibrarySortColumn::Modified))
                     .on_click([sort] { sort.set(clicked(sort.peek(), LibrarySortColumn::Modified)); }),
                 ui::el("span").style(css::kHeaderButtonsPlace));

  auto list = ui::el("div").id(id_prefix + "library-list").style(css::kList).flag("inert", covered);
  if (!loaded) {
    list.child(placeholder_rows());
  } else {
    const std::vector<std::size_t>& shown = order.read();
    const std::size_t total = shown.size() + loaded->errors.size();
    if (total == 0) {
      list.child(ui::el("div")
                     .id(id_prefix + "library-empty")
                     .style(css::kEmpty)
                     .text(filter_text.read().empty() ? "Không tìm thấy bài học nào trong thư mục này."
                                                         : "Không có bài học nào phù hợp với bộ lọc."));
    } else {
      // The lesson rows in the order shown, then the error rows.
      const auto row_at = [&](std::size_t i) {
        if (i >= shown.size()) return error_row(i - shown.size(), loaded->errors[i - shown.size()]);
        const std::size_t at = shown[i];
        return ui::component(LibraryRowProps{loaded->rows[at], loaded->released[at], on_open, on_publish})
            .key("row-" + std::to_string(i));
      };
      list.children(kWindow.children(kWindow.range(total, drawn_rows.read(), window_start.read()), total, row_at))
          .on("scroll", kWindow.on_scroll(window_start));
    }
  }

  return ui::el("div")
      .style(css::kBrowser)
      .child(std::move(toolbar), std::move(header), std::move(list),
             target ? ui::component(PublishDialogProps{*target, folder, on_dialog_close}) : ui::Node());
}

}  // namespace app
