#include "app/appwrite/lesson_document.hpp"

namespace app::appwrite {

std::string PublishError::text() const {
  return std::visit(
      [](const auto& e) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, SerializeError>)
          return "serialize lesson field: " + e.message;
        else return e.text();
      },
      error);
}

std::expected<LessonDocument, PublishError> lesson_to_document(const engine::Lesson& lesson) {
  // The lesson model's compact writer cannot fail, so SerializeError is never produced here; it stays part of
  // PublishError for writers that can.
  json::Object data{
      {"domain", lesson.domain},
      {"estimated_seconds", json::Value(static_cast<std::uint64_t>(lesson.estimated_seconds))},
      {"lesson_id", lesson.id},
      {"objective_id", lesson.objective_id},
      {"signals", json::to_text(lesson.signals)},
      {"steps", json::to_text(lesson.steps)},
      {"title", lesson.title},
      {"version", json::to_text(lesson.schema_version)},
  };
  std::expected<LessonDocument, PublishError> document{std::in_place};
  document->id = lesson.id;
  document->data = json::Value(std::move(data));
  return document;
}

}  // namespace app::appwrite
