/*
 * Checks how the codec writes and reads 32-bit floats, first through the bare number writer and
 * then through a small record. The record's field table drives reading and writing alike, so
 * accepted rows are compared as rewritten text. Those rows are then read again through a generic
 * value, which must give an equal record.
 */
#include <gtest/gtest.h>

#include "engine/json_codec.hpp"

using namespace engine;

namespace {

struct Gauge {
  float progress = 0;
  std::string label;
  // Compares progress exactly, with no tolerance.
  bool operator==(const Gauge&) const = default;
};

}  // namespace

template <>
struct json::Record<Gauge> {
  static constexpr std::string_view name = "Gauge";
  // Fields are written in this order, which the expected texts rely on.
  static constexpr auto fields = std::tuple{json::required("progress", &Gauge::progress),
                                            json::required("label", &Gauge::label)};
};

// A 32-bit float is written in its own shortest digits, not in those of the double it widens to.
TEST(JsonFloat, WritesShortestFloatDigits) {
  struct Row {
    const char* name;
    float value;
    const char* text;
  } rows[] = {
      {"zero keeps a decimal point", 0.0f, "0.0"},
      {"whole number", 1.0f, "1.0"},
      {"tenth is not 0.10000000149011612", 0.1f, "0.1"},
      {"half", 0.5f, "0.5"},
      {"third", 1.0f / 3.0f, "0.33333334"},
      {"large", 3.0e20f, "3e+20"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out;
    json::write_float(out, r.value);
    // For example, 1.0f / 3.0f widens to about 0.3333333433, but 0.33333334 is enough to identify
    // the float.
    EXPECT_EQ(out, r.text);
  }
}

TEST(JsonFloat, ReadsAnyNumberToNearestFloat) {
  struct Row {
    const char* name;
    const char* text;
    std::string expected;  // compact form written back, or the error text
  } rows[] = {
      {"integer reads as float", R"({"progress":1,"label":"a"})", R"({"progress":1.0,"label":"a"})"},
      {"negative integer", R"({"progress":-2,"label":"a"})", R"({"progress":-2.0,"label":"a"})"},
      {"fraction", R"({"progress":0.25,"label":"a"})", R"({"progress":0.25,"label":"a"})"},
      {"double digits round to float", R"({"progress":0.1000000001,"label":"a"})", R"({"progress":0.1,"label":"a"})"},
      {"beyond float range saturates", R"({"progress":1e300,"label":"a"})", R"({"progress":3.4028235e+38,"label":"a"})"},
      {"string is a type error", R"({"progress":"x","label":"a"})",
       "invalid type: string \"x\", expected f32 at line 1 column 15"},
      {"null is a type error", R"({"progress":null,"label":"a"})", "invalid type: null, expected f32 at line 1 column 16"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto g = json::from_text<Gauge>(r.text);
    // 1e300 fits a double but not a float, so it comes back as the largest finite float,
    // 3.4028235e+38.
    EXPECT_EQ(g ? json::to_text(*g) : g.error().text(), r.expected);
    // Refused rows have no record to compare below.
    if (!g) continue;
    auto v = json::parse(r.text);
    // Dereferencing v relies on from_text having already accepted the same text.
    auto from_value = json::from_value<Gauge>(*v);
    ASSERT_TRUE(from_value);
    EXPECT_EQ(*from_value, *g);
  }
}
