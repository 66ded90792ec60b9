// The selected book's details block: its name and state, the page preview with its page range and arrows, the
// OCR status box and the planned sessions; and the effect and task that render the current page.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/book/library/store.hpp"
#include "app/common/paths.hpp"
#include "app/page_images/page_images.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "app/views/sections/parse_count.hpp"
#include "app/views/style/blocking.hpp"
#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/book_details.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "book_sessions.hpp"

namespace app {

namespace {

namespace look = style::composer;

constexpr std::string_view kPreviewNotReady = "Bản xem trước chưa sẵn sàng. Hãy tải lại tệp và thử lại.";

// Pages of the book as the preview counts them; the book's own count while it has no preview.
std::uint32_t total_pages(const BookSession& book) { return book.preview ? book.preview->page_count : book.page_count; }

ui::Node page_frame(const BookDetailsProps& st) {
  auto frame = ui::el("div").id("book-preview-frame").style(look::kPageFrame);
  if (st.page_rendering.read()) {
    return frame.child(ui::el("span")
                           .style(look::kPageFrameNote)
                           .text(fmt::format("Đang tải trang {}...", st.current_page.read())));
  }
  if (const auto& error = st.page_render_error.read()) {
    return frame.child(ui::el("div")
                           .id("book-preview-error")
                           .style(look::kPageFrameError)
                           .text("❌ Lỗi render PDF: " + *error)
                           .child(ui::el("br"), ui::el("span")
                                                    .style(look::kMutedSmall)
                                                    .text("Đảm bảo libpdfium đã được cài đặt trên hệ thống.")));
  }
  if (const auto& image = st.page_image_path.read()) {
    // Keyed by their URLs: when "▶" shows the page that was loaded ahead, its element becomes the shown image,
    // already fetched and decoded.
    const std::string url = page_image_url(*image);
    frame.child(ui::el("img")
                    .key(url)
                    .id("book-preview-image")
                    .attr("alt", "PDF Thumbnail")
                    .attr("decoding", "sync")
                    .attr("src", url)
                    .style(look::kPageImage));
    // The pages rendered ahead: painted behind the frame's own background, where they are out of sight but
    // fetched and decoded like any painted image. Each stays while "▶" moves the current page on and until the
    // image of that page takes its place.
    for (const auto& [ahead_page, next] : st.pages_rendered_ahead.read()) {
      if (next == *image || next.parent_path() != image->parent_path()) continue;
      const std::string next_url = page_image_url(next);
      frame.child(ui::el("img")
                      .key(next_url)
                      .attr("alt", "")
                      .attr("aria-hidden", "true")
                      .attr("decoding", "async")
                      .attr("src", next_url)
                      .style(look::kPageImageAhead));
    }
    return frame;
  }
  return frame.child(ui::el("span").style(look::kPageFrameNote).text("Chưa có ảnh xem trước"));
}

ui::Node page_field(const char* id, const char* label, std::uint32_t max, const std::string& key,
                    ui::Signal<std::uint32_t> target) {
  // A text that is no page number leaves the page where it was, and stays in the field as typed.
  ui::Callback<std::string(const std::string&)> set_page = [target](const std::string& text) {
    if (auto n = parse_count(text, std::numeric_limits<std::uint32_t>::max()))
      target.set(static_cast<std::uint32_t>(*n));
    return std::to_string(target.peek());
  };
  return ui::el("label")
      .style(look::kPageField)
      .child(ui::el("span").style(look::kPageFieldLabel).text(label),
             // Keyed by the book: another book's range starts from its own numbers, whatever was typed before.
             ui::component(CountInputProps{.id = id,
                                           .shown = std::to_string(target.read()),
                                           .style = look::kPageInput,
                                           .max = std::to_string(max),
                                           .on_input = std::move(set_page)})
                 .key(key));
}

ui::Node page_button(const char* id, const char* glyph, bool disabled, std::function<void()> click) {
  return ui::el("button")
      .id(id)
      .attr("type", "button")
      .disabled(disabled)
      .style(std::string(disabled ? look::kPageButtonDisabled.view() : look::kPageButtonEnabled.view()))
      .text(glyph)
      .on_click(std::move(click));
}

ui::Node ocr_box(const OcrStatus& status) {
  auto box = [](std::string_view look, std::string text) {
    return ui::el("div").id("book-ocr-status").style(std::string(look)).text(std::move(text));
  };
  if (std::holds_alternative<StatusIdle>(status)) return box(look::kOcrBoxIdle, "📄 Chưa xử lý OCR");
  if (const auto* p = std::get_if<OcrProcessing>(&status))
    return box(look::kOcrBoxProcessing,
               fmt::format("⏳ Đang xử lý OCR và lên kế hoạch bài học… ({}%)", ocr_percent(p->progress)));
  if (const auto* f = std::get_if<OcrFailed>(&status))
    return box(look::kOcrBoxFailed, "❌ Lỗi OCR: " + f->message);
  return {};
}

}  // namespace

std::uint32_t ocr_percent(float progress) {
  if (std::isnan(progress)) return 0;
  const float clamped = std::clamp(progress, 0.0f, 1.0f);
  const float scaled = clamped * 100.0f;  // single precision on purpose: 0.29f gives 29, 0.999f gives 99
  return static_cast<std::uint32_t>(scaled);
}

ui::Node BookDetailsProps::render(ui::Scope&) const {
  const BookDetailsProps& st = *this;
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  if (!selected) return {};
  const BookLibrary& library = st.book_library.read();
  auto found = library.books.find(*selected);
  if (found == library.books.end()) return {};
  const BookSession& book = found->second;
  const std::uint32_t total = total_pages(book);
  const std::uint32_t page = st.current_page.read();

  auto summary =
      ui::el("section")
          .id("book-details-summary")
          .style(look::kSummary)
          .child(ui::el("h4").style(look::kDetailsHeading).text("📑 Danh sách Unit/Bài học"),
                 ui::el("div")
                     .style(look::kSummaryBox)
                     .text("Đã chọn: " + book.title)
                     .child(ui::el("br"))
                     .text("Trạng thái: " + book_state_text(book.generation_state)));

  const bool first = page < 2;
  const bool last = page >= total;
  auto preview =
      ui::el("section")
          .id("book-details-preview")
          .style(look::kPreview)
          .child(ui::el("h4").style(look::kPreviewHeading).text("🖼️ Xem trước PDF"),
                 page_frame(st),
                 ui::el("div")
                     .style(look::kRangeRow)
                     .child(page_field("book-page-start", "Trang bắt đầu", total, book.id.text(), st.page_start),
                            page_field("book-page-end", "Trang kết thúc", total, book.id.text(), st.page_end)),
                 ui::el("div").style(look::kArrowRow).child(
                     page_button("book-prev-page", "◀", first,
                                 [current = st.current_page] {
                                   if (current.peek() > 1) current.set(current.peek() - 1);
                                 }),
                     page_button("book-next-page", "▶", last,
                                 [current = st.current_page, total] {
                                   if (current.peek() < total) current.set(current.peek() + 1);
                                 })),
                 ocr_box(book.ocr_status),
                 planned_sessions_box(SessionsEdit{st.book_library, st.page_render_error, book.id}, st.viewed_session_id, book));

  return ui::el("div")
      .id("book-details")
      .style(look::kDetails)
      .child(std::move(summary), std::move(preview));
}

void open_pdf_preview(const ComposerState& st, const ui::Spawner& tasks) {
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  const std::uint32_t page = st.current_page.read();
  const std::uint64_t revision = st.page_render_revision.read();
  if (!selected) return;
  const BookLibrary& library = st.book_library.read();
  auto found = library.books.find(*selected);
  if (found == library.books.end()) return;
  const BookSession& book = found->second;
  if (!book.preview || book.preview->status != PreviewStatus::Ready) {
    st.page_image_path.set(std::nullopt);
    st.page_render_error.set(std::string(kPreviewNotReady));
    return;
  }
  // Both paths come from library.json: neither may lead out of the storage root, through ".." or a link.
  const std::filesystem::path root = storage_root();
  auto pdf = preview_file(root, *book.preview);
  auto cache = page_cache_dir(root, book.id, *book.preview);
  if (!pdf || !cache) {
    st.page_image_path.set(std::nullopt);
    st.page_render_error.set(
        !pdf ? fmt::format("preview file {} is not inside the storage root", book.preview->preview_relative_path.string())
             : fmt::format("page cache of preview revision {:?} is not inside the storage root",
                           book.preview->preview_revision));
    st.page_rendering.set(false);
    return;
  }
  // A page rendered ahead is in the page cache: shown now, and confirmed by the task.
  if (auto ahead = st.pages_rendered_ahead.peek().find(page);
      ahead != st.pages_rendered_ahead.peek().end() && ahead->second == *cache / fmt::format("page_{}.jpg", page)) {
    st.page_image_path.set(ahead->second);
    st.page_rendering.set(false);
  } else {
    st.page_rendering.set(true);
    st.pages_rendered_ahead.set({});  // rendered ahead of another page
  }
  st.page_render_error.set(std::nullopt);
  // The pages rendered ahead lie in the page range shown (read, not followed: a change of the range alone renders
  // nothing), and on the preview's pages.
  const std::uint32_t range_end = std::min(st.page_end.peek(), book.preview->page_count);
  const std::uint32_t ahead_last =
      page < st.page_start.peek() || page >= range_end
          ? 0
          : static_cast<std::uint32_t>(std::min<std::uint64_t>(range_end, std::uint64_t{page} + kPagesRenderedAhead));
  tasks.spawn(render_pdf_thumbnails_task(
      st.page_render(), PageRenderRequest{.book_id = book.id, .page = page, .revision = revision, .storage_root = root,
                            .pdf = std::move(*pdf), .cache_dir = std::move(*cache), .ahead_last = ahead_last}));
}

ui::Task<void> render_pdf_thumbnails_task(PageRenderSignals st, PageRenderRequest request) {
  auto job = run_expected(
      [request] { return render_pdf_page(request.storage_root, request.cache_dir, request.pdf, request.page); });
  std::expected<std::filesystem::path, std::string> image = co_await job;
  // Several renders may be under way at once (fast page clicks); only the one that matches what is shown now
  // may write, whatever order they finish in.
  if (st.selected_book_id.peek() != request.book_id || st.current_page.peek() != request.page ||
      st.page_render_revision.peek() != request.revision)
    co_return;
  if (!image) {
    st.page_image_path.set(std::nullopt);
    st.page_render_error.set(std::move(image.error()));
    st.page_rendering.set(false);
    co_return;
  }
  st.page_image_path.set(std::move(*image));
  st.page_rendering.set(false);

  auto still_shown = [&] {
    return st.selected_book_id.peek() == request.book_id && st.current_page.peek() == request.page &&
           st.page_render_revision.peek() == request.revision;
  };
  for (std::uint32_t ahead = request.page + 1; ahead > request.page && ahead <= request.ahead_last; ++ahead) {
    auto ahead_job = run_expected(
        [request, ahead] { return render_pdf_page(request.storage_root, request.cache_dir, request.pdf, ahead); });
    std::expected<std::filesystem::path, std::string> rendered = co_await ahead_job;
    // A page that fails is rendered again, with its error shown, when it is asked for.
    if (!rendered || !still_shown()) co_return;
    st.pages_rendered_ahead.with_mut([&](PagesAhead& pages) {
      std::erase_if(pages, [&](const auto& entry) {
        return entry.first <= request.page || entry.first > request.ahead_last;
      });
      pages[ahead] = std::move(*rendered);
    });
  }
}

}  // namespace app
