// The selected book's details block: its name and state, the page preview with its page range and arrows, the
// OCR status box and the planned sessions; and the loads that render the page shown and the pages after it.

#include <algorithm>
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

// How many loaded page images the frame remembers: the shown one and the one loaded ahead, with room to spare.
constexpr std::size_t kLoadedImagesKept = 4;

// One page to render, fixed when its render starts. The paths were checked to lie inside the storage root.
struct PageKey {
  Uuid book_id;
  std::uint32_t page = 1;
  std::filesystem::path storage_root;
  std::filesystem::path pdf;
  std::filesystem::path cache_dir;
  bool operator==(const PageKey&) const = default;
};

// A finished render: the page it was for, and its image or what went wrong.
struct PageShown {
  std::optional<PageKey> key;
  std::expected<std::filesystem::path, std::string> image;
};

// The page to render, or why the book's page cannot be shown.
struct PageSource {
  std::optional<PageKey> key;
  std::optional<std::string> unavailable;
  bool operator==(const PageSource&) const = default;
};

PageSource page_source(const BookSession& book, std::uint32_t page) {
  if (!book.preview || book.preview->status != PreviewStatus::Ready) return {.key = std::nullopt, .unavailable = std::string(kPreviewNotReady)};
  // Both paths come from library.json: neither may lead out of the storage root, through ".." or a link.
  const std::filesystem::path root = storage_root();
  auto pdf = preview_file(root, *book.preview);
  auto cache = page_cache_dir(root, book.id, *book.preview);
  if (!pdf)
    return {.key = std::nullopt,
            .unavailable = fmt::format("preview file {} is not inside the storage root",
                                       book.preview->preview_relative_path.string())};
  if (!cache)
    return {.key = std::nullopt,
            .unavailable = fmt::format("page cache of preview revision {:?} is not inside the storage root",
                                       book.preview->preview_revision)};
  return {.key = PageKey{.book_id = book.id, .page = page, .storage_root = root, .pdf = std::move(*pdf),
                         .cache_dir = std::move(*cache)},
          .unavailable = std::nullopt};
}

ui::Task<PageShown> render_page(std::optional<PageKey> key) {
  if (!key) co_return PageShown{};
  const PageKey request = *key;
  auto job = run_expected(
      [request] { return render_pdf_page(request.storage_root, request.cache_dir, request.pdf, request.page); });
  std::expected<std::filesystem::path, std::string> image = co_await job;
  co_return PageShown{.key = request, .image = std::move(image)};
}

// Renders the pages after the key's page up to `last`, in order, each into `pages`; ends at the first that fails
// (it is rendered again, with its error shown, when it is asked for). Returns the last page rendered.
ui::Task<std::uint32_t> render_pages_ahead(std::optional<PageKey> key, std::uint32_t last, ui::Signal<PagesAhead> pages) {
  if (!key) co_return 0;
  const PageKey request = *key;
  std::uint32_t done = request.page;
  for (std::uint32_t ahead = request.page + 1; ahead > request.page && ahead <= last; ++ahead) {
    auto job = run_expected(
        [request, ahead] { return render_pdf_page(request.storage_root, request.cache_dir, request.pdf, ahead); });
    std::expected<std::filesystem::path, std::string> rendered = co_await job;
    if (!rendered) co_return done;
    pages.with_mut([&](PagesAhead& shown) {
      std::erase_if(shown, [&](const auto& entry) { return entry.first <= request.page || entry.first > last; });
      shown[ahead] = std::move(*rendered);
    });
    done = ahead;
  }
  co_return done;
}

// The frame of the page preview: the page shown, rendered by a load of its own, with the pages rendered ahead
// loaded behind it; while the page renders, a line that says so; what went wrong instead of the page.
struct PageFrameProps {
  PageSource source;
  std::uint32_t page = 1;
  std::uint32_t ahead_last = 0;  // the last page to render ahead of `page` (last_page_ahead)
  ui::Signal<PagesAhead> pages_rendered_ahead;
  ui::Signal<std::optional<std::string>> page_render_error;  // a failed save of the planned sessions
  bool operator==(const PageFrameProps&) const = default;

  ui::Node render(ui::Scope& s) const {
    const std::optional<PageKey>& key = source.key;
    auto shown = s.use_resource(key, [](const std::optional<PageKey>& k) { return render_page(k); });
    const bool current = shown.value() && shown.value()->key == key;
    // The pages after it are rendered once the page is shown, by a load that ends when another page is shown.
    const std::optional<PageKey> ahead_of = current && shown.value()->image ? key : std::nullopt;
    s.use_resource(ahead_of, [last = ahead_last, pages = pages_rendered_ahead](const std::optional<PageKey>& k) {
      return render_pages_ahead(k, last, pages);
    });
    // The images whose bytes the page has (their load or error event came), the latest few.
    auto loaded = s.use_signal([] { return std::vector<std::string>{}; });

    const PagesAhead& ahead = pages_rendered_ahead.read();
    std::optional<std::filesystem::path> image;
    std::optional<std::string> error = source.unavailable;
    bool loading = false;
    if (!error) {
      // A page rendered ahead is in the page cache: shown now, and confirmed by its own render.
      const std::filesystem::path cached = key->cache_dir / fmt::format("page_{}.jpg", page);
      if (auto hit = ahead.find(page); hit != ahead.end() && hit->second == cached) {
        image = hit->second;
      } else if (current && shown.value()->image) {
        image = *shown.value()->image;
      } else if (current) {
        error = shown.value()->image.error();
      } else {
        loading = true;
      }
    }
    if (const auto& unsaved = page_render_error.read(); unsaved && !loading) error = *unsaved;

    // The next page goes into the frame a moment after the page has the shown image's bytes; see
    // kNextPageDelay. An image loaded ahead has them when "▶" shows it.
    const std::string url = image ? page_image_url(*image) : std::string();
    const bool shown_loaded = image && std::ranges::find(loaded.read(), url) != loaded.read().end();
    const std::optional<PageKey> settle = shown_loaded ? ahead_of : std::nullopt;
    auto settled = s.use_resource(settle, [](const std::optional<PageKey>& k) -> ui::Task<std::optional<PageKey>> {
      if (k) co_await ui::sleep_for(kNextPageDelay);
      co_return k;
    });
    const bool next_may_load = settle && settled.value() && *settled.value() == settle;

    auto frame = ui::el("div").id("book-preview-frame").style(look::kPageFrame);
    if (loading) {
      return frame.child(
          ui::el("span").style(look::kPageFrameNote).text(fmt::format("Đang tải trang {}...", page)));
    }
    if (error) {
      return frame.child(ui::el("div")
                             .id("book-preview-error")
                             .style(look::kPageFrameError)
                             .text("❌ Lỗi render PDF: " + *error)
                             .child(ui::el("br"), ui::el("span")
                                                      .style(look::kMutedSmall)
                                                      .text("Đảm bảo libpdfium đã được cài đặt trên hệ thống.")));
    }
    if (image) {
      auto on_loaded = [loaded](const std::string& loaded_url) {
        return [loaded, loaded_url] {
          loaded.with_mut([&](std::vector<std::string>& urls) {
            if (std::ranges::find(urls, loaded_url) != urls.end()) return;
            if (urls.size() >= kLoadedImagesKept) urls.erase(urls.begin());
            urls.push_back(loaded_url);
          });
        };
      };
      // Keyed by their URLs: when "▶" shows the page that was loaded ahead, its element becomes the shown image,
      // already fetched and decoded.
      frame.child(ui::el("img")
                      .key(url)
                      .id("book-preview-image")
                      .attr("alt", "PDF Thumbnail")
                      .attr("decoding", "sync")
                      .attr("src", url)
                      .style(look::kPageImage)
                      .on("load", on_loaded(url))
                      .on("error", on_loaded(url)));
      // The next page, when it was rendered ahead: painted one pixel large behind the frame's own background,
      // where it is out of sight but fetched and decoded like any painted image, so that "▶" shows it in the
      // next frame. Only that page: the web view decodes each image on the page's own thread (10-20 ms for a
      // page) when it first paints it, whatever its decoding attribute says, and the pages after the next one,
      // arriving in the frames right after a click, held back the frames that show the pages clicked to.
      if (auto found = ahead.find(page + 1); next_may_load && found != ahead.end() && page + 1 <= ahead_last &&
                                             found->second != *image &&
                                             found->second.parent_path() == image->parent_path()) {
        const std::filesystem::path& next = found->second;
        const std::string next_url = page_image_url(next);
        frame.child(ui::el("img")
                        .key(next_url)
                        .attr("alt", "")
                        .attr("aria-hidden", "true")
                        .attr("decoding", "async")
                        .attr("src", next_url)
                        .style(look::kPageImageAhead)
                        .on("load", on_loaded(next_url))
                        .on("error", on_loaded(next_url)));
      }
      return frame;
    }
    return frame.child(ui::el("span").style(look::kPageFrameNote).text("Chưa có ảnh xem trước"));
  }
};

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

std::uint32_t last_page_ahead(std::uint32_t page, std::uint32_t start, std::uint32_t end, std::uint32_t count) {
  const std::uint32_t range_end = std::min(end, count);
  if (page < start || page >= range_end) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(range_end, std::uint64_t{page} + kPagesRenderedAhead));
}

ui::Node BookDetailsProps::render(ui::Scope& s) const {
  const BookDetailsProps& st = *this;
  // What a failed save of the sessions said is forgotten with the page it was shown over.
  s.use_effect([library = book_library, selected = selected_book_id, page = current_page, error = page_render_error] {
    library.read();
    selected.read();
    page.read();
    error.set(std::nullopt);
  });
  const SessionsEdit sessions = use_sessions_edit(s, st.book_library, st.page_render_error, st.selected_book_id);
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
                 ui::component(PageFrameProps{
                     .source = page_source(book, page),
                     .page = page,
                     .ahead_last = book.preview ? last_page_ahead(page, st.page_start.read(), st.page_end.read(),
                                                                  book.preview->page_count)
                                                : 0,
                     .pages_rendered_ahead = st.pages_rendered_ahead,
                     .page_render_error = st.page_render_error}),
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
                 planned_sessions_box(sessions, st.viewed_session_id, book));

  return ui::el("div")
      .id("book-details")
      .style(look::kDetails)
      .child(std::move(summary), std::move(preview));
}

}  // namespace app
