#include "app/views/unified_composer/ocr_viewer.hpp"

#include <fmt/format.h>

#include "app/common/fonts.hpp"
#include "engine/utf8.hpp"

namespace app {

ui::Node OcrViewerProps::render(ui::Scope&) const {
  if (!std::holds_alternative<StatusReady>(book.ocr_status) || !book.planned_lessons || book.planned_lessons->empty())
    return {};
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
        .style("background:#f8f9fa;border:1px solid #dee2e6;border-radius:6px;padding:1rem;margin-bottom:1rem;"
               "color:#6c757d;text-align:center;font-size:14px;")
        .text("Chọn một phiên từ danh sách để xem nội dung OCR");
  }
  return ui::el("div")
      .id("composer-ocr-viewer")
      .style("background:#f8f9fa;border:1px solid #dee2e6;border-radius:6px;padding:1rem;margin-bottom:1rem;")
      .child(ui::el("div")
                 .style("font-weight:700;font-size:0.95rem;color:#495057;margin-bottom:0.6rem;")
                 .text(fmt::format("📄 Nội dung OCR — Bài {}: {} ({} từ)", shown->order, shown->title,
                                   engine::utf8::word_count(shown->source_text))),
             ui::el("div")
                 .style("background:white;border:1px solid #ced4da;border-radius:4px;padding:0.75rem;"
                        "max-height:400px;overflow-y:auto;font-family:" + font_stacks().typewriter +
                        ";font-size:13px;line-height:1.5;white-space:pre-wrap;overflow-wrap:anywhere;")
                 .text(shown->source_text));
}

}  // namespace app
