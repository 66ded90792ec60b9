/*
 * Draws the box for a book's own generation state: its error message when generation failed, a
 * rounded percentage while it runs, and nothing when the state is unset or of another kind.
 */
#include "app/views/sections/book_generation_box.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/views/style/sections.hpp"

namespace app {

ui::Node BookGenerationBoxProps::render(ui::Scope&) const {
  const std::optional<BookGenerationState>& state = generation_state.read();
  if (!state) return {};
  if (const auto* e = std::get_if<BookErrored>(&*state)) {
    return ui::el("div")
        .id("book-generation-box")
        .style(style::sections::kBookErrored)
        .text("❌ Lỗi tạo sách: " + e->message);
  }
  if (const auto* g = std::get_if<BookGenerating>(&*state)) {
    // The progress is the completed fraction, shown as a percentage like the OCR progress.
    const double percent = std::isfinite(g->progress) ? std::clamp(g->progress * 100.0, 0.0, 100.0) : 0.0;
    // A progress of 0.426 reads 43%, 1.7 is held at 100%, and NaN or an infinity shows 0%.
    return ui::el("div")
        .id("book-generation-box")
        .style(style::sections::kBookGenerating)
        .text(fmt::format("🔄 Đang tạo sách: {:.0f}%", percent));
  }
  return {};
}

}  // namespace app
