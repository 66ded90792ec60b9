// Drafts, release records and the release check.
#include "app/release/release.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "app/common/parallel.hpp"
#include "app/common/sha256.hpp"
#include "engine/json.hpp"
#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

// Reads drafts and release records from JSON files and decides whether a lesson counts as
// released. Bytes are checked as UTF-8, parsed into typed values and then checked for their format
// tag. One folder walk serves two loaders: load_release_records gives up at the first bad file,
// while read_release_folder keeps failures beside the good records. Loading does not compare
// hashes; verify_release_record does that later, when ReleaseFolder::releases or draft_is_released
// is asked. ReleaseFolder answers from what was read earlier, whereas draft_is_released loads the
// draft and the records on each call.
IoError invalid_data(std::string text) { return IoError{std::make_error_code(std::errc::bad_message), std::move(text)}; }

template <class T>
std::expected<T, IoError> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!engine::utf8::is_valid(*bytes)) return std::unexpected(invalid_data("stream did not contain valid UTF-8"));
  auto value = engine::json::from_text<T>(*bytes);
  if (!value) return std::unexpected(invalid_data(value.error().text()));
  // The reader's error type differs from IoError, so the value is unwrapped and moved into a new
  // expected.
  return std::move(*value);
}

// For the Io and Json kinds, whose text() uses `detail` alone; the other text fields stay empty.
ReleaseError simple(ReleaseError::Kind kind, std::string detail) {
  ReleaseError e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}

ReleaseError mismatch(ReleaseError::Kind kind, const std::string& lesson_id) {
  ReleaseError e;
  e.kind = kind;
  e.lesson_id = lesson_id;
  return e;
}

}  // namespace

std::string ReleaseError::text() const {
  switch (kind) {
    case Kind::UnsupportedFormat: return "unsupported release format: expected " + expected + ", found " + found;
    case Kind::ContentHashMismatch: return "release of " + lesson_id + ": the lesson does not match its content hash";
    case Kind::ApprovalHashMismatch: return "release of " + lesson_id + ": the approval names another content hash";
    case Kind::Io: return "release records: " + detail;
    case Kind::Json: return "release record: " + detail;
  }
  // Reached only if `kind` holds a value outside the enumerators, since each case above returns.
  return detail;
}

// Stored hashes depend on the exact bytes the compact writer gives. A change to that output or to
// the lesson's fields would make existing records fail verification.
std::string lesson_content_hash(const engine::Lesson& lesson) {
  return sha256_hex(engine::json::to_text(lesson, engine::json::Style::Compact));
}

std::expected<Draft, IoError> load_draft(const std::filesystem::path& path) {
  auto draft = read_json_file<Draft>(path);
  if (!draft) return draft;
  // The tag is looked at only after a full parse, so a draft of another format with different keys
  // fails earlier with the reader's own error.
  if (draft->format != kDraftFormat) return std::unexpected(invalid_data("Unsupported draft format"));
  return draft;
}

std::expected<void, ReleaseError> check_release_format(std::string_view format) {
  if (format == kReleaseFormat) return {};
  ReleaseError e;
  e.kind = ReleaseError::Kind::UnsupportedFormat;
  e.expected = std::string(kReleaseFormat);
  e.found = std::string(format);
  return std::unexpected(std::move(e));
}

std::expected<void, ReleaseError> verify_release_record(const ReleaseRecord& record) {
  if (auto format = check_release_format(record.format); !format) return format;
  // Exact text comparison: a digest in upper case is not the canonical text and does not match.
  if (lesson_content_hash(record.lesson) != record.content_hash)
    return std::unexpected(mismatch(ReleaseError::Kind::ContentHashMismatch, record.lesson_id));
  // The stored hash has just been shown to equal the lesson's real hash, so comparing the approval
  // with it ties the approval to this very lesson without hashing twice.
  if (record.approval.content_hash != record.content_hash)
    return std::unexpected(mismatch(ReleaseError::Kind::ApprovalHashMismatch, record.lesson_id));
  return {};
}

namespace {

namespace fs = std::filesystem;

// True when `path` lies in `root` or below it, both canonical.
bool is_within(const fs::path& path, const fs::path& root) {
  // Compares whole path components, not characters: with root /a/rel, the path /a/rel/x.json uses
  // up the root and is inside, while /a/rel2/x.json differs at the third component and is outside.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// `lesson_id` is set only beside an error, and may be missing even then; a good record carries its
// own id.
struct ReadRelease {
  std::expected<ReleaseRecord, ReleaseError> record;
  std::optional<std::string> lesson_id;  // of a file that is JSON but no record of the right format
};

// One file of a releases folder whose canonical form is `canonical_folder`: a regular file within the cap, not a
// link that leads elsewhere, holding a record of the right format.
ReadRelease read_release_file(const fs::path& path, bool is_link, const fs::path& canonical_folder) {
  if (is_link) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (!ec && !is_within(target, canonical_folder))
      return {std::unexpected(simple(ReleaseError::Kind::Io, path.string() + " links out of its folder")), {}};
  }
  auto bytes = read_regular_file(path, kMaxReleaseRecordBytes);
  if (!bytes) return {std::unexpected(simple(ReleaseError::Kind::Io, bytes.error().text())), {}};
  if (!engine::utf8::is_valid(*bytes))
    return {std::unexpected(simple(ReleaseError::Kind::Json, path.string() + " is not valid UTF-8 text")), {}};
  auto record = engine::json::from_text<ReleaseRecord>(*bytes);
  if (record) {
    // The file parsed as a full record, so its lesson id is known and goes along with the format
    // error. The caller can then tie the failure to that lesson.
    if (auto format = check_release_format(record->format); !format)
      return {std::unexpected(std::move(format.error())), record->lesson_id};
    return {std::move(*record), {}};
  }
  // Second, untyped parse: a file refused for a missing or unknown key may still be JSON with a
  // readable "lesson_id". If it is not JSON, or the id is not a string, the id stays empty and
  // unreadable_for falls back to the stem.
  std::optional<std::string> lesson_id;
  if (auto value = engine::json::parse(*bytes)) {
    const engine::json::Value* id = value->find("lesson_id");
    if (id && id->as_string()) lesson_id = *id->as_string();
  }
  return {std::unexpected(simple(ReleaseError::Kind::Json, record.error().text())), std::move(lesson_id)};
}

ReleaseError cannot_list(const fs::path& folder, const std::error_code& ec) {
  return simple(ReleaseError::Kind::Io, "cannot list " + folder.string() + ": " + ec.message());
}

// Calls `each(path, stem, is_link)` for the "*.json" entries of `folder` in listing order. A folder that does not
// exist lists nothing; one that cannot be listed is an Io error.
template <class Each>
std::expected<void, ReleaseError> list_release_files(const fs::path& folder, Each&& each) {
  std::error_code ec;
  (void)fs::status(folder, ec);
  if (ec) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(cannot_list(folder, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // The match is case-sensitive, so "a.JSON" is skipped, as is a file named just ".json", whose
    // extension is empty. "a.b.json" is taken, with the stem "a.b".
    if (path.extension() != ".json") continue;
    // A separate code keeps a failed link query from being taken for a listing error; the entry
    // then counts as no link.
    std::error_code link_ec;
    // A callback that returns false ends the walk, yet the result is still success, so the
    // callback must keep its own reason for stopping.
    if (!each(path, path.stem().string(), it->is_symlink(link_ec))) return {};
  }
  // A failed increment turns the iterator into the end iterator, so the loop can end normally with
  // `ec` set. Without this check a partial listing would pass for a complete one.
  if (ec) return std::unexpected(cannot_list(folder, ec));
  return {};
}

fs::path canonical_or_empty(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  return ec ? fs::path() : canonical;
}

}  // namespace

std::expected<ReleaseSet, ReleaseError> load_release_records(const std::filesystem::path& folder) {
  ReleaseSet set;
  std::optional<ReleaseError> failure;
  const fs::path canonical = canonical_or_empty(folder);
  auto listed = list_release_files(folder, [&](const fs::path& path, std::string stem, bool is_link) {
    ReadRelease read = read_release_file(path, is_link, canonical);
    if (!read.record) {
      failure = std::move(read.record.error());
      return false;
    }
    set.insert_or_assign(std::move(stem), std::move(*read.record));
    return true;
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Tested apart from `listed`, which reports success when the callback stopped the walk.
  if (failure) return std::unexpected(std::move(*failure));
  return set;
}

std::expected<ReleaseFolder, ReleaseError> read_release_folder(const std::filesystem::path& folder) {
  struct File {
    fs::path path;
    std::string stem;
    bool is_link;
    std::optional<ReadRelease> read;
  };
  // Filled completely before the parallel step: growing the vector while threads write into its
  // elements would invalidate them.
  std::vector<File> files;
  auto listed = list_release_files(folder, [&](const fs::path& path, std::string stem, bool is_link) {
    files.push_back({path, std::move(stem), is_link, std::nullopt});
    return true;
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Parsing and hashing the records dominates, so a large folder is shared out among a few threads; each file is
  // read by one thread only, and the set is filled in listing order after.
  const fs::path canonical = canonical_or_empty(folder);
  // Each index writes only its own `read` slot and `canonical` is only read, so no lock is needed.
  for_each_in_parallel(files.size(), 32, [&](std::size_t i) {
    files[i].read = read_release_file(files[i].path, files[i].is_link, canonical);
  });
  ReleaseFolder out;
  for (File& f : files) {
    // Relies on the parallel loop having finished and filled every slot; an empty optional must
    // not be dereferenced.
    ReadRelease& read = *f.read;
    if (read.record) {
      out.records.insert_or_assign(std::move(f.stem), std::move(*read.record));
    } else {
      out.unreadable.push_back({std::move(f.stem), std::move(read.lesson_id), std::move(read.record.error())});
    }
  }
  return out;
}

bool ReleaseFolder::unreadable_for(std::string_view lesson_id) const {
  return std::any_of(unreadable.begin(), unreadable.end(), [&](const UnreadableRelease& u) {
    // A known id must match exactly; the stem is only a guess and errs towards matching. A file
    // "algebra-10.json" that is not JSON therefore counts against both "algebra-10" and
    // "algebra-1".
    return u.lesson_id ? *u.lesson_id == lesson_id : u.stem.starts_with(lesson_id);
  });
}

// Records are matched by id alone and not verified, so a true answer does not mean the lesson is
// released.
bool ReleaseFolder::concerns(std::string_view lesson_id) const {
  if (unreadable_for(lesson_id)) return true;
  return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.second.lesson_id == lesson_id; });
}

// The revision plays no part here, unlike in draft_is_released: a record of any revision will do
// if its lesson has this hash.
bool ReleaseFolder::releases(std::string_view lesson_id, std::string_view content_hash) const {
  if (unreadable_for(lesson_id)) return false;
  return std::any_of(records.begin(), records.end(), [&](const auto& r) {
    const ReleaseRecord& record = r.second;
    // The cheap text comparisons come first, so the lesson is serialised and hashed only for
    // records that could match.
    return record.lesson_id == lesson_id && record.content_hash == content_hash && verify_release_record(record);
  });
}

bool draft_is_released(const std::filesystem::path& draft_path) {
  auto draft = load_draft(draft_path);
  if (!draft) return false;
  // A bare file name has an empty parent, so its "releases" folder is looked up in the working folder.
  auto records = load_release_records(draft_path.parent_path() / "releases");
  // One bad file in the folder, even of an unrelated lesson, makes the answer false, because
  // load_release_records fails as a whole.
  if (!records) return false;
  const std::string draft_hash = lesson_content_hash(draft->lesson);
  for (const auto& [stem, record] : *records) {
    if (record.lesson_id != draft->lesson.id || record.revision != draft->revision) continue;
    // Verification shows that `content_hash` belongs to the record's own lesson; only then does
    // equality with the draft's hash mean equal content. A record that fails is passed over, and a
    // later one may still match.
    if (verify_release_record(record) && record.content_hash == draft_hash) return true;
  }
  return false;
}

}  // namespace app
