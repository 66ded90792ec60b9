#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/ingest/ingest_error.hpp"

// PDFium, loaded at run time with dlopen and bound once per process. Every call into the engine goes through one
// process-wide lock, because PDFium itself is not safe to enter from two threads at once.
namespace app {

namespace detail {
struct PdfiumApi;
}

// The engine's page size in points (1/72 inch).
struct PageSize {
  float width = 0;
  float height = 0;
};

struct PixelSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The pixel size of a page rendered at 150 dots per inch: each side in points times the single-precision
// 150/72, truncated toward zero and clamped to the int32 range (not-a-number gives 0).
[[nodiscard]] PixelSize page_pixel_size(PageSize points);

// The pixel size a page's image is rendered at: page_pixel_size, unless that would need more than 512 MiB of
// pixels or a side longer than a JPEG file can hold (65,500); such a page (a poster, a map) is drawn smaller, at
// the largest size with its proportions that fits in 64 MiB of pixels and within that side.
[[nodiscard]] PixelSize page_render_size(PageSize points);

// A handle to the process-wide binding; cheap to copy, valid until the process ends.
class Pdfium {
 public:
  [[nodiscard]] std::expected<std::uint32_t, IngestError> page_count(const std::filesystem::path& pdf) const;
  // The size of every page in order.
  [[nodiscard]] std::expected<std::vector<PageSize>, IngestError> page_sizes(const std::filesystem::path& pdf) const;
  // The plain text of a whole PDF held in memory, pages in order, each page's text followed by "\n".
  [[nodiscard]] std::expected<std::string, IngestError> document_text(std::span<const std::byte> pdf) const;
  // Renders page `page` (1-based) at 150 dpi on white and writes it as a baseline JPEG (8-bit RGB, quality 75)
  // to `jpeg`, through a temporary file in the same folder and a rename, so a half-written image never appears.
  // The document stays open for the next page's render while the file is the same (path, inode, size and
  // change time); rendering from another document closes it.
  [[nodiscard]] std::expected<void, IngestError> render_page_jpeg(const std::filesystem::path& pdf,
                                                                  std::uint32_t page,
                                                                  const std::filesystem::path& jpeg) const;

 private:
  friend std::expected<Pdfium, IngestError> bind_pdfium(const std::filesystem::path& storage_root);
  explicit Pdfium(const detail::PdfiumApi* api) : api_(api) {}
  const detail::PdfiumApi* api_;
};

// The places the library is looked for, in order: $ZELK_PDFIUM_LIBRARY, libpdfium.so next to the running
// program, libpdfium.so in <storage root>/lib.
[[nodiscard]] std::vector<std::filesystem::path> pdfium_candidates(const std::filesystem::path& storage_root);

// The process-wide binding, made on the first successful call: the first candidate that is an existing regular
// file is loaded (and no other is tried), else "libpdfium.so" through the system's library search. Once bound,
// every call succeeds without looking at the candidates again. The storage root is that of the running program.
[[nodiscard]] std::expected<Pdfium, IngestError> bind_pdfium(const std::filesystem::path& storage_root);

// The number of pages of a PDF file.
[[nodiscard]] std::expected<std::uint32_t, IngestError> pdf_page_count(const std::filesystem::path& storage_root,
                                                                       const std::filesystem::path& pdf);
// As pdf_page_count, a failure wrapped in "PDF preview page-count failed (native Pdfium is required): {}".
[[nodiscard]] std::expected<std::uint32_t, IngestError> preview_page_count(const std::filesystem::path& storage_root,
                                                                           const std::filesystem::path& pdf);
// The path of page `page`'s image "page_<page>.jpg" in `cache_dir`, rendered first when nothing is there yet. An
// existing entry is returned without opening the PDF or binding PDFium. A call for an image whose render is under
// way in another thread waits for that render and returns its result.
[[nodiscard]] std::expected<std::filesystem::path, IngestError> render_pdf_page(
    const std::filesystem::path& storage_root, const std::filesystem::path& cache_dir,
    const std::filesystem::path& pdf, std::uint32_t page);
// Closes `folder` (a book's page-image folder, cache/pdf_thumbnails/<book id>) to page renders for as long as the
// process runs: waits, up to `limit`, for the renders under way of an image inside it; a render of an image
// inside it asked for afterwards writes nothing (no folder either) and fails with "page images of {} were
// removed". Called before the folder is deleted, so that a page still rendering, or one rendered ahead next,
// does not write into it again. False when a render was still under way at the limit. Blocks: run it on a worker.
bool close_page_image_folder(const std::filesystem::path& folder, std::chrono::milliseconds limit);
// The text of a whole PDF held in memory (see Pdfium::document_text).
[[nodiscard]] std::expected<std::string, IngestError> pdf_document_text(const std::filesystem::path& storage_root,
                                                                        std::span<const std::byte> pdf);

}  // namespace app
