// Drafts, release records and the release check.
#include "app/release/release.hpp"

#include <system_error>

#include "app/common/sha256.hpp"
#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"


namespace app {

namespace {

IoError invalid_data(std::string text) { return IoError{std::make_error_code(std::errc::bad_message), std::move(text)}; }

template <class T>
std::expected<T, IoError> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!engine::utf8::is_valid(*bytes)) return std::unexpected(invalid_data("stream did not contain valid UTF-8"));
  auto value = engine::json::from_text<T>(*bytes);
  if (!value) return std::unexpected(invalid_data(value.error().text()));
  return std::move(*value);
}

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
  return detail;
}

std::string lesson_content_hash(const engine::Lesson& lesson) {
  return sha256_hex(engine::json::to_text(lesson, engine::json::Style::Compact));
}

std::expected<Draft, IoError> load_draft(const std::filesystem::path& path) {
  auto draft = read_json_file<Draft>(path);
  if (!draft) return draft;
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
  if (record.approval.content_hash != record.content_hash)
    return std::unexpected(mismatch(ReleaseError::Kind::ApprovalHashMismatch, record.lesson_id));
  return {};
}

std::expected<ReleaseSet, ReleaseError> load_release_records(const std::filesystem::path& folder) {
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return ReleaseSet{};
  ReleaseSet set;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(simple(ReleaseError::Kind::Io, "cannot list " + folder.string() + ": " + ec.message()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(simple(ReleaseError::Kind::Io, bytes.error().text()));
    if (!engine::utf8::is_valid(*bytes))
      return std::unexpected(simple(ReleaseError::Kind::Json, path.string() + " is not valid UTF-8 text"));
    auto record = engine::json::from_text<ReleaseRecord>(*bytes);
    if (!record) return std::unexpected(simple(ReleaseError::Kind::Json, record.error().text()));
    if (auto format = check_release_format(record->format); !format) return std::unexpected(std::move(format.error()));
    set.insert_or_assign(path.stem().string(), std::move(*record));
  }
  if (ec) return std::unexpected(simple(ReleaseError::Kind::Io, "cannot list " + folder.string() + ": " + ec.message()));
  return set;
}

bool draft_is_released(const std::filesystem::path& draft_path) {
  auto draft = load_draft(draft_path);
  if (!draft) return false;
  // A bare file name has an empty parent, so its "releases" folder is looked up in the working folder.
  auto records = load_release_records(draft_path.parent_path() / "releases");
  if (!records) return false;
  const std::string draft_hash = lesson_content_hash(draft->lesson);
  for (const auto& [stem, record] : *records) {
    if (record.lesson_id != draft->lesson.id || record.revision != draft->revision) continue;
    if (verify_release_record(record) && record.content_hash == draft_hash) return true;
  }
  return false;
}

}  // namespace app
