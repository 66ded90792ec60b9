/*
 * Draws a book's planned lessons as rows with a progress line, and saves changes to their ticks.
 * use_sessions_edit supplies a callback and the current saving flag; planned_sessions_box passes
 * both on to the select-all button and the rows. A click hands the callback a function that edits
 * a lesson vector, and change_planned_lessons runs that function on the library being saved, not
 * on the list on screen. The flag goes up before the task is spawned and down when it ends, which
 * keeps two changes from overlapping.
 */
#include "book_sessions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

namespace look = style::composer;

// Saves a change of a book's planned lessons; a failed save leaves the list as it was (the ticks show their stored
// state again) and says why in the page preview's error line, unless another book is shown by then. `saving` is
// set while it runs.
ui::Task<void> change_planned_lessons(ui::Signal<BookLibrary> book_library,
                                      ui::Signal<std::optional<std::string>> page_render_error,
                                      ui::Signal<std::optional<Uuid>> selected_book_id, ui::Signal<bool> saving,
                                      Uuid book_id, PlannedLessonsChange change) {
  // The book is looked up again in the library handed in, since it may have been removed or lost
  // its plan after the click; then nothing is changed.
  auto applying = apply_library_change(book_library, [book_id, change = std::move(change)](BookLibrary& library) {
    auto book = library.books.find(book_id);
    if (book != library.books.end() && book->second.planned_lessons) change(*book->second.planned_lessons);
  });
  // Declared outside the try block because the result is needed after it.
  std::expected<void, std::string> saved;
  try {
    saved = co_await applying;
  } catch (...) {
    // Without this reset an exception would leave the ticks and the select-all button disabled,
    // and use_sessions_edit would drop each later change.
    saving.set(false);
    throw;
  }
  saving.set(false);
  if (!saved && selected_book_id.peek() == book_id)
    page_render_error.set("Không lưu được thư viện: " + saved.error());
}

// The glyph and style only point at text held elsewhere, while the text is owned, because a
// failure message is copied out of the lesson's status.
struct StatusLook {
  const char* glyph;
  std::string_view style;
  std::string text;
};

// A status that is none of the three tested here gets the pending circle. An empty text means that
// the glyph alone shows the state.
StatusLook status_look(const PlannedLessonStatus& status) {
  if (std::holds_alternative<StatusGenerating>(status)) return {"⟳", look::kSessionStatusGenerating, "Đang tạo..."};
  if (std::holds_alternative<StatusCompleted>(status)) return {"✓", look::kSessionStatusCompleted, {}};
  if (const auto* f = std::get_if<LessonFailed>(&status)) return {"✗", look::kSessionStatusFailed, f->message};
  return {"○", look::kSessionStatusPending, {}};
}

// One row: its own component, so that a tick or a click re-renders only the rows whose look changed.
struct SessionRowProps {
  SessionsEdit edit;
  Uuid book_id;
  ui::Signal<std::optional<Uuid>> viewed_session_id;
  // Held by value, so that comparing old and new props notices a changed tick, status or title.
  PlannedLesson lesson;
  // Worked out by the list and passed as a plain value: moving the view from one row to another
  // changes the props of those two rows. The row itself uses the signal only to write the clicked
  // id.
  bool viewed = false;
  // Compares edit.saving too, so the rows are redrawn with their ticks disabled when a save
  // starts, and again when it ends. Whatever affects a row's look has to be a member here.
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
                   .disabled(edit.saving)
                   .style(look::kSessionTick)
                   // A tick must not also open the session in the viewer.
                   .on("click", nullptr, {.stop_propagation = true})
                   .on("change",
                       [change = edit.change, book_id = book_id, id = lesson.id] {
                         // Flips the stored tick instead of writing the checkbox's state. The
                         // lesson is found by id, not by position, so a list that was reordered
                         // meanwhile still gets the right one, and a lesson that is gone changes
                         // nothing.
                         change(book_id, [id](std::vector<PlannedLesson>& lessons) {
                           auto it = std::find_if(lessons.begin(), lessons.end(),
                                                  [&](const PlannedLesson& p) { return p.id == id; });
                           if (it != lessons.end()) it->selected = !it->selected;
                         });
                       }),
               // Its click reaches the row, which shows the session.
               ui::el("button")
                   .cls("book-session-open")
                   .attr("type", "button")
                   .style(look::kSessionBody)
                   .child(ui::el("span")
                              .style(look::kSessionTitle)
                              .text(fmt::format("{}. {}", lesson.order, lesson.title)),
                          ui::el("span")
                              .style(look::kSessionWords)
                              .text(fmt::format("{} từ", engine::utf8::word_count(lesson.source_text)))),
               std::move(indicator));
  }
};

struct ProgressLine {
  std::string text;
  std::string_view style;
};

// One failure outranks work in progress, which outranks finished lessons. With 10 lessons, 3
// completed, 1 generating and 1 failed, the line reports 1/10 failed and leaves out the other
// counts.
ProgressLine progress_line(const std::vector<PlannedLesson>& lessons) {
  std::size_t completed = 0, generating = 0, failed = 0;
  for (const PlannedLesson& p : lessons) {
    completed += std::holds_alternative<StatusCompleted>(p.status);
    generating += std::holds_alternative<StatusGenerating>(p.status);
    failed += std::holds_alternative<LessonFailed>(p.status);
  }
  const std::size_t total = lessons.size();
  if (failed > 0) return {fmt::format("✗ Lỗi: {}/{} bài thất bại", failed, total), look::kProgressFailed};
  // The lessons being generated count as reached: 3 completed and 1 generating out of 10 give
  // 4/10.
  if (generating > 0)
    return {fmt::format("Đang tạo bài {}/{}...", completed + generating, total), look::kProgressGenerating};
  if (completed > 0) return {fmt::format("✓ Đã tạo {}/{} bài", completed, total), look::kProgressCompleted};
  return {{}, look::kProgressNone};
}

}  // namespace

SessionsEdit use_sessions_edit(ui::Scope& s, const ui::Signal<BookLibrary>& book_library,
                               const ui::Signal<std::optional<std::string>>& page_render_error,
                               const ui::Signal<std::optional<Uuid>>& selected_book_id) {
  auto saving = s.use_signal(false);
  auto change = s.use_callback<void(Uuid, PlannedLessonsChange)>(
      [book_library, page_render_error, selected_book_id, saving, tasks = s.spawner()](Uuid book_id,
                                                                                      PlannedLessonsChange fn) {
        // Tests the signal's present value, not the one last drawn, so a second click arriving
        // before the redraw is dropped.
        if (saving.peek()) return;
        saving.set(true);
        tasks.spawn(change_planned_lessons(book_library, page_render_error, selected_book_id, saving, book_id,
                                           std::move(fn)));
      });
  // This read ties the calling scope to the flag, so the controls are redrawn when a save starts
  // or ends.
  return SessionsEdit{change, saving.read()};
}

ui::Node planned_sessions_box(const SessionsEdit& st, const ui::Signal<std::optional<Uuid>>& viewed_session_id,
                              const BookSession& book) {
  // The test for an empty list also matters below, where all_of would be true for no lessons and
  // the button would offer to clear them.
  if (!std::holds_alternative<StatusReady>(book.ocr_status) || !book.planned_lessons || book.planned_lessons->empty())
    return {};
  const std::vector<PlannedLesson>& lessons = *book.planned_lessons;
  const bool all_selected = std::all_of(lessons.begin(), lessons.end(), [](const PlannedLesson& p) { return p.selected; });
  const ProgressLine line = progress_line(lessons);
  const std::optional<Uuid>& viewed = viewed_session_id.read();

  auto list = ui::el("div").id("book-session-list").style(look::kSessionList);
  for (const PlannedLesson& p : lessons) {
    // Keyed by lesson id, so a row stays matched to its lesson when the order changes. With no
    // session viewed, the comparison is false for each row.
    list.child(ui::component(SessionRowProps{st, book.id, viewed_session_id, p, viewed == p.id}).key(p.id.text()));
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
                            .disabled(st.saving)
                            .text(all_selected ? "☐ Bỏ chọn tất cả" : "☑️ Chọn tất cả")
                            .on_click([change = st.change, book_id = book.id, all_selected] {
                              // Writes one value to the whole list, decided when the button was
                              // drawn: with 3 of 5 ticked all 5 become ticked, with 5 of 5 all are
                              // cleared.
                              change(book_id, [all_selected](std::vector<PlannedLesson>& ls) {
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
