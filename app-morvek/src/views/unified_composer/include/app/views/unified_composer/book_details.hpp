#pragma once
// The selected book's details block below the removal button: its name and state, the page preview with its
// page range and arrows, the OCR status box and the planned sessions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "ui/component.hpp"

namespace app {

// The page images rendered ahead of the page shown, by page.
using PagesAhead = std::map<std::uint32_t, std::filesystem::path>;

// The details of the selected book, while the library has it. The arrows and the range fields set the page
// signals; a tick of a planned session is saved to library.json at once (a failed save says why in
// `page_render_error`, until the page, the selection or the library changes), and a click on a session shows it
// in the OCR viewer (`viewed_session_id`).
//
// The current page is rendered through the page cache on a worker thread, as a load keyed by the book, the page
// and the preview's files, so that a render of a page no longer shown never shows; a book whose preview is not
// ready, or whose preview paths lead out of the storage root, shows why instead. While a page is shown, the
// pages after it in the page range (up to kPagesRenderedAhead) are rendered into the page cache one after the
// other, one worker job at a time, and go into `pages_rendered_ahead` (which then keeps only pages after the one
// shown, up to the last to render ahead); once the page has the shown image, the frame loads the next of them out
// of sight, and "▶" onto it shows it at once, without waiting for a worker or the image's decoding. A render of a
// page already under way is shared, not repeated.
struct BookDetailsProps {
  ui::Signal<BookLibrary> book_library;
  ui::Signal<std::optional<Uuid>> selected_book_id;
  ui::Signal<std::uint32_t> page_start;
  ui::Signal<std::uint32_t> page_end;
  ui::Signal<std::uint32_t> current_page;
  ui::Signal<std::optional<std::string>> page_render_error;
  ui::Signal<PagesAhead> pages_rendered_ahead;
  ui::Signal<std::optional<Uuid>> viewed_session_id;

  bool operator==(const BookDetailsProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// How many pages after the current one are rendered ahead, within the page range shown: those a reader paging on
// with "▶" sees next.
inline constexpr std::uint32_t kPagesRenderedAhead = 4;

// How long after the page has the shown image's bytes (its load event, or its error) the next page, rendered
// ahead, goes into the frame. The next page's bytes reach the page some 5-8 ms after its element, and the web view
// then decodes it on the page's thread (10-20 ms) and composites a frame for it; in the frame before the shown
// image has arrived, that work lands before the frame that shows the page, which then comes a frame or two late.
// The shown image arrives 10-20 ms after its element when it was not loaded ahead (on selecting a book, or when
// a reader pages faster than pages are rendered), so a moment counted from the element put the next page in just
// as the shown image arrived. A frame (at 60 Hz) after the arrival, the shown image's decode and frame come
// first, and the element is there before a reader paging on as fast as the frames come clicks again. An image
// loaded ahead has its bytes when "▶" shows it, so its next page follows a frame after the click.
inline constexpr std::chrono::milliseconds kNextPageDelay{16};

// The last page to render ahead of `page`: the pages after it up to kPagesRenderedAhead, within the page range
// `start`..`end` and the preview's `count` pages; 0 (none) when `page` lies outside the range or at its end.
std::uint32_t last_page_ahead(std::uint32_t page, std::uint32_t start, std::uint32_t end, std::uint32_t count);

// The percentage the OCR box shows for a progress fraction: progress × 100 in single precision, truncated; a
// fraction below 0 or not a number counts as 0, one above 1 as 1.
std::uint32_t ocr_percent(float progress);

}  // namespace app
