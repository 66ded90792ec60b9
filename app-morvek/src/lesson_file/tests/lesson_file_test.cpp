/*
 * Checks lesson file names, saving and reading by comparing exact names, error texts and folder
 * contents. make_lesson builds the smallest lesson the tests need, and full_file wraps one in a
 * file with every optional part of LessonFile set. The naming test needs no disk, the store tests
 * that save or read files work in a temporary folder of their own, and the reading rules are
 * checked by editing a JSON tree and parsing its text. Larger cases are tables of rows whose name
 * goes into SCOPED_TRACE, so a failure says which row it came from. The tree helper lists a folder
 * after a save to show that nothing extra was left in it.
 */
#include "app/lesson_file/lesson_file.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "testing/env.hpp"

namespace {

using engine::json::Object;
using engine::json::Value;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

// Title and id are parameters because the file name is built from these two alone. The single step
// holds one text block, so a block that a test appends lands at index 1, which the error path in
// the non-finite number test relies on.
engine::Lesson make_lesson(std::string title, std::string id) {
  engine::Lesson l;
  l.id = std::move(id);
  l.schema_version = {1, 0};
  l.title = std::move(title);
  l.domain = "math";
  l.objective_id = "obj-1";
  l.estimated_seconds = 90;
  engine::Step s;
  s.id = "s1";
  s.blocks.push_back(engine::TextBlock{"t1", {1, 0}, "Phân số là gì?"});
  l.steps.push_back(s);
  return l;
}

// Sets learner, open mode, book id and a generation state with a payload, so a round trip covers
// each optional part of LessonFile. The edit rows depend on this too: they reach into the learner
// object and its first attempt, which must exist.
app::LessonFile full_file() {
  app::LessonSession session(make_lesson("Phân số", "frac-01"));
  session.current_step_idx = 1;
  session.phase = app::LessonPhase::AwaitingRuleAck;
  session.mastery["c"] = app::Mastery::fresh("c");
  session.mastery["c"].srs_box = 4;
  app::LessonFile f = app::LessonFile::make(std::move(session), app::Uuid::parse("0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b"));
  app::LearnerSession learner;
  learner.lesson_id = *app::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  learner.cursor = 3;
  // The half second is deliberate: the round-trip test expects it written with three digits, as
  // 18:30:00.500Z.
  learner.started_at.time = *app::parse_rfc3339("2026-12-21T18:30:00.5Z");
  learner.learner_state_version = "1";
  // The two attempts differ in both flags and in the answer time, 4200 against none, so one round
  // trip covers a present and an absent optional inside an array element.
  learner.attempts.push_back({"t1", {*app::parse_rfc3339("2026-12-21T18:31:00Z")}, true, true, "1/2", 4200, 2});
  learner.attempts.push_back({"t2", {*app::parse_rfc3339("2026-12-21T18:32:00Z")}, false, false, "x", std::nullopt, 0});
  f.learner = learner;
  f.default_open_as = app::OpenAs::Learner;
  // Generating is used rather than the default Ready because it carries a number, which shows that
  // the payload is written beside the "kind" tag.
  f.generation_state = app::GenerationGenerating{7};
  return f;
}

TEST(LessonFileName, SlugAndSafeNames) {
  const std::string long_title(300, 'a');
  const std::string id250(250, 'i');
  struct Row {
    const char* name;
    std::string title;
    std::string id;
    std::string expected;  // the file name, or the error text
    bool ok;
  };
  // The length rows sit on the 255-byte limit. With id "x" and ".json" the room is 255 - 1 - 5 =
  // 249, so a 300-letter slug is cut to 248 plus its dash. For 247 letters and " bbb" the cut at
  // 248 ends on the dash, which is dropped, leaving 247. An id of 250 bytes leaves no room and
  // stands alone; 251 is refused. The NUL row passes a length of 3, since the literal would
  // otherwise end at the NUL.
  const Row rows[] = {
      {"title slug and id", "Hello, World 2!", "intro-01", "hello-world-2-intro-01.json", true},
      {"accented letters break words", "Phân số cơ bản", "intro-01", "ph-n-s-c-b-n-intro-01.json", true},
      {"no ascii letter or digit", "  ầ ố  ", "intro-01", "intro-01.json", true},
      {"dots in the id stay inside one name", "T", "..", "t-...json", true},
      {"long title is cut to fit 255 bytes", long_title, "x", std::string(248, 'a') + "-x.json", true},
      {"cut never ends in a dash", std::string(247, 'a') + " bbb", "x", std::string(247, 'a') + "-x.json", true},
      {"longest id alone", "", id250, id250 + ".json", true},
      {"id too long", "", id250 + "i", "lesson id cannot name a file: it is too long", false},
      {"slash", "T", "a/b", "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character", false},
      {"parent escape", "T", "../../etc",
       "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character", false},
      {"backslash", "T", "a\\b", "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character",
       false},
      {"colon", "T", "c:x", "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character", false},
      {"nul", "T", std::string("a\0b", 3),
       "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character", false},
      {"line break", "T", "a\nb", "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character",
       false},
      {"delete", "T", "a\x7f", "lesson id cannot name a file: it contains a slash, a backslash, a colon or a control character",
       false},
      {"empty id", "T", "", "lesson id cannot name a file: it is empty", false},
      {"a pack's manifest", "", "pack_manifest", "lesson id cannot name a file: it would name the record file pack_manifest.json",
       false},
      {"a pack's curriculum under a title without ascii", "数学", "curriculum",
       "lesson id cannot name a file: it would name the record file curriculum.json", false},
      {"the library in another case", "  ", "Library", "lesson id cannot name a file: it would name the record file Library.json",
       false},
      {"the settings", "", "settings", "lesson id cannot name a file: it would name the record file settings.json", false},
      {"a record id after a slug is a lesson name", "Bài 1", "curriculum", "b-i-1-curriculum.json", true},
      {"a record name with more around it", "", "pack_manifest.v2", "pack_manifest.v2.json", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto name = app::lesson_file_name(make_lesson(row.title, row.id));
    // An ASSERT, because the lines below read either the value or the error, and reading the wrong
    // one is undefined. It also ends the whole test at the first row that disagrees.
    ASSERT_EQ(name.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(*name, row.expected);
      // Counts bytes, not characters, which is how the limit in lesson_file_name is measured.
      EXPECT_LE(name->size(), 255u);
    } else {
      EXPECT_EQ(name.error().code, std::errc::invalid_argument);
      EXPECT_EQ(name.error().text(), row.expected);
    }
  }
  // Leading dashes vanish because no dash is held while the slug is empty, the inner pair
  // collapses to one, and the trailing pair is held but never written since no letter follows.
  EXPECT_EQ(app::slugify("--Ab--c--"), "ab-c");
  EXPECT_EQ(app::slugify(""), "");
}

// Lists folders as well as files, by path relative to dir, so a leftover temporary file would show
// up in any comparison. Sorted because directory iteration has no specified order.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LessonFileStore, SaveReplacesAtomicallyAndRefusesUnsafeIds) {
  TempDir tmp;
  fs::path lessons = tmp / "lessons";
  // Saving does not create the folder, so the test has to.
  fs::create_directory(lessons);
  app::LessonFile f = app::LessonFile::make(app::LessonSession(make_lesson("Hello, World 2!", "intro-01")));

  auto first = app::save_lesson_file(f, lessons);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, lessons / "hello-world-2-intro-01.json");
  // Title and id stay the same, so the second save has the same target and must replace the first
  // file; the new step index tells the two contents apart.
  f.lesson.current_step_idx = 1;
  ASSERT_TRUE(app::save_lesson_file(f, lessons));
  EXPECT_EQ(app::read_lesson_file(*first)->lesson.current_step_idx, 1u);
  // The title is part of the name, so a rename writes a second file and the one under the old
  // title stays. That gives three entries: the folder and two files.
  f.lesson.lesson.title = "Renamed";
  ASSERT_TRUE(app::save_lesson_file(f, lessons));
  EXPECT_EQ(tree(tmp.path()), (std::vector<std::string>{"lessons", "lessons/hello-world-2-intro-01.json",
                                                        "lessons/renamed-intro-01.json"}));

  for (std::string id : {"../escape", "a\\b", "c:d"}) {
    SCOPED_TRACE(id);
    // Each of these ids is refused while the name is built, before any path is formed or the disk
    // is touched.
    f.lesson.lesson.id = id;
    auto r = app::save_lesson_file(f, lessons);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::invalid_argument);
  }
  // Puts a valid id back, so that the absent folder is the one remaining reason for the next save
  // to fail.
  f.lesson.lesson.id = "intro-01";
  auto missing = app::save_lesson_file(f, tmp / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  // Still the folder and two lessons from before, counted from the parent so that a file escaping
  // through "../" would be seen.
  EXPECT_EQ(tree(tmp.path()).size(), 3u) << "nothing written in or outside the folder";
}

// A file of the same name that another version of the program wrote holds what this version cannot write back:
// the save leaves it alone. A file of this version, or one that is no lesson file at all, is replaced as before.
TEST(LessonFileStore, SaveKeepsAFileOfAnotherVersion) {
  // An empty `existing` means the row has no literal content: the loop produces the file by a real
  // save, so it carries the current schema tag.
  struct Row {
    const char* name;
    std::string existing;
    bool replaced;
  };
  const Row rows[] = {
      {"newer version", R"({"schema_version": "morvek-v4.0", "lesson": {"progress": [1, 2, 3]}})", false},
      {"older version", R"({"schema_version": "morvek-v2.0", "title": "Phân số"})", false},
      {"this version", "", true},
      {"not JSON", "{oops", true},
      {"JSON without a tag", R"({"title": "Phân số"})", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    app::LessonFile f = app::LessonFile::make(app::LessonSession(make_lesson("Phân số", "frac-01")));
    // The name must match what saving derives from the title and id below, "ph-n-s" and "frac-01",
    // or the prepared file would not be the one in the way.
    const fs::path target = tmp / "ph-n-s-frac-01.json";
    std::string before = row.existing;
    if (before.empty()) {
      ASSERT_TRUE(app::save_lesson_file(f, tmp.path()));
      before = read_text(target);
      // Changed after the first save, so reading the file back shows whether the second save
      // really replaced it.
      f.lesson.current_step_idx = 1;
    } else {
      write_text(target, before);
    }
    auto saved = app::save_lesson_file(f, tmp.path());
    // The last two rows are replaced because the tag lookup yields nothing both for text that does
    // not parse and for an object without the key.
    EXPECT_EQ(saved.has_value(), row.replaced);
    if (row.replaced) {
      EXPECT_EQ(app::read_lesson_file(target)->lesson.current_step_idx, f.lesson.current_step_idx);
    } else {
      EXPECT_EQ(saved.error().code, std::errc::file_exists);
      EXPECT_NE(saved.error().text().find("another version"), std::string::npos) << saved.error().text();
      // Compared as text rather than parsed, since the kept file is no lesson this version can
      // read.
      EXPECT_EQ(read_text(target), before);
      EXPECT_EQ(tree(tmp.path()), std::vector<std::string>{"ph-n-s-frac-01.json"}) << "no temporary file left";
    }
  }
}

// An empty title gives an empty slug, so the name is just the id plus ".json" and collides with a
// record file. With a slug in front the same id would be accepted.
TEST(LessonFileStore, SaveLeavesThePackRecordsBesideIt) {
  TempDir tmp;
  write_text(tmp / "pack_manifest.json", "{\"pack_id\": \"pack-1\"}");
  write_text(tmp / "curriculum.json", "{\"nodes\": []}");
  for (std::string id : {"pack_manifest", "curriculum"}) {
    SCOPED_TRACE(id);
    auto r = app::save_lesson_file(app::LessonFile::make(app::LessonSession(make_lesson("", id))), tmp.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::invalid_argument);
  }
  // The records have no "schema_version", so the check for other versions would not protect them;
  // the refusal has to come from the name.
  EXPECT_EQ(read_text(tmp / "pack_manifest.json"), "{\"pack_id\": \"pack-1\"}");
  EXPECT_EQ(read_text(tmp / "curriculum.json"), "{\"nodes\": []}");
  EXPECT_EQ(tree(tmp.path()), (std::vector<std::string>{"curriculum.json", "pack_manifest.json"}));
}

TEST(LessonFileStore, SaveRefusesALessonThatWouldNotReadBack) {
  TempDir tmp;
  engine::Lesson lesson = make_lesson("Slider", "slider-01");
  // The NaN is the block's `min`. Everything else in the lesson is valid, so the error can only
  // concern that one number.
  lesson.steps[0].blocks.push_back(engine::SliderExploreBlock{
      "sl", {1, 0}, "p", std::numeric_limits<double>::quiet_NaN(), 10, 1, {2, 4}});
  auto r = app::save_lesson_file(app::LessonFile::make(app::LessonSession(lesson)), tmp.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::invalid_argument);
  // The first `lesson` is the field of LessonFile and the second the one inside the session;
  // blocks[1] is the slider, after the text block from make_lesson.
  EXPECT_EQ(r.error().text(), "cannot write a non-finite number in field `lesson.lesson.steps[0].blocks[1].min`");
  // The text is checked before the file is written, so a refused lesson leaves no partial or
  // temporary file.
  EXPECT_TRUE(tree(tmp.path()).empty());
}

TEST(LessonFileStore, RoundTripOfAFullFile) {
  TempDir tmp;
  app::LessonFile f = full_file();
  auto path = app::save_lesson_file(f, tmp.path());
  ASSERT_TRUE(path);
  auto back = app::read_lesson_file(*path);
  ASSERT_TRUE(back) << back.error().text();
  // The defaulted comparison covers each member of LessonFile, so a field left out of the JSON
  // record would show here once its value differs from the default.
  EXPECT_EQ(*back, f);
  std::string text = read_text(*path);
  // Pins the on-disk layout: two-space indentation, the schema tag first, and the session nested
  // one level above the lesson itself.
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": \"morvek-v3.0\",\n  \"lesson\": {\n    \"lesson\": {"));
  EXPECT_NE(text.find("\"started_at\": \"2026-12-21T18:30:00.500Z\""), std::string::npos);
  EXPECT_NE(text.find("\"generation_state\": {\n    \"kind\": \"generating\",\n    \"last_block_idx\": 7\n  }"),
            std::string::npos);
}

TEST(LessonFileStore, NewFileForAGeneratedLesson) {
  app::LessonFile f = app::LessonFile::make(app::LessonSession(make_lesson("T", "x")));
  Value v = engine::json::to_value(f);
  const Object& o = *v.as_object();
  EXPECT_EQ(o.at("schema_version"), Value("morvek-v3.0"));
  // Absent optionals are written as null instead of being left out, so `at` finds the key and its
  // value equals an empty Value.
  EXPECT_EQ(o.at("learner"), Value());
  EXPECT_EQ(o.at("default_open_as"), Value());
  EXPECT_EQ(o.at("source_book_id"), Value());
  EXPECT_EQ(o.at("generation_state"), Value(Object{{"kind", Value("ready")}}));
  std::string text = engine::json::to_text(f);
  // Key order in the text follows the order of the record's field tuple, so reordering that tuple
  // changes the files.
  EXPECT_LT(text.find("\"schema_version\""), text.find("\"lesson\""));
  EXPECT_LT(text.find("\"default_open_as\""), text.find("\"generation_state\""));
  EXPECT_LT(text.find("\"generation_state\""), text.find("\"source_book_id\""));
}

TEST(LessonFileStore, ReadingRulesAndErrorTexts) {
  // Built once as a JSON tree, so a row can break a single key without spelling out a whole file.
  const Value base = engine::json::to_value(full_file());
  using Edit = std::function<void(Object&)>;
  // Returns a reference into the tree it is given, so an edit changes that tree and not a copy.
  // The helper below does the same for the first attempt, the one with an answer time of 4200.
  auto learner = [](Object& o) -> Object& { return *o["learner"].as_object(); };
  auto attempt = [&](Object& o) -> Object& { return *(*learner(o)["attempts"].as_array())[0].as_object(); };
  struct Row {
    const char* name;
    Edit edit;
    std::string error;  // the full error text; empty: the read succeeds
    std::function<void(const app::LessonFile&)> check = {};
  };
  // Two strictness levels meet here: this file's own records skip unknown keys, while the lesson
  // inside rejects them, as the `colour` row shows. hint_count 256 is one above what its 8-bit
  // field holds. A numeric tag counts as corrupt, not as another version, because the tag lookup
  // accepts only strings.
  const Row rows[] = {
      {"optional keys missing read as null",
       [](Object& o) { o.erase("learner"), o.erase("default_open_as"), o.erase("source_book_id"); }, "",
       [](const app::LessonFile& f) {
         EXPECT_FALSE(f.learner);
         EXPECT_FALSE(f.default_open_as);
         EXPECT_FALSE(f.source_book_id);
         // Writes the file again to show that keys missing on input come back as explicit nulls on
         // output.
         std::string text = engine::json::to_text(f);
         EXPECT_NE(text.find(R"("learner":null,"default_open_as":null)"), std::string::npos);
         EXPECT_NE(text.find(R"("source_book_id":null)"), std::string::npos);
       }},
      {"extra keys everywhere are skipped",
       [&](Object& o) {
         // One extra key at each of four levels: the file, the learner, an attempt and the
         // generation state. Equality with full_file then shows that none of them disturbed a
         // known field.
         o["extra"] = 1;
         learner(o)["extra"] = 2;
         attempt(o)["extra"] = 3;
         (*o["generation_state"].as_object())["extra"] = 4;
       },
       "", [](const app::LessonFile& f) { EXPECT_EQ(f, full_file()); }},
      {"time_to_answer_ms null", [&](Object& o) { attempt(o)["time_to_answer_ms"] = nullptr; }, "",
       [](const app::LessonFile& f) { EXPECT_FALSE(f.learner->attempts[0].time_to_answer_ms); }},
      {"time_to_answer_ms missing", [&](Object& o) { attempt(o).erase("time_to_answer_ms"); }, "",
       [](const app::LessonFile& f) { EXPECT_FALSE(f.learner->attempts[0].time_to_answer_ms); }},
      {"started_at with an offset is held in UTC",
       [&](Object& o) { learner(o)["started_at"] = "2026-12-22T01:30:00+07:00"; }, "",
       [](const app::LessonFile& f) {
         // 01:30 on the 22nd at +07:00 is 18:30 on the 21st in UTC. The offset is not kept, and a
         // whole second is written without a fraction.
         EXPECT_EQ(engine::json::to_text(f.learner->started_at), "\"2026-12-21T18:30:00Z\"");
       }},
      {"braced upper-case book id", [](Object& o) { o["source_book_id"] = "{0190A5B2-7C3D-7E4F-8A1B-2C3D4E5F6A7B}"; },
       "", [](const app::LessonFile& f) { EXPECT_EQ(f.source_book_id, full_file().source_book_id); }},
      {"generating without last_block_idx",
       [](Object& o) { o["generation_state"] = Object{{"kind", Value("generating")}}; },
       "file is corrupt: missing field `last_block_idx`"},
      {"errored without reason", [](Object& o) { o["generation_state"] = Object{{"kind", Value("errored")}}; },
       "file is corrupt: missing field `reason`"},
      {"generation state without kind", [](Object& o) { o["generation_state"] = Object{}; },
       "file is corrupt: missing field `kind`"},
      {"unknown kind", [](Object& o) { o["generation_state"] = Object{{"kind", Value("paused")}}; },
       "file is corrupt: unknown variant `paused`, expected one of `generating`, `ready`, `errored`"},
      {"hint_count 256", [&](Object& o) { attempt(o)["hint_count"] = 256; },
       "file is corrupt: invalid value: integer `256`, expected u8"},
      {"open mode in lower case", [](Object& o) { o["default_open_as"] = "learner"; },
       "file is corrupt: unknown variant `learner`, expected one of `Author`, `Learner`, `Settings`"},
      {"bad learner time", [&](Object& o) { learner(o)["started_at"] = "soon"; },
       "file is corrupt: invalid value: string \"soon\", expected an RFC 3339 date and time"},
      {"unknown key inside the lesson", [](Object& o) {
         (*(*o["lesson"].as_object())["lesson"].as_object())["colour"] = "red";
       },
       "file is corrupt: unknown field `colour`, expected one of `id`, `schema_version`, `title`, `domain`, "
       "`language`, `objective_id`, `estimated_seconds`, `steps`, `signals`, `metadata`"},
      {"other tag", [](Object& o) { o["schema_version"] = "morvek-v2.0"; },
       "unsupported schema_version: found morvek-v2.0, supported [\"morvek-v3.0\"]"},
      {"tag in another case", [](Object& o) { o["schema_version"] = "MORVEK-V3.0"; },
       "unsupported schema_version: found MORVEK-V3.0, supported [\"morvek-v3.0\"]"},
      // A file of another version need not fit this version's records: its tag, not the mismatch, is the reason.
      {"newer tag with a lesson key it added",
       [](Object& o) {
         // With the current tag, the added key alone would give the same unknown-field error as
         // `colour`; changing the tag turns it into a version error.
         o["schema_version"] = "morvek-v4.0";
         (*(*o["lesson"].as_object())["lesson"].as_object())["audience"] = "grade 6";
       },
       "unsupported schema_version: found morvek-v4.0, supported [\"morvek-v3.0\"]"},
      {"older tag without a generation state",
       [](Object& o) { o["schema_version"] = "morvek-v2.0", o.erase("generation_state"); },
       "unsupported schema_version: found morvek-v2.0, supported [\"morvek-v3.0\"]"},
      {"tag that is no text", [](Object& o) { o["schema_version"] = 3; },
       "file is corrupt: invalid type: integer `3`, expected a string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row, so one row's edit cannot leak into the next.
    Value v = base;
    row.edit(*v.as_object());
    auto r = app::parse_lesson_file(engine::json::write(v));
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      if (row.check) row.check(*r);
    } else {
      ASSERT_FALSE(r);
      // Reader messages end in " at line L column C"; the position is checked by the text rows below.
      std::string text = r.error().text();
      // An error without a position, such as the unsupported version, is compared whole: rfind
      // then returns npos and substr keeps the full text.
      EXPECT_EQ(text.substr(0, text.rfind(" at line")), row.error);
    }
  }
}

TEST(LessonFileStore, CorruptAndTransientFiles) {
  TempDir tmp;
  struct Row {
    const char* name;
    std::string content;
    std::string expected;
  };
  // Column 34 is the closing brace right after the comma. The v4.0 row has the same length and is
  // still corrupt, because a tag counts only when the whole text parses. The byte 0xff is caught
  // by the UTF-8 check before parsing, which is why that row reports a read error and names the
  // path.
  const Row rows[] = {
      {"empty file", "", "file is corrupt: EOF while parsing a value at line 1 column 0"},
      {"trailing comma", "{\"schema_version\": \"morvek-v3.0\",}", "file is corrupt: trailing comma at line 1 column 34"},
      {"another tag in text that is no JSON", "{\"schema_version\": \"morvek-v4.0\",}",
       "file is corrupt: trailing comma at line 1 column 34"},
      {"not utf-8", "{\"schema_version\": \"\xff\"}",
       "transient read error: " + (tmp / "f.json").string() + " is not valid UTF-8 text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows reuse one file name, each overwriting the content of the row before.
    write_text(tmp / "f.json", row.content);
    auto r = app::read_lesson_file(tmp / "f.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), row.expected);
  }
  // A file that cannot be opened shares its kind with the non-UTF-8 case, and the file system's
  // message is kept after the prefix.
  auto missing = app::read_lesson_file(tmp / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, app::LessonFileError::Kind::TransientRead);
  EXPECT_EQ(missing.error().text(),
            "transient read error: cannot open " + (tmp / "none.json").string() + ": No such file or directory");
}

}  // namespace
