#pragma once
// One lesson on disk: the lesson with its play-through state, a learner record, the mode it opens in, its
// generation state and the book it came from; and the store that names, writes and reads these files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/common/io.hpp"
#include "app/session/session.hpp"
#include "app/common/time.hpp"
#include "app/common/uuid.hpp"

namespace app {

inline constexpr std::string_view kLessonFileSchema = "morvek-v3.0";

struct LearnerAttempt {
  std::string block_id;
  Timestamp submitted_at;
  bool correct = false;
  bool is_first_attempt = false;
  std::string answer;
  std::optional<std::uint32_t> time_to_answer_ms;
  std::uint8_t hint_count = 0;
  bool operator==(const LearnerAttempt&) const = default;
};

struct LearnerSession {
  Uuid lesson_id;
  std::uint64_t cursor = 0;
  std::vector<LearnerAttempt> attempts;
  Timestamp started_at;
  std::string learner_state_version;
  bool operator==(const LearnerSession&) const = default;
};

// The mode a lesson opens in, which is also the App's mode.
enum class OpenAs : std::uint8_t { Author, Learner, Settings };

struct GenerationGenerating {
  std::uint64_t last_block_idx = 0;
  bool operator==(const GenerationGenerating&) const = default;
};
struct GenerationReady {
  bool operator==(const GenerationReady&) const = default;
};
struct GenerationErrored {
  std::string reason;
  bool operator==(const GenerationErrored&) const = default;
};

// Where generation of a lesson stands; JSON objects tagged by "kind": "generating", "ready", "errored".
struct LessonGenerationState : std::variant<GenerationGenerating, GenerationReady, GenerationErrored> {
  using variant::variant;
  LessonGenerationState() : variant(GenerationReady{}) {}
};

struct LessonFile {
  std::string schema_version{kLessonFileSchema};
  LessonSession lesson;
  std::optional<LearnerSession> learner;
  std::optional<OpenAs> default_open_as;
  LessonGenerationState generation_state;
  std::optional<Uuid> source_book_id;

  // A file for a newly generated lesson: the current schema tag, no learner, no mode, generation Ready.
  static LessonFile make(LessonSession session, std::optional<Uuid> source_book_id = std::nullopt);
  bool operator==(const LessonFile&) const = default;
};

// ---------------------------------------------------------------------------------------------------------------
// Store

// Lower-case ASCII letters and digits in runs joined by single "-"; every other character breaks a run.
std::string slugify(std::string_view text);

// The file name of a lesson: "{slug of title}-{id}.json", or "{id}.json" when the slug is empty. The name is always
// one plain name below 256 bytes (the slug is shortened to fit); an empty id, one holding "/", "\", ":" or a control
// character, or one too long for any name, is an invalid-argument error, and so is a name that is one of the
// program's record files (pack_manifest.json, curriculum.json, library.json, settings.json, in any ASCII case).
[[nodiscard]] std::expected<std::string, IoError> lesson_file_name(const engine::Lesson& lesson);

// Writes the file into `folder` (which must exist) atomically as pretty JSON and returns its path. A failed save
// leaves an earlier file of that name untouched and no temporary file behind. The first save into a folder in a
// process also removes the stale temporary files of interrupted saves from it. A lesson that could not be read
// back (a required number that is not finite) is not written: an invalid-argument error naming the field. A file
// of that name whose "schema_version" names another version is kept: a file-exists error.
[[nodiscard]] std::expected<std::filesystem::path, IoError> save_lesson_file(const LessonFile& file,
                                                                             const std::filesystem::path& folder);

struct LessonFileError {
  enum class Kind : std::uint8_t { Corrupt, TransientRead, UnsupportedSchema };
  Kind kind = Kind::Corrupt;
  std::string detail;  // the reader's or the file system's message, or the schema tag found
  std::filesystem::path path;  // the file or folder concerned, where the reader knows it (a folder scan does)

  // "file is corrupt: {}", "transient read error: {}" or
  // "unsupported schema_version: found {}, supported [\"morvek-v3.0\"]".
  std::string text() const;
  bool operator==(const LessonFileError&) const = default;
};

// Reads a lesson file; a file that cannot be read or is not UTF-8 is a TransientRead error.
[[nodiscard]] std::expected<LessonFile, LessonFileError> read_lesson_file(const std::filesystem::path& path);

// Parses lesson-file bytes: UnsupportedSchema for any tag but "morvek-v3.0", also when a file of that other
// version does not fit this version's records; Corrupt when they are no LessonFile otherwise.
[[nodiscard]] std::expected<LessonFile, LessonFileError> parse_lesson_file(std::string_view bytes);

}  // namespace app

namespace engine::json {

template <>
struct Record<app::LearnerAttempt> {
  using A = app::LearnerAttempt;
  static constexpr std::string_view name = "Attempt";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields = std::tuple{
      required("block_id", &A::block_id),   required("submitted_at", &A::submitted_at),
      required("correct", &A::correct),     required("is_first_attempt", &A::is_first_attempt),
      required("answer", &A::answer),       optional_field("time_to_answer_ms", &A::time_to_answer_ms),
      required("hint_count", &A::hint_count)};
};

template <>
struct Record<app::LearnerSession> {
  using L = app::LearnerSession;
  static constexpr std::string_view name = "LearnerSession";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields =
      std::tuple{required("lesson_id", &L::lesson_id), required("cursor", &L::cursor),
                 required("attempts", &L::attempts), required("started_at", &L::started_at),
                 required("learner_state_version", &L::learner_state_version)};
};

template <>
struct Enum<app::OpenAs> {
  static constexpr std::array<std::string_view, 3> names{"Author", "Learner", "Settings"};
};

// Reader messages name the variants "struct variant LessonGenerationState::...".
template <>
struct Record<app::GenerationGenerating> {
  static constexpr std::string_view name = "variant LessonGenerationState::Generating";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields = std::tuple{required("last_block_idx", &app::GenerationGenerating::last_block_idx)};
};
template <>
struct Record<app::GenerationReady> {
  static constexpr std::string_view name = "variant LessonGenerationState::Ready";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields = std::tuple{};
};
template <>
struct Record<app::GenerationErrored> {
  static constexpr std::string_view name = "variant LessonGenerationState::Errored";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields = std::tuple{required("reason", &app::GenerationErrored::reason)};
};

template <>
struct TaggedUnion<app::LessonGenerationState> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum LessonGenerationState";
  static constexpr std::array<std::string_view, 3> tags{"generating", "ready", "errored"};
};

template <>
struct Record<app::LessonFile> {
  using F = app::LessonFile;
  static constexpr std::string_view name = "LessonFile";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields =
      std::tuple{required("schema_version", &F::schema_version), required("lesson", &F::lesson),
                 optional_field("learner", &F::learner), optional_field("default_open_as", &F::default_open_as),
                 required("generation_state", &F::generation_state),
                 optional_field("source_book_id", &F::source_book_id)};
};

}  // namespace engine::json
