// The feed's record and the comparison of its version with the running one.

#include <gtest/gtest.h>

#include "app/update/update_check.hpp"

namespace {

using app::FeedError;
using app::LatestRelease;
using app::ReleaseComparison;

TEST(IsNewerVersion, AgainstTheRunningVersionAndBetweenOtherTexts) {
  struct Row {
    const char* current;
    const char* candidate;
    bool newer;
  };
  const Row rows[] = {
      {"0.1.5", "0.1.5", false},
      {"0.1.5", " v0.1.5 ", false},      // equal once trimmed and without its v
      {"0.1.5", "V0.1.6", true},
      {"0.1.5", "0.2.0", true},
      {"0.1.5", "0.1.4", false},
      {"0.1.5", "1.0.0", true},
      {"0.1.5", "0.1.10", true},         // numbers, not texts
      {"0.1.5", "0.1.6-beta.1", true},
      {"0.1.5", "0.1.5-rc.1", false},    // a pre-release ranks below its release
      {"0.1.5", "0.1.5+build.7", true},  // build metadata breaks the tie
      {"0.1.5+build.7", "0.1.5", false},
      {"0.1.5+build.7", "0.1.5+build.10", true},
      {"1.0.0-alpha", "1.0.0-alpha.1", true},    // a longer list above its prefix
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", true},  // numeric identifiers below alphanumeric ones
      {"1.0.0-beta.2", "1.0.0-beta.11", true},
      {"1.0.0-rc.1", "1.0.0", true},
      {"1.0.0-Beta", "1.0.0-alpha", true},  // ASCII order: upper case before lower case
      // Not semantic versions: compared by parts.
      {"0.1.5", "0.2", true},
      {"0.1.5", "0.1", false},     // a prefix of the current parts
      {"0.1.5", "0.1.5.1", true},  // a longer list
      {"0.1.5", "0.1.x", true},    // a text above a number
      {"0.1.5", "01.1.5", true},   // a leading zero is no semantic version: parts 1, 1, 5 above 0, 1, 5
      {"0.1.5", "0.1.5.", true},   // an empty part after a trailing separator is a text
      {"0.1.5", "0_1_6", true},
      {"0.1.5", "0.1.X", true},
      {"0.1.x", "0.1.X", false},   // texts are lower-cased
      {"0.1.5", "99999999999999999999.0", true},  // too big for a number: a text
      {"banana", "0.1.0", true},   // a semantic candidate against a current that is not one
      {"0.1.5", "banana", true},   // a text part above the number 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.current) + " -> " + row.candidate);
    EXPECT_EQ(app::is_newer_version(row.current, row.candidate), row.newer);
  }
}

LatestRelease version_only(std::string v) { return LatestRelease{std::move(v), "", "", std::nullopt}; }

TEST(NewerRelease, SkippedFirstThenNewerThenUpToDate) {
  const LatestRelease release{" 0.2.0 ", "https://x/d", "n", std::nullopt};
  struct Row {
    const char* name;
    LatestRelease release;
    std::optional<std::string> skipped;
    ReleaseComparison expected;
  };
  using K = ReleaseComparison::Kind;
  const Row rows[] = {
      {"newer", release, std::nullopt, {K::Available, "0.1.5", "0.2.0", "https://x/d", "n"}},
      {"skipped, trimmed on both sides", release, "  0.2.0\t", {K::Skipped, "", "0.2.0", "", ""}},
      {"skipped with a v is another text", release, "v0.2.0", {K::Available, "0.1.5", "0.2.0", "https://x/d", "n"}},
      {"another version skipped", version_only("0.3.0"), "0.2.0", {K::Available, "0.1.5", "0.3.0", "", ""}},
      {"skipped even when older", version_only("0.1.0"), "0.1.0", {K::Skipped, "", "0.1.0", "", ""}},
      {"equal, keeps its v", version_only(" v0.1.5 "), std::nullopt, {K::UpToDate, "0.1.5", "v0.1.5", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::newer_release("0.1.5", row.release, row.skipped), row.expected);
  }
}

TEST(ParseUpdateFeed, ObjectAndArrayForms) {
  struct Row {
    const char* name;
    const char* body;
    std::optional<LatestRelease> release;  // nothing: refused
    std::string error;                     // the start of the reader's text
  };
  const LatestRelease full{"0.2.0", "https://x/d", "n", "2024-05-01T00:00:00Z"};
  const Row rows[] = {
      {"all keys", R"({"version":"0.2.0","download_url":"https://x/d","notes":"n","published_at":"2024-05-01T00:00:00Z"})",
       full, ""},
      {"version only", R"({"version":"0.2.0"})", LatestRelease{"0.2.0", "", "", std::nullopt}, ""},
      {"unknown keys, also repeated", R"({"x":1,"version":"0.2.0","x":[2],"channel":{"a":null}})",
       LatestRelease{"0.2.0", "", "", std::nullopt}, ""},
      {"published_at null", R"({"version":"0.2.0","published_at":null})", LatestRelease{"0.2.0", "", "", std::nullopt},
       ""},
      {"array of four", R"(["0.2.0","https://x/d","n","2024-05-01T00:00:00Z"])", full, ""},
      {"array of one", R"(["0.2.0"])", LatestRelease{"0.2.0", "", "", std::nullopt}, ""},
      {"empty object", "{}", std::nullopt, "missing field `version` at line 1 column 2"},
      {"notes null", R"({"version":"0.2.0","notes":null})", std::nullopt, "invalid type: null, expected a string"},
      {"version a number", R"({"version":2})", std::nullopt, "invalid type: integer `2`, expected a string"},
      {"repeated version", R"({"version":"0.2.0","version":"0.3.0"})", std::nullopt, "duplicate field `version`"},
      {"trailing characters", R"({"version":"0.2.0"} x)", std::nullopt, "trailing characters"},
      {"empty array", "[]", std::nullopt, "invalid length 0"},
      {"array of five", R"(["0.2.0","","","",""])", std::nullopt, "trailing characters"},
      {"not JSON", "<html>", std::nullopt, "expected value"},
      {"a string", R"("0.2.0")", std::nullopt, "invalid type: string \"0.2.0\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = app::parse_update_feed(row.body);
    if (row.release) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *row.release);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, FeedError::Kind::Json);
      EXPECT_TRUE(got.error().message.starts_with(row.error)) << got.error().message;
    }
  }
  for (const char* blank : {R"({"version":""})", R"({"version":" \t "})", R"([" "])"}) {
    SCOPED_TRACE(blank);
    auto got = app::parse_update_feed(blank);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FeedError::Kind::BlankVersion);
  }
}

}  // namespace
