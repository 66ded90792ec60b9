#include "app/library_scan/library_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <expected>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "app/common/io.hpp"
#include "app/common/parallel.hpp"
#include "app/common/time.hpp"
#include "app/release/release.hpp"
#include "engine/json.hpp"
#include "player/grading.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint32_t kIntervalDays[] = {1, 2, 4, 7, 15};

LessonFileError transient(std::string text, const fs::path& path) {
  return {LessonFileError::Kind::TransientRead, std::move(text), path};
}

// Whether a folder entry's name (never empty, never "." or "..") is a "*.json" file that may be a lesson file.
// The name's own text, compared as path::filename and path::extension would (".json" alone has no extension): the
// walk asks this of every entry, and the path forms allocate several times per call.
bool is_candidate(std::string_view name) {
  constexpr std::string_view kExt = ".json";
  if (name == "curriculum.json" || name == "pack_manifest.json") return false;
  return name.size() > kExt.size() && name.ends_with(kExt);
}

// What an entry is once links are followed: a folder (with its identity, so that no folder is walked twice), a
// regular file or something that cannot be read as one (a pipe, socket or device, which would block or never
// end), or unknown when its metadata cannot be read.
struct EntryKind {
  enum class Type : std::uint8_t { Folder, File, Special, Unknown } type = Type::Unknown;
  std::pair<dev_t, ino_t> identity{};
};

EntryKind entry_kind(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {EntryKind::Type::Folder, {st.st_dev, st.st_ino}};
  if (S_ISREG(st.st_mode)) return {EntryKind::Type::File};
  return {EntryKind::Type::Special};
}

// True when `path` lies in `root` or below it, both canonical.
bool is_within(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// Whether a link found in the walk may be followed: its target, with every link resolved, stays inside the root.
// A dangling link has no target to judge and is kept, so that reading it reports the failure.
bool link_stays_inside(const fs::path& link, const fs::path& canonical_root) {
  if (canonical_root.empty()) return false;
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  return ec || is_within(target, canonical_root);
}

// A file that is JSON but not shaped like a lesson file (no "schema_version" text at its top): a release record,
// a draft, some other program's file. Text that is not JSON at all may be a damaged lesson file and is not this.
bool is_other_json(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return false;
  auto value = engine::json::parse(*bytes);
  if (!value) return false;
  const engine::json::Value* tag = value->find("schema_version");
  return tag == nullptr || tag->as_string() == nullptr;
}

LibraryRow make_row(fs::path path, LessonFile&& file) {
  LibraryRow row;
  row.lesson_id = std::move(file.lesson.lesson.id);
  row.title = std::move(file.lesson.lesson.title);
  row.generation_state = std::move(file.generation_state);
  std::error_code ec;
  auto written = fs::last_write_time(path, ec);
  row.modified = ec ? std::chrono::system_clock::time_point{}
                    : std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                          std::chrono::file_clock::to_sys(written));
  row.due_review_count = due_review_concepts(file.lesson.mastery, now_ms()).size();
  row.source_book_id = file.source_book_id;
  row.path = std::move(path);
  return row;
}

// A file to read. Its path is kept as text and made a path by its reader: a path holds a list of its parts as
// well, which the walk would make for every file on its one thread.
struct PendingFile {
  std::size_t slot;
  std::string path;
  const std::expected<ReleaseFolder, ReleaseError>* releases = nullptr;  // of the file's folder, when it has one
};

// What the walk found, in walk order: each slot is a candidate file, read into it afterwards, or an error.
// The slots are sized once the walk is done, and the entries are read into them and compacted in place, so
// that a scan of thousands of files makes one list of entries, not a growing list and a copy of it.
// A slot left as it was made, an empty row, which no file gives (a row's path is its file), is a file that is not
// a lesson file at all. The readers write only into their own slots' entries, and to `released` only for a
// released lesson, which is rare: flags written for every slot would share cache lines between the readers.
struct Slots {
  std::vector<LibraryEntry> entries;
  std::vector<char> released;  // chars, not bits: neighbouring slots may be written at once
};

bool is_gap(const LibraryEntry& e) {
  const auto* row = std::get_if<LibraryRow>(&e);
  return row && row->path.empty();
}

struct ReadEntry {
  std::optional<LibraryEntry> entry;  // nothing for a file that is not a lesson file at all
  bool released = false;
};

// Whether the lesson of a file is released by the records of its folder. The lesson is hashed only when some
// record, or some bad file, of the folder could be about it; a folder that could not be listed releases nothing.
bool is_released(const LessonFile& file, const std::expected<ReleaseFolder, ReleaseError>* releases) {
  if (releases == nullptr || !*releases) return false;
  const engine::Lesson& lesson = file.lesson.lesson;
  if (!(*releases)->concerns(lesson.id)) return false;
  return (*releases)->releases(lesson.id, lesson_content_hash(lesson));
}

ReadEntry read_entry(const PendingFile& pending) {
  fs::path path(pending.path);
  auto file = read_lesson_file(path);
  if (file) {
    const bool released = is_released(*file, pending.releases);
    return {make_row(std::move(path), std::move(*file)), released};
  }
  if (file.error().kind == LessonFileError::Kind::Corrupt && is_other_json(path)) return {};
  file.error().path = std::move(path);
  return {std::move(file.error())};
}

// Reads and parses the candidate files into their slots. Parsing dominates a warm scan, so the files are shared
// out among a few threads; each slot is written by one thread only, and the walk order stays as it was.
void read_pending(Slots& out, const std::vector<PendingFile>& pending) {
  for_each_in_parallel(pending.size(), 64, [&](std::size_t i) {
    const std::size_t slot = pending[i].slot;
    ReadEntry read = read_entry(pending[i]);
    if (!read.entry) return;
    out.entries[slot] = std::move(*read.entry);
    if (read.released) out.released[slot] = 1;
  });
}

// The release records beside the lesson files of `folder`, in its "releases" folder (entered only under the walk's
// rule for links); nothing when there is none.
std::optional<std::expected<ReleaseFolder, ReleaseError>> releases_beside(const fs::path& folder,
                                                                          const fs::path& canonical_root) {
  const fs::path releases = folder / "releases";
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(releases, ec);
  if (ec || !fs::exists(link)) return std::nullopt;
  if (fs::is_symlink(link) && !link_stays_inside(releases, canonical_root)) return std::nullopt;
  if (entry_kind(releases).type != EntryKind::Type::Folder) return std::nullopt;
  return read_release_folder(releases);
}

LibraryScan scan(const fs::path& root, bool with_releases) {
  std::vector<PendingFile> pending;
  // The walk's errors, with their slots; the slots of the walk are counted, and filled in once it is done.
  std::vector<std::pair<std::size_t, LessonFileError>> errors;
  std::size_t slots = 0;
  // Stable addresses: the pending files point at their folder's records.
  std::deque<std::expected<ReleaseFolder, ReleaseError>> release_folders;
  std::vector<fs::path> stack{root};
  std::set<std::pair<dev_t, ino_t>> seen;
  if (EntryKind k = entry_kind(root); k.type == EntryKind::Type::Folder) seen.insert(k.identity);
  std::error_code root_ec;
  const fs::path canonical_root = fs::canonical(root, root_ec);
  auto add_error = [&](std::string text, const fs::path& path) {
    errors.emplace_back(slots++, transient(std::move(text), path));
  };
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      if (folder == root) return {{transient(ec.message(), folder)}, {false}};
      add_error(ec.message(), folder);
      continue;
    }
    // The files of a "releases" folder are the release records of the lessons beside it, not lessons.
    const bool records_folder = folder != root && folder.filename() == "releases";
    const std::expected<ReleaseFolder, ReleaseError>* releases = nullptr;
    bool releases_read = !with_releases;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        // The listing itself broke off: report it and leave this folder.
        add_error(ec.message(), folder);
        break;
      }
      // The folder joined with the entry's name, as the listing gives it (until the next step of the listing).
      const fs::path& path = it->path();
      std::error_code link_ec;
      if (it->is_symlink(link_ec) && !link_stays_inside(path, canonical_root)) continue;
      const EntryKind kind = entry_kind(path);
      if (kind.type == EntryKind::Type::Folder) {
        if (seen.insert(kind.identity).second) stack.push_back(path);
        continue;
      }
      const std::string_view text = path.native();
      if (records_folder || !is_candidate(text.substr(text.rfind('/') + 1))) continue;
      if (kind.type == EntryKind::Type::Special) {
        add_error(path.string() + " is not a regular file", path);
        continue;
      }
      // Once per folder, and only for a folder that holds lesson files.
      if (!releases_read) {
        releases_read = true;
        if (auto found = releases_beside(folder, canonical_root))
          releases = &release_folders.emplace_back(std::move(*found));
      }
      // The entry's place is fixed now; the file is read below.
      pending.push_back({slots++, path.native(), releases});
    }
  }
  Slots out;
  out.entries.resize(slots);
  out.released.assign(slots, 0);
  for (auto& [slot, error] : errors) {
    out.entries[slot] = std::move(error);
  }
  read_pending(out, pending);
  LibraryScan result;
  // The files that are no lesson files leave no gap: the others move up, in walk order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    if (is_gap(out.entries[i])) continue;
    if (kept != i) out.entries[kept] = std::move(out.entries[i]);
    out.released[kept] = out.released[i];
    ++kept;
  }
  out.entries.erase(out.entries.begin() + static_cast<std::ptrdiff_t>(kept), out.entries.end());
  result.entries = std::move(out.entries);
  result.released.assign(out.released.begin(), out.released.begin() + static_cast<std::ptrdiff_t>(kept));
  return result;
}

}  // namespace

std::vector<LibraryEntry> scan_lesson_folder(const fs::path& root) { return scan(root, false).entries; }

LibraryScan scan_library(const fs::path& root) { return scan(root, true); }

bool lesson_file_released(const fs::path& path, const LessonFile& file, const fs::path& lessons_root) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(lessons_root, ec);
  auto releases = releases_beside(path.parent_path(), ec ? fs::path() : canonical_root);
  return releases && is_released(file, &*releases);
}

std::vector<std::string> due_review_concepts(const std::map<std::string, Mastery>& mastery, std::uint64_t now) {
  std::vector<std::string> due;
  for (const auto& [concept_id, m] : mastery) {
    const std::size_t box = std::clamp<std::size_t>(m.srs_box, 1, 5);
    const std::uint64_t interval = std::uint64_t{kIntervalDays[box - 1]} * kDayMs;
    const std::uint64_t due_at = m.last_reviewed_ms > std::numeric_limits<std::uint64_t>::max() - interval
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : m.last_reviewed_ms + interval;
    if (now >= due_at) due.push_back(concept_id);
  }
  return due;
}

std::string fold_title(std::string_view text) { return player::lower_composed(text); }

namespace {

// The one order of the list, over the sort keys: the folded titles compare as bytes (std::string compares as
// unsigned bytes, and a prefix sorts first).
bool sorts_before(const LibrarySort& sort, std::chrono::system_clock::time_point a_modified, std::string_view a_title,
                  std::chrono::system_clock::time_point b_modified, std::string_view b_title) {
  if (sort.descending) {
    std::swap(a_modified, b_modified);
    std::swap(a_title, b_title);
  }
  if (sort.column == LibrarySortColumn::Modified) return a_modified < b_modified;
  return a_title < b_title;
}

}  // namespace

std::vector<const LibraryRow*> filter_library_rows(std::span<const LibraryRow> rows, std::string_view query) {
  std::vector<const LibraryRow*> kept;
  const std::string needle = fold_title(query);
  for (const LibraryRow& r : rows)
    if (query.empty() || fold_title(r.title).find(needle) != std::string::npos) kept.push_back(&r);
  return kept;
}

bool compare_library_rows(const LibrarySort& sort, const LibraryRow& a, const LibraryRow& b) {
  if (sort.column == LibrarySortColumn::Modified) return sorts_before(sort, a.modified, {}, b.modified, {});
  return sorts_before(sort, a.modified, fold_title(a.title), b.modified, fold_title(b.title));
}

std::vector<std::size_t> order_library_rows(std::span<const LibraryRow> rows,
                                            std::span<const std::string> folded_titles, std::string_view query,
                                            const LibrarySort& sort) {
  std::vector<std::size_t> kept;
  kept.reserve(rows.size());
  const std::string needle = fold_title(query);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (query.empty() || folded_titles[i].find(needle) != std::string::npos) kept.push_back(i);
  const bool by_title = sort.column == LibrarySortColumn::Title;
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
    return sorts_before(sort, rows[a].modified, by_title ? std::string_view(folded_titles[a]) : std::string_view(),
                        rows[b].modified, by_title ? std::string_view(folded_titles[b]) : std::string_view());
  });
  return kept;
}

}  // namespace app
