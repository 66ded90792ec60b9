#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "app/ingest/ingest_error.hpp"

namespace app {

// The folder of a book preview's page images: <storage root>/cache/pdf_thumbnails/<book id>/<preview revision>.
// The revision is part of the path so that a re-imported book never shows the images of its previous preview;
// deleting cache/pdf_thumbnails/<book id> still removes every revision. Both names come from records and must be
// one plain path component each (not empty, no "/", not "." or ".."); otherwise the error is
// "Invalid page-cache name: {}" with the offending name.
[[nodiscard]] std::expected<std::filesystem::path, IngestError> page_cache_dir(
    const std::filesystem::path& storage_root, std::string_view book_id, std::string_view preview_revision);

}  // namespace app
