#pragma once
// The built-in lesson templates: six ready-made lessons that the composer puts straight into the draft, without
// the generation daemon. Their texts are fixed data of the program, checked when it is built.

#include <array>
#include <string_view>

#include "engine/json.hpp"

namespace app {

struct LessonTemplate {
  std::string_view slug;        // the template's key, also its topic slug
  std::string_view title;       // the name shown in the template select
  std::string_view domain;      // the lesson's own "domain"
  std::string_view difficulty;  // "beginner" or "intermediate"
  std::string_view lesson_json; // the whole lesson document, pretty-printed
};

// The six templates, in the order of the template select's options.
extern const std::array<LessonTemplate, 6> kLessonTemplates;

// The template whose slug equals `slug` byte for byte, or nullptr.
const LessonTemplate* find_template(std::string_view slug);

// The template's lesson as one JSON value. Its text was checked when the program was built, so a failure here is
// a broken invariant and throws std::logic_error.
engine::json::Value template_lesson(const LessonTemplate& t);

}  // namespace app
