#pragma once
// The selected book's details block below the removal button: its name and state, the page preview with its
// page range and arrows, the OCR status box and the planned sessions; and the rendering of the pages it shows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "ui/component.hpp"
#include "ui/task.hpp"

namespace app {

// The page images rendered ahead of the page shown, by page.
using PagesAhead = std::map<std::uint32_t, std::filesystem::path>;

// The details of the selected book, while the library has it. The arrows and the range fields set the page
// signals; a tick of a planned session is saved to library.json at once (a failed save says why in
// `page_render_error`), and a click on a session shows it in the OCR viewer (`viewed_session_id`).
struct BookDetailsProps {
  ui::Signal<BookLibrary> book_library;
  ui::Signal<std::optional<Uuid>> selected_book_id;
  ui::Signal<std::uint32_t> page_start;
  ui::Signal<std::uint32_t> page_end;
  ui::Signal<std::uint32_t> current_page;
  ui::Signal<std::optional<std::filesystem::path>> page_image_path;
  ui::Signal<bool> page_rendering;
  ui::Signal<std::optional<std::string>> page_render_error;
  ui::Signal<PagesAhead> pages_rendered_ahead;
  ui::Signal<std::optional<Uuid>> viewed_session_id;

  bool operator==(const BookDetailsProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// One page image to render, fixed when the render starts. The paths were checked to lie inside the storage root.
struct PageRenderRequest {
  Uuid book_id;
  std::uint32_t page = 1;
  std::uint64_t revision = 0;  // page_render_revision at the start
  std::filesystem::path storage_root;
  std::filesystem::path pdf;
  std::filesystem::path cache_dir;
  std::uint32_t ahead_last = 0;  // the last page to render ahead after it; none when not above `page`
};

// What a page render reads to know it is still wanted, and writes when it is.
struct PageRenderSignals {
  ui::Signal<std::optional<Uuid>> selected_book_id;
  ui::Signal<std::uint32_t> current_page;
  ui::Signal<std::uint64_t> page_render_revision;
  ui::Signal<std::optional<std::filesystem::path>> page_image_path;
  ui::Signal<bool> page_rendering;
  ui::Signal<std::optional<std::string>> page_render_error;
  ui::Signal<PagesAhead> pages_rendered_ahead;
};

// How many pages after the current one are rendered ahead, within the page range shown: those a reader paging on
// with "▶" sees next.
inline constexpr std::uint32_t kPagesRenderedAhead = 4;

// Renders the request's page through the page cache on a worker thread, then, only while the selected book, the
// current page and the render revision are still the request's, shows the image or the error and ends
// `page_rendering`. A result that no longer matches writes nothing. After a page shown, the pages after it up to
// `ahead_last` are rendered into the page cache one after the other, in order, one worker job at a time, while it
// stays the page shown; each image goes into `pages_rendered_ahead` (which then keeps only pages after the
// request's, up to `ahead_last`), so that the view can load them ahead and show them at once. A render of a page
// already under way is shared, not repeated.
ui::Task<void> render_pdf_thumbnails_task(PageRenderSignals page, PageRenderRequest request);

// The percentage the OCR box shows for a progress fraction: progress × 100 in single precision, truncated; a
// fraction below 0 or not a number counts as 0, one above 1 as 1.
std::uint32_t ocr_percent(float progress);

}  // namespace app
