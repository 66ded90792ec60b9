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
#include "publish_gate.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;

// The list draws a window of rows, moved in steps as the list scrolls, with empty space standing in for the rows
// above and below it. Rows have one fixed height so that a scroll offset tells which rows are in view; the window
// covers a view of up to about 2,000 pixels (a list as tall as a 4K screen). Its rows are keyed by their place in
// the list, so a new filter or order rewrites the texts of the rows already drawn instead of building new ones.
// A freshly loaded list first draws the rows that fill a usual view and the rest of the window a frame later, so
// that the first rows show as soon as the scan is done.
constexpr int kRowHeightPx = 52;
constexpr std::size_t kWindowStep = 10;
constexpr std::size_t kWindowRows = 60;
constexpr std::size_t kFirstRows = 20;
constexpr std::chrono::milliseconds kFrame{16};

// Added to the rows' own styles: the fixed height, the cells centred on one line and apart from each other.
constexpr const char* kRowHeight = "box-sizing:border-box;height:52px;align-items:center;column-gap:0.75rem;";
constexpr const char* kRowStyle =
    "display:grid;grid-template-columns:1fr 10rem auto;padding:0.75rem 1.25rem;border-bottom:1px solid #f1f3f5;";
constexpr const char* kTwoColumnRow =
    "display:grid;grid-template-columns:1fr 10rem;padding:0.75rem 1.25rem;border-bottom:1px solid #f1f3f5;";
constexpr const char* kSortButton =
    "background:none;border:none;cursor:pointer;text-align:left;font-size:0.8rem;font-weight:600;color:#495057;"
    "padding:0;";
constexpr const char* kSortButtonRight =
    "background:none;border:none;cursor:pointer;text-align:right;font-size:0.8rem;font-weight:600;color:#495057;"
    "padding:0;";
constexpr const char* kPublishOpen =
    "padding:0.25rem 0.7rem;border:1px solid #2b8a3e;background:white;color:#2b8a3e;border-radius:4px;"
    "cursor:pointer;font-size:0.8rem;font-weight:600;";
constexpr const char* kPublishClosed =
    "padding:0.25rem 0.7rem;border:1px solid #ced4da;background:#f1f3f5;color:#adb5bd;border-radius:4px;"
    "cursor:not-allowed;font-size:0.8rem;font-weight:600;";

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
    const bool open = publish_gate_open(row, released);
    auto title = ui::el("div")
                     .style("display:flex;align-items:center;gap:0.5rem;overflow:hidden;")
                     .child(ui::el("div")
                                .style("font-size:0.95rem;color:#212529;white-space:nowrap;overflow:hidden;"
                                       "text-overflow:ellipsis;")
                                .text(row.title));
    if (row.due_review_count > 0)
      title.child(ui::el("span")
                      .style("background:#fa5252;color:white;font-size:0.75rem;font-weight:600;padding:0.1rem 0.4rem;"
                             "border-radius:12px;white-space:nowrap;")
                      .text(std::to_string(row.due_review_count) + " Cần ôn"));
    return ui::el("div")
        .cls("library-row")
        .style(std::string(kRowStyle) + kRowHeight)
        .child(std::move(title),
               ui::el("div")
                   .style("font-size:0.8rem;color:#6c757d;text-align:right;white-space:nowrap;")
                   .text(local_minutes(row.modified)),
               ui::el("div")
                   .style("display:flex;gap:0.35rem;justify-content:flex-end;")
                   .child(ui::el("button")
                              .cls("library-open-overview")
                              .style("padding:0.25rem 0.7rem;border:1px solid #4a90d9;background:white;color:#4a90d9;"
                                     "border-radius:4px;cursor:pointer;font-size:0.8rem;font-weight:600;")
                              .text("Xem")
                              .on_click([cb = on_open, path = row.path] { cb(path, ViewerTab::Overview); }),
                          ui::el("button")
                              .cls("library-open-try")
                              .style("padding:0.25rem 0.7rem;border:none;background:#4a90d9;color:white;"
                                     "border-radius:4px;cursor:pointer;font-size:0.8rem;font-weight:600;")
                              .text("Học thử")
                              .on_click([cb = on_open, path = row.path] { cb(path, ViewerTab::Try); }),
                          ui::el("button")
                              .cls("library-publish")
                              .attr("title", open ? "Đăng bài lên Appwrite"
                                                  : "Cần bài Ready và cấu hình APPWRITE_* trong .env")
                              .disabled(!open)
                              .style(open ? kPublishOpen : kPublishClosed)
                              .text("Đăng")
                              .on_click([cb = on_publish, row = row, open] {
                                if (open) cb(row);
                              })));
  }
};

ui::Node error_row(std::size_t index, const std::string& text) {
  return ui::el("div")
      .key("err-" + std::to_string(index))
      .style(std::string(kTwoColumnRow) + kRowHeight)
      .child(ui::el("div")
                 .style("display:flex;align-items:center;gap:0.5rem;")
                 .child(ui::el("span").style("font-size:0.9rem;color:#adb5bd;font-style:italic;").text("Lỗi đọc file"),
                        ui::el("span")
                            .attr("title", text)
                            .style("font-size:0.75rem;background:#fff3cd;color:#856404;border:1px solid #ffc107;"
                                   "border-radius:3px;padding:0.1rem 0.35rem;cursor:help;")
                            .text("!")),
             ui::el("div"));
}

ui::Node placeholder_rows() {
  std::vector<ui::Node> rows;
  for (int i = 0; i < 5; ++i)
    rows.push_back(
        ui::el("div")
            .key(std::to_string(i))
            .style(kTwoColumnRow)
            .child(ui::el("div").style("height:1rem;border-radius:4px;background:#e9ecef;width:" +
                                       std::to_string(60 + 7 * i) + "%;"),
                   ui::el("div").style(
                       "height:1rem;border-radius:4px;background:#e9ecef;width:70%;justify-self:end;")));
  return ui::fragment(std::move(rows));
}

ui::Node spacer(const char* key, std::size_t rows) {
  return ui::el("div").key(key).style("height:" + std::to_string(rows * kRowHeightPx) + "px;");
}

}  // namespace

ui::Node LibraryBrowserProps::render(ui::Scope& s) const {
  // One scan per mounted browser: a later change of props does not scan again.
  auto listing = s.use_resource(0, [folder = folder](int) { return load_listing(folder); });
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
  auto on_publish = s.use_callback<void(LibraryRow)>([publish_target](LibraryRow row) {
    publish_target.set(std::move(row));
  });
  auto on_dialog_close = s.use_callback<void()>([publish_target] { publish_target.set(std::nullopt); });
  s.use_effect([listing, drawn_rows, tasks] {
    if (listing.value() && drawn_rows.peek() < kWindowRows) tasks.spawn(widen_window(drawn_rows));
  });

  const LibrarySort current = sort.read();
  auto toolbar = ui::el("div")
                     .style("display:flex;align-items:center;gap:0.75rem;padding:0.75rem 1.25rem;"
                            "border-bottom:1px solid #f1f3f5;")
                     .child(ui::el("input")
                                .id(id_prefix + "library-filter-input")
                                .attr("type", "text")
                                .attr("placeholder", "Lọc bài học…")
                                .focus_on_mount()
                                .value(filter_text.read())
                                .style("flex:1;padding:0.5rem 0.75rem;border:1px solid #ced4da;border-radius:6px;"
                                       "font-size:0.95rem;outline:none;box-sizing:border-box;")
                                .on("input", [filter_text](const ui::Event& e) { filter_text.set(e.value); }));
  const auto& loaded = listing.value();
  if (loaded)
    toolbar.child(ui::el("span")
                      .style("font-size:0.8rem;color:#6c757d;white-space:nowrap;")
                      .text(std::to_string(loaded->rows.size() + loaded->errors.size()) + " bài học"));

  auto header =
      ui::el("div")
          .style("display:grid;grid-template-columns:1fr 10rem auto;padding:0.5rem 1.25rem;background:#f8f9fa;"
                 "border-bottom:1px solid #dee2e6;column-gap:0.75rem;")
          .child(ui::el("button")
                     .id(id_prefix + "library-sort-title")
                     .style(kSortButton)
                     .text(std::string("Tiêu đề ") + arrow(current, LibrarySortColumn::Title))
                     .on_click([sort] { sort.set(clicked(sort.peek(), LibrarySortColumn::Title)); }),
                 ui::el("button")
                     .id(id_prefix + "library-sort-modified")
                     .style(kSortButtonRight)
                     .text(std::string("Cập nhật ") + arrow(current, LibrarySortColumn::Modified))
                     .on_click([sort] { sort.set(clicked(sort.peek(), LibrarySortColumn::Modified)); }),
                 ui::el("span").style("width:12.5rem;"));

  auto list = ui::el("div").style("flex:1;overflow-y:auto;");
  if (!loaded) {
    list.child(placeholder_rows());
  } else {
    const std::vector<std::size_t>& shown = order.read();
    const std::size_t total = shown.size() + loaded->errors.size();
    if (total == 0) {
      list.child(ui::el("div")
                     .style("padding:2rem;text-align:center;color:#6c757d;font-size:0.95rem;")
                     .text(filter_text.read().empty() ? "Không tìm thấy bài học nào trong thư mục này."
                                                         : "Không có bài học nào phù hợp với bộ lọc."));
    } else {
      // The window follows the scroll offset; a list that got shorter pulls it back within its length.
      const std::size_t window = drawn_rows.read();
      const std::size_t last_start = total > window ? total - window : 0;
      const std::size_t start = std::min(window_start.read(), last_start);
      const std::size_t end = std::min(total, start + window);
      std::vector<ui::Node> rows;
      rows.reserve(end - start + 2);
      rows.push_back(spacer("above", start));
      for (std::size_t i = start; i < end; ++i) {
        if (i < shown.size()) {
          const LibraryRow& row = loaded->rows[shown[i]];
          rows.push_back(ui::component(LibraryRowProps{row, loaded->released[shown[i]], on_open, on_publish})
                             .key("row-" + std::to_string(i)));
        } else {
          rows.push_back(error_row(i - shown.size(), loaded->errors[i - shown.size()]));
        }
      }
      rows.push_back(spacer("below", total - end));
      list.children(std::move(rows)).on("scroll", [window_start](const ui::Event& e) {
        const auto first_in_view = static_cast<std::size_t>(std::max(0.0, e.y) / kRowHeightPx);
        const std::size_t start = first_in_view / kWindowStep * kWindowStep;
        const std::size_t wanted = start >= kWindowStep ? start - kWindowStep : 0;
        if (wanted != window_start.peek()) window_start.set(wanted);
      });
    }
  }

  const auto& target = publish_target.read();
  return ui::el("div")
      .style("display:flex;flex-direction:column;flex:1;min-height:0;background:#fff;position:relative;")
      .child(std::move(toolbar), std::move(header), std::move(list),
             target ? ui::component(PublishDialogProps{*target, on_dialog_close}) : ui::Node());
}

}  // namespace app
