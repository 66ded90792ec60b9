#pragma once
// The generation daemon's line protocol: request records written as one compact JSON line each, event lines
// decoded into typed events, the correlation ids that tie a book run's lines together, and the version
// agreement of the ready line.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/book/library/records.hpp"
#include "app/common/uuid.hpp"
#include "engine/json.hpp"

namespace app {

// The one protocol version this program speaks; every request carries it.
inline constexpr std::string_view kProtocolVersion = "2.0";

// ---- Correlation -------------------------------------------------------------------------------------------------

// The ids and revisions of the book run a request or event belongs to. On the wire its keys stand directly in the
// request or event object; absent values are left out.
struct IpcCorrelation {
  std::optional<Uuid> request_id;
  std::optional<Uuid> book_id;
  std::optional<Uuid> run_id;
  std::optional<Uuid> attempt_id;
  std::optional<std::string> source_identity;
  std::optional<std::string> preview_revision;
  std::optional<std::string> mapping_revision;

  // At least one of request_id, book_id and run_id.
  bool names_any_id() const { return request_id || book_id || run_id; }
  // All three of request_id, book_id and run_id.
  bool names_all_ids() const { return request_id && book_id && run_id; }

  // False when either side names none of request_id, book_id and run_id; otherwise whether all seven values
  // are equal (absent equals only absent).
  static bool matches(const IpcCorrelation& a, const IpcCorrelation& b);

  bool operator==(const IpcCorrelation&) const = default;
};

// Reads the seven correlation keys of an event object (other keys ignored, null as absent). A value of the wrong
// kind or a UUID text that does not parse fails the whole reading with the reader's message.
[[nodiscard]] std::expected<IpcCorrelation, engine::json::Error> read_correlation(const engine::json::Value& object);

// ---- Requests ----------------------------------------------------------------------------------------------------

// The language-model endpoint handed to the daemon with every generation request. `api_key` is a secret: no
// request line is ever logged.
struct ProviderConfig {
  std::string base_url;
  std::string api_key;
  std::string model;
  bool operator==(const ProviderConfig&) const = default;
};

struct GeneratePack {
  std::optional<IpcCorrelation> correlation;
  std::string pack_id;
  std::string pack_slug;
  std::string difficulty;
  std::string source_material;
  std::string source_filename;
  std::string instruction_prompt;
  std::string target_language;
  ProviderConfig provider;
  std::optional<std::uint8_t> rotation_count;
  std::optional<std::vector<std::string>> enabled_block_types;
  std::optional<std::string> pedagogy_style;
  std::optional<std::uint32_t> max_lessons;
  bool operator==(const GeneratePack&) const = default;
};

struct ResumeBookPack {
  IpcCorrelation correlation;
  std::string pack_id;
  std::string pack_slug;
  std::string difficulty;
  std::string instruction_prompt;
  std::string target_language;
  ProviderConfig provider;
  std::vector<SessionInput> session_inputs;
  std::optional<std::uint8_t> rotation_count;
  std::optional<std::vector<std::string>> enabled_block_types;
  std::optional<std::string> pedagogy_style;
  std::optional<std::uint32_t> max_lessons;
  bool operator==(const ResumeBookPack&) const = default;
};

struct RetryPackItem {
  std::optional<IpcCorrelation> correlation;
  std::string pack_id;
  std::uint32_t pack_order = 0;
  std::uint32_t total_lessons = 0;
  std::string topic_slug;
  std::string title;
  std::string source_text;
  std::string difficulty;
  std::string instruction_prompt;
  std::string target_language;
  ProviderConfig provider;
  std::optional<std::uint8_t> rotation_count;
  std::optional<std::vector<std::string>> enabled_block_types;
  std::optional<std::string> pedagogy_style;
  bool operator==(const RetryPackItem&) const = default;
};

struct PlanBookLessons {
  Uuid book_id;
  std::string pdf_path;
  std::optional<std::string> ocr_lang;
  std::optional<bool> allow_ocr;
  bool operator==(const PlanBookLessons&) const = default;
};

// One request to the daemon.
struct DaemonRequest : std::variant<GeneratePack, ResumeBookPack, RetryPackItem, PlanBookLessons> {
  using variant::variant;

  // "generate_pack", "resume_book_pack", "retry_pack_item" or "plan_book_lessons".
  std::string_view type() const;
  // The request's correlation: the optional one of GeneratePack and RetryPackItem, always ResumeBookPack's,
  // never for PlanBookLessons.
  std::optional<IpcCorrelation> correlation() const;
  // A correlation is carried and it names a book or a run.
  bool requires_correlation() const;
  // The pack the request works on (absent for PlanBookLessons).
  const std::string* pack_id() const;
};

// The request as its wire line: "type", "schema_version", the present correlation keys, then the kind's own keys
// in order (absent optional keys left out), compact, followed by "\n".
std::string request_line(const DaemonRequest& request);

// ---- Events ------------------------------------------------------------------------------------------------------

struct PackPlanItem {
  std::uint32_t order = 0;
  std::string title;
  std::string topic_slug;
  std::string source_text;
  bool operator==(const PackPlanItem&) const = default;
};

struct PlannedLessonSpec {
  std::uint32_t order = 0;
  std::string title;
  std::string topic_slug;
  std::string source_text;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> source_page_range;  // first and last preview page
  bool operator==(const PlannedLessonSpec&) const = default;
};

struct ProgressEvent {
  IpcCorrelation correlation;
  std::string step_title;
  std::uint32_t step_n = 0;
  std::uint32_t total_steps = 1;
  bool operator==(const ProgressEvent&) const = default;
};

struct PackPlanEvent {
  std::vector<PackPlanItem> items;
  IpcCorrelation correlation;
  std::string pack_id;
  std::uint32_t total_lessons = 0;
  bool operator==(const PackPlanEvent&) const = default;
};

struct ItemStatusEvent {
  IpcCorrelation correlation;
  std::string pack_id;
  std::uint32_t pack_order = 0;
  std::optional<Uuid> session_id;
  std::string status;
  std::optional<std::string> message;
  bool bad_pack_order = false;  // "pack_order" was given, but not as a count (negative, fraction, too large, ...)
  bool operator==(const ItemStatusEvent&) const = default;
};

// A finished lesson; `payload` is the lesson JSON as the daemon sent it (null when missing).
struct LessonEvent {
  IpcCorrelation correlation;
  engine::json::Value payload;
  std::optional<std::string> pack_id;
  std::optional<std::uint32_t> pack_order;
  std::optional<Uuid> session_id;
  bool bad_pack_order = false;
  bool operator==(const LessonEvent&) const = default;
};

struct PackCompleteEvent {
  IpcCorrelation correlation;
  std::string pack_id;
  std::uint32_t saved_count = 0;
  std::uint32_t failed_count = 0;
  bool operator==(const PackCompleteEvent&) const = default;
};

// Carries no correlation.
struct PlanBookLessonsResponse {
  Uuid book_id;  // the nil UUID when missing or no UUID
  std::vector<PlannedLessonSpec> lessons;
  bool operator==(const PlanBookLessonsResponse&) const = default;
};

struct ErrorEvent {
  IpcCorrelation correlation;
  std::string message{"unknown error"};
  std::optional<std::string> pack_id;
  std::optional<std::uint32_t> pack_order;
  std::optional<Uuid> session_id;
  bool bad_pack_order = false;
  bool operator==(const ErrorEvent&) const = default;
};

struct DaemonEvent : std::variant<ProgressEvent, PackPlanEvent, ItemStatusEvent, LessonEvent, PackCompleteEvent,
                                  PlanBookLessonsResponse, ErrorEvent> {
  using variant::variant;
  // The event's correlation; the empty one for PlanBookLessonsResponse.
  IpcCorrelation correlation() const;
};

struct EventDecodeError {
  enum class Kind : std::uint8_t { Invalid, UnknownType };
  Kind kind = Kind::Invalid;
  engine::json::Error error;  // Invalid: the reader's error

  // "invalid daemon event: {reader's text}" or "unknown daemon event type".
  std::string text() const;
};

// What is known of an event line's text before it is decoded: nothing, or that it is UTF-8 (as every line of
// DaemonHandle::read_line is), which the decoder then does not check again.
enum class LineEncoding : std::uint8_t { Unchecked, Utf8 };

// Decodes one event line. Scalar keys of the wrong kind fall back to their defaults (counts are unsigned 32-bit
// integers; anything else, larger values included, counts as missing, and a "pack_order" given that way sets
// bad_pack_order), a malformed correlation becomes the empty one; the items of a pack plan and the lessons of a
// book plan are read strictly. A line said to be UTF-8 must be.
[[nodiscard]] std::expected<DaemonEvent, EventDecodeError> decode_daemon_event(
    std::string_view line, LineEncoding encoding = LineEncoding::Unchecked);

// ---- Version agreement -------------------------------------------------------------------------------------------

struct SchemaVersionMismatch {
  std::vector<std::string> offered;
  std::vector<std::string> supported;
  std::optional<std::string> hint;

  // "schema version mismatch: daemon offered [\"3.0\"], app supports [\"2.0\"]", then ". " and the hint if any.
  std::string text() const;
  bool operator==(const SchemaVersionMismatch&) const = default;
};

// The hint given to a daemon of the older protocol.
inline constexpr std::string_view kLegacyDaemonHint =
    "Daemon predates the v1↔v2 handshake. Update the Python pipeline (`pip install -U tessaloom-pipeline>=0.2.0`) "
    "or run with `--features ipc_v1_compat` on the client.";

// "2.0" when it is among `offered`, else the mismatch with a copy of `offered`, supported ["2.0"] and no hint.
[[nodiscard]] std::expected<std::string, SchemaVersionMismatch> negotiate_schema_version(
    const std::vector<std::string>& offered);

}  // namespace app
