#pragma once
// Publishing a saved lesson: create or update its document, then point a curriculum node at it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/appwrite/client.hpp"
#include "app/appwrite/lesson_document.hpp"
#include "engine/lesson.hpp"

namespace app::appwrite {

enum class UpsertOutcome { Created, Updated };

// "đã tạo" or "đã cập nhật".
std::string_view outcome_text(UpsertOutcome outcome);

struct Upserted {
  UpsertOutcome outcome = UpsertOutcome::Created;
  std::string document_id;
  bool operator==(const Upserted&) const = default;
};

// GETs the lesson's document, then POSTs it when the answer was 404 or PATCHes it when the document exists.
void upsert_lesson(AppwriteClient& client, const engine::Lesson& lesson, Completion<Upserted, PublishError> done);

// The publish dialog's status.
struct PublishStatus {
  enum class Kind { Idle, Publishing, Done, Failed };
  Kind kind = Kind::Idle;
  std::string text;  // Done: the success text; Failed: the error text
  bool operator==(const PublishStatus&) const = default;
};

struct PublishRequest {
  std::filesystem::path path;          // the lesson file
  std::optional<std::string> node_id;  // the node to attach the lesson to
  bool skip_attach = false;            // the dialog's switch not to attach
};

// What publishing needs of a lesson file as it is now: its lesson, whether its generation state is ready, and
// whether that very lesson has an approved release (the file may have changed since the list offered it).
struct PublishableLesson {
  engine::Lesson lesson;
  bool ready = false;
  bool released = false;
};

// Reads a lesson file; on failure the lesson-file error's text.
using LessonFileReader = std::move_only_function<std::expected<PublishableLesson, std::string>(const std::filesystem::path&)>;
using StatusWriter = std::move_only_function<void(PublishStatus)>;

// Publishes one lesson file and writes exactly one Done or Failed status at its end; a lesson that is not ready, or
// not released as the file holds it, is refused before anything is sent. The file is read and the
// configuration loaded (from the environment) at the start; a failure there, before any request, is written
// before the call returns, later results from the loop of `options.context`. The publish belongs to whoever holds
// the returned handle, which owns the task's client: dropping it cancels the request in flight, and then no
// further request is sent and no status is written. A failure before any request returns an empty handle.
[[nodiscard]] std::shared_ptr<void> publish_lesson_task(PublishRequest request, LessonFileReader read_lesson_file,
                                                        StatusWriter write_status, ClientOptions options = {});

}  // namespace app::appwrite
