/*
 * Checks how drafts and release records are hashed, loaded and matched with each other. The
 * helpers build one fixed lesson and wrap it as a draft and as a record that agree in lesson,
 * revision and hash; tests edit these values, write them into a temporary folder and read them
 * back through the app functions. Covered are the plain question whether a draft is released, the
 * strict load where one bad file fails the folder, and the folder read where a bad file affects
 * only certain lessons. Tests share no state, so their order does not matter.
 */
#include "app/release/release.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "testing/env.hpp"

namespace {

using engine::json::Object;
using engine::json::Value;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

// Gives an equal lesson on each call, so hashes taken from separate calls agree. The accented text
// also sends non-ASCII bytes through writing, reading and hashing.
engine::Lesson make_lesson() {
  engine::Lesson l;
  l.id = "frac-01";
  l.schema_version = {1, 0};
  l.title = "Phân số";
  l.domain = "math";
  l.objective_id = "obj";
  l.estimated_seconds = 60;
  engine::Step s;
  s.id = "s1";
  s.blocks.push_back(engine::TextBlock{"t1", {1, 0}, "Một nửa là 1/2."});
  l.steps.push_back(s);
  return l;
}

Value draft_value(std::uint64_t revision = 4) {
  return Object{{"format", Value("morvek-draft/1")},
                {"revision", Value(revision)},
                {"lesson", engine::json::to_value(make_lesson())}};
}

// The hash is computed from the lesson, not written out, and goes into both the record and its
// approval, because the checks look at both. Changing just the lesson or just the approval's hash
// afterwards makes the record disagree with itself.
Value record_value(std::uint64_t revision = 4) {
  std::string hash = app::lesson_content_hash(make_lesson());
  Object attestation{{"source_checked", Value(true)}, {"answers_checked", Value(true)},
                     {"preview_checked", Value(true)}};
  Object approval{{"format", Value("morvek-approval/1")},   {"lesson_id", Value("frac-01")},
                  {"revision", Value(revision)},            {"content_hash", Value(hash)},
                  {"approved_at", Value("2026-12-20T10:00:00+07:00")}, {"approver", Value("teacher")},
                  {"attestation", Value(attestation)}};
  return Object{{"format", Value("morvek-release/1")}, {"lesson_id", Value("frac-01")},
                {"revision", Value(revision)},          {"content_hash", Value(hash)},
                {"released_at", Value("2026-12-20T03:00:00Z")}, {"approval", Value(approval)},
                {"lesson", engine::json::to_value(make_lesson())}};
}

TEST(ContentHash, CanonicalOverSpacingAndKeyOrder) {
  engine::Lesson l = make_lesson();
  std::string hash = app::lesson_content_hash(l);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same lesson written pretty (keys in another order than declared) reads back to the same hash.
  auto reread = engine::Lesson::deserialize(engine::json::write(engine::json::to_value(l), engine::json::Style::Pretty));
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(app::lesson_content_hash(*reread), hash);
  l.title += "!";
  EXPECT_NE(app::lesson_content_hash(l), hash);
}

TEST(Draft, LoadErrors) {
  TempDir tmp;
  struct Row {
    const char* name;
    std::function<void(Object&)> edit;
    std::string error;
  };
  const Row rows[] = {
      {"other format", [](Object& o) { o["format"] = "morvek-draft/2"; }, "Unsupported draft format"},
      {"extra key", [](Object& o) { o["notes"] = "x"; },
       "unknown field `notes`, expected one of `format`, `revision`, `lesson` at line 1 column "},
      {"missing revision", [](Object& o) { o.erase("revision"); }, "missing field `revision`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Value v = draft_value();
    row.edit(*v.as_object());
    write_text(tmp / "draft.json", engine::json::write(v));
    auto d = app::load_draft(tmp / "draft.json");
    ASSERT_FALSE(d);
    // Only the beginning is compared: a row can stop at `column `, leaving out a number that
    // shifts with the length of the written JSON.
    EXPECT_EQ(d.error().text().substr(0, row.error.size()), row.error);
    EXPECT_FALSE(app::draft_is_released(tmp / "draft.json"));
  }
  EXPECT_EQ(app::load_draft(tmp / "none.json").error().code, std::errc::no_such_file_or_directory);
}

TEST(Release, DraftIsReleasedCases) {
  using Files = std::vector<std::pair<std::string, std::string>>;  // name in releases/, content
  // Gives the JSON text of a valid record after an optional edit. The test of `edit` is needed
  // because calling an empty `std::function` throws.
  auto rec = [](std::function<void(Object&)> edit = {}) {
    Value v = record_value();
    if (edit) edit(*v.as_object());
    return engine::json::write(v);
  };
  // The explicit reference return lets edits reach the record itself; a deduced return type would
  // copy the object and the edits would be lost.
  auto approval = [](Object& o) -> Object& { return *o["approval"].as_object(); };
  std::string upper = app::lesson_content_hash(make_lesson());
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Row {
    const char* name;
    std::optional<Files> releases;  // nullopt: no releases folder
    bool released;
    std::function<void(Object&)> draft_edit = {};
  };
  // Rows with two files show whether a bad one matters. `notes.txt` and `OLD.JSON` hold a lone
  // brace, which would fail the folder if read, so the expected true shows that these names are
  // skipped. `a.json` parses but does not match, and the search still goes on to `b.json`.
  const Row rows[] = {
      {"matching record", Files{{"r4.json", rec()}}, true},
      {"no releases folder", std::nullopt, false},
      {"empty releases folder", Files{}, false},
      {"other files are not read", Files{{"r4.json", rec()}, {"notes.txt", "{"}, {"OLD.JSON", "{"}}, true},
      {"one malformed record fails the folder", Files{{"r4.json", rec()}, {"bad.json", "{"}}, false},
      {"record of another format fails the folder",
       Files{{"r4.json", rec()}, {"x.json", rec([](Object& o) { o["format"] = "morvek-release/2"; })}}, false},
      {"other revision", Files{{"r3.json", rec([](Object& o) { o["revision"] = 3; })}}, false},
      {"other lesson id", Files{{"r4.json", rec([](Object& o) { o["lesson_id"] = "frac-02"; })}}, false},
      {"upper-case digest", Files{{"r4.json", rec([&](Object& o) {
                                      // Both hashes change together so that the record still
                                      // agrees with itself and only the letter case differs from
                                      // the computed hash.
                                      o["content_hash"] = upper;
                                      approval(o)["content_hash"] = upper;
                                    })}},
       false},
      {"approval names another hash",
       Files{{"r4.json", rec([&](Object& o) { approval(o)["content_hash"] = std::string(64, '0'); })}}, false},
      {"approval details are not compared", Files{{"r4.json", rec([&](Object& o) {
                                                  // Three approval fields now contradict the record,
                                                  // yet the answer stays true; the rows that alter the
                                                  // approval's content hash are the ones that fail to
                                                  // match.
                                                  approval(o)["lesson_id"] = "other";
                                                  approval(o)["revision"] = 9;
                                                  approval(o)["attestation"] =
                                                      Object{{"source_checked", Value(false)},
                                                             {"answers_checked", Value(false)},
                                                             {"preview_checked", Value(false)}};
                                                })}},
       true},
      {"record lesson written with other spacing",
       Files{{"r4.json", [] {
                std::string pretty = engine::json::write(record_value(), engine::json::Style::Pretty);
                return pretty;
              }()}},
       true},
      {"lesson changed after release", Files{{"r4.json", rec()}}, false,
       [](Object& d) { (*d["lesson"].as_object())["title"] = "Phân số (sửa)"; }},
      {"record whose own lesson was changed",
       Files{{"r4.json", rec([](Object& o) { (*o["lesson"].as_object())["title"] = "x"; })}}, false},
      {"a later good candidate still counts",
       Files{{"a.json", rec([&](Object& o) { approval(o)["content_hash"] = "nope"; })}, {"b.json", rec()}}, true},
      {"record with an unknown key fails the folder",
       Files{{"r4.json", rec([](Object& o) { o["signature"] = "x"; })}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    Value draft = draft_value();
    if (row.draft_edit) row.draft_edit(*draft.as_object());
    write_text(tmp / "draft.json", engine::json::write(draft));
    if (row.releases) {
      // `draft_is_released` gets just the draft's path, so the records have to lie in a `releases`
      // folder beside the draft.
      fs::create_directories(tmp / "releases");
      for (const auto& [name, content] : *row.releases) write_text(tmp / "releases" / name, content);
    }
    EXPECT_EQ(app::draft_is_released(tmp / "draft.json"), row.released);
  }
}

TEST(Release, VerificationAndLoadErrors) {
  auto record = engine::json::from_value<app::ReleaseRecord>(record_value());
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_TRUE(app::verify_release_record(*record));

  // Each change starts from a copy of the verified record, so one mismatch cannot hide another.
  // Here the stored hash stays while the title changes, and a recomputed hash no longer equals it.
  app::ReleaseRecord changed = *record;
  changed.lesson.title = "changed";
  auto e = app::verify_release_record(changed);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, app::ReleaseError::Kind::ContentHashMismatch);
  EXPECT_EQ(e.error().lesson_id, "frac-01");

  app::ReleaseRecord other_approval = *record;
  other_approval.approval.content_hash = "0";
  EXPECT_EQ(app::verify_release_record(other_approval).error().kind, app::ReleaseError::Kind::ApprovalHashMismatch);

  // The found text begins with the whole expected text, so a mere prefix comparison would accept
  // version 10 as version 1.
  auto format = app::check_release_format("morvek-release/10");
  ASSERT_FALSE(format);
  EXPECT_EQ(format.error().text(), "unsupported release format: expected morvek-release/1, found morvek-release/10");

  TempDir tmp;
  // `b` is written before `a`, yet `a` comes first in the set, so order follows the key, not the
  // time of writing. The key is the file name without `.json`: both records are of `frac-01` and
  // both are kept.
  write_text(tmp / "b.json", engine::json::write(record_value(5)));
  write_text(tmp / "a.json", engine::json::write(record_value(4)));
  auto set = app::load_release_records(tmp.path());
  ASSERT_TRUE(set);
  ASSERT_EQ(set->size(), 2u);
  EXPECT_EQ(set->begin()->first, "a");
  EXPECT_EQ(set->begin()->second.revision, 4u);
  // 10:00 at offset +07:00 is 03:00 UTC, so the offset must be applied before times are compared.
  EXPECT_EQ(set->begin()->second.approval.approved_at.time, *app::parse_rfc3339("2026-12-20T03:00:00Z"));
  // An empty array is valid JSON but has none of a record's seven fields; the strict load then
  // returns an error although `a` and `b` are still good.
  write_text(tmp / "c.json", "[]");
  auto bad = app::load_release_records(tmp.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, app::ReleaseError::Kind::Json);
  EXPECT_EQ(bad.error().detail, "invalid length 0, expected struct ReleaseRecord with 7 elements at line 1 column 2");
  EXPECT_TRUE(app::load_release_records(tmp / "absent")->empty());
}

// Each file of a releases folder is read on its own, safely, and a bad file stands only for the lessons it could
// be a release of.
TEST(ReleaseFolder, BadFilesCloseOnlyTheirLessons) {
  const std::string hash = app::lesson_content_hash(make_lesson());
  const std::string record = engine::json::write(record_value());
  enum class Extra { None, Text, Fifo, LinkToDevZero, LinkOut, LinkInside, Oversized };
  struct Row {
    const char* name;
    bool base_record;  // a valid record "frac-01.json" of the lesson
    // The name decides which lesson a broken file closes only while its content names none.
    // `frac-01-x.json` with lesson id `other` closes `other` and leaves `frac-01` open; `zz.json`
    // with a lone brace closes neither.
    std::string file;  // the one other file's name
    Extra kind;
    std::string text;  // for Extra::Text
    bool frac_released;
    bool other_closed;  // a bad file could be a release of the lesson "other"
  } rows[] = {
      {"the record alone", true, "", Extra::None, "", true, false},
      {"broken, named for another lesson", true, "other-r2.json", Extra::Text, "{", true, true},
      {"broken, named for the lesson", true, "frac-01-r2.json", Extra::Text, "{", false, false},
      {"broken, named for no lesson", true, "zz.json", Extra::Text, "{", true, false},
      {"a bad record that names the lesson", true, "zz.json", Extra::Text, R"({"lesson_id":"frac-01","format":"x"})",
       false, false},
      {"a bad record naming another lesson, whatever its name", true, "frac-01-x.json", Extra::Text,
       R"({"lesson_id":"other"})", true, true},
      {"a record of another format", true, "zz.json", Extra::Text, "", false, false},
      {"not UTF-8", true, "frac-01-b.json", Extra::Text, "\xff\xfe", false, false},
      {"a FIFO named for the lesson", true, "frac-01-pipe.json", Extra::Fifo, "", false, false},
      {"a FIFO named for another lesson", true, "other.json", Extra::Fifo, "", true, true},
      {"a link to /dev/zero", true, "frac-01-zero.json", Extra::LinkToDevZero, "", false, false},
      {"the only record through a link out of the folder", false, "frac-01.json", Extra::LinkOut, "", false, false},
      {"the only record through a link inside the folder", false, "frac-01.json", Extra::LinkInside, "", true, false},
      {"the only record over the size cap", false, "frac-01.json", Extra::Oversized, "", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const fs::path folder = tmp / "releases";
    fs::create_directories(folder);
    if (row.base_record) write_text(folder / "frac-01.json", record);
    std::string text = row.text;
    // This row's text is derived from the valid record, so the table leaves it blank. 16 is the
    // length of `morvek-release/1`. The lesson id stays readable, which is why a file called
    // `zz.json` still closes `frac-01`.
    if (std::string_view(row.name) == "a record of another format") {
      text = record;
      text.replace(text.find("morvek-release/1"), 16, "morvek-release/2");
    }
    switch (row.kind) {
      case Extra::None: break;
      case Extra::Text: write_text(folder / row.file, text); break;
      // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
      // forever and hang the test.
      case Extra::Fifo: ASSERT_EQ(::mkfifo((folder / row.file).c_str(), 0600), 0); break;
      case Extra::LinkToDevZero: fs::create_symlink("/dev/zero", folder / row.file); break;
      case Extra::LinkOut:
        // The target holds a valid record, so only its place outside the folder can make the
        // result false.
        write_text(tmp / "elsewhere.json", record);
        fs::create_symlink(tmp / "elsewhere.json", folder / row.file);
        break;
      case Extra::LinkInside:
        fs::create_directories(folder / "kept");
        write_text(folder / "kept" / "r.json", record);
        fs::create_symlink(folder / "kept" / "r.json", folder / row.file);
        break;
      case Extra::Oversized:
        // Trailing spaces are legal JSON whitespace, so the text would still parse; with the
        // record's own length added to the limit, size alone rules it out.
        write_text(folder / row.file, record + std::string(app::kMaxReleaseRecordBytes, ' '));
        break;
    }
    auto read = app::read_release_folder(folder);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->releases("frac-01", hash), row.frac_released);
    EXPECT_EQ(read->unreadable_for("other"), row.other_closed);
    // The lesson id alone is not enough: a hash that no record carries is not released, even in
    // rows where the lesson is.
    EXPECT_FALSE(read->releases("frac-01", std::string(64, '0')));
    // The strict load fails on any bad file, and never waits on one.
    EXPECT_EQ(app::load_release_records(folder).has_value(), row.kind == Extra::None || row.kind == Extra::LinkInside);
  }
  EXPECT_TRUE(app::read_release_folder(fs::path("/nonexistent/releases"))->records.empty());
}

}  // namespace
