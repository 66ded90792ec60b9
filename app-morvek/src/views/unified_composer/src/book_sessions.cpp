#include "book_sessions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

namespace look = style::composer;

using LessonsChange = std::function<void(std::vector<PlannedLesson>&)>;

// Saves a change of the book's planned lessons; a failed save leaves the list as it was (the ticks show their
// stored state again) and says why in the page preview's error line. `saving` is set while it runs.
ui::Task<void> change_planned_lessons(SessionsEdit st, ui::Signal<bool> saving, LessonsChange change) {
  auto applying = apply_library_change(st.book_library, [book_id = st.book_id, change](BookLibrary& library) {
    auto book = library.books.find(book_id);
    if (book != library.books.end() && book->second.planned_lessons) change(*book->second.planned_lessons);
  });
  std::expected<void, std::string> saved;
  try {
    saved = co_await applying;
  } catch (...) {
    saving.set(false);
    throw;
  }
  saving.set(false);
  if (!saved) st.page_render_error.set("Không lưu được thư viện: " + saved.error());
}

struct StatusLook {
  const char* glyph;
  std::string_view style;
  std::string text;
};

StatusLook status_look(const PlannedLessonStatus& status) {
  if (std::holds_alternative<StatusGenerating>(status)) return {"⟳", look::kSessionStatusGenerating, "Đang tạo..."};
  if (std::holds_alternative<StatusCompleted>(status)) return {"✓", look::kSessionStatusCompleted, {}};
  if (const auto* f = std::get_if<LessonFailed>(&status)) return {"✗", look::kSessionStatusFailed, f->message};
  return {"○", look::kSessionStatusPending, {}};
}

// One row: its own component, so that a tick or a click re-renders only the rows whose look changed.
struct SessionRowProps {
  ui::Callback<void(LessonsChange)> change;
  ui::Signal<std::optional<Uuid>> viewed_session_id;
  PlannedLesson lesson;
  bool viewed = false;
  bool waiting = false;  // a change of the list is being saved
  bool operator==(const SessionRowProps&) const = default;

  ui::Node render(ui::Scope&) const {
    const StatusLook status = status_look(lesson.status);
    auto indicator = ui::el("div")
                         .cls("book-session-status")
                         .attr("title", status.text)
                         .style(std::string(status.style))
                         .child(ui::el("span").text(status.glyph));
    if (!status.text.empty()) indicator.child(ui::el("span").style(look::kSessionStatusText).text(status.text));
    return ui::el("div")
        .cls("book-session-row")
        .attr("data-session", lesson.id.text())
        .style(std::string(viewed ? look::kSessionRowViewed.view() : look::kSessionRow.view()))
        .on_click([viewed_id = viewed_session_id, id = lesson.id] { viewed_id.set(id); })
        .child(ui::el("input")
                   .attr("type", "checkbox")
                   .checked(lesson.selected)
                   .disabled(waiting)
                   .style(look::kSessionTick)
                   // A tick must not also open the session in the viewer.
                   .on("click", nullptr, {.stop_propagation = true})
                   .on("change",
                       [change = change, id = lesson.id] {
                         change([id](std::vector<PlannedLesson>& lessons) {
                           auto it = std::find_if(lessons.begin(), lessons.end(),
                                                  [&](const PlannedLesson& p) { return p.id == id; });
                           if (it != lessons.end()) it->selected = !it->selected;
                         });
                       }),
               ui::el("div")
                   .style(look::kSessionBody)
                   .child(ui::el("div")
                              .style(look::kSessionTitle)
                              .text(fmt::format("{}. {}", lesson.order, lesson.title)),
                          ui::el("div")
                              .style(look::kMutedSmall)
                              .text(fmt::format("{} từ", engine::utf8::word_count(lesson.source_text)))),
               std::move(indicator));
  }
};

struct ProgressLine {
  std::string text;
  std::string_view style;
};

ProgressLine progress_line(const std::vector<PlannedLesson>& lessons) {
  std::size_t completed = 0, generating = 0, failed = 0;
  for (const PlannedLesson& p : lessons) {
    completed += std::holds_alternative<StatusCompleted>(p.status);
    generating += std::holds_alternative<StatusGenerating>(p.status);
    failed += std::holds_alternative<LessonFailed>(p.status);
  }
  const std::size_t total = lessons.size();
  if (failed > 0) return {fmt::format("✗ Lỗi: {}/{} bài thất bại", failed, total), look::kProgressFailed};
  if (generating > 0)
    return {fmt::format("Đang tạo bài {}/{}...", completed + generating, total), look::kProgressGenerating};
  if (completed > 0) return {fmt::format("✓ Đã tạo {}/{} bài", completed, total), look::kProgressCompleted};
  return {{}, look::kProgressNone};
}

// The box of one book: while a change of its list is being saved, its ticks and its select-all button wait.
struct PlannedSessionsProps {
  SessionsEdit edit;
  ui::Signal<std::optional<Uuid>> viewed_session_id;
  std::vector<PlannedLesson> lessons;
  bool operator==(const PlannedSessionsProps&) const = default;

  ui::Node render(ui::Scope& s) const {
    auto saving = s.use_signal(false);
    // One save at a time: a tick that reached the box before it drew its ticks disabled is dropped.
    auto change = s.use_callback<void(LessonsChange)>([st = edit, saving, tasks = s.spawner()](LessonsChange fn) {
      if (saving.peek()) return;
      saving.set(true);
      tasks.spawn(change_planned_lessons(st, saving, std::move(fn)));
    });
    const bool waiting = saving.read();
    const bool all_selected =
        std::all_of(lessons.begin(), lessons.end(), [](const PlannedLesson& p) { return p.selected; });
    const ProgressLine line = progress_line(lessons);
    const std::optional<Uuid>& viewed = viewed_session_id.read();

    auto list = ui::el("div").id("book-session-list").style(look::kSessionList);
    for (const PlannedLesson& p : lessons) {
      list.child(
          ui::component(SessionRowProps{change, viewed_session_id, p, viewed == p.id, waiting}).key(p.id.text()));
    }
    return ui::el("div")
        .id("book-sessions")
        .style(look::kSessions)
        .child(ui::el("div")
                   .style(look::kSessionsHeader)
                   .child(ui::el("h4")
                              .style(look::kSessionsTitle)
                              .text(fmt::format("📋 Phiên đã lên kế hoạch ({})", lessons.size())),
                          ui::el("button")
                              .id("book-sessions-select-all")
                              .attr("type", "button")
                              .style(look::kSelectAll)
                              .disabled(waiting)
                              .text(all_selected ? "☐ Bỏ chọn tất cả" : "☑️ Chọn tất cả")
                              .on_click([change, all_selected] {
                                change([all_selected](std::vector<PlannedLesson>& ls) {
                                  for (PlannedLesson& p : ls) p.selected = !all_selected;
                                });
                              })),
               ui::el("div")
                   .id("book-sessions-progress")
                   .style(std::string(line.style))
                   .text(line.text),
               std::move(list));
  }
};

}  // namespace

ui::Node planned_sessions_box(const SessionsEdit& st, const ui::Signal<std::optional<Uuid>>& viewed_session_id,
                              const BookSession& book) {
  if (!std::holds_alternative<StatusReady>(book.ocr_status) || !book.planned_lessons || book.planned_lessons->empty())
    return {};
  // Keyed by the book: another book's box is a box of its own, and a save still under way for the book before is
  // dropped with that book's box.
  return ui::component(PlannedSessionsProps{st, viewed_session_id, *book.planned_lessons}).key(book.id.text());
}

}  // namespace app
