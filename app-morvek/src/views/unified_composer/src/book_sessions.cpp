#include "book_sessions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

namespace look = style::composer;

// Saves a change of the selected book's planned lessons; a failed save leaves the list as it was (the ticks show
// their stored state again) and says why in the page preview's error line.
void change_planned_lessons(const SessionsEdit& st, const std::function<void(std::vector<PlannedLesson>&)>& change) {
  auto saved = apply_library_change(st.book_library, [&](BookLibrary& library) {
    auto book = library.books.find(st.book_id);
    if (book != library.books.end() && book->second.planned_lessons) change(*book->second.planned_lessons);
  });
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
  SessionsEdit edit;
  ui::Signal<std::optional<Uuid>> viewed_session_id;
  PlannedLesson lesson;
  bool viewed = false;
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
                   .style(look::kSessionTick)
                   // A tick must not also open the session in the viewer.
                   .on("click", nullptr, {.stop_propagation = true})
                   .on("change",
                       [st = edit, id = lesson.id] {
                         change_planned_lessons(st, [&](std::vector<PlannedLesson>& lessons) {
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

}  // namespace

ui::Node planned_sessions_box(const SessionsEdit& st, const ui::Signal<std::optional<Uuid>>& viewed_session_id,
                              const BookSession& book) {
  if (!std::holds_alternative<StatusReady>(book.ocr_status) || !book.planned_lessons || book.planned_lessons->empty())
    return {};
  const std::vector<PlannedLesson>& lessons = *book.planned_lessons;
  const bool all_selected = std::all_of(lessons.begin(), lessons.end(), [](const PlannedLesson& p) { return p.selected; });
  const ProgressLine line = progress_line(lessons);
  const std::optional<Uuid>& viewed = viewed_session_id.read();

  auto list = ui::el("div").id("book-session-list").style(look::kSessionList);
  for (const PlannedLesson& p : lessons) {
    list.child(ui::component(SessionRowProps{st, viewed_session_id, p, viewed == p.id}).key(p.id.text()));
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
                            .text(all_selected ? "☐ Bỏ chọn tất cả" : "☑️ Chọn tất cả")
                            .on_click([st, all_selected] {
                              change_planned_lessons(st, [&](std::vector<PlannedLesson>& ls) {
                                for (PlannedLesson& p : ls) p.selected = !all_selected;
                              });
                            })),
             ui::el("div")
                 .id("book-sessions-progress")
                 .style(std::string(line.style))
                 .text(line.text),
             std::move(list));
}

}  // namespace app
