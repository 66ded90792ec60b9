/*
 * Joins six embedded lesson texts to their slugs and labels in a constant table, which lookup
 * scans from the front and hands out by address. Parsing happens per call, so the caller gets a
 * JSON value of its own.
 */
#include "app/templates/templates.hpp"

#include <stdexcept>

namespace app {

namespace {

// The lesson texts in table order, embedded from lessons/*.json when the program is built.
constexpr std::string_view kTexts[] = {
#include "lesson_texts.inc"
};
// The table takes its texts by index, so a lesson file added or dropped stops the build here. This
// checks the count only; the order must still match the rows below.
static_assert(std::size(kTexts) == 6);

}  // namespace

constexpr std::array<LessonTemplate, 6> kLessonTemplates{{
    {"algebra-linear-equations", "Linear Equations (Algebra)", "algebra", "beginner", kTexts[0]},
    {"physics-newtons-laws", "Newton's Three Laws of Motion (Physics)", "physics", "beginner", kTexts[1]},
    {"cs-recursion", "Recursion in Programming (CS)", "computer-science", "intermediate", kTexts[2]},
    {"philosophy-stoicism", "Foundations of Stoicism (Philosophy)", "philosophy", "intermediate", kTexts[3]},
    {"biology-cell-division", "Cell Division: Mitosis & Meiosis (Biology)", "biology", "intermediate", kTexts[4]},
    {"history-renaissance", "The European Renaissance (History)", "history", "beginner", kTexts[5]},
}};

const LessonTemplate* find_template(std::string_view slug) {
  for (const LessonTemplate& t : kLessonTemplates) {
    if (t.slug == slug) return &t;
  }
  return nullptr;
}

engine::json::Value template_lesson(const LessonTemplate& t) {
  auto value = engine::json::parse(t.lesson_json);
  if (!value) throw std::logic_error("bundled template should be valid JSON (checked at build time)");
  return std::move(*value);
}

}  // namespace app
