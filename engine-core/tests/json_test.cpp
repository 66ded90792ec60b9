/*
 * Smoke checks of the generic reader and writer, followed by records whose field table is empty,
 * read once skipping and once refusing unknown keys.
 */
#include <gtest/gtest.h>
#include "engine/json_codec.hpp"
using namespace engine;
TEST(Smoke, Parse) {
  auto v = json::parse(R"({"b":[1,-2,3.5,"x\n"],"a":null})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(json::write(*v), R"({"a":null,"b":[1,-2,3.5,"x\n"]})");
  EXPECT_EQ(json::write(*v, json::Style::Pretty), "{\n  \"a\": null,\n  \"b\": [\n    1,\n    -2,\n    3.5,\n    \"x\\n\"\n  ]\n}");
}

namespace {
struct NoFields {
  bool operator==(const NoFields&) const = default;
};
struct NoFieldsStrict {};
}  // namespace
template <>
struct json::Record<NoFields> {
  static constexpr std::string_view name = "NoFields";
  static constexpr json::RecordPolicy policy{json::UnknownKeys::Skip, json::AbsentOptional::Omit};
  static constexpr auto fields = std::tuple{};
};
// No policy is given here, and the default refuses unknown keys: `x` fails below, while NoFields
// skips `extra`.
template <>
struct json::Record<NoFieldsStrict> {
  static constexpr std::string_view name = "NoFieldsStrict";
  static constexpr auto fields = std::tuple{};
};

TEST(FieldTable, RecordWithoutFields) {
  EXPECT_TRUE(json::from_text<NoFields>(R"({"extra": [1]})"));
  // The array form holds one element per field, so for no fields it is empty.
  EXPECT_TRUE(json::from_text<NoFields>("[]"));
  EXPECT_EQ(json::to_text(NoFields{}), "{}");
  auto strict = json::from_text<NoFieldsStrict>(R"({"x": 1})");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, "unknown field `x`, there are no fields");
}
