/*
 * Checks the library scan against real folder trees in temporary directories, and the review,
 * filter and sort functions against tables of cases. A folder test writes a tree, scans it,
 * reduces the entries to short strings with describe, and compares them with a list worked out
 * from the same tree through std::filesystem. Folder listings come in no promised order, so the
 * order tests list the folders themselves, and the tree must stay unchanged between that listing
 * and the scan. The tests with release records run scan_lesson_folder and scan_library over one
 * tree, which must give the same rows and differ only in the release flags.
 */
#include "app/library_scan/library_scan.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "app/release/release.hpp"
#include "engine/json_codec.hpp"
#include "testing/env.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

// Given to a.json alone in the fixture test, to show that a book id survives saving and scanning.
// The parse result is dereferenced at start-up, so the text has to stay a valid id.
const Uuid kBook = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");

// Builds a lesson with exactly one concept due, so each row made from it has a due_review_count of
// 1. "due" was last reviewed at the epoch, long past even the 15-day interval; "recent" has just
// been reviewed in box 5 and is not due for 15 days.
LessonFile lesson_file(std::string id, std::string title, std::optional<Uuid> book = std::nullopt) {
  engine::Lesson l;
  l.id = std::move(id);
  l.title = std::move(title);
  l.domain = "math";
  l.objective_id = "o";
  LessonSession session(std::move(l));
  Mastery due = Mastery::fresh("due");
  due.last_reviewed_ms = 0;
  Mastery fresh = Mastery::fresh("recent");
  fresh.srs_box = 5;
  fresh.last_reviewed_ms = now_ms();
  session.mastery.emplace("due", due);
  session.mastery.emplace("recent", fresh);
  LessonFile f = LessonFile::make(std::move(session), book);
  // A state that carries text, so the fixture test can see that the scan keeps the message as well
  // as the kind of state.
  f.generation_state = GenerationErrored{"cut off"};
  return f;
}

// Saves through the real writer, which returns the path it wrote, then renames the file to the
// name the test wants. A failed ASSERT_TRUE leaves only this helper, not the calling test.
void put_lesson(const fs::path& path, const std::string& id, std::optional<Uuid> book = std::nullopt) {
  fs::create_directories(path.parent_path());
  auto saved = save_lesson_file(lesson_file(id, "Title " + id, book), path.parent_path());
  ASSERT_TRUE(saved) << saved.error().text();
  fs::rename(*saved, path);
}

// What one entry shows: "row <lesson id> <path relative to the root>" or "error <text>".
std::string describe(const LibraryEntry& e, const fs::path& root) {
  // fs::relative resolves links on both sides, so a row reached through a link shows the path of
  // its target: in-file.json, a link to sub2/c.json, reads "row c sub2/c.json". The tests that
  // compare row.path itself see the unresolved path.
  if (const auto* row = std::get_if<LibraryRow>(&e)) return "row " + row->lesson_id + " " + fs::relative(row->path, root).string();
  return "error " + std::get<LessonFileError>(e).text();
}

// The names stay unsorted on purpose: the walk follows the listing order, so expected lists built
// from this function have to keep it too.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A root that cannot be listed returns from the scan at once, unlike a sub-folder, whose error
// takes a slot among the other entries.
TEST(LibraryScan, MissingRootIsOneErrorEntry) {
  TempDir dir;
  auto entries = scan_lesson_folder(dir / "lessons");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(describe(entries[0], dir.path()), "error transient read error: No such file or directory");
}

// The fixture holds lessons at three depths, files that are not candidates, files that are JSON but no lesson
// files, broken files, pack files, a link that points back to the root, links that lead out of it, and a named
// pipe that a plain read would wait on for ever.
TEST(LibraryScan, FixtureFolder) {
  TempDir dir;
  const fs::path root = dir / "lessons";
  const fs::path outside = dir / "elsewhere";
  put_lesson(root / "a.json", "a", kBook);
  put_lesson(root / "sub1" / "b.json", "b");
  put_lesson(root / "sub2" / "deeper" / "x.json", "x");
  put_lesson(root / "sub2" / "c.json", "c");
  // This lesson lies outside the root and is a valid file, so if a link out of the tree were
  // followed it would show up as a row and not go unnoticed.
  put_lesson(outside / "far.json", "far");
  // The two pack names are excluded by exact name, in whatever folder they stand, before anything
  // is read.
  write_text(root / "sub2" / "curriculum.json", "{}");
  write_text(root / "sub2" / "deeper" / "pack_manifest.json", "{}");
  write_text(root / "pack_manifest.json", "{}");
  // The next three are no candidates: the extension match is case-sensitive, ".txt" is another
  // extension, and a bare ".json" is a name without an extension.
  write_text(root / "lesson.JSON", "{}");
  write_text(root / "notes.txt", "{}");
  write_text(root / ".json", "{}");
  // Cut off after 19 characters, which is the column the expected error names. Text that does not
  // parse may be a damaged lesson, so it is reported and not passed over.
  write_text(root / "sub1" / "broken.json", "{\"schema_version\": ");
  write_text(root / "sub1" / "foreign.json", R"({"name": "package", "version": "1.0.0"})");
  write_text(root / "releases" / "r1.json", R"({"format": "morvek-release/1", "lesson_id": "a", "revision": 1})");
  // The tag is present but is an object, not a text, so the file counts as another program's JSON
  // and gives no entry.
  write_text(root / "sub1" / "bare-lesson.json", R"({"id": "l", "schema_version": {"major": 1, "minor": 0}})");
  write_text(root / "sub1" / "array.json", "[1, 2]");
  // The tag is a text here, so the file claims to be a lesson and its missing part is an error.
  // The text is 33 characters long, the column in the expected message.
  write_text(root / "sub1" / "half.json", R"({"schema_version": "morvek-v3.0"})");
  std::string other = testing_support::read_text(root / "a.json");
  // Both version texts are 11 characters long, and only the tag changes: the file remains a
  // complete lesson that the reader refuses for its version.
  other.replace(other.find("morvek-v3.0"), 11, "morvek-v2.0");
  write_text(root / "sub1" / "old.json", other);
  // The target cannot be resolved, so the walk keeps the link and the failed open becomes an error
  // entry.
  fs::create_symlink(root / "missing-target.json", root / "sub1" / "dangling.json");
  // The root's identity is recorded before the walk starts, so this link back to it is never
  // entered.
  fs::create_directory_symlink(root, root / "sub2" / "deeper" / "loop");
  // Reported from its metadata without being opened; opening a pipe for reading would wait for a
  // writer.
  ASSERT_EQ(::mkfifo((root / "sub2" / "pipe.json").c_str(), 0600), 0);
  // Two names for one folder: whichever is listed first is walked and the other is dropped, so the
  // files of sub1 appear once.
  fs::create_directory_symlink(root / "sub1", root / "sub1-again");
  fs::create_directory_symlink(outside, root / "out-folder");
  fs::create_symlink(outside / "far.json", root / "sub2" / "out-file.json");
  // Only folders are kept from being visited twice. A link to a file inside the root gives a row
  // of its own, so lesson c appears twice.
  fs::create_symlink(root / "sub2" / "c.json", root / "in-file.json");

  auto entries = scan_lesson_folder(root);

  // Expected order: the root's files in listing order, then its folders depth-first, the one listed last first.
  const fs::path canonical_root = fs::canonical(root);
  // The walk's link rule, written independently: a path that cannot be resolved is kept, and the
  // added "/" keeps a sibling whose name merely begins like the root from counting as inside. The
  // root itself does not count either, which drops the loop link here already.
  auto inside = [&](const fs::path& p) {
    std::error_code ec;
    const fs::path target = fs::canonical(p, ec);
    return ec || target.string().starts_with(canonical_root.string() + "/");
  };
  std::vector<std::string> expected;
  // A lambda cannot name itself, so it receives itself as `self`. It marks a folder as seen when
  // it finds it, not when it enters it, as the walk does; otherwise the two could disagree on
  // which of sub1 and sub1-again is taken.
  auto expect_folder = [&](auto&& self, const fs::path& folder, std::vector<fs::path>& seen) -> void {
    std::vector<fs::path> subfolders;
    for (const std::string& name : listing(folder)) {
      fs::path p = folder / name;
      if (!inside(p)) continue;
      // Follows links, so a link to a folder is treated as a folder, and a dangling link falls
      // through to the file names below.
      if (fs::is_directory(p)) {
        fs::path canon = fs::canonical(p);
        if (std::find(seen.begin(), seen.end(), canon) == seen.end()) {
          seen.push_back(canon);
          subfolders.push_back(p);
        }
        continue;
      }
      std::string rel = fs::relative(p, root).string();
      // The fixture names each lesson file after its one-letter id, so the first character of the
      // name is the id. A name that matches no branch is expected to give no entry.
      if (name == "a.json" || name == "b.json" || name == "c.json" || name == "x.json")
        expected.push_back("row " + name.substr(0, 1) + " " + rel);
      else if (name == "in-file.json")
        expected.push_back("row c " + rel);
      else if (name == "broken.json")
        expected.push_back("error file is corrupt: EOF while parsing a value at line 1 column 19");
      else if (name == "half.json")
        expected.push_back("error file is corrupt: missing field `lesson` at line 1 column 33");
      else if (name == "old.json")
        expected.push_back("error unsupported schema_version: found morvek-v2.0, supported [\"morvek-v3.0\"]");
      else if (name == "pipe.json")
        expected.push_back("error transient read error: " + p.string() + " is not a regular file");
      else if (name == "dangling.json")
        expected.push_back("error transient read error: cannot open " + p.string() + ": No such file or directory");
    }
    // Reversed because the walk takes folders from the end of a stack: the one found last comes
    // first, with its whole subtree before the next sibling.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) self(self, *it, seen);
  };
  std::vector<fs::path> seen{canonical_root};
  expect_folder(expect_folder, root, seen);

  std::vector<std::string> got;
  for (const auto& e : entries) got.push_back(describe(e, root));
  EXPECT_EQ(got, expected);
  // Guards against an expected list that is wrong in the same way as the scan. The rows are a, b,
  // c, x and c again through in-file.json; the errors are broken, half, old, pipe and dangling.
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& s) { return s.starts_with("row "); }), 5);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& s) { return s.starts_with("error "); }), 5);
  for (const auto& line : got) EXPECT_EQ(line.find("far"), std::string::npos) << line;

  const auto& a = *std::find_if(entries.begin(), entries.end(), [](const LibraryEntry& e) {
    return std::holds_alternative<LibraryRow>(e) && std::get<LibraryRow>(e).lesson_id == "a";
  });
  const LibraryRow& row = std::get<LibraryRow>(a);
  EXPECT_EQ(row.title, "Title a");
  // The path is the given root joined with the name, not a canonical path.
  EXPECT_EQ(row.path, root / "a.json");
  EXPECT_EQ(row.source_book_id, kBook);
  EXPECT_EQ(row.generation_state, LessonGenerationState(GenerationErrored{"cut off"}));
  EXPECT_EQ(row.due_review_count, 1u);
  // An unreadable write time would give the epoch, which fails this check.
  EXPECT_GT(row.modified, std::chrono::system_clock::now() - std::chrono::hours(1));
}

// A lessons folder that is itself a link (a moved data folder) is walked like the folder it names.
// A verified release record of `lesson` as `folder`/`name`.
void put_release(const fs::path& path, const engine::Lesson& lesson) {
  ReleaseRecord r;
  r.format = std::string(kReleaseFormat);
  r.lesson_id = lesson.id;
  r.revision = 1;
  // The hash is taken from the lesson passed in and repeated in the approval, so the record agrees
  // with itself. Whether it releases a file depends on that file still holding the same lesson.
  r.content_hash = lesson_content_hash(lesson);
  r.approval = Approval{"morvek-approval/1", lesson.id, 1, r.content_hash, {}, "teacher", {true, true, true}};
  r.lesson = lesson;
  write_text(path, engine::json::to_text(r));
}

// The files of a "releases" folder are records, not lessons: a bad one is no error entry. Each row says whether a
// record beside it releases its lesson as the file holds it now; bad files, a FIFO and links out of the root close
// only what they could be about, and no read waits.
TEST(LibraryScan, ReleaseRecordsBesideTheLessons) {
  TempDir dir;
  const fs::path root = dir / "lessons";
  put_lesson(root / "a.json", "a");
  put_lesson(root / "b.json", "b");
  put_lesson(root / "d.json", "d");
  put_lesson(root / "sub" / "c.json", "c");
  // Reads the saved file back, so that a record's hash covers the lesson as it is on disk.
  const auto lesson_of = [](const fs::path& p) { return read_lesson_file(p)->lesson.lesson; };
  put_release(root / "releases" / "a.json", lesson_of(root / "a.json"));
  // A matching record, yet b is expected to be unreleased: the pipe and the endless device link
  // named after b below could be about it.
  put_release(root / "releases" / "b.json", lesson_of(root / "b.json"));
  engine::Lesson old_d = lesson_of(root / "d.json");
  // The record holds another title than d.json, so the content hashes differ and d counts as
  // changed since its release.
  old_d.title = "before the last change";
  put_release(root / "releases" / "d.json", old_d);
  // A broken record that must not close lesson a, which is still expected to be released.
  write_text(root / "releases" / "zz.json", "{");
  ASSERT_EQ(::mkfifo((root / "releases" / "b-pipe.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root / "releases" / "b-zero.json");
  // sub's releases folder is a link that leaves the root.
  put_release(dir / "elsewhere" / "c.json", lesson_of(root / "sub" / "c.json"));
  // The record behind this link matches lesson c, so only the rule against leaving the root keeps
  // c unreleased.
  fs::create_directory_symlink(dir / "elsewhere", root / "sub" / "releases");

  for (bool with_releases : {false, true}) {
    SCOPED_TRACE(with_releases ? "scan_library" : "scan_lesson_folder");
    std::vector<std::string> seen;
    std::vector<LibraryEntry> entries;
    if (with_releases) {
      LibraryScan scan = scan_library(root);
      // Fatal, because the loop below indexes both lists with one counter.
      ASSERT_EQ(scan.released.size(), scan.entries.size());
      for (std::size_t i = 0; i < scan.entries.size(); ++i) {
        seen.push_back(describe(scan.entries[i], root) + (scan.released[i] ? " released" : ""));
        // One file asked about on its own has the release state the scan gave its row.
        const auto& row = std::get<LibraryRow>(scan.entries[i]);
        // std::get above throws for an error entry, so a bad record that surfaced as an entry
        // would fail here as well.
        EXPECT_EQ(lesson_file_released(row.path, *read_lesson_file(row.path), root), scan.released[i]) << row.lesson_id;
      }
    } else {
      for (const auto& e : scan_lesson_folder(root)) seen.push_back(describe(e, root));
    }
    // This test is about release state, not order, so both sides are compared sorted.
    std::sort(seen.begin(), seen.end());
    if (with_releases)
      EXPECT_EQ(seen, (std::vector<std::string>{"row a a.json released", "row b b.json", "row c sub/c.json",
                                                "row d d.json"}));
    else
      EXPECT_EQ(seen, (std::vector<std::string>{"row a a.json", "row b b.json", "row c sub/c.json", "row d d.json"}));
  }
}

// The link rule applies to entries found in the walk, not to the root. The root is resolved first,
// so its files count as inside it.
TEST(LibraryScan, RootGivenThroughALink) {
  TempDir dir;
  put_lesson(dir / "real" / "a.json", "a");
  fs::create_directory_symlink(dir / "real", dir / "lessons");
  auto entries = scan_lesson_folder(dir / "lessons");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(describe(entries[0], dir / "lessons"), "row a a.json");
}

// The text of a lesson file saved in `folder` (and removed again), whose lesson id is "t"; `with_id` gives a copy
// with another id, for writing many lesson files quickly.
std::string saved_lesson_text(const fs::path& folder) {
  // Going through the real writer once gives a text that can be written many times; removing the
  // template keeps it out of the listings and scans that follow.
  put_lesson(folder / "template.json", "t");
  std::string text = testing_support::read_text(folder / "template.json");
  fs::remove(folder / "template.json");
  return text;
}

std::string with_id(std::string text, const std::string& id) {
  // Relies on the writer's spacing: `"id": "t"` is 9 characters, and its first occurrence must be
  // the lesson's id. If the text were not found, replace would throw. The title is left as it was
  // in the template.
  text.replace(text.find("\"id\": \"t\""), 9, "\"id\": \"" + id + "\"");
  return text;
}

// Enough files that they are read on several threads: the entries still come in walk order.
TEST(LibraryScan, ManyFilesKeepWalkOrder) {
  TempDir dir;
  const fs::path root = dir / "lessons";
  const std::string text = saved_lesson_text(root);
  // Spreads the files over f0, f1 and f2 by i % 3. The eight numbers 7, 57, and so on up to 357
  // get broken text, so that error entries have to keep their places among the rows too.
  for (int i = 0; i < 400; ++i) {
    write_text(root / ("f" + std::to_string(i % 3)) / (std::to_string(i) + ".json"),
               i % 50 == 7 ? "{" : with_id(text, std::to_string(i)));
  }
  std::vector<std::string> expected;
  std::vector<std::string> folders = listing(root);
  // Folders are taken last-listed first, as the walk's stack does, while the files inside each
  // keep their listing order.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f)
    for (const std::string& name : listing(root / *f)) {
      // Drops the 5 characters of ".json": "123.json" gives "123".
      std::string id = name.substr(0, name.size() - 5);
      expected.push_back(std::stoi(id) % 50 == 7 ? "error" : "row " + id + " " + *f + "/" + name);
    }
  std::vector<std::string> got;
  for (const auto& e : scan_lesson_folder(root)) {
    std::string d = describe(e, root);
    // Only the kind of error matters here, so the parser's position text is cut away.
    got.push_back(d.starts_with("error file is corrupt: ") ? "error" : d);
  }
  EXPECT_EQ(got, expected);
}

// Files that are no lesson files at all leave no gap among the entries, first, last and in runs, and each row
// keeps its own release state; a name is a lesson file's when its extension, as a path reads it, is ".json".
TEST(LibraryScan, SkippedFilesLeaveNoGapAndRowsKeepTheirReleaseState) {
  TempDir dir;
  const fs::path root = dir / "lessons";
  const std::string text = saved_lesson_text(root);
  auto lesson_text = [&](const std::string& id) { return with_id(text, id); };
  // Names at the edge of the extension rule. "..json" has the extension ".json" because its last
  // dot is not the first character, while "a.json " ends in a space and does not match.
  // "curriculum.json.json" is a candidate since only the exact pack name is excluded.
  const std::vector<std::string> names = {"x.json",     ".json",          "..json",          "a..json",
                                          "a.json.bak", "a.JSON",         "json",            "ajson",
                                          ".json.json", "curriculum.json", "pack_manifest.json", "curriculum.json.json",
                                          "x.curriculum.json", "a b.json", "bài học.json",    "a.json "};
  // The id carries the index in `names`, so a row shows which name it came from: "..json" is
  // number 2 and gives "n2".
  for (std::size_t i = 0; i < names.size(); ++i) write_text(root / "names" / names[i], lesson_text("n" + std::to_string(i)));
  for (int i = 0; i < 300; ++i)
    write_text(root / ("f" + std::to_string(i % 2)) / (std::to_string(i) + ".json"), lesson_text(std::to_string(i)));
  // In listing order: the first two and the last file of each folder, and runs between, are other programs' JSON.
  std::set<std::string> skipped, corrupt;
  for (const std::string f : {"f0", "f1"}) {
    // Taken before any record is written. The "releases" folders made below become new entries of
    // these folders, so the expected list further down lists them afresh and looks files up by
    // name, not by position.
    const std::vector<std::string> listed = listing(root / f);
    for (std::size_t k = 0; k < listed.size(); ++k) {
      // std::stoi stops at the dot, so "42.json" gives 42.
      const int i = std::stoi(listed[k]);
      const fs::path p = root / f / listed[k];
      // The branches are tried in order, so each file has one role. Leaving aside places in the
      // listing, 3 is skipped (3 % 7 == 3), 5 is corrupt (5 % 23 == 5) and gets no record although
      // it is a multiple of 5, and 20 gets a release record.
      if (k < 2 || k + 1 == listed.size() || i % 7 == 3 || i % 13 < 3) {
        skipped.insert(listed[k]);
        write_text(p, R"({"name": "package", "version": "1.0.0"})");
      } else if (i % 23 == 5) {
        corrupt.insert(listed[k]);
        write_text(p, "{");
      } else if (i % 5 == 0) {
        // The file is not changed after this, so the record's hash still matches when the scan
        // reads it.
        put_release(root / f / "releases" / listed[k], read_lesson_file(p)->lesson.lesson);
      }
    }
  }
  for (bool with_releases : {false, true}) {
    SCOPED_TRACE(with_releases ? "scan_library" : "scan_lesson_folder");
    std::vector<std::string> expected;
    std::vector<std::string> folders = listing(root);
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
      for (const std::string& name : listing(root / *f)) {
        // Passes over the "releases" folders, whose files are records and give no entries.
        if (fs::is_directory(root / *f / name)) continue;
        const fs::path p(name);
        if (*f == "names") {
          // States the rule through path::extension, so the scan's comparison of plain name text
          // is checked against the library's own reading of a name.
          if (p.extension() == ".json" && p != "curriculum.json" && p != "pack_manifest.json") {
            const auto at = std::find(names.begin(), names.end(), name) - names.begin();
            expected.push_back("row n" + std::to_string(at) + " names/" + name);
          }
        } else if (corrupt.contains(name)) {
          expected.push_back("error");
        } else if (!skipped.contains(name)) {
          const std::string id = name.substr(0, name.size() - 5);
          // Skipped and corrupt files are already ruled out here, so the multiples of 5 that are
          // left are exactly the files that were given a record.
          const bool released = with_releases && std::stoi(id) % 5 == 0;
          expected.push_back("row " + id + " " + *f + "/" + name + (released ? " released" : ""));
        }
      }
    }
    std::vector<std::string> got;
    auto add = [&](const LibraryEntry& e, bool released) {
      const std::string d = describe(e, root);
      // A corrupt file becomes plain "error" whatever its flag; for the rest a flag that slipped
      // to a neighbouring row would change the text.
      got.push_back(d.starts_with("error file is corrupt: ") ? "error" : d + (released ? " released" : ""));
    };
    if (with_releases) {
      const LibraryScan scan = scan_library(root);
      ASSERT_EQ(scan.released.size(), scan.entries.size());
      for (std::size_t i = 0; i < scan.entries.size(); ++i) add(scan.entries[i], scan.released[i]);
    } else {
      for (const auto& e : scan_lesson_folder(root)) add(e, false);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(LibraryScan, DueReviewConcepts) {
  const std::uint64_t day = 86'400'000;
  // Day 100 leaves room to subtract the longest interval of 15 days without wrapping below zero.
  const std::uint64_t now = 100 * day;
  // The cases sit on both sides of the boundary: a concept is due at the very millisecond its
  // interval ends, so box 1 reviewed at now - day is due and at now - day + 1 is not. In the last
  // case a wrapping sum would be 86,399,998, far below `now`, and the concept would wrongly be
  // due.
  struct Row {
    const char* name;
    std::uint8_t box;
    std::uint64_t last;
    bool due;
  } rows[] = {
      {"box 0 one day ago", 0, now - day, true},
      {"box 1 just under a day", 1, now - day + 1, false},
      {"box 2 two days", 2, now - 2 * day, true},
      {"box 3 under four days", 3, now - 4 * day + 1, false},
      {"box 4 seven days", 4, now - 7 * day, true},
      {"box 5 fourteen days", 5, now - 14 * day, false},
      {"box 5 fifteen days", 5, now - 15 * day, true},
      {"box 200 acts as 5", 200, now - 14 * day, false},
      {"never reviewed", 5, 0, true},
      {"far future saturates", 1, UINT64_MAX - 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Mastery m = Mastery::fresh("c");
    m.srs_box = r.box;
    m.last_reviewed_ms = r.last;
    auto due = due_review_concepts({{"c", m}}, now);
    EXPECT_EQ(due.size(), r.due ? 1u : 0u);
  }
  EXPECT_TRUE(due_review_concepts({}, now).empty());
  Mastery old = Mastery::fresh("x");
  // Inserted as b, a, c and returned as a, b, c, since the result follows the map's key order.
  EXPECT_EQ(due_review_concepts({{"b", old}, {"a", old}, {"c", Mastery::fresh("c")}}, now),
            (std::vector<std::string>{"a", "b", "c"}));
}

// Each id is the row's position in the list, so an expected order can be written as a list of
// numbers.
std::vector<LibraryRow> titled(std::initializer_list<const char*> titles) {
  std::vector<LibraryRow> rows;
  int n = 0;
  for (const char* t : titles) {
    LibraryRow r;
    r.title = t;
    r.lesson_id = std::to_string(n);
    // Odd rows share 100 s, which gives a sort by time ties to keep in order; even rows get
    // distinct times, such as 52 s for row 2.
    r.modified = std::chrono::system_clock::time_point{} + std::chrono::seconds(n % 2 ? 100 : 50 + n);
    ++n;
    rows.push_back(r);
  }
  return rows;
}

TEST(LibraryScan, FilterByTitle) {
  // The last title is "Phương trình" written with combining marks (u + horn, o + horn, i), as an input method may.
  auto rows = titled({"Đại số", "Hình học", "đại cương", "Algebra", "Phu\u031Bo\u031Bng tri\u0300nh"});
  // Title and query are both lower-cased and composed before the search, so o with a circumflex
  // and an acute as separate marks finds the single letter in "Đại số". The query " số" keeps its
  // leading space and matches the space inside that title.
  struct Row {
    const char* name;
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"empty query keeps all in order", "", {"0", "1", "2", "3", "4"}},
      {"Vietnamese capitals match", "ĐẠI", {"0", "2"}},
      {"substring", "học", {"1"}},
      {"query not trimmed", " số", {"0"}},
      {"no match", "xyz", {}},
      {"precomposed query, title with combining marks", "phương", {"4"}},
      {"query with combining marks, precomposed title", "so\u0302\u0301", {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids;
    // The result points into `rows`, which has to stay alive and unmoved while it is used.
    for (const LibraryRow* r : filter_library_rows(rows, c.query)) ids.push_back(r->lesson_id);
    EXPECT_EQ(ids, c.ids);
  }
}

// Both ways to order a list agree: filter_library_rows then a stable sort by compare_library_rows, and
// order_library_rows over titles folded once.
TEST(LibraryScan, SortRows) {
  auto rows = titled({"Banana", "apple", "abc", "ab", "apple", "ÁO"});
  std::vector<std::string> folded;
  // Kept at the same index as its row, as order_library_rows requires.
  for (const auto& r : rows) folded.push_back(fold_title(r.title));
  // Titles compare as bytes, so "áo" comes after all the plain letters, its first byte being above
  // ASCII. The two "apple" rows stay 1, 4 in both directions, because descending swaps the
  // operands; negating the result would make equal keys sort before each other.
  struct Row {
    const char* name;
    LibrarySort sort;
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"title ascending ignores case, prefix first, ties keep order", {LibrarySortColumn::Title, false}, "",
       {"3", "2", "1", "4", "0", "5"}},
      {"title descending, ties keep order", {LibrarySortColumn::Title, true}, "", {"5", "0", "1", "4", "2", "3"}},
      // modified: 0 -> 50 s, 1 -> 100 s, 2 -> 52 s, 3 -> 100 s, 4 -> 54 s, 5 -> 100 s
      {"modified ascending", {LibrarySortColumn::Modified, false}, "", {"0", "2", "4", "1", "3", "5"}},
      {"newest first (the initial sort)", LibrarySort{}, "", {"1", "3", "5", "4", "2", "0"}},
      {"filtered, then sorted", {LibrarySortColumn::Title, false}, "AP", {"1", "4"}},
      {"accented capitals filter", LibrarySort{}, "áo", {"5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LibraryRow> sorted;
    // Copies the rows, since the sort rearranges them and `rows` has to keep its order for the
    // second way.
    for (const LibraryRow* r : filter_library_rows(rows, c.query)) sorted.push_back(*r);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const LibraryRow& a, const LibraryRow& b) { return compare_library_rows(c.sort, a, b); });
    std::vector<std::string> ids;
    for (const auto& r : sorted) ids.push_back(r.lesson_id);
    EXPECT_EQ(ids, c.ids);
    std::vector<std::string> ordered;
    // The positions refer to the unfiltered `rows`, so they can be used as indexes directly even
    // when the query drops some rows.
    for (std::size_t i : order_library_rows(rows, folded, c.query, c.sort)) ordered.push_back(rows[i].lesson_id);
    EXPECT_EQ(ordered, c.ids);
  }
}

}  // namespace
}  // namespace app
