#pragma once
// The book library store: library.json directly under the storage root, loaded and saved whole, and the
// changes to books and runs that have rules of their own. The store keeps no state between calls but one lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/book/library/errors.hpp"
#include "app/book/library/records.hpp"
#include "app/common/io.hpp"
#include "app/common/paths.hpp"

namespace app {

inline constexpr std::string_view kLibraryFile = "library.json";

// root/library.json.
fs::path library_path(const fs::path& root);

// What tells one save of root/library.json from the next (each save puts a new file in place): its device and
// inode, change time and size.
struct LibraryStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_ns = 0;
  std::int64_t size = 0;
  bool operator==(const LibraryStamp&) const = default;
};
// The stamp of root/library.json now; nothing when there is no such file (or it cannot be looked at).
std::optional<LibraryStamp> library_stamp(const fs::path& root);

// library.json is changed on the UI thread (the author's edits) and on a worker (the generation's events): each
// change, from its read to its save, holds this lock, so that no change is lost to one made in between.
// load_library, save_library and update_library take it themselves; a caller that reads, changes and saves in
// steps of its own holds it across them. Recursive, one for the process.
[[nodiscard]] std::unique_lock<std::recursive_mutex> hold_library();

// The library in root/library.json; never fails. The first load or save of a root in a process also removes the
// stale temporary files of interrupted saves from it. A missing file gives the empty library. A file that exists
// but cannot be parsed, or is no regular file, also gives the empty library, after it was renamed to
// "library.json.unreadable-<UTC time>" with an error line, so that the next save cannot destroy the books and
// runs it holds. A regular file that cannot be read now gives the empty library with an error line and stays in
// place, to be read again by the next load.
BookLibrary load_library(const fs::path& root);
// load_library(storage_root()).
BookLibrary load_library();

// Why root/library.json could not be used by a load of this process, which then went on with the empty library:
// the reason, and where the file was moved aside when it was. A file that cannot be read now is forgotten once a
// load reads it; one moved aside is remembered until the program ends, since the books it holds are not in the
// library the program goes on with (nor in one saved later).
struct LibraryTrouble {
  std::string reason;
  std::optional<fs::path> kept_at;
  bool operator==(const LibraryTrouble&) const = default;
};
std::optional<LibraryTrouble> library_trouble(const fs::path& root);

// Writes root/library.json atomically (pretty, no final line break), creating the root folder when needed. A
// library.json that is a link to a file keeps the link: the file it leads to is replaced.
// An error is that of the failing step; the file on disk is then the old one, whole.
[[nodiscard]] std::expected<void, IoError> save_library(const fs::path& root, const BookLibrary& library);
[[nodiscard]] std::expected<void, IoError> save_library(const BookLibrary& library);

// Loads root/library.json afresh, applies `change` and saves the result, all in one call, so that a save by
// another writer since the caller last loaded the library is kept; returns the library as saved (API keys
// scrubbed). A missing file counts as the empty library. A file that cannot be read or parsed is left as it is:
// nothing is changed or saved, and the error names the file and why.
[[nodiscard]] std::expected<BookLibrary, IoError> update_library(const fs::path& root,
                                                                 const std::function<void(BookLibrary&)>& change);

// Marks every book whose planning is under way (OCR status processing) as failed with `reason`, and returns how
// many it marked. Meant for the start of the program: no daemon runs yet, so no planning request made before is
// held anywhere, and none of those books would ever get its plan. Nothing is saved when no book is marked; a
// library.json that cannot be read is left as it is (the error of update_library).
[[nodiscard]] std::expected<std::size_t, IoError> fail_interrupted_planning(const fs::path& root,
                                                                            std::string_view reason);

// root/books/<book id>. Not created here.
fs::path book_dir(const fs::path& root, const Uuid& book_id);

// root/cache/pdf_thumbnails/<book id>.
fs::path page_image_dir(const fs::path& root, const Uuid& book_id);

// The page images of one preview revision: page_image_dir/<preview revision>, when the revision is one plain
// name and the folder stays inside the book's page-image folder and the root with links resolved.
std::optional<fs::path> page_cache_dir(const fs::path& root, const Uuid& book_id, const PreviewArtifact& preview);

// The book's preview PDF and managed source file, each only when it lies inside the storage root.
std::optional<fs::path> preview_file(const fs::path& root, const PreviewArtifact& preview);
std::optional<fs::path> source_file(const fs::path& root, const BookSession& book);

// Deletes the lesson files under `lessons_dir` (all sub-folders) whose source_book_id is the book, in scan
// order, then the book's page-image folder. The first failure ends it; what was deleted stays deleted. The
// book's own folder, its source and library.json are not touched. No link is followed to delete: a lesson file
// that lies outside `lessons_dir` once links are resolved is kept, the page images are left alone when "cache" or
// "pdf_thumbnails" is not a plain folder, and a page-image folder that is a link loses only the link.
[[nodiscard]] std::expected<void, IoError> remove_book_derivatives(const Uuid& book_id, const fs::path& root,
                                                                   const fs::path& lessons_dir);

// Why a mapping does not fit its preview; callers only test for success.
struct BookMappingError {
  enum class Kind : std::uint8_t { Empty, DuplicateSession, StaleRevision, PageOutOfRange };
  Kind kind = Kind::Empty;
  Uuid session_id;
  std::string session_revision;  // StaleRevision
  std::string preview_revision;  // StaleRevision
  std::uint32_t page_count = 0;  // PageOutOfRange

  static BookMappingError empty() { return {}; }
  static BookMappingError duplicate(const Uuid& session) { return {Kind::DuplicateSession, session, {}, {}, 0}; }
  static BookMappingError stale(const Uuid& session, std::string session_rev, std::string preview_rev) {
    return {Kind::StaleRevision, session, std::move(session_rev), std::move(preview_rev), 0};
  }
  static BookMappingError out_of_range(const Uuid& session, std::uint32_t pages) {
    return {Kind::PageOutOfRange, session, {}, {}, pages};
  }
  bool operator==(const BookMappingError&) const = default;
};

// Checks, session by session, for a repeated id, a revision other than the preview's (the set's own included)
// and pages outside 1..page_count; the first offending session decides.
[[nodiscard]] std::expected<void, BookMappingError> validate_book_mapping(const BookSessionMappingSet& mapping,
                                                                          const PreviewArtifact& preview);

// The newest run of a book: the last run in the list whose snapshot names it.
BookRunRecord* newest_run(BookLibrary& library, const Uuid& book_id);

// Marks session `session_id` of the book for regeneration in the book's newest run: its first item record goes
// back to pending with lesson and error cleared, and the id joins regeneration_target_ids once. A completed run
// of which the session is an input becomes partial, so that prepare_resume can run the session again.
// MappingStale when the book, its mapping or the session in the mapping is missing (nothing changed); a book
// without runs succeeds unchanged.
[[nodiscard]] std::expected<void, BookStoreError> mark_regeneration_target(BookLibrary& library, const Uuid& book_id,
                                                                           const Uuid& session_id);
// The same in run `run_id` of the book (the run a view shows, which need not be the newest); MappingStale also
// when the book has no such run.
[[nodiscard]] std::expected<void, BookStoreError> mark_regeneration_target(BookLibrary& library, const Uuid& book_id,
                                                                           const Uuid& run_id, const Uuid& session_id);

// Prepares run `run_id` of the book for resumption: the session inputs still to generate (no item record, or a
// pending or failed one), with their records reset to pending (or appended), a new attempt id, status active and
// the error cleared. MappingStale when there is no such run; RunActive when it is completed or has nothing left;
// the library is unchanged on refusal.
[[nodiscard]] std::expected<std::vector<SessionInput>, BookStoreError> prepare_resume(BookLibrary& library,
                                                                                     const Uuid& book_id,
                                                                                     const Uuid& run_id);

}  // namespace app
