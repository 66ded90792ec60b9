#include "book_sessions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/utf8.hpp"

namespace app {

namespace {

// Saves a change of the selected book's planned lessons; a failed save leaves the list as it was (the ticks show
// their stored state again) and says why in the page preview's error line.
void change_planned_lessons(const ComposerState& st, const std::function<void(std::vector<PlannedLesson>&)>& change) {
  const std::optional<Uuid> selected = st.selected_book_id.peek();
  if (!selected) return;
  auto saved = apply_library_change(st, [&](BookLibrary& library) {
    auto book = library.books.find(*selected);
    if (book != library.books.end() && book->second.planned_lessons) change(*book->second.planned_lessons);
  });
  if (!saved) st.page_render_error.set("Không lưu được thư viện: " + saved.error());
}

struct StatusLook {
  const char* glyph;
  const char* colour;
  std::string text;
};

StatusLook status_look(const PlannedLessonStatus& status) {
  if (std::holds_alternative<StatusGenerating>(status)) return {"⟳", "#0d6efd", "Đang tạo..."};
  if (std::holds_alternative<StatusCompleted>(status)) return {"✓", "#198754", {}};
  if (const auto* f = std::get_if<LessonFailed>(&status)) return {"✗", "#dc3545", f->message};
  return {"○", "#6c757d", {}};
}

// One row: its own component, so that a tick or a click re-renders only the rows whose look changed.
struct SessionRowProps {
  ComposerState state;
  PlannedLesson lesson;
  bool viewed = false;
  bool operator==(const SessionRowProps&) const = default;

  ui::Node render(ui::Scope&) const {
    const StatusLook look = status_look(lesson.status);
    auto indicator = ui::el("div")
                         .cls("book-session-status")
                         .attr("title", look.text)
                         .style(fmt::format("display:flex;align-items:center;gap:0.3rem;font-size:14px;color:{};",
                                            look.colour))
                         .child(ui::el("span").text(look.glyph));
    if (!look.text.empty()) indicator.child(ui::el("span").style("font-size:12px;").text(look.text));
    return ui::el("div")
        .cls("book-session-row")
        .attr("data-session", lesson.id.text())
        .style(viewed ? "display:flex;gap:0.5rem;padding:0.5rem;border:1px solid #0d6efd;border-radius:4px;"
                        "background:#f0f6ff;cursor:pointer;"
                      : "display:flex;gap:0.5rem;padding:0.5rem;border:1px solid #dee2e6;border-radius:4px;"
                        "background:#fff;cursor:pointer;")
        .on_click([viewed_id = state.viewed_session_id, id = lesson.id] { viewed_id.set(id); })
        .child(ui::el("input")
                   .attr("type", "checkbox")
                   .checked(lesson.selected)
                   .style("margin:0.2rem 0 0 0;cursor:pointer;")
                   // A tick must not also open the session in the viewer.
                   .on("click", nullptr, {.stop_propagation = true})
                   .on("change",
                       [st = state, id = lesson.id] {
                         change_planned_lessons(st, [&](std::vector<PlannedLesson>& lessons) {
                           auto it = std::find_if(lessons.begin(), lessons.end(),
                                                  [&](const PlannedLesson& p) { return p.id == id; });
                           if (it != lessons.end()) it->selected = !it->selected;
                         });
                       }),
               ui::el("div")
                   .style("flex:1;min-width:0;overflow-wrap:anywhere;")
                   .child(ui::el("div")
                              .style("font-weight:700;font-size:14px;color:#343a40;")
                              .text(fmt::format("{}. {}", lesson.order, lesson.title)),
                          ui::el("div")
                              .style("color:#6c757d;font-size:12px;")
                              .text(fmt::format("{} từ", engine::utf8::word_count(lesson.source_text)))),
               std::move(indicator));
  }
};

struct ProgressLine {
  std::string text;
  const char* background;
  const char* colour;
};

ProgressLine progress_line(const std::vector<PlannedLesson>& lessons) {
  std::size_t completed = 0, generating = 0, failed = 0;
  for (const PlannedLesson& p : lessons) {
    completed += std::holds_alternative<StatusCompleted>(p.status);
    generating += std::holds_alternative<StatusGenerating>(p.status);
    failed += std::holds_alternative<LessonFailed>(p.status);
  }
  const std::size_t total = lessons.size();
  if (failed > 0) return {fmt::format("✗ Lỗi: {}/{} bài thất bại", failed, total), "#f8d7da", "#842029"};
  if (generating > 0) return {fmt::format("Đang tạo bài {}/{}...", completed + generating, total), "#cfe2ff", "#084298"};
  if (completed > 0) return {fmt::format("✓ Đã tạo {}/{} bài", completed, total), "#d1e7dd", "#0f5132"};
  return {{}, "#f8f9fa", "#6c757d"};
}

}  // namespace

ui::Node planned_sessions_box(const ComposerState& st, const BookSession& book, const std::optional<Uuid>& viewed) {
  if (!std::holds_alternative<StatusReady>(book.ocr_status) || !book.planned_lessons || book.planned_lessons->empty())
    return {};
  const std::vector<PlannedLesson>& lessons = *book.planned_lessons;
  const bool all_selected = std::all_of(lessons.begin(), lessons.end(), [](const PlannedLesson& p) { return p.selected; });
  const ProgressLine line = progress_line(lessons);

  auto list = ui::el("div").id("book-session-list").style(
      "display:flex;flex-direction:column;gap:0.4rem;max-height:300px;overflow-y:auto;");
  for (const PlannedLesson& p : lessons) {
    list.child(ui::component(SessionRowProps{st, p, viewed == p.id}).key(p.id.text()));
  }
  return ui::el("div")
      .id("book-sessions")
      .style("background:#f8f9fa;border:1px solid #dee2e6;border-radius:4px;padding:0.75rem;margin-top:1rem;")
      .child(ui::el("div")
                 .style("display:flex;justify-content:space-between;align-items:center;gap:0.5rem;"
                        "margin-bottom:0.75rem;")
                 .child(ui::el("h4")
                            .style("margin:0;font-size:0.9rem;font-weight:700;color:#495057;")
                            .text(fmt::format("📋 Phiên đã lên kế hoạch ({})", lessons.size())),
                        ui::el("button")
                            .id("book-sessions-select-all")
                            .attr("type", "button")
                            .style("background:#6c757d;color:white;font-size:12px;border:none;border-radius:4px;"
                                   "padding:0.3rem 0.6rem;cursor:pointer;white-space:nowrap;")
                            .text(all_selected ? "☐ Bỏ chọn tất cả" : "☑️ Chọn tất cả")
                            .on_click([st, all_selected] {
                              change_planned_lessons(st, [&](std::vector<PlannedLesson>& ls) {
                                for (PlannedLesson& p : ls) p.selected = !all_selected;
                              });
                            })),
             ui::el("div")
                 .id("book-sessions-progress")
                 .style(fmt::format("margin-bottom:0.75rem;padding:0.5rem;border-radius:4px;font-size:13px;"
                                    "font-weight:500;background:{};color:{};",
                                    line.background, line.colour))
                 .text(line.text),
             std::move(list));
}

}  // namespace app
