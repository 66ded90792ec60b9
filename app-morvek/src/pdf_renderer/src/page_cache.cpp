#include "app/pdf_renderer/page_cache.hpp"

namespace app {

namespace {

bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::expected<std::filesystem::path, IngestError> page_cache_dir(const std::filesystem::path& storage_root,
                                                                 std::string_view book_id,
                                                                 std::string_view preview_revision) {
  for (std::string_view name : {book_id, preview_revision}) {
    if (!is_plain_component(name)) {
      return std::unexpected(IngestError{"Invalid page-cache name: " + std::string(name), nullptr});
    }
  }
  return storage_root / "cache" / "pdf_thumbnails" / std::string(book_id) / std::string(preview_revision);
}

}  // namespace app
