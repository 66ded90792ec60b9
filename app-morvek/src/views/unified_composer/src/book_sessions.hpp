#pragma once
// The planned sessions of the selected book, at the bottom of its details block.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/book/library/records.hpp"
#include "ui/component.hpp"

namespace app {

using PlannedLessonsChange = std::function<void(std::vector<PlannedLesson>&)>;

// What a tick or the select-all button changes: a book's planned lessons in library.json (through
// apply_library_change, on a worker), with a failed save said in the page preview's error line while that book is
// still selected. One change at a time: while one is saved (`saving`), the session ticks and the select-all button
// wait, and a change that reaches them before they are drawn disabled is dropped.
struct SessionsEdit {
  ui::Callback<void(Uuid, PlannedLessonsChange)> change;
  bool saving = false;
  bool operator==(const SessionsEdit&) const = default;
};

// The edit of the details block, made in its scope (so that a save goes on when another book is selected, and is
// dropped only with the composer). Call it on every render, before any early return.
SessionsEdit use_sessions_edit(ui::Scope& s, const ui::Signal<BookLibrary>& book_library,
                               const ui::Signal<std::optional<std::string>>& page_render_error,
                               const ui::Signal<std::optional<Uuid>>& selected_book_id);

// The session box while the book's OCR is ready and it has planned lessons (nothing otherwise): a header with the
// count and the select-all button, the progress line, and one row per planned lesson in list order. A tick is
// saved to library.json on a worker; a click on a row shows its source text in the OCR viewer
// (`viewed_session_id`, read here).
ui::Node planned_sessions_box(const SessionsEdit& edit, const ui::Signal<std::optional<Uuid>>& viewed_session_id,
                              const BookSession& book);

}  // namespace app
