/*
 * Pins the exact text of pack manifests, manifest times and lesson paths. A manifest is written in
 * both styles, compared with golden files and read back as a value, so a writer and a reader that
 * drift together still fail on the golden text. The reading test feeds hand-written JSON and
 * expects either its compact rewrite or the exact error.
 */
#include "app/pack_store/pack_records.hpp"

#include <gtest/gtest.h>

#include "testing/env.hpp"

namespace app {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(ZELK_PACK_GOLDEN_DIR);

// With ZELK_UPDATE_GOLDEN set, the golden file is overwritten before it is read, so the comparison
// then proves nothing and the new file has to be judged by its diff.
void expect_golden(const std::string& text, const char* name) {
  if (std::getenv("ZELK_UPDATE_GOLDEN")) testing_support::write_text(kGolden / name, text);
  EXPECT_EQ(text, testing_support::read_text(kGolden / name));
}

// The items stand in the order 2, 1, 3, so a reader or writer that sorted them would fail the
// round trip. They mix set and null optional fields, empty and filled unit lists, quotes that need
// escaping and text outside ASCII.
PackManifest sample_manifest() {
  PackManifest m;
  m.schema_version = "2.0";
  m.pack_id = "pack-0190a1b2-0000-7000-8000-000000000001";
  m.pack_slug = "phan-so";
  m.source_filename = "Phân số.md";
  m.difficulty = "Beginner";
  m.target_language = "Vietnamese";
  m.created_at = "2026-12-21T18:30:00+00:00";
  m.updated_at = "2026-12-21T18:31:02.500+00:00";
  m.items.push_back({2, "mau-so", "Mẫu số", "…", {"u1", "u2"}, "saved", std::nullopt, "lesson-2", "mau-so-lesson-2.json"});
  m.items.push_back({1, "tu-so", "Tử số", "text", {}, "failed", "daemon said \"no\"", std::nullopt, std::nullopt});
  m.items.push_back({3, "x", "X", "", {}, "pending", std::nullopt, std::nullopt, std::nullopt});
  return m;
}

TEST(PackRecords, ManifestRoundTripMatchesGolden) {
  const PackManifest m = sample_manifest();
  struct Row {
    const char* name;
    engine::json::Style style;
    const char* golden;
  } rows[] = {{"pretty", engine::json::Style::Pretty, "pack_manifest.json"},
              {"compact", engine::json::Style::Compact, "pack_manifest.compact.json"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text = write_pack_manifest(m, r.style);
    expect_golden(text, r.golden);
    auto back = read_pack_manifest(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, m);
  }
  PackManifest empty = m;
  empty.items.clear();
  EXPECT_EQ(read_pack_manifest(write_pack_manifest(empty)).value(), empty);
}

TEST(PackRecords, ManifestReadingPolicies) {
  const std::string head =
      R"({"schema_version":"1.0","pack_id":"pack-a","pack_slug":"s","source_filename":"f","difficulty":"d",)"
      R"("target_language":"t","created_at":"c","updated_at":"u","items":[)";
  // Left without its closing brace, so that a row can append a further key or just close it.
  const std::string item = R"({"order":1,"topic_slug":"t","title":"T","source_text":"x","source_unit_ids":[],"status":"pending")";
  const std::string item_written =
      R"({"order":1,"topic_slug":"t","title":"T","source_text":"x","source_unit_ids":[],"status":"pending",)"
      R"("error_message":null,"lesson_id":null,"lesson_path":null})";
  // Columns count from 1 and name the character at which the error is known. In the duplicate key
  // row the second "pack_id" fills columns 16 to 24, hence 24. The head is 163 characters long, so
  // the order -1 ends at 163 + 9 + 2 = 174.
  struct Row {
    const char* name;
    std::string input;
    std::string expected;  // the compact rewrite, or the error text
  } rows[] = {
      {"null and missing error_message read alike", head + item + R"(,"error_message":null},)" + item + "}]}",
       head + item_written + "," + item_written + "]}"},
      {"undeclared keys dropped", head + item + R"(,"future":{"a":1}}],"newer":true})", head + item_written + "]}"},
      {"no items key", R"({"schema_version":"1.0","pack_id":"p","pack_slug":"s","source_filename":"f",)"
                       R"("difficulty":"d","target_language":"t","created_at":"c","updated_at":"u"})",
       "missing field `items` at line 1 column 149"},
      {"item without source_unit_ids",
       head + R"({"order":1,"topic_slug":"t","title":"T","source_text":"x","status":"s"}]})",
       "missing field `source_unit_ids` at line 1 column 234"},
      {"empty object names the first key", "{}", "missing field `schema_version` at line 1 column 2"},
      {"negative order", head + R"({"order":-1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 174"},
      {"fractional order", head + R"({"order":1.5}]})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 175"},
      {"order beyond u32", head + R"({"order":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 182"},
      {"largest order", head + R"({"order":4294967295,"topic_slug":"t","title":"T","source_text":"x","source_unit_ids":[],"status":"pending"}]})",
       head + R"({"order":4294967295,"topic_slug":"t","title":"T","source_text":"x","source_unit_ids":[],"status":"pending",)"
              R"("error_message":null,"lesson_id":null,"lesson_path":null}]})"},
      {"duplicate key", R"({"pack_id":"a","pack_id":"b"})", "duplicate field `pack_id` at line 1 column 24"},
      {"text field of another type", R"({"schema_version":2})",
       "invalid type: integer `2`, expected a string at line 1 column 19"},
      {"not an object", R"("manifest")",
       "invalid type: string \"manifest\", expected struct PackManifest at line 1 column 10"},
      {"text after the object", head + "]} {}", "trailing characters at line 1 column 167"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = read_pack_manifest(r.input);
    EXPECT_EQ(m ? write_pack_manifest(*m, engine::json::Style::Compact) : m.error().text(), r.expected);
  }
}

// The fraction is left out or has 3, 6 or 9 digits, whichever is the shortest group that keeps the
// time exact: 120 ms gives ".120", not ".12", and 7 ns needs all nine digits.
TEST(PackRecords, ManifestTimes) {
  using namespace std::chrono;
  struct Row {
    const char* name;
    UtcTime time;
    const char* expected;
  } rows[] = {
      {"whole seconds", sys_days{2026y / 12 / 21} + 18h + 30min, "2026-12-21T18:30:00+00:00"},
      {"milliseconds", sys_days{2026y / 1 / 2} + 3h + 4min + 5s + 120ms, "2026-01-02T03:04:05.120+00:00"},
      {"microseconds", sys_days{2026y / 1 / 2} + 1us, "2026-01-02T00:00:00.000001+00:00"},
      {"nanoseconds", sys_days{2026y / 1 / 2} + 7ns, "2026-01-02T00:00:00.000000007+00:00"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(manifest_time(r.time), r.expected);
  }
}

// Bytes that are not UTF-8 become U+FFFD, one for each longest piece that could still begin a
// character. F0 9F 98 is a good start cut short, so it gives one. C0 can begin nothing and A0
// cannot follow ED, so those rows give one for each byte.
TEST(PackRecords, LessonPathText) {
  struct Row {
    const char* name;
    std::string path;
    std::string text;
  } rows[] = {
      {"file name only", "/data/packs/pack-a/phan-so-lesson-1.json", "phan-so-lesson-1.json"},
      {"valid UTF-8 kept", "/d/Đại-số.json", "Đại-số.json"},
      {"stray byte", "/d/a\xff" "b.json", "a\uFFFD" "b.json"},
      {"truncated sequence is one replacement", "/d/a\xf0\x9f\x98.json", "a\uFFFD.json"},
      {"overlong form", "/d/\xc0\xaf.json", "\uFFFD\uFFFD.json"},
      {"surrogate", "/d/\xed\xa0\x80.json", "\uFFFD\uFFFD\uFFFD.json"},
      {"four-byte emoji", "/d/\xf0\x9f\x98\x80.json", "\U0001F600.json"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lesson_path_text(r.path), r.text);
  }
}

}  // namespace
}  // namespace app
