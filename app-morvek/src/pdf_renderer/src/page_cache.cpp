/*
 * Builds the folder path for one preview revision's page images and sweeps out temporary files
 * that interrupted renders left there. Building a path touches no disk: it checks the two names
 * and joins them below the storage root. The sweep walks the same two folder levels, book then
 * revision, and hands each revision folder to remove_stale_files with the name test as filter. The
 * two sides share no state, only the folder layout, so a change to one must be made in the other.
 */
#include "app/pdf_renderer/page_cache.hpp"

#include <vector>

#include "app/common/io.hpp"

namespace app {

namespace {

// A NUL is refused too, since it would cut the path short once passed to the system as a C string.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The sub-folders of `folder` that are folders themselves, links not followed.
std::vector<std::filesystem::path> real_subfolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that one entry whose status cannot be read is skipped without
    // ending the loop; a missing folder gives an empty list.
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory) out.push_back(it->path());
  }
  return out;
}

}  // namespace

// Must match the suffix that write_jpeg_file appends. For "page_12.jpg.tmp-345-0", "12" is checked
// first, then "345" and "0"; a further dash fails the last digit check.
bool is_page_image_temp_name(std::string_view name) {
  // page_<n>.jpg.tmp-<pid>-<count>
  if (!name.starts_with("page_")) return false;
  name.remove_prefix(5);
  const std::size_t jpg = name.find(".jpg.tmp-");
  if (jpg == std::string_view::npos || !all_digits(name.substr(0, jpg))) return false;
  name.remove_prefix(jpg + 9);
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

std::size_t remove_stale_page_image_temps(const std::filesystem::path& storage_root, std::chrono::seconds min_age) {
  std::size_t removed = 0;
  for (const auto& book : real_subfolders(storage_root / "cache" / "pdf_thumbnails")) {
    for (const auto& revision : real_subfolders(book))
      removed += remove_stale_files(revision, is_page_image_temp_name, min_age, "an interrupted render");
  }
  return removed;
}

std::expected<std::filesystem::path, IngestError> page_cache_dir(const std::filesystem::path& storage_root,
                                                                 std::string_view book_id,
                                                                 std::string_view preview_revision) {
  // Checked before joining, because a name starting with "/" would replace the storage root and
  // ".." would climb out of the book's folder.
  for (std::string_view name : {book_id, preview_revision}) {
    if (!is_plain_component(name)) {
      return std::unexpected(IngestError{"Invalid page-cache name: " + std::string(name), nullptr});
    }
  }
  return storage_root / "cache" / "pdf_thumbnails" / std::string(book_id) / std::string(preview_revision);
}

}  // namespace app
