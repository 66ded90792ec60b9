/*
 * Builds one lesson from JSON text through the real parser, with two places where a test can
 * splice in its own members or signals.
 */
#pragma once
// A small lesson with Vietnamese text, one step and one signal, read through the lesson model.

#include <gtest/gtest.h>

#include <string>

#include "engine/lesson.hpp"

namespace app::appwrite::testing {

// Kept compact and in the model's own member order, because tests compare it verbatim with the
// written "steps".
inline const std::string kLessonSteps =
    R"([{"id":"s1","title":"Bước một","blocks":[{"type":"text","id":"b1","version":{"major":1,"minor":0},"content":"Phân số là gì?"}]}])";

// `extra` lands between two members, so a non-empty one must end with a comma.
inline std::string lesson_text(const std::string& extra = "", const std::string& signals = "{}") {
  return R"({"id":"lesson-1","schema_version":{"major":1,"minor":0},"title":"Phân số","domain":"toán",)" + extra +
         R"("objective_id":"obj-1","estimated_seconds":120,"steps":)" + kLessonSteps + R"(,"signals":)" + signals + "}";
}

inline engine::Lesson make_lesson(const std::string& extra = "", const std::string& signals = "{}") {
  auto lesson = engine::Lesson::deserialize(lesson_text(extra, signals));
  EXPECT_TRUE(lesson) << lesson.error().text();
  // A parse failure is reported above without stopping the test, which goes on with an empty
  // lesson.
  return lesson ? *lesson : engine::Lesson{};
}

}  // namespace app::appwrite::testing
