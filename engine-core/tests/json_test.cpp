#include <gtest/gtest.h>
#include "engine/json_codec.hpp"
using namespace engine;
TEST(Smoke, Parse) {
  auto v = json::parse(R"({"b":[1,-2,3.5,"x\n"],"a":null})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(json::write(*v), R"({"a":null,"b":[1,-2,3.5,"x\n"]})");
  EXPECT_EQ(json::write(*v, json::Style::Pretty), "{\n  \"a\": null,\n  \"b\": [\n    1,\n    -2,\n    3.5,\n    \"x\\n\"\n  ]\n}");
}
