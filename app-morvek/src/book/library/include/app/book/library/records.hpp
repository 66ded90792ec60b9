#pragma once
// The records of library.json: books with their preview, mapping and planned lessons, and the book runs.
// Every record skips keys it does not declare, writes absent optional values as null and keeps its keys in
// declaration order; status records are objects tagged by "kind".

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/common/uuid.hpp"
#include "engine/json.hpp"

namespace app {

namespace fs = std::filesystem;

// ---- Preview and mapping -------------------------------------------------------------------------------------

enum class PreviewStatus : std::uint8_t { NeedsPreparation, Importing, Ready, Failed };

// The record of a book's normalised PDF preview (preview.json, and a book's "preview" in library.json).
struct PreviewArtifact {
  std::string source_sha256;
  std::string source_format;
  fs::path preview_relative_path;  // relative to the storage root
  std::optional<std::string> preview_sha256;
  std::string preview_revision;
  std::string converter_identity;
  std::optional<std::string> formatting_profile_revision;
  std::uint32_t page_count = 0;
  PreviewStatus status = PreviewStatus::NeedsPreparation;
  std::optional<std::string> error;
  bool operator==(const PreviewArtifact&) const = default;
};

// Pages `start` to `end` of the preview, both included, counted from 1.
struct PageRange {
  std::uint32_t start = 1;
  std::uint32_t end = 1;
  bool operator==(const PageRange&) const = default;
};

struct BookSessionMapping {
  Uuid id;
  std::uint32_t order = 0;
  std::string title;
  PageRange pages;
  std::string preview_revision;
  bool operator==(const BookSessionMapping&) const = default;
};

struct BookSessionMappingSet {
  std::string revision;
  std::string preview_revision;
  std::vector<BookSessionMapping> sessions;
  bool operator==(const BookSessionMappingSet&) const = default;
};

// ---- Runs ------------------------------------------------------------------------------------------------------

enum class BookRunStatus : std::uint8_t { Active, Completed, Partial, Failed, Cancelled };
enum class BookSessionItemStatus : std::uint8_t { Pending, Running, Saved, Failed };

struct BookRunSession {
  Uuid id;
  std::uint32_t order = 0;
  std::string title;
  PageRange pages;
  bool operator==(const BookRunSession&) const = default;
};

// What one session is generated from; also an element of the "resume_book_pack" request (compact form).
struct SessionInput {
  Uuid session_id;
  std::uint32_t order = 0;
  std::string title;
  PageRange pages;
  std::string source_material;
  bool operator==(const SessionInput&) const = default;
};

struct BookSessionItemRecord {
  Uuid session_id;
  std::uint32_t order = 0;
  BookSessionItemStatus status = BookSessionItemStatus::Pending;
  std::optional<std::string> lesson_id;
  std::optional<std::string> lesson_path;  // the lesson file's name only
  std::optional<std::string> error;
  bool operator==(const BookSessionItemRecord&) const = default;
};

struct BookRunSnapshot {
  Uuid run_id;
  Uuid book_id;
  std::string source_identity;
  std::string preview_revision;
  std::string mapping_revision;
  std::vector<BookRunSession> sessions;
  engine::json::Value generation_settings;  // written back as read, whatever its kind
  std::string source_material;
  std::vector<SessionInput> session_inputs;
  bool operator==(const BookRunSnapshot&) const = default;
};

struct BookRunRecord {
  BookRunSnapshot snapshot;
  BookRunStatus status = BookRunStatus::Active;
  std::optional<Uuid> request_id;
  std::optional<Uuid> attempt_id;
  std::optional<engine::json::Value> result;
  std::optional<std::string> error;
  std::vector<BookSessionItemRecord> item_records;
  std::vector<Uuid> regeneration_target_ids;
  bool operator==(const BookRunRecord&) const = default;
};

// ---- Status records (tagged by "kind") ------------------------------------------------------------------------

// Payload-free variants, shared by the three status records.
struct StatusIdle {
  bool operator==(const StatusIdle&) const = default;
};
struct StatusReady {
  bool operator==(const StatusReady&) const = default;
};
struct StatusPending {
  bool operator==(const StatusPending&) const = default;
};
struct StatusGenerating {
  bool operator==(const StatusGenerating&) const = default;
};
struct StatusCompleted {
  bool operator==(const StatusCompleted&) const = default;
};

// Variants with a payload; one type each, so that type errors name the variant.
struct OcrProcessing {
  float progress = 0;  // completed fraction, 0 to 1
  bool operator==(const OcrProcessing&) const = default;
};
struct OcrFailed {
  std::string message;
  bool operator==(const OcrFailed&) const = default;
};
struct BookGenerating {
  float progress = 0;
  bool operator==(const BookGenerating&) const = default;
};
struct BookErrored {
  std::string message;
  bool operator==(const BookErrored&) const = default;
};
struct LessonFailed {
  std::string message;
  bool operator==(const LessonFailed&) const = default;
};

// The book's OCR and planning step: idle, processing, ready, failed. Default idle.
struct OcrStatus : std::variant<StatusIdle, OcrProcessing, StatusReady, OcrFailed> {
  using variant::variant;
};

// The book as a whole: idle, generating, ready, errored. No default.
struct BookGenerationState : std::variant<StatusIdle, BookGenerating, StatusReady, BookErrored> {
  using variant::variant;
};

// One planned lesson: pending, generating, completed, failed. Default pending.
struct PlannedLessonStatus : std::variant<StatusPending, StatusGenerating, StatusCompleted, LessonFailed> {
  using variant::variant;
};

// ---- Books -----------------------------------------------------------------------------------------------------

struct PlannedLesson {
  Uuid id;
  std::uint32_t order = 0;
  std::string title;
  std::string topic_slug;
  std::string source_text;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> source_page_range;
  bool selected = true;
  PlannedLessonStatus status;

  // A new planned lesson: a new time-ordered id, no page range, selected, pending.
  static PlannedLesson make(std::uint32_t order, std::string title, std::string topic_slug, std::string source_text);
  bool operator==(const PlannedLesson&) const = default;
};

struct BookSession {
  Uuid id;
  std::string title;
  fs::path source_path;
  std::optional<fs::path> thumbnail_path;
  std::uint32_t page_count = 0;
  BookGenerationState generation_state;
  std::optional<PreviewArtifact> preview;
  std::optional<BookSessionMappingSet> mapping;
  OcrStatus ocr_status;
  std::optional<std::vector<PlannedLesson>> planned_lessons;
  bool operator==(const BookSession&) const = default;
};

// The whole of library.json. Books are kept in UUID order, so a save writes them in a stable order.
struct BookLibrary {
  std::map<Uuid, BookSession> books;
  std::vector<BookRunRecord> runs;
  bool operator==(const BookLibrary&) const = default;
};

// ---- Reading and writing ---------------------------------------------------------------------------------------

// Reads library.json's text: the library, or the reader's error (message with line and column).
[[nodiscard]] std::expected<BookLibrary, engine::json::Error> read_book_library(std::string_view text);

// Writes the library (pretty: two-space indentation, no final line break). Fails only with "path contains
// invalid UTF-8 characters" when a path of a book or preview is not valid UTF-8. `size_hint`, the length the
// text is expected to have (that of the file it replaces), lets the text be built without regrowing.
[[nodiscard]] std::expected<std::string, std::string> write_book_library(
    const BookLibrary& library, engine::json::Style style = engine::json::Style::Pretty, std::size_t size_hint = 0);
// Whether the library can be written: the failure of write_book_library when not.
[[nodiscard]] std::expected<void, std::string> check_book_library(const BookLibrary& library);
// The same text handed to `sink` in pieces of about a megabyte, in order, so that a save needs no buffer of
// the whole text; fails as write_book_library does, before any piece is handed over.
[[nodiscard]] std::expected<void, std::string> write_book_library_pieces(
    const BookLibrary& library, engine::json::Style style, const std::function<void(std::string_view)>& sink);
// The same pieces handed over in the strings they were written in: `take` keeps each one and leaves another string
// in its place (see engine::json::to_text_buffers), so that no piece is copied on its way to the file.
[[nodiscard]] std::expected<void, std::string> write_book_library_buffers(
    const BookLibrary& library, engine::json::Style style, const std::function<void(std::string&)>& take);

// preview.json, read and written with the same rules.
[[nodiscard]] std::expected<PreviewArtifact, engine::json::Error> read_preview_artifact(std::string_view text);
[[nodiscard]] std::expected<std::string, std::string> write_preview_artifact(const PreviewArtifact& preview);

// The generation settings of a run as the resume request reads them (missing keys and values of another kind
// give the fallbacks). There is deliberately no API key: a resumed run takes it from the current settings.
struct RunGenerationSettings {
  std::string difficulty = "medium";
  std::string instruction_prompt;
  std::string target_language = "Vietnamese";
  std::string base_url;
  std::string model;
  std::optional<std::uint64_t> rotation_count;
  std::optional<std::vector<std::string>> enabled_block_types;
  std::optional<std::string> pedagogy_style;
  bool operator==(const RunGenerationSettings&) const = default;
};
RunGenerationSettings read_generation_settings(const engine::json::Value& settings);

// Empties every non-empty "api_key" text in the runs' generation settings (the key stays, as ""), so that no
// key is kept in library.json. Returns whether anything changed.
bool scrub_api_keys(BookLibrary& library);

// A session input in the compact form of the "resume_book_pack" request.
std::string write_session_input(const SessionInput& input);

inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

}  // namespace app

namespace engine::json {

template <>
struct Enum<app::PreviewStatus> {
  static constexpr std::array<std::string_view, 4> names{"needs_preparation", "importing", "ready", "failed"};
};
template <>
struct Enum<app::BookRunStatus> {
  static constexpr std::array<std::string_view, 5> names{"active", "completed", "partial", "failed", "cancelled"};
};
template <>
struct Enum<app::BookSessionItemStatus> {
  static constexpr std::array<std::string_view, 4> names{"pending", "running", "saved", "failed"};
};

}  // namespace engine::json
