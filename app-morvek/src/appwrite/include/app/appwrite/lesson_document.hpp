#pragma once
// A published lesson as one document of the lessons collection, and the error of publishing.

#include <expected>
#include <string>
#include <variant>

#include "app/appwrite/client.hpp"
#include "app/appwrite/config.hpp"
#include "engine/json.hpp"
#include "engine/lesson.hpp"

namespace app::appwrite {

// The document id (always the lesson's id) and its eight attributes: domain, estimated_seconds, lesson_id,
// objective_id, signals, steps, title, version; signals, steps and version are compact JSON texts.
struct LessonDocument {
  std::string id;
  json::Value data;
  bool operator==(const LessonDocument&) const = default;
};

struct SerializeError {
  std::string message;
  bool operator==(const SerializeError&) const = default;
};

struct PublishError {
  std::variant<AppwriteConfigError, SerializeError, AppwriteError> error;

  // The configuration or remote error's own text, or "serialize lesson field: {}".
  std::string text() const;
  bool operator==(const PublishError&) const = default;
};

// Maps a lesson to its document; the lesson's language and metadata are not part of it. Sends nothing.
[[nodiscard]] std::expected<LessonDocument, PublishError> lesson_to_document(const engine::Lesson& lesson);

}  // namespace app::appwrite
