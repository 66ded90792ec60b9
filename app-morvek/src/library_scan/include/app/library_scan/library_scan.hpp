#pragma once
// The lesson library: every lesson file in a folder tree as a flat list of rows, with the title filter and the
// sort order of the library list.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/lesson_file/lesson_file.hpp"
#include "app/session/session.hpp"
#include "app/common/uuid.hpp"

namespace app {

// One readable lesson file. A row owns all its data.
struct LibraryRow {
  std::string lesson_id;
  std::string title;
  std::filesystem::path path;  // the visited folder joined with the entry's name
  LessonGenerationState generation_state;
  std::chrono::system_clock::time_point modified;  // the epoch when the metadata cannot be read
  std::size_t due_review_count = 0;
  std::optional<Uuid> source_book_id;
  bool operator==(const LibraryRow&) const = default;
};

// One entry of a scan: a row, or the error of a file or folder that could not be read (its `path` names it).
using LibraryEntry = std::variant<LibraryRow, LessonFileError>;

// Walks `root` and all its sub-folders and reads every "*.json" file except "curriculum.json" and
// "pack_manifest.json" as a lesson file; the files of a folder named "releases" below the root are release records
// and are passed over. Links are followed only when their target lies inside `root`, and no
// folder is entered twice, so a link cycle ends. A file that is JSON without a "schema_version" text at its top
// (a release record, a draft, another program's file) is passed over; a lesson file that cannot be read or parsed
// is an error entry. Files of a folder come in listing order; sub-folders follow their parent's listing, the one
// found last first. Never fails: an unlistable root gives exactly one transient-read error entry.
std::vector<LibraryEntry> scan_lesson_folder(const std::filesystem::path& root);

// A scan with the release state of each entry, for the library list's publish button.
struct LibraryScan {
  std::vector<LibraryEntry> entries;
  // Beside each entry: true for a row whose lesson, as the file holds it now, a release record of the "releases"
  // folder beside the file verifies (read_release_folder, ReleaseFolder::releases).
  std::vector<bool> released;
};

// scan_lesson_folder, and the "releases" folder beside each folder of lesson files read once, in the same pass:
// regular files only, no link out of the folder or the root, each within the record cap. A bad record file closes
// only the lessons it could be a release of; an unlistable "releases" folder closes every lesson beside it.
LibraryScan scan_library(const std::filesystem::path& root);

// The release state of one lesson file, as a row of scan_library has it: true when a record of the "releases"
// folder beside `path` verifies and carries the lesson that `file` holds, and no bad record file of that folder could
// be a release of it. The folder is entered under the walk's rule: a link is followed only when its target lies
// inside `lessons_root`. For a file read again after the scan, as publishing does before it sends the lesson.
bool lesson_file_released(const std::filesystem::path& path, const LessonFile& file,
                          const std::filesystem::path& lessons_root);

// Ids of the concepts due for review at `now_ms`: last review + 1, 2, 4, 7 or 15 days by srs_box (0 and 1 count
// as 1, 5 and above as 5), saturating; in the map's order.
std::vector<std::string> due_review_concepts(const std::map<std::string, Mastery>& mastery, std::uint64_t now_ms);

// The text lower-cased by full Unicode rules and composed (NFC), as the title filter and the title order compare
// titles.
std::string fold_title(std::string_view text);

// The rows whose title contains `query`, both folded; all rows for an empty query. The query is not trimmed.
std::vector<const LibraryRow*> filter_library_rows(std::span<const LibraryRow> rows, std::string_view query);

enum class LibrarySortColumn : std::uint8_t { Title, Modified };

struct LibrarySort {
  LibrarySortColumn column = LibrarySortColumn::Modified;
  bool descending = true;  // newest first
  bool operator==(const LibrarySort&) const = default;
};

// True when `a` sorts before `b`: by last-write time, or by lower-cased title compared byte by byte; reversed
// when descending. Equal keys compare equal, so a stable sort keeps the scan order.
bool compare_library_rows(const LibrarySort& sort, const LibraryRow& a, const LibraryRow& b);

// The positions of the rows that `filter_library_rows` keeps for `query`, in the order of a stable sort by
// `compare_library_rows`; for a list filtered and sorted again and again, with `folded_titles[i]` =
// fold_title(rows[i].title) computed once. The folded titles are read only for a query or the title order, and
// may be left empty otherwise.
std::vector<std::size_t> order_library_rows(std::span<const LibraryRow> rows,
                                            std::span<const std::string> folded_titles, std::string_view query,
                                            const LibrarySort& sort);

}  // namespace app
