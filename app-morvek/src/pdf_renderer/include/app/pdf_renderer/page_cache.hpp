#pragma once

#include <chrono>
#include <cstddef>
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

// Whether `name` is a temporary file of a page render: "page_<n>.jpg.tmp-<process id>-<count>".
bool is_page_image_temp_name(std::string_view name);

// Removes from every page-cache folder under `storage_root` (cache/pdf_thumbnails/<book>/<revision>) the regular
// files of this user whose name is_page_image_temp_name and which were last changed more than `min_age` ago:
// what a render killed before its rename left behind. Links are neither followed nor removed, and every other
// name is left alone; each removal is logged. Returns how many were removed. Reads folders: run it on a worker.
std::size_t remove_stale_page_image_temps(const std::filesystem::path& storage_root, std::chrono::seconds min_age);

}  // namespace app
