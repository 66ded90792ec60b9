/*
 * Tests the book library store in two ways: file tests save, load, update and delete in temporary
 * folders, and in-memory tests run mapping checks and run operations on a BookLibrary value. Small
 * builders make books, records and runs with fixed ids, so results can be compared as whole values
 * and an unexpected change in a field shows up. Loading and updating treat a bad library.json
 * differently: load_library goes on with an empty library, while update_library refuses and never
 * calls the change. Resuming a completed run depends on order: mark_regeneration_target must come
 * before prepare_resume. The tests share only constants, so they can run in any order.
 */
#include "app/book/library/store.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>

#include "app/lesson_file/lesson_file.hpp"
#include "storage/log.hpp"
#include "testing/blocking_files.hpp"
#include "testing/env.hpp"

namespace app {
namespace {

using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Dereferences the parse result without a check, so the text has to be a well-formed UUID. The
// constants below call this during static initialisation, before a test runs.
Uuid id(std::string_view text) { return *Uuid::parse(text); }

const Uuid kBook = id("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
// Differs from kBook only in the last two hex digits, so code that compared or printed just the
// start of an id would mix up the two books.
const Uuid kOtherBook = id("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a00");
const Uuid kRun = id("0190a1b2-0000-7000-8000-0000000000c1");
// These session ids also match the inputs that run_of puts in its snapshot. Some tests reuse kS1
// or kS3 as a run id where they just need one different from kRun.
const Uuid kS1 = id("0190a1b2-0000-7000-8000-0000000000a1");
const Uuid kS2 = id("0190a1b2-0000-7000-8000-0000000000a2");
const Uuid kS3 = id("0190a1b2-0000-7000-8000-0000000000a3");

// Lists the direct entries of a folder, folders and dot files included, so a leftover temporary
// file shows up. Directory iteration has no fixed order, hence the sort, which lets callers
// compare with a literal list. The iterator throws if the folder does not exist.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Orders count up from 1 in the sequence given, and the sessions share pages 1 to 2 and revision
// p1. An empty list still gives a book with a mapping, just one without sessions; a test that
// needs no mapping has to reset it.
BookSession book_with_mapping(Uuid book_id, std::vector<Uuid> sessions) {
  BookSession b;
  b.id = book_id;
  b.title = "Book";
  b.source_path = "books/x/source.pdf";
  b.page_count = 10;
  b.generation_state = StatusIdle{};
  BookSessionMappingSet m;
  m.revision = "m1";
  m.preview_revision = "p1";
  std::uint32_t order = 1;
  for (const Uuid& s : sessions) m.sessions.push_back({s, order++, "S", {1, 2}, "p1"});
  b.mapping = m;
  return b;
}

// Fills the fields that belong to the status: lesson id and path for Saved, an error for Failed,
// neither for Pending or Running. Comparing with a Pending record therefore also proves that an
// operation cleared the old lesson fields or the old error.
BookSessionItemRecord record(Uuid session, std::uint32_t order, BookSessionItemStatus status) {
  BookSessionItemRecord r;
  r.session_id = session;
  r.order = order;
  r.status = status;
  if (status == BookSessionItemStatus::Saved) {
    r.lesson_id = "lesson";
    r.lesson_path = "lesson.json";
  }
  if (status == BookSessionItemStatus::Failed) r.error = "boom";
  return r;
}

// The snapshot holds the three inputs kS1, kS2 and kS3 with orders 1 to 3 whatever records are
// passed, so a run can have inputs without records. The error is set for all statuses, and the
// attempt id is fixed, so tests can see whether an operation clears the one and replaces the
// other.
BookRunRecord run_of(Uuid book_id, Uuid run_id, BookRunStatus status, std::vector<BookSessionItemRecord> records) {
  BookRunRecord r;
  r.snapshot.book_id = book_id;
  r.snapshot.run_id = run_id;
  r.snapshot.session_inputs = {{kS1, 1, "one", {1, 2}, "a"}, {kS2, 2, "two", {3, 4}, "b"}, {kS3, 3, "three", {5, 6}, "c"}};
  r.status = status;
  r.request_id = id("0190a1b2-0000-7000-8000-0000000000d1");
  r.attempt_id = id("0190a1b2-0000-7000-8000-0000000000e1");
  r.error = "earlier failure";
  r.item_records = std::move(records);
  return r;
}

// ---- load and save ------------------------------------------------------------------------------------------

TEST(BookStore, LoadAndSave) {
  TempDir dir;
  // Neither folder level exists yet: loading has to cope with that, and saving has to create both.
  const fs::path root = dir / "fresh" / "root";
  EXPECT_EQ(load_library(root), BookLibrary{});
  ASSERT_TRUE(save_library(root, BookLibrary{}));
  // Pins the exact layout: two-space indent, both keys written even when empty, and no newline at
  // the end.
  EXPECT_EQ(read_text(library_path(root)), "{\n  \"books\": {},\n  \"runs\": []\n}");
  EXPECT_EQ(names_in(root), std::vector<std::string>{"library.json"});

  BookLibrary lib;
  lib.books.emplace(kBook, book_with_mapping(kBook, {kS1}));
  lib.runs.push_back(run_of(kBook, kRun, BookRunStatus::Partial, {}));
  ASSERT_TRUE(save_library(root, lib));
  EXPECT_EQ(load_library(root), lib);
  EXPECT_EQ(names_in(root), std::vector<std::string>{"library.json"}) << "no temporary file is left";
}

TEST(BookStore, StaleTemporaryFilesOfInterruptedSavesAreRemovedAtStartUp) {
  TempDir dir;
  // Both files get the same age, an hour, so only their names can decide which one is removed.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  write_text(dir / ".tmpK1lled", "half a library");
  fs::last_write_time(dir / ".tmpK1lled", old);
  write_text(dir / ".tmpnotes.txt", "the user's");
  fs::last_write_time(dir / ".tmpnotes.txt", old);
  // The clean-up happens inside load_library, and also when there is no library.json to load.
  EXPECT_EQ(load_library(dir.path()), BookLibrary{});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{".tmpnotes.txt"});
}

// A save writes the text a piece at a time; the file holds the library's text byte for byte, also when the
// library takes many pieces (an API key scrubbed from a copy on the way), and loads back as saved.
TEST(BookStore, SavedFileIsTheLibrarysTextInAnySize) {
  // Zero books checks the text of the empty library, and 2000 books makes it large enough to need
  // many pieces.
  for (int books : {0, 1, 40, 2000}) {
    SCOPED_TRACE(books);
    TempDir dir;
    BookLibrary lib;
    for (int b = 0; b < books; ++b) {
      Uuid book = Uuid::new_v7();
      std::vector<Uuid> sessions{Uuid::new_v7(), Uuid::new_v7(), Uuid::new_v7()};
      BookSession session = book_with_mapping(book, sessions);
      // The quotes need escaping, the accented letter takes more than one byte, and the padding
      // grows from 0 to 299 characters. Together they shift where pieces end, so a cut within an
      // escape or a character would show up in the byte comparison.
      session.title = "Sách \"" + std::to_string(b) + "\" " + std::string(static_cast<std::size_t>(b % 300), 'x');
      lib.books.emplace(book, std::move(session));
      BookRunRecord run =
          run_of(book, Uuid::new_v7(), BookRunStatus::Partial, {record(kS1, 1, BookSessionItemStatus::Saved)});
      // Only the middle run carries a key: index 20 of 40, 1000 of 2000, and 0 when there is one
      // book. With no books the loop does not run and no key is present.
      if (b == books / 2) run.snapshot.generation_settings = engine::json::Object{{"api_key", "sk-9"}, {"model", "m"}};
      lib.runs.push_back(std::move(run));
    }
    ASSERT_TRUE(save_library(dir.path(), lib));
    const std::string text = read_text(library_path(dir.path()));
    // The library passed here still holds the key, so this equality together with the next check
    // shows that write_book_library leaves the key out as well.
    EXPECT_EQ(text, *write_book_library(lib));
    EXPECT_EQ(text.find("sk-9"), std::string::npos);
    if (books == 2000) {
      // The bound is 5 times 2 to the 20th, that is 5242880 bytes.
      EXPECT_GT(text.size(), std::size_t{5} << 20);  // many pieces, more than may wait to be written
    }
    // What comes back from disk has the key blanked, so the expected value needs the same
    // scrubbing before the two can be equal.
    BookLibrary scrubbed = lib;
    scrub_api_keys(scrubbed);
    EXPECT_EQ(load_library(dir.path()), scrubbed);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"library.json"});
  }
}

TEST(BookStore, SaveFailureKeepsTheOldFile) {
  TempDir dir;
  BookLibrary lib;
  lib.books.emplace(kBook, book_with_mapping(kBook, {kS1}));
  ASSERT_TRUE(save_library(dir.path(), lib));
  const std::string before = read_text(library_path(dir.path()));

  BookLibrary bad = lib;
  // The byte 0xff occurs in no valid UTF-8 text, so the path cannot be written as JSON and the
  // save fails. The file from the first save must come through unchanged, byte for byte.
  bad.books.begin()->second.source_path = std::string("\xff");
  auto r = save_library(dir.path(), bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_text(library_path(dir.path())), before);

  // The target cannot be replaced (a folder stands in its place): no temporary file stays behind.
  TempDir other;
  // The inner folder makes library.json a folder that is not empty, which a rename of a file
  // cannot replace. The failure then comes at the last step, when a temporary file may already
  // exist.
  fs::create_directories(other / "library.json" / "inner");
  EXPECT_FALSE(save_library(other.path(), lib));
  EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"library.json"});
}

TEST(BookStore, ALibraryKeptAsALinkStaysALink) {
  TempDir dir;
  const fs::path root = dir / "root";
  const fs::path synced = dir / "synced";
  fs::create_directories(root);
  fs::create_directories(synced);
  ASSERT_TRUE(save_library(synced, BookLibrary{}));
  // Renaming a finished file over the link would turn it into a plain file and leave the synced
  // copy behind. The save therefore has to replace the file the link points to.
  fs::create_symlink(library_path(synced), library_path(root));

  BookLibrary lib;
  lib.books.emplace(kBook, book_with_mapping(kBook, {kS1}));
  ASSERT_TRUE(save_library(root, lib));
  EXPECT_TRUE(fs::is_symlink(library_path(root)));
  EXPECT_EQ(load_library(synced), lib) << "the file the link leads to holds the saved library";
  // The change goes through the same link: it reads one book from the synced file, adds a second
  // and writes both back there.
  auto updated = update_library(root, [](BookLibrary& l) { l.books.emplace(kOtherBook, book_with_mapping(kOtherBook, {})); });
  ASSERT_TRUE(updated);
  EXPECT_TRUE(fs::is_symlink(library_path(root)));
  EXPECT_EQ(load_library(synced).books.size(), 2u);
  EXPECT_EQ(names_in(root), std::vector<std::string>{"library.json"});
  // Neither the folder with the link nor the one with the real file may keep a temporary file.
  EXPECT_EQ(names_in(synced), std::vector<std::string>{"library.json"});

  // A link that leads nowhere is replaced by the library itself.
  TempDir other;
  // The folder named gone does not exist either, so there is no place behind the link to write to.
  fs::create_symlink(other / "gone" / "library.json", library_path(other.path()));
  ASSERT_TRUE(save_library(other.path(), lib));
  EXPECT_FALSE(fs::is_symlink(library_path(other.path())));
  EXPECT_EQ(load_library(other.path()), lib);
}

TEST(BookStore, UnreadableLibraryIsMovedAsideNotOverwritten) {
  // The three contents fail in different ways: JSON that stops early, valid JSON with a number
  // where the record's id belongs, and bytes that are not text. The reason is the part of the log
  // message that tells them apart.
  struct Row {
    const char* name;
    std::string content;
    const char* reason;
  } rows[] = {
      {"not JSON", "{\"books\": {", "EOF while parsing"},
      {"wrong record", R"({"books":{"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b":{"id":1}}})", "invalid type"},
      {"not UTF-8", "\xff\xfe", "expected value"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    write_text(library_path(dir.path()), r.content);
    storage::log::Capture capture;
    EXPECT_EQ(load_library(dir.path()), BookLibrary{});
    auto names = names_in(dir.path());
    // One entry means that the file was renamed, not copied: library.json is gone and the same
    // bytes sit under the new name. This keeps the user's data out of the way of the next save.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("library.json.unreadable-")) << names[0];
    EXPECT_EQ(read_text(dir / names[0]), r.content);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, storage::log::Level::Error);
    EXPECT_EQ(capture.lines()[0].target, "app_morvek::book::library");
    EXPECT_NE(capture.lines()[0].message.find(r.reason), std::string::npos) << capture.lines()[0].message;

    // The next save writes a new file; the old content is still kept aside.
    ASSERT_TRUE(save_library(dir.path(), BookLibrary{}));
    // The two entries are the new library.json and the file moved aside earlier.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    EXPECT_EQ(read_text(dir / names[0]), r.content);
  }
}

TEST(BookStore, ALibraryThatIsNoRegularFileIsNeitherWaitedOnNorTakenAsEmpty) {
  // The two entries fail in opposite ways when read like a file. Opening a FIFO for reading
  // normally blocks until a writer appears, while /dev/null gives zero bytes at once and could
  // pass for an empty file.
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
  } rows[] = {
      {"a FIFO nobody writes to", [](const fs::path& p) { ASSERT_TRUE(testing_support::make_fifo(p)); }},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    const fs::path path = library_path(dir.path());
    r.make(path);
    // A change is refused: the file is there and cannot be read.
    bool called = false;
    // A default std::expected holds a value, here an empty library. The later check that it is
    // false therefore also fails if the call never got as far as assigning its result.
    std::expected<BookLibrary, IoError> updated;
    EXPECT_TRUE(testing_support::returns_within(
        [&] { updated = update_library(dir.path(), [&](BookLibrary&) { called = true; }); }, {path}));
    EXPECT_FALSE(updated);
    EXPECT_FALSE(called);
    // Loading, as the start does, goes on with an empty library and keeps the entry out of the next save's way.
    storage::log::Capture capture;
    BookLibrary loaded;
    // This has to come after the update check, because loading moves the entry aside and a later
    // update would find no file at all.
    EXPECT_TRUE(testing_support::returns_within([&] { loaded = load_library(dir.path()); }, {path}));
    EXPECT_EQ(loaded, BookLibrary{});
    auto names = names_in(dir.path());
    // Only the renamed entry is left, so library.json is free for the next save.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("library.json.unreadable-")) << names[0];
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].message.find("not a regular file"), std::string::npos) << capture.lines()[0].message;
  }
}

// A library.json that is there but cannot be read at the moment keeps its place and its content: the books it
// holds come back at the next load that can read it, and no change is saved over it meanwhile.
TEST(BookStore, ALibraryThatCannotBeReadNowStaysWhereItIs) {
  struct Row {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: the case cannot be made here
  } rows[] = {
      {"a file whose read fails with an I/O error",
       [](const fs::path& p) {
         // On Linux this is a regular file that opens normally, but reading from its start fails
         // because nothing is mapped at address zero. It thus gets past a check for the file type
         // and fails only at the read.
         fs::create_symlink("/proc/self/mem", p);
         return true;
       }},
      {"a file without read access",
       [](const fs::path& p) {
         if (::geteuid() == 0) return false;  // the superuser reads it all the same
         write_text(p, "{}");
         // With no permission bits set, opening the file fails for an ordinary user, although its
         // content would be a valid library.
         fs::permissions(p, fs::perms::none);
         return true;
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    const fs::path path = library_path(dir.path());
    // A case that cannot be set up is skipped without a failure, and the loop goes on with the
    // next row.
    if (!r.make(path)) continue;
    storage::log::Capture capture;
    EXPECT_EQ(load_library(dir.path()), BookLibrary{});
    // Unlike a file with bad content, this one is not renamed: the fault may pass, and the books
    // must then be found under the usual name.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"library.json"});
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, storage::log::Level::Error);
    EXPECT_NE(capture.lines()[0].message.find("cannot be read now"), std::string::npos) << capture.lines()[0].message;
    bool called = false;
    EXPECT_FALSE(update_library(dir.path(), [&](BookLibrary&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"library.json"});
  }
}

TEST(BookStore, UpdateLibraryChangesTheFileAsItIsNow) {
  TempDir dir;
  // Another writer saved a book after the caller's last load: the change keeps it.
  BookLibrary on_disk;
  // The file holds only kOtherBook and the change adds only kBook, so a count of two proves that
  // the change started from what was on disk.
  on_disk.books.emplace(kOtherBook, book_with_mapping(kOtherBook, {kS1}));
  ASSERT_TRUE(save_library(dir.path(), on_disk));
  auto updated = update_library(dir.path(), [](BookLibrary& lib) { lib.books.emplace(kBook, book_with_mapping(kBook, {kS2})); });
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->books.size(), 2u);
  // The returned library is what was stored, so a caller can go on with it without loading again.
  EXPECT_EQ(load_library(dir.path()), *updated);

  // A missing file is the empty library; a key put into a run is not kept, on disk or in the result.
  TempDir fresh;
  // The root folder does not exist yet, so the change gets an empty library and the save creates
  // the folder.
  updated = update_library(fresh / "root", [](BookLibrary& lib) {
    lib.runs.push_back(run_of(kBook, kRun, BookRunStatus::Active, {}));
    lib.runs.back().snapshot.generation_settings = *engine::json::parse(R"({"api_key":"sk-1"})");
  });
  ASSERT_TRUE(updated);
  // The key's value is blanked but its field stays, so the settings keep their shape.
  EXPECT_EQ(engine::json::write(updated->runs[0].snapshot.generation_settings), R"({"api_key":""})");
  EXPECT_EQ(read_text(library_path(fresh / "root")).find("sk-1"), std::string::npos);

  // An unreadable file is neither changed nor moved: the error says why.
  for (const std::string& content : {std::string("{\"books\": {"), std::string(R"({"books":{"x":{}}})")}) {
    // The first content is cut-off JSON. The second is well-formed, but its book key x is not a
    // UUID. Both are refused before the change is called, and the file stays under its own name,
    // where load_library would have moved it aside.
    SCOPED_TRACE(content);
    TempDir bad;
    write_text(library_path(bad.path()), content);
    bool called = false;
    auto r = update_library(bad.path(), [&](BookLibrary&) { called = true; });
    ASSERT_FALSE(r);
    EXPECT_FALSE(called);
    EXPECT_NE(r.error().text().find("library.json cannot be read: "), std::string::npos) << r.error().text();
    EXPECT_EQ(names_in(bad.path()), std::vector<std::string>{"library.json"});
    EXPECT_EQ(read_text(library_path(bad.path())), content);
  }
}

TEST(BookStore, ApiKeyIsNeverStored) {
  TempDir dir;
  // Three runs cover the cases: a key to blank, a key that is already empty, and settings that are
  // a string instead of an object. The last two must load without trouble. Other run fields are
  // left out, so loading has to accept their absence.
  write_text(library_path(dir.path()),
             R"({"runs":[{"snapshot":{"generation_settings":{"api_key":"sk-secret","model":"m"}}},)"
             R"({"snapshot":{"generation_settings":{"api_key":""}}},{"snapshot":{"generation_settings":"x"}}]})");
  storage::log::Capture capture;
  BookLibrary lib = load_library(dir.path());
  // The key is blanked in memory too, and its neighbour, the model, is kept.
  EXPECT_EQ(engine::json::write(lib.runs[0].snapshot.generation_settings), R"({"api_key":"","model":"m"})");
  std::string on_disk = read_text(library_path(dir.path()));
  EXPECT_EQ(on_disk.find("sk-secret"), std::string::npos) << "the file is rewritten without the key at once";
  EXPECT_NE(on_disk.find("\"api_key\": \"\""), std::string::npos);
  EXPECT_EQ(capture.lines().size(), 1u);

  // A caller that puts a key into a run still never gets it written.
  lib.runs[1].snapshot.generation_settings = *engine::json::parse(R"({"api_key":"sk-2"})");
  ASSERT_TRUE(save_library(dir.path(), lib));
  EXPECT_EQ(read_text(library_path(dir.path())).find("sk-2"), std::string::npos);

  // Fields are taken one by one, by type. The model 7 is no string and leaves no trace in the
  // result, the number 1 drops out of the block types while its neighbours stay, and the key is
  // not carried over.
  RunGenerationSettings s = read_generation_settings(*engine::json::parse(
      R"({"difficulty":"hard","api_key":"sk","rotation_count":3,"enabled_block_types":["text",1,"flashcard"],"model":7})"));
  RunGenerationSettings expected;
  expected.difficulty = "hard";
  expected.rotation_count = 3;
  expected.enabled_block_types = std::vector<std::string>{"text", "flashcard"};
  EXPECT_EQ(s, expected);
  // A value that is not an object gives the default settings instead of an error.
  EXPECT_EQ(read_generation_settings(engine::json::Value(5)), RunGenerationSettings{});
}

// ---- paths ----------------------------------------------------------------------------------------------------

TEST(BookStore, PathsFromTheLibraryStayInsideTheRoot) {
  TempDir dir, outside;
  const fs::path root = dir / "root";
  fs::create_directories(root / "books" / "b");
  // By its text, a path through this link looks as if it were inside the root. Only resolving the
  // link shows that it ends in another folder.
  fs::create_directory_symlink(outside.path(), root / "books" / "escape");
  // The rows separate a check on resolved path parts from one on text. For example, the text of
  // root2/x.pdf starts with the root's own path, yet it is a sibling, and books/../books/b/p.pdf
  // has parent parts but ends inside. The root itself is refused, so an accepted path lies
  // strictly below it.
  struct Row {
    const char* name;
    fs::path path;
    bool inside;
  } rows[] = {
      {"relative inside", "books/b/preview.pdf", true},
      {"absolute inside", root / "books/b/source.pdf", true},
      {"not yet existing inside", "books/new/generation-1/preview.pdf", true},
      {"parent parts", "books/../../x.pdf", false},
      {"parent parts that come back", "books/../books/b/p.pdf", true},
      {"absolute elsewhere", "/etc/passwd", false},
      {"sibling with the root's name as prefix", dir / "root2/x.pdf", false},
      {"link out of the root", "books/escape/p.pdf", false},
      {"the root itself", ".", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(path_inside_root(root, r.path).has_value(), r.inside);
  }
  PreviewArtifact p;
  // preview_file applies the same rule to the path stored in the artifact: one that climbs out
  // gives no result, and one inside comes back joined to the root.
  p.preview_relative_path = "../outside/preview.pdf";
  EXPECT_FALSE(preview_file(root, p));
  p.preview_relative_path = "books/b/generation-1/preview.pdf";
  EXPECT_EQ(preview_file(root, p), root / "books/b/generation-1/preview.pdf");

  // The page images of a preview revision: one folder inside the book's page-image folder.
  struct Revision {
    const char* name;
    std::string revision;
    bool inside;
  } revisions[] = {
      {"a revision", "preview-0123456789abcdef", true},
      {"empty", "", false},
      {"a parent part", "../other-book", false},
      {"a folder part", "preview-1/x", false},
      {"the parent itself", "..", false},
  };
  for (const auto& r : revisions) {
    SCOPED_TRACE(r.name);
    p.preview_revision = r.revision;
    auto dir_of = page_cache_dir(root, kBook, p);
    // The revision becomes one folder name. An empty one would name the book's whole page-image
    // folder, and two dots would name the folder above it, which holds other books' images too.
    EXPECT_EQ(dir_of.has_value(), r.inside);
    if (dir_of) {
      EXPECT_EQ(*dir_of, page_image_dir(root, kBook) / r.revision);
    }
  }
  // Made only now, because the revisions above need a page-image folder without a link in its
  // path. The same revision that was accepted there is refused once the link is in place.
  fs::create_directories(root / "cache");
  fs::create_directory_symlink(outside.path(), root / "cache" / "pdf_thumbnails");
  p.preview_revision = "preview-0123456789abcdef";
  EXPECT_FALSE(page_cache_dir(root, kBook, p)) << "the page-image folder links out of the root";
  EXPECT_EQ(book_dir(root, kBook), root / "books" / "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
}

TEST(BookStore, RemoveBookDerivatives) {
  TempDir dir;
  const fs::path root = dir / "root";
  const fs::path lessons = root / "lessons";
  // Saves a lesson and returns its path. The checks use EXPECT because a fatal ASSERT cannot be
  // used in a function that returns a value; a failed save is reported and gives an empty path.
  auto lesson = [&](const fs::path& folder, std::string id, std::optional<Uuid> book) {
    engine::Lesson l;
    l.id = std::move(id);
    l.title = "T";
    fs::create_directories(folder);
    auto saved = save_lesson_file(LessonFile::make(LessonSession(std::move(l)), book), folder);
    EXPECT_TRUE(saved);
    return saved.value_or(fs::path());
  };
  const fs::path mine = lesson(lessons, "mine", kBook);
  // Two levels below the lessons folder, so the removal has to search sub-folders as well.
  const fs::path deep = lesson(lessons / "packs" / "pack-a", "deep", kBook);
  const fs::path other = lesson(lessons, "other", kOtherBook);
  const fs::path none = lesson(lessons, "none", std::nullopt);
  // A lesson that cannot be parsed has no known owner. It must be kept, and it must not make the
  // whole removal fail.
  write_text(lessons / "broken.json", "{");
  write_text(page_image_dir(root, kBook) / "page_1.jpg", "jpg");
  write_text(page_image_dir(root, kOtherBook) / "page_1.jpg", "jpg");
  // Lives in the book's own folder, not among the page images, so it counts as part of the book
  // and has to survive.
  write_text(book_dir(root, kBook) / "preview.json", "{}");
  write_text(library_path(root), "{}");

  ASSERT_TRUE(remove_book_derivatives(kBook, root, lessons));
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(none));
  EXPECT_TRUE(fs::exists(lessons / "broken.json"));
  EXPECT_FALSE(fs::exists(page_image_dir(root, kBook)));
  EXPECT_TRUE(fs::exists(page_image_dir(root, kOtherBook)));
  EXPECT_TRUE(fs::exists(book_dir(root, kBook) / "preview.json"));
  EXPECT_TRUE(fs::exists(library_path(root)));

  // Nothing there at all: success, nothing deleted.
  EXPECT_TRUE(remove_book_derivatives(kBook, dir / "empty", dir / "empty" / "lessons"));

  // A page-image folder reached through a link out of the root is left alone.
  TempDir outside;
  const fs::path linked = dir / "linked";
  fs::create_directories(linked);
  // The link sits at the cache level, above the book's folder. The path of the book's page images
  // then leads to pdf_thumbnails in the outside folder, where the next line puts a file.
  fs::create_directory_symlink(outside.path(), linked / "cache");
  write_text(outside / "pdf_thumbnails" / kBook.text() / "page_1.jpg", "not the book's");
  storage::log::Capture capture;
  // Skipping the linked folder still counts as success. The single log line checked below is the
  // only sign of it.
  EXPECT_TRUE(remove_book_derivatives(kBook, linked, linked / "lessons"));
  EXPECT_TRUE(fs::exists(outside / "pdf_thumbnails" / kBook.text() / "page_1.jpg"));
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(BookStore, RemoveBookDerivativesFollowsNoLink) {
  // Each layout puts something that is not the book's to delete behind a link; `kept` must survive the removal.
  struct Row {
    const char* name;
    std::function<fs::path(const fs::path& root, const fs::path& outside)> layout;  // returns `kept`
    bool link_removed = false;  // the book's page-image folder (a link) is gone
  };
  // The lesson carries kBook, so its owner alone would mark it for deletion. Only its place behind
  // the link protects it.
  auto book_lesson = [](const fs::path& folder) {
    engine::Lesson l;
    l.id = "linked";
    l.title = "T";
    fs::create_directories(folder);
    return save_lesson_file(LessonFile::make(LessonSession(std::move(l)), kBook), folder).value_or(fs::path());
  };
  const Row rows[] = {
      {"a lessons sub-folder that links out of the lessons folder",
       [&](const fs::path& root, const fs::path& outside) {
         fs::create_directories(root / "lessons");
         fs::create_directory_symlink(outside, root / "lessons" / "elsewhere");
         return book_lesson(outside);
       }},
      {"pdf_thumbnails linking onto the books folder inside the root",
       [](const fs::path& root, const fs::path&) {
         write_text(book_dir(root, kBook) / "preview.json", "{}");
         fs::create_directories(root / "cache");
         // With this link, the book's page-image path resolves to its folder under books, which is
         // still inside the root. A check for the root alone would pass, and the removal would
         // delete the book's own files.
         fs::create_directory_symlink(root / "books", root / "cache" / "pdf_thumbnails");
         return book_dir(root, kBook) / "preview.json";
       }},
      {"the book's page-image folder itself a link",
       [](const fs::path& root, const fs::path&) {
         write_text(book_dir(root, kBook) / "preview.json", "{}");
         fs::create_directories(root / "cache" / "pdf_thumbnails");
         // Here the last part of the path is the link. The link may go, but the folder it points
         // to must stay, so this row also sets link_removed.
         fs::create_directory_symlink(book_dir(root, kBook), page_image_dir(root, kBook));
         return book_dir(root, kBook) / "preview.json";
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir, outside;
    const fs::path root = dir / "root";
    fs::create_directories(root);
    const fs::path kept = row.layout(root, outside.path());
    // Guards the test itself: if the layout failed to create the file, its survival would prove
    // nothing.
    ASSERT_TRUE(fs::exists(kept));
    ASSERT_TRUE(remove_book_derivatives(kBook, root, root / "lessons"));
    EXPECT_TRUE(fs::exists(kept));
    if (row.link_removed) {
      // is_symlink looks at the entry itself and does not follow it, so it would still see a link
      // whose target had gone.
      EXPECT_FALSE(fs::is_symlink(page_image_dir(root, kBook)));
    }
  }
}

// ---- mapping check ----------------------------------------------------------------------------------------------

TEST(BookStore, ValidateBookMapping) {
  PreviewArtifact preview;
  preview.preview_revision = "p1";
  preview.page_count = 10;
  // The set and its sessions each carry a preview revision. The default p1 matches the preview, so
  // a row passes another value only to make the set stale.
  auto set = [](std::vector<BookSessionMapping> sessions, std::string rev = "p1") {
    return BookSessionMappingSet{"m", rev, std::move(sessions)};
  };
  // With 10 pages, a range is valid from 1 to 10 inclusive with start not after end. Sessions are
  // checked in list order and the first fault ends the check. A repeated id is reported before
  // that session's own bad range. A stale error carries the session's own revision and then the
  // preview's, so a set at p0 with a session at p1 gives p1 twice.
  struct Row {
    const char* name;
    BookSessionMappingSet mapping;
    std::optional<BookMappingError> expected;
  } rows[] = {
      {"whole book", set({{kS1, 1, "a", {1, 10}, "p1"}}), std::nullopt},
      {"no sessions", set({}), BookMappingError::empty()},
      {"start zero", set({{kS1, 1, "a", {0, 3}, "p1"}}), BookMappingError::out_of_range(kS1, 10)},
      {"end one past", set({{kS1, 1, "a", {1, 11}, "p1"}}), BookMappingError::out_of_range(kS1, 10)},
      {"start after end", set({{kS1, 1, "a", {5, 4}, "p1"}}), BookMappingError::out_of_range(kS1, 10)},
      {"set revision stale", set({{kS1, 1, "a", {1, 2}, "p1"}}, "p0"),
       BookMappingError::stale(kS1, "p1", "p1")},
      {"session revision stale", set({{kS1, 1, "a", {1, 2}, "p0"}}), BookMappingError::stale(kS1, "p0", "p1")},
      {"duplicate before a later fault", set({{kS1, 1, "a", {1, 2}, "p1"}, {kS1, 2, "b", {0, 2}, "p1"}}),
       BookMappingError::duplicate(kS1)},
      {"first offending session decides", set({{kS1, 1, "a", {1, 20}, "p1"}, {kS2, 2, "b", {1, 2}, "p0"}}),
       BookMappingError::out_of_range(kS1, 10)},
      {"overlap is not checked", set({{kS1, 1, "a", {1, 5}, "p1"}, {kS2, 1, "b", {3, 4}, "p1"}}), std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = validate_book_mapping(r.mapping, preview);
    if (r.expected) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *r.expected);
    } else {
      EXPECT_TRUE(result);
    }
  }
}

// ---- run operations as before/after tables --------------------------------------------------------------------

TEST(BookStore, MarkRegenerationTarget) {
  using St = BookSessionItemStatus;
  // Each row describes a change to a library holding kBook with the sessions kS1 and kS2, and the
  // outcome expected for the given book and session. An after step that does nothing means that
  // the library must stay exactly as it was.
  struct Row {
    const char* name;
    std::function<void(BookLibrary&)> before;
    Uuid book;
    Uuid session;
    std::optional<BookStoreError> error;
    std::function<void(BookLibrary&)> after;  // applied to the "before" library to give the expected one
  } rows[] = {
      {"unknown book", [](BookLibrary&) {}, kOtherBook, kS1, BookStoreError::MappingStale, [](BookLibrary&) {}},
      {"book without mapping", [](BookLibrary& l) { l.books[kBook].mapping.reset(); }, kBook, kS1,
       BookStoreError::MappingStale, [](BookLibrary&) {}},
      {"session only in the run, not in the mapping",
       [](BookLibrary& l) { l.runs.push_back(run_of(kBook, kRun, BookRunStatus::Partial, {record(kS3, 3, St::Saved)})); },
       kBook, kS3, BookStoreError::MappingStale, [](BookLibrary&) {}},
      {"no run: nothing changes", [](BookLibrary&) {}, kBook, kS1, std::nullopt, [](BookLibrary&) {}},
      {"newest run of the book, first record with the id",
       [](BookLibrary& l) {
         // The newest run is the last one in the list that belongs to the book: index 1 here,
         // since index 2 belongs to another book. That run has two records for kS1, and only the
         // first, with order 9, may change.
         l.runs.push_back(run_of(kBook, kRun, BookRunStatus::Partial, {record(kS1, 1, St::Saved)}));
         l.runs.push_back(run_of(kBook, kS3, BookRunStatus::Failed,
                                 {record(kS1, 9, St::Failed), record(kS1, 1, St::Saved)}));
         l.runs.push_back(run_of(kOtherBook, kRun, BookRunStatus::Partial, {record(kS1, 1, St::Saved)}));
       },
       kBook, kS1, std::nullopt,
       [](BookLibrary& l) {
         // The order 9 is kept, while the error text of the failed record must be gone for the two
         // to be equal.
         l.runs[1].item_records[0] = record(kS1, 9, St::Pending);
         l.runs[1].regeneration_target_ids = {kS1};
       }},
      {"twice lists the session once",
       [](BookLibrary& l) {
         // kS1 is already pending and already listed after kS2, so marking it again must add no
         // second entry and leave the list's order alone.
         auto r = run_of(kBook, kRun, BookRunStatus::Partial, {record(kS1, 1, St::Pending)});
         r.regeneration_target_ids = {kS2, kS1};
         l.runs.push_back(r);
       },
       kBook, kS1, std::nullopt, [](BookLibrary&) {}},
      {"no record for the session: none added, id listed",
       [](BookLibrary& l) { l.runs.push_back(run_of(kBook, kRun, BookRunStatus::Partial, {})); }, kBook, kS2,
       std::nullopt, [](BookLibrary& l) { l.runs[0].regeneration_target_ids = {kS2}; }},
      {"completed run becomes partial",
       [](BookLibrary& l) {
         l.runs.push_back(
             run_of(kBook, kRun, BookRunStatus::Completed, {record(kS1, 1, St::Saved), record(kS2, 2, St::Saved)}));
       },
       kBook, kS2, std::nullopt,
       [](BookLibrary& l) {
         l.runs[0].item_records[1] = record(kS2, 2, St::Pending);
         l.runs[0].regeneration_target_ids = {kS2};
         // prepare_resume refuses a completed run, so the status has to change for the marked
         // session to be generated again.
         l.runs[0].status = BookRunStatus::Partial;
       }},
      // Completed by an outcome for the run as a whole: no session has a record yet.
      {"completed run without records becomes partial when the session is an input",
       [](BookLibrary& l) { l.runs.push_back(run_of(kBook, kRun, BookRunStatus::Completed, {})); }, kBook, kS2,
       std::nullopt,
       [](BookLibrary& l) {
         // The record list stays empty: the session is noted only as a target.
         l.runs[0].regeneration_target_ids = {kS2};
         l.runs[0].status = BookRunStatus::Partial;
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BookLibrary lib;
    lib.books.emplace(kBook, book_with_mapping(kBook, {kS1, kS2}));
    r.before(lib);
    // Copied after the before step, so whatever the after step does not mention must stay the
    // same. That includes the run's earlier error text, which marking does not clear.
    BookLibrary expected = lib;
    r.after(expected);
    auto result = mark_regeneration_target(lib, r.book, r.session);
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), r.error);
    EXPECT_EQ(lib, expected);
  }
}

TEST(BookStore, MarkRegenerationTargetInAGivenRun) {
  using St = BookSessionItemStatus;
  // The partial run a view shows, and a newer cancelled run of the same book that it does not show.
  BookLibrary lib;
  lib.books.emplace(kBook, book_with_mapping(kBook, {kS1, kS2}));
  lib.runs.push_back(run_of(kBook, kRun, BookRunStatus::Partial, {record(kS1, 1, St::Saved)}));
  // Uses kS3 as its run id. It is later in the list and would be picked by the call without a run
  // id, so the test shows that a given run id wins over the newest run.
  lib.runs.push_back(run_of(kBook, kS3, BookRunStatus::Cancelled, {record(kS1, 1, St::Saved)}));
  BookLibrary expected = lib;
  expected.runs[0].item_records[0] = record(kS1, 1, St::Pending);
  expected.runs[0].regeneration_target_ids = {kS1};
  ASSERT_TRUE(mark_regeneration_target(lib, kBook, kRun, kS1));
  EXPECT_EQ(lib, expected);
  // A run that is gone, or one of another book, is refused without a change.
  EXPECT_EQ(mark_regeneration_target(lib, kBook, kS2, kS1).error(), BookStoreError::MappingStale);
  // The run exists, but it is not a run of the book that was asked for.
  EXPECT_EQ(mark_regeneration_target(lib, kOtherBook, kRun, kS1).error(), BookStoreError::MappingStale);
  EXPECT_EQ(lib, expected);
}

TEST(BookStore, PrepareResume) {
  using St = BookSessionItemStatus;
  // A session is selected when no saved or running record matches its input by both id and order.
  // For example, a saved kS1 record with order 7 does not cover the input kS1 with order 1, so a
  // new pending record is appended and the old one stays. A run with nothing to select is refused
  // with RunActive, like a completed one.
  struct Row {
    const char* name;
    std::vector<BookRunRecord> runs;
    std::optional<BookStoreError> error;
    std::vector<Uuid> selected;
    std::vector<BookSessionItemRecord> records_after;  // of the first run, when selected
  } rows[] = {
      {"no runs", {}, BookStoreError::MappingStale, {}, {}},
      {"other run id", {run_of(kBook, kS1, BookRunStatus::Partial, {})}, BookStoreError::MappingStale, {}, {}},
      {"completed", {run_of(kBook, kRun, BookRunStatus::Completed, {})}, BookStoreError::RunActive, {}, {}},
      {"all saved",
       {run_of(kBook, kRun, BookRunStatus::Partial,
               {record(kS1, 1, St::Saved), record(kS2, 2, St::Saved), record(kS3, 3, St::Saved)})},
       BookStoreError::RunActive, {}, {}},
      {"failed and running: only failed selected",
       {run_of(kBook, kRun, BookRunStatus::Failed,
               {record(kS1, 1, St::Failed), record(kS2, 2, St::Running), record(kS3, 3, St::Saved)})},
       std::nullopt, {kS1},
       {record(kS1, 1, St::Pending), record(kS2, 2, St::Running), record(kS3, 3, St::Saved)}},
      {"inputs without records are appended pending",
       {run_of(kBook, kRun, BookRunStatus::Cancelled, {record(kS2, 2, St::Saved)})}, std::nullopt, {kS1, kS3},
       {record(kS2, 2, St::Saved), record(kS1, 1, St::Pending), record(kS3, 3, St::Pending)}},
      {"matched on id and order",
       {run_of(kBook, kRun, BookRunStatus::Partial,
               {record(kS1, 7, St::Saved), record(kS2, 2, St::Saved), record(kS3, 3, St::Saved)})},
       std::nullopt, {kS1},
       {record(kS1, 7, St::Saved), record(kS2, 2, St::Saved), record(kS3, 3, St::Saved), record(kS1, 1, St::Pending)}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BookLibrary lib;
    // No book is added, so prepare_resume has to work from the run alone.
    lib.runs = r.runs;
    const BookLibrary before = lib;
    auto result = prepare_resume(lib, kBook, kRun);
    if (r.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *r.error);
      EXPECT_EQ(lib, before) << "unchanged on refusal";
      continue;
    }
    // The error text is evaluated only when the assertion fails, so reading error() here is valid
    // even though the result normally holds a value.
    ASSERT_TRUE(result) << text(result.error());
    std::vector<Uuid> got;
    for (const auto& in : *result) got.push_back(in.session_id);
    // The selected sessions come in the order of the snapshot inputs, not of the records: with
    // only kS2 recorded, the result is kS1 and then kS3.
    EXPECT_EQ(got, r.selected);
    const BookRunRecord& run = lib.runs[0];
    EXPECT_EQ(run.item_records, r.records_after);
    EXPECT_EQ(run.status, BookRunStatus::Active);
    // run_of sets an error on the run, so this shows that resuming clears it.
    EXPECT_FALSE(run.error);
    ASSERT_TRUE(run.attempt_id);
    // A resume is a new attempt at the same request: the attempt id is replaced, while the request
    // id and the regeneration targets stay.
    EXPECT_NE(*run.attempt_id, *before.runs[0].attempt_id);
    EXPECT_EQ(run.attempt_id->version(), 7);
    EXPECT_EQ(run.request_id, before.runs[0].request_id);
    EXPECT_EQ(run.regeneration_target_ids, before.runs[0].regeneration_target_ids);
  }
}

// A completed run whose session is marked for regeneration can be resumed for that session.
TEST(BookStore, RegeneratingASessionOfACompletedRun) {
  using St = BookSessionItemStatus;
  // Both rows mark only kS2. If all sessions have saved records, just kS2 becomes pending and is
  // resumed. Without records nothing counts as saved, so all three inputs are resumed.
  struct Row {
    const char* name;
    std::vector<BookSessionItemRecord> records;
    std::vector<Uuid> resumed;
  } rows[] = {
      {"every session saved", {record(kS1, 1, St::Saved), record(kS2, 2, St::Saved), record(kS3, 3, St::Saved)},
       {kS2}},
      {"completed as a whole, no records", {}, {kS1, kS2, kS3}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BookLibrary lib;
    lib.books.emplace(kBook, book_with_mapping(kBook, {kS1, kS2, kS3}));
    lib.runs.push_back(run_of(kBook, kRun, BookRunStatus::Completed, r.records));
    // Must come first: it turns the completed run into a partial one, and without that
    // prepare_resume would answer RunActive.
    ASSERT_TRUE(mark_regeneration_target(lib, kBook, kS2));
    auto inputs = prepare_resume(lib, kBook, kRun);
    ASSERT_TRUE(inputs);
    std::vector<Uuid> resumed;
    for (const auto& in : *inputs) resumed.push_back(in.session_id);
    EXPECT_EQ(resumed, r.resumed);
  }
}

// The texts are compared word for word because callers can join them to a message of their own, as
// the last check does with a Vietnamese prefix. The part that comes from the store stays in
// English.
TEST(BookStore, ErrorTexts) {
  EXPECT_EQ(text(BookStoreError::NoReadyPreview), "book has no ready preview");
  EXPECT_EQ(text(BookStoreError::MappingStale), "book mapping is not confirmed or is stale");
  EXPECT_EQ(text(BookStoreError::RunActive), "a run is already active for this book");
  EXPECT_EQ(text(BookStoreError::RunIdExists), "run id already exists");
  EXPECT_EQ(text(BookStoreError::PersistenceFailed), "book run persistence failed");
  // Wrapping a store error in a BookError must not change its text.
  EXPECT_EQ(BookError(BookStoreError::MappingStale).text(), "book mapping is not confirmed or is stale");
  EXPECT_EQ("Không thể tiếp tục: " + std::string(BookError(BookStoreError::MappingStale).text()),
            "Không thể tiếp tục: book mapping is not confirmed or is stale");
}

TEST(BookStore, PlannedLessonMake) {
  PlannedLesson p = PlannedLesson::make(4, "Title", "slug", "text");
  EXPECT_EQ(p.id.version(), 7);
  EXPECT_EQ(p.order, 4u);
  EXPECT_EQ(p.title, "Title");
  EXPECT_EQ(p.topic_slug, "slug");
  EXPECT_EQ(p.source_text, "text");
  // The caller gives no page range, selection or status, so these are the starting values: no
  // range, selected and pending.
  EXPECT_FALSE(p.source_page_range);
  EXPECT_TRUE(p.selected);
  EXPECT_EQ(p.status, PlannedLessonStatus(StatusPending{}));
  // Equal arguments still give a different lesson, because each call makes a new id.
  EXPECT_NE(PlannedLesson::make(4, "Title", "slug", "text").id, p.id);
}

}  // namespace
}  // namespace app
