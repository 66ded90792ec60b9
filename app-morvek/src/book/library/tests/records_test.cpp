/*
 * Pins down how the book library, its runs and its previews are written as JSON and read back.
 * Sample builders give records with known values, which go through the writers to golden files and
 * back through the readers. Table-driven tests then feed hand-made JSON to the readers and compare
 * either the rewrite or the exact error, covering defaults, nulls, duplicates, unknown keys and
 * wrong types. The last test reads the same content in two layouts and asks for equal results.
 * What the tests share on disk is the golden directory, which update mode rewrites and the last
 * test uses as its raw material.
 */
#include "app/book/library/records.hpp"

#include <gtest/gtest.h>

#include "testing/env.hpp"

namespace app {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(ZELK_BOOK_GOLDEN_DIR);

// With ZELK_UPDATE_GOLDEN set, golden files are rewritten from the current output instead of compared.
void expect_golden(const std::string& text, const char* name) {
  // The presence of the variable is what counts, so even an empty value turns rewriting on. The
  // file is written before it is read, so in this mode the comparison below shows only that the
  // text survived the trip to disk; the new file has to be judged by eye.
  if (std::getenv("ZELK_UPDATE_GOLDEN")) testing_support::write_text(kGolden / name, text);
  EXPECT_EQ(text, testing_support::read_text(kGolden / name));
}

// For literals known to parse: the result is dereferenced without a check.
Uuid id(std::string_view text) { return *Uuid::parse(text); }

// A ready preview with the formatting profile left out, so that a null is written as well. Its
// preview_revision is repeated by hand in the mapping and the run of the sample library, so change
// them together.
PreviewArtifact sample_preview() {
  PreviewArtifact p;
  p.source_sha256 = "sha256:" + std::string(64, 'a');
  p.source_format = "docx";
  p.preview_relative_path = "books/0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b/generation-0190a1b2-0000-7000-8000-000000000001/preview.pdf";
  p.preview_sha256 = "sha256:" + std::string(64, 'b');
  p.preview_revision = "preview-bbbbbbbbbbbbbbbb";
  p.converter_identity = "libreoffice-host:LibreOffice 7.4.7.2";
  p.formatting_profile_revision = std::nullopt;
  p.page_count = 12;
  p.status = PreviewStatus::Ready;
  return p;
}

// A library with non-default values in every record, the optional ones both present and absent.
BookLibrary sample_library() {
  BookLibrary lib;
  BookSession book;
  book.id = id("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  book.title = "Đại số lớp 7";
  book.source_path = "/srv/store/books/0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b/generation-1/source.docx";
  book.page_count = 12;
  book.generation_state = BookGenerating{0.25f};
  book.preview = sample_preview();
  BookSessionMappingSet mapping;
  mapping.revision = "mapping-7";
  mapping.preview_revision = "preview-bbbbbbbbbbbbbbbb";
  mapping.sessions.push_back({id("0190a1b2-0000-7000-8000-0000000000a1"), 1, "Chương 1", {1, 5}, "preview-bbbbbbbbbbbbbbbb"});
  book.mapping = mapping;
  // Unlike 0.25 above, 0.1 has no exact binary form. Widened to double, this float would print as
  // 0.10000000149011612, so the golden text shows whether the writer keeps to float digits.
  book.ocr_status = OcrProcessing{0.1f};
  PlannedLesson a;
  a.id = id("0190a1b2-0000-7000-8000-0000000000b1");
  a.order = 1;
  a.title = "Phân số";
  a.topic_slug = "phan-so";
  a.source_text = "Một phân số là…";
  a.source_page_range = std::pair<std::uint32_t, std::uint32_t>{3, 7};
  a.selected = false;
  // The inner quotes force the writer to escape and the reader to undo it.
  a.status = LessonFailed{"quota \"exceeded\""};
  // The copy keeps the title, slug and text, so the two lessons differ just in what is set below:
  // one has a page range and a payload status, the other has neither.
  PlannedLesson b = a;
  b.id = id("0190a1b2-0000-7000-8000-0000000000b2");
  b.order = 2;
  b.source_page_range.reset();
  b.selected = true;
  b.status = StatusCompleted{};
  book.planned_lessons = std::vector{a, b};
  // The book goes in as a copy, under its own id as the key. The local stays usable, and the run
  // further down still takes its id and source hash from it.
  lib.books.emplace(book.id, book);

  // Preview, mapping and planned lessons stay at their defaults here, so each of these optionals
  // is covered as absent. The last test edits this book by searching for its title, "Plain", and
  // for its null planned_lessons.
  BookSession bare;
  bare.id = id("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a00");
  bare.title = "Plain";
  bare.source_path = "source.txt";
  bare.page_count = 1;
  bare.generation_state = BookErrored{"no pages"};
  bare.ocr_status = OcrFailed{"ocr down"};
  lib.books.emplace(bare.id, bare);

  BookRunRecord run;
  run.snapshot.run_id = id("0190a1b2-0000-7000-8000-0000000000c1");
  run.snapshot.book_id = book.id;
  run.snapshot.source_identity = book.preview->source_sha256;
  run.snapshot.preview_revision = "preview-bbbbbbbbbbbbbbbb";
  run.snapshot.mapping_revision = "mapping-7";
  run.snapshot.sessions.push_back({id("0190a1b2-0000-7000-8000-0000000000a1"), 1, "Chương 1", {1, 5}});
  // Settings are held as a free JSON value, not a fixed record, so an odd key and a null inside an
  // array must come through the round trip too.
  run.snapshot.generation_settings = *engine::json::parse(R"({"difficulty":"hard","rotation_count":3,"zz":[1,null]})");
  run.snapshot.source_material = "all of it";
  run.snapshot.session_inputs.push_back({id("0190a1b2-0000-7000-8000-0000000000a1"), 1, "Chương 1", {1, 5}, "pages 1-5"});
  run.status = BookRunStatus::Partial;
  run.request_id = id("0190a1b2-0000-7000-8000-0000000000d1");
  run.attempt_id = std::nullopt;
  run.result = *engine::json::parse(R"({"id":"lesson-1"})");
  run.error = "half done";
  run.item_records.push_back({id("0190a1b2-0000-7000-8000-0000000000a1"), 1, BookSessionItemStatus::Saved, "lesson-1",
                              "phan-so-lesson-1.json", std::nullopt});
  run.regeneration_target_ids.push_back(id("0190a1b2-0000-7000-8000-0000000000a1"));
  lib.runs.push_back(run);
  // A run with nothing set, which covers the default of each run field on the way out and back in.
  lib.runs.push_back(BookRunRecord{});
  return lib;
}

TEST(BookRecords, RoundTripMatchesGoldenFiles) {
  struct Row {
    const char* name;
    BookLibrary library;
    const char* golden;
    engine::json::Style style;
  } rows[] = {
      {"full library, pretty", sample_library(), "library_full.json", engine::json::Style::Pretty},
      {"full library, compact", sample_library(), "library_full.compact.json", engine::json::Style::Compact},
      {"empty library", BookLibrary{}, "library_empty.json", engine::json::Style::Pretty},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto text = write_book_library(r.library, r.style);
    // Assert, not expect: the text is dereferenced next, and a failed write has none. The same
    // holds for the read below. Either failure ends the whole test, so later rows do not run.
    ASSERT_TRUE(text) << text.error();
    expect_golden(*text, r.golden);
    auto back = read_book_library(*text);
    ASSERT_TRUE(back) << back.error().text();
    // Comparing records as well as text catches a field that the writer and the golden file both
    // leave out.
    EXPECT_EQ(*back, r.library);
  }
}

TEST(BookRecords, PreviewAndSessionInputForms) {
  PreviewArtifact p = sample_preview();
  auto text = write_preview_artifact(p);
  ASSERT_TRUE(text);
  expect_golden(*text, "preview.json");
  EXPECT_EQ(read_preview_artifact(*text).value(), p);

  // The id is given in upper case and expected in lower case: a Uuid holds bytes, so the case of
  // its source text is gone. Pages are written as an object with start and end, unlike a lesson's
  // source_page_range, which is a two-element array.
  SessionInput in{id("0190A1B2-0000-7000-8000-0000000000A1"), 4, "Tiêu đề", {2, 9}, "text"};
  EXPECT_EQ(write_session_input(in),
            R"({"session_id":"0190a1b2-0000-7000-8000-0000000000a1","order":4,"title":"Tiêu đề",)"
            R"("pages":{"start":2,"end":9},"source_material":"text"})");
}

// Each row reads a whole library.json and gives either its compact rewrite or the reader's error text.
TEST(BookRecords, ReadingPolicies) {
  // Left open after a comma so that rows can add the remaining book fields. It is 143 characters
  // long, and the error columns in the rows build on that; changing any text here shifts them all.
  const std::string book_head =
      R"({"books":{"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b":{"id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",)"
      R"("title":"T","source_path":"s.pdf","page_count":3,)";
  // What the writer makes of book_head. It differs by thumbnail_path, which the input never names
  // and the writer still puts out as null.
  const std::string book_written =
      R"({"books":{"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b":{"id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",)"
      R"("title":"T","source_path":"s.pdf","thumbnail_path":null,"page_count":3,)";
  // Closes the lesson, the list, the book and the map, in that order. Text passed in must start
  // with its own comma, or be empty. The lesson's last fixed character is at column 298, so a
  // lesson with nothing added closes at 299, which is where a missing field is reported.
  auto lesson = [&](std::string fields) {
    return book_head + R"("generation_state":{"kind":"idle"},"planned_lessons":[{"id":"0190a1b2-0000-7000-8000-0000000000b1",)"
           R"("order":1,"title":"L","topic_slug":"l","source_text":"x")" + fields + "}]}},\"runs\":[]}";
  };
  // The counterpart of the lesson input, with the absent preview, mapping and OCR status filled in
  // by the writer. Fields passed in must be in the writer's order, whatever order the input had.
  auto lesson_written = [&](std::string fields) {
    return book_written + R"("generation_state":{"kind":"idle"},"preview":null,"mapping":null,"ocr_status":{"kind":"idle"},)"
           R"("planned_lessons":[{"id":"0190a1b2-0000-7000-8000-0000000000b1","order":1,"title":"L","topic_slug":"l",)"
           R"("source_text":"x")" + fields + "}]}},\"runs\":[]}";
  };
  // Columns count from 1 and point at the last character taken in: with null for books, the word
  // fills columns 10 to 13 and the error says 13. A missing field is noticed at the closing brace
  // of its object. In the row with a bad book key, "at 1" counts inside the key, while column 16
  // is the key's closing quote in the JSON. The upper-case row cuts 49 characters off book_head,
  // which is everything before the book's own brace, so that it can supply another key. The number
  // 4294967296 is 2^32, one more than a u32 can hold.
  struct Row {
    std::string name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"empty object is an empty library", "{}", R"({"books":{},"runs":[]})"},
      {"white space after the object", "{} \n", R"({"books":{},"runs":[]})"},
      {"text after the object", "{} x", "trailing characters at line 1 column 4"},
      {"null books refused", R"({"books":null})", "invalid type: null, expected a map at line 1 column 13"},
      {"null runs refused", R"({"runs":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {"duplicate runs", R"({"runs":[],"runs":[]})", "duplicate field `runs` at line 1 column 17"},
      {"unknown top key skipped", R"({"extra":{"deep":[1,2]},"runs":[]})", R"({"books":{},"runs":[]})"},
      {"not an object", "[1]", "invalid type: integer `1`, expected a map at line 1 column 2"},
      {"string top value", R"("x")", "invalid type: string \"x\", expected struct BookLibrary at line 1 column 3"},
      {"book defaults and nulls",
       book_head + R"("generation_state":{"kind":"idle"},"preview":null,"zz":1}},"runs":[]})",
       book_written + R"("generation_state":{"kind":"idle"},"preview":null,"mapping":null,"ocr_status":{"kind":"idle"},"planned_lessons":null}},"runs":[]})"},
      {"ocr_status null refused", book_head + R"("generation_state":{"kind":"idle"},"ocr_status":null}}})",
       "invalid type: null, expected internally tagged enum OcrStatus at line 1 column 195"},
      {"generation_state missing", book_head + R"("ocr_status":{"kind":"idle"}}}})",
       "missing field `generation_state` at line 1 column 172"},
      {"first missing key in table order", R"({"books":{"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b":{"page_count":1}}})",
       "missing field `id` at line 1 column 65"},
      {"upper-case braced key, written hyphenated lower-case",
       R"({"books":{"{0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B}":)" + book_head.substr(49) +
           R"("generation_state":{"kind":"ready"}}}})",
       book_written + R"("generation_state":{"kind":"ready"},"preview":null,"mapping":null,"ocr_status":{"kind":"idle"},"planned_lessons":null}},"runs":[]})"},
      {"bad book key", R"({"books":{"nope":{}}})",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1 at line 1 column 16"},
      {"same UUID twice keeps the later book",
       R"({"books":{"0190a1b2c3d47e5f8a9b0c1d2e3f4a5b":{"id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","title":"First",)"
       R"("source_path":"a","page_count":1,"generation_state":{"kind":"idle"}},)"
       R"("urn:uuid:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b":{"id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","title":"T",)"
       R"("source_path":"s.pdf","page_count":3,"generation_state":{"kind":"idle"}}}})",
       book_written + R"("generation_state":{"kind":"idle"},"preview":null,"mapping":null,"ocr_status":{"kind":"idle"},"planned_lessons":null}},"runs":[]})"},
      {"planned lesson without status is pending", lesson(R"(,"selected":true)"),
       lesson_written(R"(,"source_page_range":null,"selected":true,"status":{"kind":"pending"})")},
      {"planned lesson without selected", lesson(""), "missing field `selected` at line 1 column 299"},
      {"page range pair", lesson(R"(,"selected":true,"source_page_range":[3,7])"),
       lesson_written(R"(,"source_page_range":[3,7],"selected":true,"status":{"kind":"pending"})")},
      {"page range of one", lesson(R"(,"selected":true,"source_page_range":[3])"),
       "invalid length 1, expected a tuple of size 2 at line 1 column 338"},
      {"page range of three", lesson(R"(,"selected":true,"source_page_range":[3,7,9])"),
       "trailing characters at line 1 column 341"},
      {"page number beyond u32", lesson(R"(,"selected":true,"source_page_range":[3,4294967296])"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 348"},
      {"status payload anywhere, extra keys skipped",
       lesson(R"(,"selected":true,"status":{"message":"m","x":1,"kind":"failed"})"),
       lesson_written(R"(,"source_page_range":null,"selected":true,"status":{"kind":"failed","message":"m"})")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto lib = read_book_library(r.input);
    // Success and failure both end up as one string, so a row that reads when it should fail, or
    // the reverse, shows up as a plain mismatch with both texts printed.
    std::string got = lib ? *write_book_library(*lib, engine::json::Style::Compact) : lib.error().text();
    EXPECT_EQ(got, r.expected);
  }
}

// Status records on their own, read through a book's "ocr_status" and "generation_state".
TEST(BookRecords, StatusRecords) {
  // Puts the given JSON in as the last field of an otherwise valid book, so any error in a row
  // comes from the status itself. The three braces close the book, the map and the library.
  auto book = [](std::string ocr) {
    return R"({"books":{"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b":{"id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",)"
           R"("title":"T","source_path":"s","page_count":1,"generation_state":{"kind":"idle"},"ocr_status":)" +
           ocr + "}}}";
  };
  // A status is picked by its kind, which may come after the payload, so the reader cannot settle
  // on a variant until it has seen the whole object. Keys that the variant does not use are
  // skipped, but a repeated kind or payload is refused. Progress is a float even when the input is
  // an integer, so 1 comes back as 1.0.
  struct Row {
    const char* name;
    std::string ocr;
    std::string expected;  // the ocr_status written back, or the error (without position)
  } rows[] = {
      {"extra key on a unit variant", R"({"kind":"ready","progress":0.5})", R"({"kind":"ready"})"},
      {"kind after payload", R"({"progress":0.5,"kind":"processing"})", R"({"kind":"processing","progress":0.5})"},
      {"integer progress", R"({"kind":"processing","progress":1})", R"({"kind":"processing","progress":1.0})"},
      {"zero progress", R"({"kind":"processing","progress":0})", R"({"kind":"processing","progress":0.0})"},
      {"float progress keeps float digits", R"({"kind":"processing","progress":0.1})",
       R"({"kind":"processing","progress":0.1})"},
      {"missing payload", R"({"kind":"processing"})", "missing field `progress`"},
      {"payload twice", R"({"kind":"failed","message":"a","message":"b"})", "duplicate field `message`"},
      {"missing kind", R"({"progress":0.5})", "missing field `kind`"},
      {"kind twice", R"({"kind":"idle","kind":"idle"})", "duplicate field `kind`"},
      {"unknown kind", R"({"kind":"Idle"})",
       "unknown variant `Idle`, expected one of `idle`, `processing`, `ready`, `failed`"},
      {"payload of wrong type", R"({"kind":"failed","message":5})", "invalid type: integer `5`, expected a string"},
      {"variant of wrong type", R"("idle")", "invalid type: string \"idle\", expected internally tagged enum OcrStatus"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto lib = read_book_library(book(r.ocr));
    if (!lib) {
      // Compares the message alone, without line and column, so the length of the surrounding book
      // does not matter here.
      EXPECT_EQ(lib.error().message, r.expected);
      continue;
    }
    // The written library is parsed again as a plain value so that the status can be lifted out of
    // it. The pointer taken below reaches into this value, which must outlive it.
    auto v = engine::json::parse(*write_book_library(*lib, engine::json::Style::Compact));
    // The input holds a single book, so the first entry is the one under test.
    const auto* ocr = v->find("books")->as_object()->begin()->second.find("ocr_status");
    EXPECT_EQ(engine::json::write(*ocr), r.expected) << "(keys of a Value are sorted)";
  }
}

TEST(BookRecords, RunReadingPolicies) {
  // Runs are read far more leniently than books: an empty object is a whole run, and each absent
  // field takes its default. Leniency stops at null for a number, at wrong types and at unknown
  // status words, which are matched by exact case. Pages may be missing from a session input but
  // not from a session. Rows with no expected text are checked by a second read instead of by
  // wording.
  struct Row {
    const char* name;
    std::string run;
    std::string expected;  // the run written back (compact), or the error message
  } rows[] = {
      {"empty run takes every default", "{}",
       R"({"snapshot":{"run_id":"00000000-0000-0000-0000-000000000000","book_id":"00000000-0000-0000-0000-000000000000",)"
       R"("source_identity":"","preview_revision":"","mapping_revision":"","sessions":[],"generation_settings":null,)"
       R"("source_material":"","session_inputs":[]},"status":"active","request_id":null,"attempt_id":null,"result":null,)"
       R"("error":null,"item_records":[],"regeneration_target_ids":[]})"},
      {"generation settings kept as read", R"({"snapshot":{"generation_settings":[1,"a",{"k":null}]}})", ""},
      {"session input without pages", R"({"snapshot":{"session_inputs":[{"title":"t"}]}})", ""},
      {"run session without pages",
       R"({"snapshot":{"sessions":[{"id":"0190a1b2-0000-7000-8000-0000000000a1","order":1,"title":"t"}]}})",
       "missing field `pages`"},
      {"status in another case", R"({"status":"Completed"})",
       "unknown variant `Completed`, expected one of `active`, `completed`, `partial`, `failed`, `cancelled`"},
      {"running item kept", R"({"item_records":[{"status":"running","zz":1}]})", ""},
      {"null result is absent", R"({"result":null,"request_id":null})", ""},
      {"bad attempt id", R"({"attempt_id":"0190a1b2-0000-7000-8000-0000000000"})",
       "UUID parsing failed: invalid group length in group 4: expected 12, found 10"},
      {"id of wrong type", R"({"request_id":7})", "invalid type: integer `7`, expected a formatted UUID string"},
      {"snapshot of wrong type", R"({"snapshot":7})", "invalid type: integer `7`, expected struct BookRunSnapshot"},
      {"null order refused", R"({"item_records":[{"order":null}]})", "invalid type: null, expected u32"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto lib = read_book_library(R"({"runs":[)" + r.run + "]}");
    if (!lib) {
      // A row with no expected text also fails here if its input is refused, since the message is
      // then compared with that empty text.
      EXPECT_EQ(lib.error().message, r.expected);
      continue;
    }
    std::string text = *write_book_library(*lib, engine::json::Style::Compact);
    // Cuts the run out of the library by length alone: first the fixed opening, then the closing
    // bracket and brace on the next line. This works because there are no books and exactly one
    // run.
    std::string run = text.substr(std::string(R"({"books":{},"runs":[)").size());
    run.resize(run.size() - 2);
    if (!r.expected.empty()) {
      EXPECT_EQ(run, r.expected);
    } else {
      // Re-reading what was written gives the same record.
      EXPECT_EQ(read_book_library(text).value(), *lib);
    }
  }
  // The second read in the loop would not notice a value that was lost on the first one, so the
  // settings and the default pages are looked at directly here. The line break inside the literal
  // is ordinary JSON white space.
  auto lib = read_book_library(R"({"runs":[{"snapshot":{"generation_settings":[1,"a",{"k":null}],
    "session_inputs":[{"title":"t"}]}}]})");
  ASSERT_TRUE(lib);
  EXPECT_EQ(engine::json::write(lib->runs[0].snapshot.generation_settings), R"([1,"a",{"k":null}])");
  // Absent pages become the range 1 to 1, not an empty or zero range.
  EXPECT_EQ(lib->runs[0].snapshot.session_inputs[0].pages, (PageRange{1, 1}));
}

TEST(BookRecords, PreviewReadingPolicies) {
  // The keys a preview cannot do without, with no braces, so that a row can append more before
  // closing. Left out are the preview hash, the formatting profile, the status and the error,
  // whose defaults the first row spells out.
  const std::string full =
      R"("source_sha256":"s","source_format":"pdf","preview_relative_path":"books/p.pdf","preview_revision":"r",)"
      R"("converter_identity":"pdf-original","page_count":2)";
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"defaults", "{" + full + "}",
       R"({"source_sha256":"s","source_format":"pdf","preview_relative_path":"books/p.pdf","preview_sha256":null,)"
       R"("preview_revision":"r","converter_identity":"pdf-original","formatting_profile_revision":null,"page_count":2,)"
       R"("status":"needs_preparation","error":null})"},
      {"missing keys in declaration order", R"({"source_sha256":"s"})", "missing field `source_format`"},
      {"status is case-sensitive", "{" + full + R"(,"status":"Ready"})",
       "unknown variant `Ready`, expected one of `needs_preparation`, `importing`, `ready`, `failed`"},
      {"path of wrong type", R"({"preview_relative_path":1})", "invalid type: integer `1`, expected path string"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto p = read_preview_artifact(r.input);
    if (!p) {
      EXPECT_EQ(p.error().message, r.expected);
      continue;
    }
    // Both sides are parsed before comparing, so spacing and key order do not count in this test;
    // the golden file is what fixes the exact text.
    EXPECT_EQ(*engine::json::parse(*write_preview_artifact(*p)), *engine::json::parse(r.expected));
  }
}

// The byte 0xff never occurs in UTF-8, and 0xc3 must be followed by a byte from 0x80 to 0xbf,
// which the bracket (0x28) is not. The writers must refuse such a path with a fixed message, not
// alter it, and a single bad path among the books is enough to fail the whole library.
TEST(BookRecords, InvalidUtf8PathIsNotWritten) {
  BookLibrary lib = sample_library();
  lib.books.begin()->second.source_path = std::string("books/\xff.pdf");
  EXPECT_EQ(write_book_library(lib).error(), kInvalidPathText);
  PreviewArtifact p = sample_preview();
  p.preview_relative_path = std::string("\xc3(");
  EXPECT_EQ(write_preview_artifact(p).error(), kInvalidPathText);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The text with the indentation of every line in tabs instead of spaces: the same bytes at the same offsets for
// the reader's general route, which the quick route for the pretty layout never takes.
std::string indented_with_tabs(std::string text) {
  // Only the run of spaces straight after a line break is changed, one tab for one space. Length
  // and columns therefore stay equal, which the comparison of error positions depends on. Spaces
  // further along a line, such as those in titles, are left alone.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n')
      for (std::size_t j = i + 1; j < text.size() && text[j] == ' '; ++j) text[j] = '\t';
  return text;
}

// The pretty layout is read by a quicker route than any other; both give the same library, or the same error
// at the same place, whatever is changed or cut off anywhere in the text.
TEST(BookRecords, PrettyLayoutReadsAsAnyOther) {
  const std::string golden = testing_support::read_text(kGolden / "library_full.json");
  const auto same = [](const std::string& text) {
    const auto quick = read_book_library(text);
    const auto plain = read_book_library(indented_with_tabs(text));
    // If the two disagree, exactly one of them failed, and its error is the one printed. The
    // assert leaves just this lambda, so the loops below carry on with their next text.
    ASSERT_EQ(quick.has_value(), plain.has_value()) << (quick ? plain.error().text() : quick.error().text());
    if (quick) EXPECT_EQ(*quick, *plain);
    else EXPECT_EQ(quick.error(), plain.error());
  };
  struct Row {
    const char* name;
    std::string from, to;  // the first `from` in the file becomes `to`
  };
  const Row rows[] = {
      {"as written", "", ""},
      {"repeated key", "\"title\": \"Plain\",", "\"title\": \"Plain\",\n      \"title\": \"Again\","},
      {"repeated last key", "\"planned_lessons\": null", "\"planned_lessons\": null,\n      \"planned_lessons\": null"},
      {"unknown key", "\"title\": \"Plain\",", "\"title\": \"Plain\",\n      \"extra\": [1, {\"a\": {}}],"},
      {"escaped key", "\"title\": \"Plain\"", "\"\\u0074itle\": \"Plain\""},
      {"key a prefix of the field", "\"title\": \"Plain\"", "\"titl\": \"Plain\""},
      {"key longer than the field", "\"title\": \"Plain\"", "\"titles\": \"Plain\""},
      {"missing required key", "      \"title\": \"Plain\",\n", ""},
      {"keys swapped", "\"id\": \"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a00\",\n      \"title\": \"Plain\",",
       "\"title\": \"Plain\",\n      \"id\": \"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a00\","},
      {"space before the colon", "\"title\": \"Plain\"", "\"title\" : \"Plain\""},
      {"no colon", "\"title\": \"Plain\"", "\"title\" \"Plain\""},
      {"wrong type", "\"page_count\": 1,", "\"page_count\": \"1\","},
      {"trailing comma", "\"planned_lessons\": null", "\"planned_lessons\": null,"},
      {"brace a step too far in", "\"planned_lessons\": null\n    }", "\"planned_lessons\": null\n      }"},
      {"empty object for a record", "\"pages\": {\n              \"start\": 1,\n              \"end\": 5\n            }",
       "\"pages\": {}"},
      {"compact record inside", "\"pages\": {\n              \"start\": 1,\n              \"end\": 5\n            }",
       "\"pages\": {\"start\": 1, \"end\": 5}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = golden;
    // The row with nothing to search for tests the golden text unchanged.
    if (!row.from.empty()) {
      const auto at = text.find(row.from);
      // Stops the test when the golden file no longer holds the searched text; without this the
      // replace below would throw on an invalid position.
      ASSERT_NE(at, std::string::npos);
      text.replace(at, row.from.size(), row.to);
    }
    same(text);
  }
  // Cut off, and one byte changed, at every place.
  for (std::size_t n = 0; n < golden.size(); ++n) {
    SCOPED_TRACE(n);
    // Lengths run from 0, the empty text, to one short of the full file, which the first row above
    // has already covered.
    same(golden.substr(0, n));
    // These five characters shape the pretty layout, so placing one anywhere can end a string, a
    // field or an object too early. With the cut above, each position costs six comparisons, or
    // twelve full reads, so the test's time grows with the square of the golden file's size.
    // Titles with accented letters take several bytes a letter, so some cuts and changes also
    // leave broken UTF-8, on which both routes must agree too.
    for (char c : {',', '}', '\n', '"', ':'}) {
      std::string text = golden;
      text[n] = c;
      same(text);
    }
  }
}

}  // namespace
}  // namespace app
