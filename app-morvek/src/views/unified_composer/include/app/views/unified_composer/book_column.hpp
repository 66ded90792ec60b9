#pragma once
// The pieces of the book column below its heading: the upload button, the removal button of the selected book
// and the details block with the page preview, the page range, the OCR status and the planned sessions. Each
// acts on the composer's state; every change of library.json goes through apply_library_change.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/views/unified_composer/composer.hpp"
#include "ui/task.hpp"

namespace app {

// The full-width blue upload button of the column's header, above the book select, with the last upload's error
// below it. A click clears the selection, asks for a file, imports it into its preview on a worker thread, adds
// the book to library.json, selects it and asks the daemon to plan its lessons.
struct BookUploadButtonProps {
  ComposerState state;
  bool operator==(const BookUploadButtonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The removal button, right after the column's header, while a book id is selected, with the last removal's
// error below it. After a Yes in the native box the book leaves library.json, then its lessons and page images
// are deleted.
struct BookRemoveButtonProps {
  ComposerState state;
  bool operator==(const BookRemoveButtonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The selected book's details, below the removal button, while the library has the selected book.
struct BookDetailsProps {
  ComposerState state;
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
ui::Task<void> render_pdf_thumbnails_task(ComposerState state, PageRenderRequest request);

// The percentage the OCR box shows for a progress fraction: progress × 100 in single precision, truncated; a
// fraction below 0 or not a number counts as 0, one above 1 as 1.
std::uint32_t ocr_percent(float progress);

// The title of a picked book file: its name without the last extension, invalid UTF-8 replaced; empty when the
// path names no file.
std::string book_title_from_path(const std::filesystem::path& path);

}  // namespace app
