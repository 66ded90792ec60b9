/*
 * Checks how set_signal_path stores the value 7 in a SignalMap under a dotted path that starts
 * with "$.". One table holds writes that succeed, creating missing objects on the way, and the
 * other holds writes that must fail with an exact error text. Both run on a copy of the row's
 * starting map, so the whole map can be compared after the call.
 */
#include "engine/signal_map.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> members) {
  return json::Value(json::Object(members));
}

TEST(SignalPath, WritesAndCreates) {
  struct Row {
    const char* name;
    SignalMap before;
    const char* path;
    SignalMap after;
  };
  // Each dot after the prefix separates two segments, and an empty segment is a real key: "$.a..b"
  // walks through "a", then "", then "b".
  const Row rows[] = {
      {"new top-level entry", {}, "$.x", {{"x", 7}}},
      {"single segment replaces an object", {{"x", obj({{"y", 1}})}}, "$.x", {{"x", 7}}},
      {"missing entry becomes an object", {}, "$.a.b", {{"a", obj({{"b", 7}})}}},
      {"deep path creates every level", {{"a", obj({})}}, "$.a.b.c", {{"a", obj({{"b", obj({{"c", 7}})}})}}},
      {"existing member is replaced", {{"a", obj({{"b", 1}, {"k", 2}})}}, "$.a.b", {{"a", obj({{"b", 7}, {"k", 2}})}}},
      {"$. names the empty entry", {}, "$.", {{"", 7}}},
      {"trailing dot names the empty member", {{"a", obj({})}}, "$.a.", {{"a", obj({{"", 7}})}}},
      {"empty inner segment", {}, "$.a..b", {{"a", obj({{"", obj({{"b", 7}})}})}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SignalMap m = r.before;
    ASSERT_TRUE(set_signal_path(m, r.path, 7).has_value());
    EXPECT_EQ(m, r.after);
  }
}

TEST(SignalPath, FailuresLeaveTheMapUnchanged) {
  struct Row {
    const char* name;
    SignalMap before;
    std::string path;
    std::string error;
  };
  // An inner value that is no object is kept and reported, not replaced. The text names the
  // segment only when more follow it: with a = 5, "$.a.b.c" stops at b.
  const Row rows[] = {
      {"inner member is a number", {{"a", obj({{"b", 5}})}}, "$.a.b.c", "not an object"},
      {"top entry is a number", {{"a", 5}}, "$.a.b.c", "not an object at b"},
      {"top entry is an array", {{"a", json::Array{1}}}, "$.a.b", "not an object"},
      {"no prefix", {}, "x", "path must start with $.: x"},
      {"dollar without dot", {}, "$x", "path must start with $.: $x"},
      {"dollar alone", {}, "$", "path must start with $.: $"},
      {"empty path", {}, "", "path must start with $.: "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SignalMap m = r.before;
    auto res = set_signal_path(m, r.path, 7);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().text(), r.error);
    EXPECT_EQ(m, r.before);
  }
}

}  // namespace
}  // namespace engine
