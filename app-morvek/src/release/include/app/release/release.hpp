#pragma once
// Drafts, release records and approvals (read, never written here), and whether a draft is released: some
// well-formed record for its lesson id and revision carries exactly its lesson, by content hash.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/io.hpp"
#include "app/common/time.hpp"
#include "engine/json_codec.hpp"
#include "engine/lesson.hpp"

namespace app {

inline constexpr std::string_view kDraftFormat = "morvek-draft/1";
inline constexpr std::string_view kReleaseFormat = "morvek-release/1";

struct Draft {
  std::string format;
  std::uint64_t revision = 0;
  engine::Lesson lesson;
};

struct ReviewAttestation {
  bool source_checked = false;
  bool answers_checked = false;
  bool preview_checked = false;
};

struct Approval {
  std::string format;
  std::string lesson_id;
  std::uint64_t revision = 0;
  std::string content_hash;
  Timestamp approved_at;
  std::string approver;
  ReviewAttestation attestation;
};

struct ReleaseRecord {
  std::string format;
  std::string lesson_id;
  std::uint64_t revision = 0;
  std::string content_hash;  // lesson_content_hash of `lesson`
  Timestamp released_at;
  Approval approval;
  engine::Lesson lesson;
};

struct ReleaseError {
  enum class Kind : std::uint8_t { UnsupportedFormat, ContentHashMismatch, ApprovalHashMismatch, Io, Json };
  Kind kind = Kind::Io;
  std::string expected;   // UnsupportedFormat: the tag wanted
  std::string found;      // UnsupportedFormat: the tag read
  std::string lesson_id;  // the two hash mismatches
  std::string detail;     // Io and Json: the file system's or the reader's text

  std::string text() const;
};

// The SHA-256 of the lesson's canonical compact JSON as 64 lower-case hexadecimal digits: equal lessons give equal
// hashes whatever the spacing or key order of the files they came from.
std::string lesson_content_hash(const engine::Lesson& lesson);

// Reads a draft: every key required, unknown keys refused, "format" exactly "morvek-draft/1" (else the
// invalid-data error "Unsupported draft format"). Reader errors come back as IoError texts.
[[nodiscard]] std::expected<Draft, IoError> load_draft(const std::filesystem::path& path);

// Succeeds for exactly "morvek-release/1".
[[nodiscard]] std::expected<void, ReleaseError> check_release_format(std::string_view format);

// The format, the record's lesson against its content hash, and the approval's hash against the record's.
// Nothing else of the record or approval is compared.
[[nodiscard]] std::expected<void, ReleaseError> verify_release_record(const ReleaseRecord& record);

// Release records by file stem, in byte order of the stem.
using ReleaseSet = std::map<std::string, ReleaseRecord>;

// A release record file is read only when it is a regular file of at most this size, reached by no link that
// leaves its folder; a record carries one lesson, which is far smaller.
inline constexpr std::size_t kMaxReleaseRecordBytes = std::size_t{8} << 20;

// Every "*.json" file of `folder` (not its sub-folders) as a release record of the right format; any bad file fails
// the whole load (also a file that is not regular, over kMaxReleaseRecordBytes or a link out of the folder). A
// folder that does not exist gives an empty set.
[[nodiscard]] std::expected<ReleaseSet, ReleaseError> load_release_records(const std::filesystem::path& folder);

// A "*.json" file of a releases folder that is not a release record of the right format.
struct UnreadableRelease {
  std::string stem;                      // the file name without ".json"
  std::optional<std::string> lesson_id;  // the "lesson_id" text at the top of a file that is JSON, when it has one
  ReleaseError error;
};

// The release records of one "releases" folder, each file read on its own, so that one bad file stands only for
// the lessons it could be a release of.
struct ReleaseFolder {
  ReleaseSet records;
  std::vector<UnreadableRelease> unreadable;

  // Whether a bad file could be a release of `lesson_id`: one that names it, or, naming no lesson, whose stem
  // begins with it.
  bool unreadable_for(std::string_view lesson_id) const;
  // Whether the folder has anything to say about `lesson_id`: a record of it, or a bad file that could be one.
  bool concerns(std::string_view lesson_id) const;
  // True when a record of `lesson_id` verifies and carries the lesson whose lesson_content_hash is `content_hash`,
  // and no bad file of the folder could be a release of that lesson.
  bool releases(std::string_view lesson_id, std::string_view content_hash) const;
};

// Reads every "*.json" file of `folder` (not its sub-folders), as load_release_records does but keeping the files
// that fail apart from the records. A folder that does not exist gives an empty one; a folder that cannot be
// listed is an Io error.
[[nodiscard]] std::expected<ReleaseFolder, ReleaseError> read_release_folder(const std::filesystem::path& folder);

// True when a record in the "releases" folder beside the draft names the draft's lesson id and revision, verifies,
// and hashes like the draft's lesson. Every error answers false.
bool draft_is_released(const std::filesystem::path& draft_path);

}  // namespace app

// Drafts, records and approvals refuse keys they do not declare.
namespace engine::json {

template <>
struct Record<app::Draft> {
  using D = app::Draft;
  static constexpr std::string_view name = "Draft";
  static constexpr auto fields =
      std::tuple{required("format", &D::format), required("revision", &D::revision), required("lesson", &D::lesson)};
};

template <>
struct Record<app::ReviewAttestation> {
  using A = app::ReviewAttestation;
  static constexpr std::string_view name = "ReviewAttestation";
  static constexpr auto fields =
      std::tuple{required("source_checked", &A::source_checked), required("answers_checked", &A::answers_checked),
                 required("preview_checked", &A::preview_checked)};
};

template <>
struct Record<app::Approval> {
  using A = app::Approval;
  static constexpr std::string_view name = "Approval";
  static constexpr auto fields =
      std::tuple{required("format", &A::format),           required("lesson_id", &A::lesson_id),
                 required("revision", &A::revision),       required("content_hash", &A::content_hash),
                 required("approved_at", &A::approved_at), required("approver", &A::approver),
                 required("attestation", &A::attestation)};
};

template <>
struct Record<app::ReleaseRecord> {
  using R = app::ReleaseRecord;
  static constexpr std::string_view name = "ReleaseRecord";
  static constexpr auto fields =
      std::tuple{required("format", &R::format),           required("lesson_id", &R::lesson_id),
                 required("revision", &R::revision),       required("content_hash", &R::content_hash),
                 required("released_at", &R::released_at), required("approval", &R::approval),
                 required("lesson", &R::lesson)};
};

}  // namespace engine::json
