// The corpus under tests/corpus: y_* files must be accepted and n_* files rejected. Files named y_lesson_* and
// n_lesson_* are judged by the lesson reader; every other file by the generic reader (a rejected generic text is
// also rejected as a lesson).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/lesson.hpp"

namespace engine {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

TEST(JsonCorpus, AcceptsAndRejects) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZELK_CORPUS_DIR)) {
    const std::string name = entry.path().filename().string();
    const bool accept = name.starts_with("y_");
    if (!accept && !name.starts_with("n_")) continue;
    ++seen;
    SCOPED_TRACE(name);
    const std::string text = slurp(entry.path());
    auto value = json::parse(text);
    auto lesson = Lesson::deserialize(text);
    if (name.starts_with("y_lesson_")) {
      EXPECT_TRUE(value) << value.error().text();
      EXPECT_TRUE(lesson) << lesson.error().text();
    } else if (name.starts_with("n_lesson_")) {
      EXPECT_TRUE(value) << value.error().text();
      EXPECT_FALSE(lesson);
    } else if (accept) {
      EXPECT_TRUE(value) << value.error().text();
    } else {
      EXPECT_FALSE(value);
      EXPECT_FALSE(lesson);
    }
    // Every rejection carries its position.
    if (!value) {
      EXPECT_TRUE(value.error().position);
    }
    if (!lesson) {
      EXPECT_TRUE(lesson.error().position);
    }
  }
  EXPECT_GT(seen, 40u);
}

}  // namespace
}  // namespace engine
