// libFuzzer entry point over the JSON reader, the lesson reader and the validator. Nothing may crash, every
// accepted text must write and read back to an equal value, in the compact and in the pretty form, and the
// validator must answer as its passes taken one after the other do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/lesson.hpp"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "json_reader_fuzz: %s\n", what);
  std::abort();
}

void check_value(std::string_view text) {
  auto value = engine::json::parse(text);
  if (!value) {
    require(value.error().position.has_value(), "a text error without a position");
    return;
  }
  for (auto style : {engine::json::Style::Compact, engine::json::Style::Pretty}) {
    const std::string written = engine::json::write(*value, style);
    auto back = engine::json::parse(written);
    require(back.has_value(), "a written value does not read back");
    require(*back == *value, "a written value reads back different");
    require(engine::json::write(*back, style) == written, "writing is not stable");
  }
}

void check_lesson(std::string_view text) {
  auto lesson = engine::Lesson::deserialize(text);
  if (!lesson) {
    require(lesson.error().position.has_value(), "a lesson error without a position");
    return;
  }
  for (auto style : {engine::json::Style::Compact, engine::json::Style::Pretty}) {
    // A lesson read from text holds only finite numbers, so writing it never fails.
    auto written = lesson->serialize(style);
    require(written.has_value(), "a lesson read from text cannot be written");
    auto back = engine::Lesson::deserialize(*written);
    require(back.has_value(), "a written lesson does not read back");
    require(*back == *lesson, "a written lesson reads back different");
    require(back->serialize(style) == written, "lesson writing is not stable");
  }
  // A text accepted as a lesson is accepted alike from its generic value.
  auto from_value = engine::Lesson::from_value(*engine::json::parse(text));
  require(from_value.has_value(), "a lesson read from text fails from its value");
  require(*from_value == *lesson, "a lesson read from its value differs");
}

// The validator's passes as they are defined, one after the other over the generic value and then the record:
// the validator, which takes a shorter road, must give the same answer for every text.
std::expected<void, std::string> validate_by_passes(std::string_view text) {
  auto fail = [](std::string what) { return std::unexpected("validation error: " + what); };
  auto value = engine::json::parse(text);
  if (!value) return fail(value.error().text());
  const engine::json::Value* steps = value->find("steps");
  for (std::size_t i = 0; steps && steps->is_array() && i < steps->as_array()->size(); ++i) {
    const engine::json::Value* blocks = (*steps->as_array())[i].find("blocks");
    for (std::size_t j = 0; blocks && blocks->is_array() && j < blocks->as_array()->size(); ++j) {
      const engine::json::Value& b = (*blocks->as_array())[j];
      const engine::json::Value* type = b.find("type");
      auto number = [&](const char* key) { return b.find(key) ? b.find(key)->to_f64() : std::nullopt; };
      const std::string at = "step[" + std::to_string(i) + "].block[" + std::to_string(j) + "] ";
      if (type && type->as_string() && *type->as_string() == "numeric_input" && number("tolerance").value_or(0) < 0)
        return fail(at + "numeric_input tolerance must be >= 0");
      if (type && type->as_string() && *type->as_string() == "slider_explore" &&
          number("min").value_or(0) >= number("max").value_or(0))
        return fail(at + "slider min must be < max");
    }
  }
  auto lesson = engine::Lesson::deserialize(text);
  if (!lesson) return fail(lesson.error().text());
  if (engine::is_blank(lesson->title)) return fail("title must not be empty");
  if (lesson->steps.empty()) return fail("lesson must have at least one step");
  for (std::size_t i = 0; i < lesson->steps.size(); ++i)
    if (engine::is_blank(lesson->steps[i].id)) return fail("step[" + std::to_string(i) + "].id must not be empty");
  for (std::size_t i = 0; i < lesson->steps.size(); ++i)
    if (lesson->steps[i].blocks.empty()) return fail("step[" + std::to_string(i) + "].blocks must not be empty");
  for (std::size_t i = 0; i < lesson->steps.size(); ++i)
    for (std::size_t j = 0; j < lesson->steps[i].blocks.size(); ++j)
      if (auto* mc = std::get_if<engine::MultipleChoiceBlock>(&lesson->steps[i].blocks[j]); mc && mc->choices.size() < 2)
        return fail("step[" + std::to_string(i) + "].block[" + std::to_string(j) +
                    "] multiple_choice must have at least 2 choices");
  return {};
}

void check_validator(std::string_view text) {
  auto verdict = engine::validate_lesson(text);
  if (!verdict) require(verdict.error().starts_with("validation error: "), "a validator text without its prefix");
  require(verdict == validate_by_passes(text), "the validator differs from its passes taken in order");
  auto lesson = engine::read_valid_lesson(text);
  require(lesson.has_value() == verdict.has_value(), "read_valid_lesson and validate_lesson disagree");
  if (lesson) require(*lesson == *engine::Lesson::deserialize(text), "read_valid_lesson reads another lesson");
  else require(lesson.error() == verdict.error(), "read_valid_lesson gives another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_value(text);
  check_lesson(text);
  check_validator(text);
  return 0;
}
