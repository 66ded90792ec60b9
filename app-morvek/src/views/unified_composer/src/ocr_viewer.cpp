/*
 * Shows the recognised text of one planned lesson, picked by id from the book, with its order,
 * title and word count above it. It yields an empty node until OCR is ready and lessons exist.
 */
#include "app/views/unified_composer/ocr_viewer.hpp"

#include <fmt/format.h>

#include "app/common/fonts.hpp"
#include "app/views/style/composer.hpp"
#include "engine/utf8.hpp"

namespace app {

ui::Node OcrViewerProps::render(ui::Scope&) const {
  if (!std::holds_alternative<StatusReady>(book.ocr_status) || !book.planned_lessons || book.planned_lessons->empty())
    return {};
  // Points into the book's own lessons, so nothing is copied. It stays null both when no lesson is
  // chosen and when the chosen id is no longer among them; either way the hint appears.
  const PlannedLesson* shown = nullptr;
  if (viewed) {
    for (const PlannedLesson& p : *book.planned_lessons) {
      if (p.id == *viewed) {
        shown = &p;
        break;
      }
    }
  }
  if (!shown) {
    return ui::el("div")
        .id("composer-ocr-viewer")
        .style(style::composer::kOcrViewerHint)
        .text("Chọn một phiên từ danh sách để xem nội dung OCR");
  }
  return ui::el("div")
      .id("composer-ocr-viewer")
      .style(style::composer::kOcrViewer)
      .child(ui::el("div")
                 .style(style::composer::kOcrViewerTitle)
                 .text(fmt::format("📄 Nội dung OCR — Bài {}: {} ({} từ)", shown->order, shown->title,
                                   engine::utf8::word_count(shown->source_text))),
             ui::el("div")
                 .style(style::composer::kOcrTextBeforeFont + font_stacks().typewriter +
                        style::composer::kOcrTextAfterFont)
                 .text(shown->source_text));
}

}  // namespace app
