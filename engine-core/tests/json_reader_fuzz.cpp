// libFuzzer entry point over the JSON reader, the lesson reader and the validator. Nothing may crash, and every
// accepted text must write and read back to an equal value, in the compact and in the pretty form.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_value(text);
  check_lesson(text);
  auto verdict = engine::validate_lesson(text);
  if (!verdict) require(verdict.error().starts_with("validation error: "), "a validator text without its prefix");
  return 0;
}
