/*
 * Checks reading and writing of RFC 3339 times, as plain text and as JSON. Accepted input is read
 * and written back, so one comparison covers both the shift to UTC and the fraction, which comes
 * out with no digits or with 3, 6 or 9.
 */
#include "app/common/time.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Rfc3339, ReadsAnyOffsetAndWritesUtcWithTheShortestExactFraction) {
  struct Row {
    const char* name;
    std::string input;
    std::optional<std::string> z;  // written back with "Z"; nullopt: refused
  };
  // An offset is subtracted to reach UTC: 23:00 at -02:30 is 01:30 of the next day, here also the
  // next year. The row before the epoch is half a second below zero, so it has to round down to
  // second -1 plus 500 ms; rounding toward zero would give the wrong second.
  const Row rows[] = {
      {"whole second", "2026-12-21T18:30:00Z", "2026-12-21T18:30:00Z"},
      {"half second has three digits", "2026-12-21T18:30:00.5Z", "2026-12-21T18:30:00.500Z"},
      {"microseconds", "2026-12-21T18:30:00.000001Z", "2026-12-21T18:30:00.000001Z"},
      {"nanoseconds", "2026-12-21T18:30:00.123456789Z", "2026-12-21T18:30:00.123456789Z"},
      {"digits past nine dropped", "2026-12-21T18:30:00.1234567891Z", "2026-12-21T18:30:00.123456789Z"},
      {"zero fraction dropped", "2026-12-21T18:30:00.000Z", "2026-12-21T18:30:00Z"},
      {"plus seven hours", "2026-12-22T01:30:00+07:00", "2026-12-21T18:30:00Z"},
      {"minus offset crosses a day", "2026-12-31T23:00:00-02:30", "2027-01-01T01:30:00Z"},
      {"lower-case t and z", "2026-12-21t18:30:00z", "2026-12-21T18:30:00Z"},
      {"space separator", "2026-12-21 18:30:00Z", "2026-12-21T18:30:00Z"},
      {"before the epoch", "1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
      {"no offset", "2026-12-21T18:30:00", std::nullopt},
      {"no seconds", "2026-12-21T18:30Z", std::nullopt},
      {"february 30", "2026-02-30T00:00:00Z", std::nullopt},
      {"hour 24", "2026-12-21T24:00:00Z", std::nullopt},
      {"empty fraction", "2026-12-21T18:30:00.Z", std::nullopt},
      {"trailing text", "2026-12-21T18:30:00Z ", std::nullopt},
      {"offset without colon", "2026-12-21T18:30:00+0700", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto t = app::parse_rfc3339(row.input);
    // Fatal, because the lines below dereference both sides.
    ASSERT_EQ(t.has_value(), row.z.has_value());
    if (t) {
      EXPECT_EQ(app::format_rfc3339(*t), *row.z);
    }
  }
}

TEST(Rfc3339, OffsetSuffixAndJsonForms) {
  auto t = *app::parse_rfc3339("2026-12-21T18:30:00.25+00:00");
  EXPECT_EQ(app::format_rfc3339(t, app::UtcSuffix::Offset), "2026-12-21T18:30:00.250+00:00");
  auto ts = engine::json::from_text<app::Timestamp>("\"2026-12-22T01:30:00+07:00\"");
  ASSERT_TRUE(ts);
  EXPECT_EQ(engine::json::to_text(*ts), "\"2026-12-21T18:30:00Z\"");
  // The same instant in the other wrapper type: only the suffix differs.
  EXPECT_EQ(engine::json::to_text(app::OffsetTimestamp{ts->time}), "\"2026-12-21T18:30:00+00:00\"");
  // Read from a value and not from text, so the message carries no line and column.
  auto bad = engine::json::from_value<app::Timestamp>(engine::json::Value("yesterday"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid value: string \"yesterday\", expected an RFC 3339 date and time");
}

}  // namespace
