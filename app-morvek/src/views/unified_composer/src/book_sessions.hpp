#pragma once
// The planned sessions of the selected book, at the bottom of its details block.

#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "ui/component.hpp"

namespace app {

// What a tick or the select-all button changes: the book's planned lessons in library.json (through
// apply_library_change), with a failed save said in the page preview's error line.
struct SessionsEdit {
  ui::Signal<BookLibrary> book_library;
  ui::Signal<std::optional<std::string>> page_render_error;
  Uuid book_id;
  bool operator==(const SessionsEdit&) const = default;
};

// The session box while the book's OCR is ready and it has planned lessons (nothing otherwise): a header with the
// count and the select-all button, the progress line, and one row per planned lesson in list order. A tick is
// saved to library.json on a worker, and the box's ticks and its select-all button wait until it is; a click on
// a row shows its source text in the OCR viewer (`viewed_session_id`, read here).
ui::Node planned_sessions_box(const SessionsEdit& edit, const ui::Signal<std::optional<Uuid>>& viewed_session_id,
                              const BookSession& book);

}  // namespace app
