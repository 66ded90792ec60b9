/*
 * Checks the document id and attributes that lesson_to_document builds from a parsed lesson, and
 * the wording of each kind of PublishError. The lessons come from make_lesson, whose arguments
 * splice extra members or signals into one fixed JSON text. Most checks compare written JSON
 * character by character, so a change of key order or escaping fails them too.
 */
#include "app/appwrite/lesson_document.hpp"

#include <gtest/gtest.h>

#include "lesson_fixture.hpp"

namespace app::appwrite {
namespace {

using testing::kLessonSteps;
using testing::make_lesson;

TEST(LessonDocument, Attributes) {
  auto doc = lesson_to_document(make_lesson());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->id, "lesson-1");
  // Steps, signals and version are strings that hold JSON text, so their quotes are escaped a
  // second time: {"major":1,"minor":0} appears as "{\"major\":1,\"minor\":0}".
  EXPECT_EQ(json::write(doc->data),
            R"({"domain":"toán","estimated_seconds":120,"lesson_id":"lesson-1","objective_id":"obj-1",)"
            R"("signals":"{}","steps":)" +
                json::write(json::Value(kLessonSteps)) + R"(,"title":"Phân số","version":"{\"major\":1,\"minor\":0}"})");
  // Vietnamese text stays UTF-8 inside the JSON texts.
  EXPECT_EQ(*doc->data.find("steps")->as_string(), kLessonSteps);
}

TEST(LessonDocument, PartsAreWrittenInDeclaredOrder) {
  // The signals go in as y, x and come out as x, y, while "type" stays before "init", which
  // sorting by key would swap.
  auto doc = lesson_to_document(make_lesson("", R"({"y":{"type":"string","init":"a"},"x":{"type":"number","init":0}})"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->data.find("signals")->as_string(), R"({"x":{"type":"number","init":0},"y":{"type":"string","init":"a"}})");
  EXPECT_EQ(*doc->data.find("version")->as_string(), R"({"major":1,"minor":0})");
}

TEST(LessonDocument, LanguageAndMetadataAreLeftOut) {
  auto plain = lesson_to_document(make_lesson());
  auto rich = lesson_to_document(make_lesson(R"("language":"vi","metadata":{"source":"book"},)"));
  ASSERT_TRUE(plain && rich);
  EXPECT_EQ(*plain, *rich);
}

TEST(LessonDocument, IdAndLessonIdAgree) {
  // The id is replaced after parsing; the conversion must pass the space and slash through
  // unescaped.
  engine::Lesson lesson = make_lesson();
  lesson.id = "bad id/with slash";
  auto doc = lesson_to_document(lesson);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->id, "bad id/with slash");
  EXPECT_EQ(*doc->data.find("lesson_id")->as_string(), doc->id);
}

TEST(PublishErrorText, EachVariant) {
  // The variants' own texts come through without a prefix; "Upsert thất bại: " is added later, by
  // the publish task.
  EXPECT_EQ((PublishError{AppwriteConfigError::empty_endpoint()}.text()), "APPWRITE_ENDPOINT trống");
  EXPECT_EQ((PublishError{SerializeError{"bad number"}}.text()), "serialize lesson field: bad number");
  EXPECT_EQ((PublishError{AppwriteError::http(500, "boom")}.text()), "Appwrite HTTP 500: boom");
  EXPECT_EQ((PublishError{AppwriteError::invalid_response("x")}.text()), "phản hồi Appwrite không hợp lệ: x");
}

}  // namespace
}  // namespace app::appwrite
