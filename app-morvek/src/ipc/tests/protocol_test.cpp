/*
 * Pins the line protocol between the app and its daemon: the bytes a request is written as, the
 * event a received line decodes to, when two correlations match and which schema version is agreed
 * on. The earlier tests run hand-written tables through the writer, the correlation functions and
 * the decoder. The later decoder tests generate thousands of lines and take what they expect from
 * the whole-line JSON reader, either by parsing the line directly or by decoding it again with an
 * array value added. The tests share just the constant ids and small builders at the top, so they
 * can run in any order.
 */
#include "app/ipc/protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace app {
namespace {

// The parse result is dereferenced unchecked, so text must be a well-formed UUID. The constants
// below call this during static initialisation, before any test could report a bad one.
Uuid id(std::string_view text) { return *Uuid::parse(text); }

const Uuid kRequest = id("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
const Uuid kBook = id("0190a1b2-c3d4-7e5f-8a9b-000000000b00");
const Uuid kRun = id("0190a1b2-c3d4-7e5f-8a9b-000000000c00");
const Uuid kAttempt = id("0190a1b2-c3d4-7e5f-8a9b-000000000d00");
const Uuid kSession = id("0190a1b2-c3d4-7e5f-8a9b-000000000e00");

// Sets all seven values positionally, in the order in which they are written on the line: request,
// book, run, attempt, source identity, preview revision, mapping revision. Reordering the fields
// of IpcCorrelation would shift the values here; the resume_book_pack row would show it.
IpcCorrelation full_correlation() {
  return {kRequest, kBook, kRun, kAttempt, "sha256:abc", "preview-0123456789abcdef", "map-1"};
}

ProviderConfig provider() { return {"http://127.0.0.1:9/v1", "", "gpt-test"}; }

// Each request is compared as a whole line, so key order, the absence of white space and the
// closing newline are all part of the contract. Correlation values are not nested: they stand at
// the top level, between schema_version and the request's own keys.
TEST(RequestLine, EveryKindWritesItsKeysInOrder) {
  // The leading nullopt is the correlation and the four at the end are rotation_count,
  // enabled_block_types, pedagogy_style and max_lessons. An unset option leaves its key out of the
  // line; it is not written as null.
  GeneratePack minimal{std::nullopt, "pack-1", "slug", "beginner", "Text \"quoted\"\nline", "notes.md",
                       "Be brief",   "Tiếng Việt", provider(), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt};
  GeneratePack composed = minimal;
  composed.rotation_count = 3;
  composed.enabled_block_types = std::vector<std::string>{"text", "flashcard"};
  composed.pedagogy_style = "socratic";
  composed.max_lessons = 4;

  ResumeBookPack resume;
  resume.correlation = full_correlation();
  // The same UUID as kRequest, given in capitals. The expected line has it in lower case, so the
  // case of the input must not survive into the output.
  resume.correlation.request_id = id("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B");
  resume.pack_id = "pack-2";
  resume.pack_slug = "book";
  resume.difficulty = "medium";
  resume.instruction_prompt = "";
  resume.target_language = "Vietnamese";
  resume.provider = provider();
  resume.session_inputs = {SessionInput{kSession, 2, "Chương 2", PageRange{3, 5}, "body"}};

  RetryPackItem retry;
  // The correlation of a retry is optional and must be given a value before the arrow on the next
  // line can reach into it. Only run_id is then set, and the other six keys stay off the line.
  retry.correlation = IpcCorrelation{};
  retry.correlation->run_id = kRun;
  retry.pack_id = "pack-1";
  retry.pack_order = 2;
  retry.total_lessons = 3;
  retry.topic_slug = "t";
  retry.title = "T";
  retry.source_text = "s";
  retry.difficulty = "advanced";
  retry.instruction_prompt = "p";
  retry.target_language = "English";
  retry.provider = provider();
  // Zero is a set value, not a missing one: the expected line ends in "rotation_count":0. A writer
  // that tested the number instead of its presence would drop the key.
  retry.rotation_count = 0;

  // The two plans leave out one optional each. The second sets allow_ocr to false, which must
  // still be written, for the same reason as a rotation count of zero.
  PlanBookLessons plan{kBook, "/data/books/x/preview.pdf", "vie+eng", std::nullopt};
  PlanBookLessons plan_bare{kBook, "p.pdf", std::nullopt, false};

  const std::string kProvider = R"("provider":{"base_url":"http://127.0.0.1:9/v1","api_key":"","model":"gpt-test"})";
  struct Row {
    const char* name;
    DaemonRequest request;
    std::string line;
  };
  // The resume_book_pack row builds the session_inputs part of its expected line with
  // write_session_input itself, so it checks only where that text is placed. The bytes of the
  // session input are fixed separately, by the check after the loop.
  const std::vector<Row> rows = {
      {"generate_pack without correlation or options", minimal,
       R"({"type":"generate_pack","schema_version":"2.0","pack_id":"pack-1","pack_slug":"slug",)"
       R"("difficulty":"beginner","source_material":"Text \"quoted\"\nline","source_filename":"notes.md",)"
       R"("instruction_prompt":"Be brief","target_language":"Tiếng Việt",)" +
           kProvider + "}\n"},
      {"generate_pack with every option", composed,
       R"({"type":"generate_pack","schema_version":"2.0","pack_id":"pack-1","pack_slug":"slug",)"
       R"("difficulty":"beginner","source_material":"Text \"quoted\"\nline","source_filename":"notes.md",)"
       R"("instruction_prompt":"Be brief","target_language":"Tiếng Việt",)" +
           kProvider +
           R"(,"rotation_count":3,"enabled_block_types":["text","flashcard"],"pedagogy_style":"socratic",)"
           R"("max_lessons":4})"
           "\n"},
      {"resume_book_pack with all seven correlation values, UUIDs lower case", resume,
       R"({"type":"resume_book_pack","schema_version":"2.0","request_id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",)"
       R"("book_id":"0190a1b2-c3d4-7e5f-8a9b-000000000b00","run_id":"0190a1b2-c3d4-7e5f-8a9b-000000000c00",)"
       R"("attempt_id":"0190a1b2-c3d4-7e5f-8a9b-000000000d00","source_identity":"sha256:abc",)"
       R"("preview_revision":"preview-0123456789abcdef","mapping_revision":"map-1","pack_id":"pack-2",)"
       R"("pack_slug":"book","difficulty":"medium","instruction_prompt":"","target_language":"Vietnamese",)" +
           kProvider + R"(,"session_inputs":[)" + write_session_input(resume.session_inputs[0]) + "]}\n"},
      {"retry with only run_id in its correlation", retry,
       R"({"type":"retry_pack_item","schema_version":"2.0","run_id":"0190a1b2-c3d4-7e5f-8a9b-000000000c00",)"
       R"("pack_id":"pack-1","pack_order":2,"total_lessons":3,"topic_slug":"t","title":"T","source_text":"s",)"
       R"("difficulty":"advanced","instruction_prompt":"p","target_language":"English",)" +
           kProvider + R"(,"rotation_count":0})" + "\n"},
      {"plan_book_lessons without allow_ocr", plan,
       R"({"type":"plan_book_lessons","schema_version":"2.0","book_id":"0190a1b2-c3d4-7e5f-8a9b-000000000b00",)"
       R"("pdf_path":"/data/books/x/preview.pdf","ocr_lang":"vie+eng"})"
       "\n"},
      {"plan_book_lessons without ocr_lang", plan_bare,
       R"({"type":"plan_book_lessons","schema_version":"2.0","book_id":"0190a1b2-c3d4-7e5f-8a9b-000000000b00",)"
       R"("pdf_path":"p.pdf","allow_ocr":false})"
       "\n"},
  };
  // EXPECT rather than ASSERT, so a wrong row does not hide the ones after it; the trace names the
  // row in the failure.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(request_line(row.request), row.line);
  }
  // The session input is written in the run record's own compact form.
  EXPECT_EQ(write_session_input(resume.session_inputs[0]),
            R"({"session_id":"0190a1b2-c3d4-7e5f-8a9b-000000000e00","order":2,"title":"Chương 2",)"
            R"("pages":{"start":3,"end":5},"source_material":"body"})");
}

// Works for requests that hold the correlation as an optional (GeneratePack, RetryPackItem) and
// for ResumeBookPack, which holds it directly, because assigning an IpcCorrelation is valid for
// both. The other fields keep their defaults.
template <class R>
R with_correlation(IpcCorrelation c) {
  R r;
  r.correlation = std::move(c);
  return r;
}

// What counts is the content of the correlation, not its presence: a book id or a run id makes it
// needed, while a request id alone does not. ResumeBookPack always has a correlation object, yet
// an empty one gives false.
TEST(RequestLine, CorrelationGateAsksForBookOrRun) {
  IpcCorrelation book_only;
  book_only.book_id = kBook;
  IpcCorrelation request_only;
  request_only.request_id = kRequest;
  struct Row {
    const char* name;
    DaemonRequest request;
    bool needed;
  };
  const std::vector<Row> rows = {
      {"generate_pack without correlation", GeneratePack{}, false},
      {"generate_pack naming a book", with_correlation<GeneratePack>(book_only), true},
      {"generate_pack with only a request id", with_correlation<GeneratePack>(request_only), false},
      {"resume_book_pack with the empty correlation", ResumeBookPack{}, false},
      {"resume_book_pack naming a run", with_correlation<ResumeBookPack>(full_correlation()), true},
      {"retry naming a book", with_correlation<RetryPackItem>(book_only), true},
      {"plan_book_lessons", PlanBookLessons{}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.request.requires_correlation(), row.needed);
  }
}

// A key that is missing and one that is null both leave the value unset. A key that is there with
// an unusable value, such as a book_id that is no UUID or a revision given as 7, fails the whole
// reading rather than just that value.
TEST(Correlation, ReadFromEventObjects) {
  struct Row {
    const char* name;
    const char* object;
    std::optional<IpcCorrelation> expected;  // nullopt: the reading fails
  };
  // Expected by two rows: capitals, braces, 32 bare digits and the urn form are spellings of the
  // same UUIDs and must compare equal once read.
  IpcCorrelation upper;
  upper.request_id = kRequest;
  upper.book_id = kBook;
  IpcCorrelation texts;
  texts.source_identity = "sha256:x";
  texts.mapping_revision = "m";
  const std::vector<Row> rows = {
      {"null request id, other keys missing", R"({"type":"x","request_id":null})", IpcCorrelation{}},
      {"upper case and braced UUIDs", R"({"request_id":"0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B",)"
                                      R"("book_id":"{0190a1b2-c3d4-7e5f-8a9b-000000000b00}"})",
       upper},
      {"32-digit and urn forms", R"({"request_id":"0190a1b2c3d47e5f8a9b0c1d2e3f4a5b",)"
                                 R"("book_id":"urn:uuid:0190a1b2-c3d4-7e5f-8a9b-000000000b00"})",
       upper},
      {"text values, unknown keys ignored", R"({"source_identity":"sha256:x","mapping_revision":"m","x":1})",
       texts},
      {"book id that is no UUID", R"({"book_id":"not-a-uuid"})", std::nullopt},
      {"revision of the wrong kind", R"({"preview_revision":7})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The parsed JSON is a temporary that is gone after this statement, so the correlation
    // returned must own its texts and not point into it. The row's object has to be valid JSON, as
    // the parse is dereferenced unchecked.
    auto c = read_correlation(*engine::json::parse(row.object));
    // Has to be an ASSERT: the comparison below dereferences both sides, and would read an empty
    // expected value if only one of them were set.
    ASSERT_EQ(c.has_value(), row.expected.has_value());
    if (c) {
      EXPECT_EQ(*c, *row.expected);
    }
  }
}

// Plain equality is not enough for a match. Two empty correlations are equal, yet they tie an
// event to nothing, so they must not match.
TEST(Correlation, MatchNeedsAnIdOnBothSidesAndAllSevenEqual) {
  IpcCorrelation full = full_correlation();
  IpcCorrelation no_attempt = full;
  no_attempt.attempt_id.reset();
  // Equal to itself in the table below, but source_identity is a text and not an id, so the result
  // is still false.
  IpcCorrelation texts_only;
  texts_only.source_identity = "sha256:abc";
  // Differs from full in the last of the seven values only, map-2 against map-1. A comparison that
  // stopped after the ids would take it for a match.
  IpcCorrelation other_mapping = full;
  other_mapping.mapping_revision = "map-2";
  struct Row {
    const char* name;
    IpcCorrelation a, b;
    bool match;
  };
  const std::vector<Row> rows = {
      {"equal", full, full, true},
      {"attempt only on one side", full, no_attempt, false},
      {"another mapping revision", full, other_mapping, false},
      {"no ids on either side", texts_only, texts_only, false},
      {"both empty", {}, {}, false},
      {"event without ids", full, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IpcCorrelation::matches(row.a, row.b), row.match);
  }
}

// Top-level values are read leniently: one that is missing or of the wrong kind falls back to its
// default and the event is still delivered. For progress the defaults are an empty title, step 0
// and a total of 1.
TEST(EventLine, DecodesEveryKindWithItsDefaults) {
  // Only the run id is set, since a correlation need not be complete to be read from an event.
  IpcCorrelation run_only;
  run_only.run_id = kRun;
  struct Row {
    const char* name;
    std::string line;
    DaemonEvent expected;
  };
  // A pack_plan without total_lessons takes the number of its items, 3 in the first such row,
  // while a given total wins even over an empty list. The trailing true in some expected events
  // marks a pack_order that was present but unusable. For item_status with 4294967296 the order
  // becomes 0, the same as its default, so only that flag tells the two cases apart. A malformed
  // correlation, such as request_id 5, is dropped as a whole, while the event keeps its message
  // and pack_id.
  const std::vector<Row> rows = {
      {"bare progress", R"({"type":"progress"})", ProgressEvent{{}, "", 0, 1}},
      {"progress with values and correlation",
       R"({"type":"progress","step_title":"Đọc","step_n":2,"total_steps":5,"run_id":"0190a1b2-c3d4-7e5f-8a9b-000000000c00"})",
       ProgressEvent{run_only, "Đọc", 2, 5}},
      // Every correlation key, beside keys of the same lengths that differ in one byte, and longer or shorter ones.
      {"progress with the whole correlation and lookalike keys",
       R"({"type":"progress","request_id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","typE":"x","step_titlE":"y",)"
       R"("book_id":"0190a1b2-c3d4-7e5f-8a9b-000000000b00","run_id":"0190a1b2-c3d4-7e5f-8a9b-000000000c00",)"
       R"("attempt_id":"0190a1b2-c3d4-7e5f-8a9b-000000000d00","source_identity":"sha256:abc",)"
       R"("preview_revision":"preview-0123456789abcdef","mapping_revision":"map-1","mapping_revisioN":"no",)"
       R"("mapping_revision_":"no","step_":9,"step_n":4,"total_steps":8})",
       ProgressEvent{full_correlation(), "", 4, 8}},
      {"step_n as a fraction", R"({"type":"progress","step_n":2.0})", ProgressEvent{{}, "", 0, 1}},
      {"step_n negative", R"({"type":"progress","step_n":-1})", ProgressEvent{{}, "", 0, 1}},
      {"step_n as text", R"({"type":"progress","step_n":"2"})", ProgressEvent{{}, "", 0, 1}},
      // 2^32 + 2 would wrap onto 2; it counts as missing instead.
      {"step_n beyond 32 bits", R"({"type":"progress","step_n":4294967298})", ProgressEvent{{}, "", 0, 1}},
      {"step_title of another kind", R"({"type":"progress","step_title":["x"]})", ProgressEvent{{}, "", 0, 1}},
      {"repeated key: the last counts", R"({"type":"progress","step_n":1,"step_n":3})", ProgressEvent{{}, "", 3, 1}},
      {"pack_plan without total or pack id",
       R"({"type":"pack_plan","items":[{"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
       R"({"order":2,"title":"B","topic_slug":"b","source_text":"y","notes":"ignored"},)"
       R"({"order":3,"title":"C","topic_slug":"c","source_text":"z"}]})",
       PackPlanEvent{{{1, "A", "a", "x"}, {2, "B", "b", "y"}, {3, "C", "c", "z"}}, {}, "", 3}},
      {"pack_plan with total", R"({"type":"pack_plan","items":[],"pack_id":"pack-1","total_lessons":7})",
       PackPlanEvent{{}, {}, "pack-1", 7}},
      {"item_status", R"({"type":"item_status","pack_id":"pack-1","pack_order":2,"status":"running",)"
                      R"("session_id":"0190a1b2-c3d4-7e5f-8a9b-000000000e00","message":"m"})",
       ItemStatusEvent{{}, "pack-1", 2, kSession, "running", "m"}},
      {"item_status with a bad session id and a huge order",
       R"({"type":"item_status","pack_order":4294967296,"status":"failed","session_id":"nope"})",
       ItemStatusEvent{{}, "", 0, std::nullopt, "failed", std::nullopt, true}},
      {"lesson without payload", R"({"type":"lesson"})", LessonEvent{}},
      {"lesson with everything",
       R"({"type":"lesson","payload":{"id":"l1"},"pack_id":"pack-1","pack_order":0,)"
       R"("session_id":"0190a1b2-c3d4-7e5f-8a9b-000000000e00"})",
       LessonEvent{{}, engine::json::Value(engine::json::Object{{"id", "l1"}}), "pack-1", 0u, kSession}},
      {"pack_complete", R"({"type":"pack_complete","pack_id":"pack-1","saved_count":2,"failed_count":1})",
       PackCompleteEvent{{}, "pack-1", 2, 1}},
      {"plan response without book id",
       R"({"type":"plan_book_lessons_response","lessons":[{"order":1,"title":"A","topic_slug":"a",)"
       R"("source_text":"x","source_page_range":null},{"order":2,"title":"B","topic_slug":"b","source_text":"y",)"
       R"("source_page_range":[3,9]}]})",
       PlanBookLessonsResponse{Uuid{}, {{1, "A", "a", "x", std::nullopt}, {2, "B", "b", "y", std::pair{3u, 9u}}}}},
      {"plan response with a book id that is no UUID",
       R"({"type":"plan_book_lessons_response","book_id":"x","lessons":[]})", PlanBookLessonsResponse{}},
      {"plan response ignores correlation keys",
       R"({"type":"plan_book_lessons_response","book_id":"0190a1b2-c3d4-7e5f-8a9b-000000000b00",)"
       R"("run_id":"0190a1b2-c3d4-7e5f-8a9b-000000000c00","lessons":[]})",
       PlanBookLessonsResponse{kBook, {}}},
      {"error without message", R"({"type":"error"})", ErrorEvent{}},
      {"error with null message", R"({"type":"error","message":null,"pack_order":3})",
       ErrorEvent{{}, "unknown error", std::nullopt, 3u, std::nullopt}},
      // A pack order that is there but no count is told apart from a missing one: it names no item.
      {"error with a negative pack order", R"({"type":"error","message":"m","pack_order":-1})",
       ErrorEvent{{}, "m", std::nullopt, std::nullopt, std::nullopt, true}},
      {"error with a pack order beyond 32 bits", R"({"type":"error","message":"m","pack_order":4294967299})",
       ErrorEvent{{}, "m", std::nullopt, std::nullopt, std::nullopt, true}},
      {"error with a null pack order", R"({"type":"error","message":"m","pack_order":null})",
       ErrorEvent{{}, "m", std::nullopt, std::nullopt, std::nullopt, false}},
      {"lesson with a fractional pack order", R"({"type":"lesson","pack_order":1.5})",
       LessonEvent{{}, {}, std::nullopt, std::nullopt, std::nullopt, true}},
      {"error with a malformed correlation keeps its own keys",
       R"({"type":"error","message":"boom","pack_id":"pack-1","request_id":5})",
       ErrorEvent{{}, "boom", "pack-1", std::nullopt, std::nullopt}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto e = decode_daemon_event(row.line);
    // The message is streamed only on failure, so error() is not touched when the line decoded.
    // The ASSERT also guards the dereference on the next line.
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(*e, row.expected);
  }
}

// Two kinds of refusal with different texts. Broken JSON and malformed list entries give "invalid
// daemon event:" and a reason; valid JSON without a known type gives "unknown daemon event type",
// which covers 42 and a capitalised "Progress". Entries of items and lessons are read strictly,
// unlike top-level values: an order of 4294967296 inside an item refuses the line, while the same
// number as a top-level pack_order does not.
TEST(EventLine, RefusesWhatItCannotRead) {
  struct Row {
    const char* name;
    std::string line;
    std::string text;
  };
  // 200 nested arrays under a key that progress does not know. The line would otherwise decode, so
  // this shows that ignored values count towards the depth limit too.
  std::string deep = R"({"type":"progress","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // Columns count the bytes read so far: {"type":"progress" is 18 bytes long, hence column 18, and
  // the empty line gives column 0.
  const std::vector<Row> rows = {
      {"empty line", "", "invalid daemon event: EOF while parsing a value at line 1 column 0"},
      {"unfinished object", R"({"type":"progress")",
       "invalid daemon event: EOF while parsing an object at line 1 column 18"},
      {"plain text", "hello", "invalid daemon event: expected value at line 1 column 1"},
      {"pack_plan item without title",
       R"({"type":"pack_plan","items":[{"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
       R"({"order":2,"topic_slug":"b","source_text":"y"}]})",
       "invalid daemon event: missing field `title`"},
      {"pack_plan without items", R"({"type":"pack_plan"})",
       "invalid daemon event: invalid type: null, expected a sequence"},
      {"pack_plan item order beyond 32 bits",
       R"({"type":"pack_plan","items":[{"order":4294967296,"title":"A","topic_slug":"a","source_text":"x"}]})",
       "invalid daemon event: invalid value: integer `4294967296`, expected u32"},
      {"pack_plan item that is a string", R"({"type":"pack_plan","items":["x"]})",
       "invalid daemon event: invalid type: string \"x\", expected struct PackPlanItem"},
      {"planned lesson without source_text",
       R"({"type":"plan_book_lessons_response","lessons":[{"order":1,"title":"A","topic_slug":"a"}]})",
       "invalid daemon event: missing field `source_text`"},
      {"planned lesson range of three",
       R"({"type":"plan_book_lessons_response","lessons":[{"order":1,"title":"A","topic_slug":"a",)"
       R"("source_text":"x","source_page_range":[1,2,3]}]})",
       "invalid daemon event: invalid length 3, expected fewer elements in array"},
      {"planned lesson that is null", R"({"type":"plan_book_lessons_response","lessons":[null]})",
       "invalid daemon event: invalid type: null, expected struct PlannedLessonSpec"},
      {"type in another case", R"({"type":"Progress"})", "unknown daemon event type"},
      {"type as a number", R"({"type":3})", "unknown daemon event type"},
      {"no type", R"({"step_n":1})", "unknown daemon event type"},
      {"top-level number", "42", "unknown daemon event type"},
      {"unknown type", R"({"type":"heartbeat"})", "unknown daemon event type"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto e = decode_daemon_event(row.line);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), row.text);
  }
  auto d = decode_daemon_event(deep);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, EventDecodeError::Kind::Invalid);
  // Only part of the message is compared, so the limit itself and the position reported with it
  // are not fixed by this test.
  EXPECT_NE(d.error().text().find("recursion limit exceeded"), std::string::npos) << d.error().text();
}

// A step title of every length around the widths the line is scanned at a time, with one piece at every place: a
// multi-byte character, an escape, a raw control character, a byte that is no UTF-8, a lone continuation byte;
// the title amid the line and as its last value, where the line ends fewer bytes after it than it is scanned at.
// Each line decodes as the whole-line reader reads it: the same title, or the reader's own message; a line that is
// UTF-8 decodes alike when it is said to be.
TEST(EventLine, TextsDecodeAsTheReaderReadsThemAtEveryPlace) {
  // The last three entries are an overlong three-byte form, an encoded surrogate and a proper
  // four-byte character. UTF-8 forbids the first two although their lead and continuation bytes
  // look right one by one, so a check of the byte pattern alone would let them through.
  const std::vector<std::string> pieces = {"\xc6\xb0", "\\n", "\\u00e9", std::string(1, '\x01'), "\xff", "\x80",
                                           "\xe0\x80\x80", "\xed\xa0\x80", "\xf0\x9f\x98\x80"};
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const std::string& piece : pieces) {
      // Places go in steps of three: a title of length 7 gets the piece at 0, 3 and 6. The place
      // behind the final letter is reached only when the length is a multiple of three.
      for (std::size_t at = 0; at <= length; at += 3) {
        for (const bool last : {false, true}) {
          std::string title(length, 'a');
          title.insert(at, piece);
          // With the title last, only a quote and a brace follow it. Both shapes carry step_n 1
          // and no total_steps, so one expected event serves for both.
          const std::string line = last ? R"({"step_n":1,"type":"progress","step_title":")" + title + R"("})"
                                        : R"({"type":"progress","step_title":")" + title + R"(","step_n":1})";
          SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " piece "
                                          << testing::PrintToString(piece) << (last ? " last" : ""));
          // The reader decides which result is expected. No list here says which pieces are valid,
          // and the decoder has to agree with the reader in either case.
          const auto read = engine::json::parse(line);
          const auto e = decode_daemon_event(line);
          if (read) {
            ASSERT_TRUE(e) << e.error().text();
            EXPECT_EQ(*e, DaemonEvent(ProgressEvent{{}, *read->find("step_title")->as_string(), 1, 1}));
            // The encoding is a statement by the caller about the line. It is made only here, for
            // lines the reader has accepted, and not for refused ones, which may hold bytes that
            // are no UTF-8.
            const auto known = decode_daemon_event(line, LineEncoding::Utf8);
            ASSERT_TRUE(known) << known.error().text();
            EXPECT_EQ(*known, *e);
          } else {
            ASSERT_FALSE(e);
            // The full text is compared, including the position the reader reports. A decoder that
            // gave up midway and reported from there would fail here.
            EXPECT_EQ(e.error().text(), "invalid daemon event: " + read.error().text());
          }
        }
      }
    }
  }
}

// `line` decodes as `whole` does: the same event, or an error of the same kind. `whole` holds the same keys beside
// an array value, which sends it to the whole-line reader instead of the flat scanner.
void expect_decoded_alike(const std::string& line, const std::string& whole) {
  // An ASSERT in a helper returns from the helper only. The loops that call it go on, so one
  // differing line does not stop the others from being compared.
  SCOPED_TRACE(line);
  const auto e = decode_daemon_event(line);
  const auto reference = decode_daemon_event(whole);
  // If the two disagree, exactly one of them holds an error, and the message picks that one;
  // asking the other for its error would be wrong.
  ASSERT_EQ(bool(e), bool(reference)) << (e ? reference.error().text() : e.error().text());
  // Events must be equal, but of errors only the kind is compared. The added "nested":[], moves
  // everything behind it by 12 bytes, so the columns in the two texts may differ.
  if (e) EXPECT_EQ(*e, *reference);
  else EXPECT_EQ(e.error().kind, reference.error().kind);
}

// Every key the events know, and keys one step away from them (a byte changed, one more or one fewer, written with
// an escape, with a multi-byte character), each at the start of the line, in its middle and as its last key (where
// fewer bytes follow it than the longest key has), compact and with white space. A line decodes as the same line
// does when an array value beside it sends it to the whole-line reader.
TEST(EventLine, KeysDecodeAsTheReaderReadsThemAtEveryPlace) {
  const std::vector<std::string> known = {
      "type",        "step_title",   "step_n",        "total_steps", "pack_id",          "pack_order",
      "status",      "message",      "session_id",    "saved_count", "failed_count",     "total_lessons",
      "book_id",     "request_id",   "run_id",        "attempt_id",  "source_identity",  "preview_revision",
      "mapping_revision"};
  std::vector<std::string> keys;
  for (const std::string& k : known) {
    keys.push_back(k);
    keys.push_back(k + "x");
    keys.push_back(k.substr(0, k.size() - 1));
    keys.push_back(k.substr(0, k.size() - 1) + "X");
    keys.push_back("\\u00" + std::string(k[0] == 't' ? "74" : k[0] == 's' ? "73" : "61") + k.substr(1));
    keys.push_back(k + "\xc6\xb0");
    // Puts an escaped quote after the third byte. A scan that took it for the end of the key would
    // read the rest as broken JSON.
    keys.push_back(k.substr(0, 3) + "\\\"" + k.substr(3));
  }
  keys.push_back("");
  // Forty bytes, well past the longest known keys, which have 16.
  keys.push_back(std::string(40, 'k'));
  // A text, a count, a null and 2^32 + 2, so that each key also meets values of a kind it does not
  // take. If the key is type itself, the line holds type twice, and both ways of decoding must
  // settle on the same one.
  const std::vector<std::string> values = {"\"v\"", "7", "null", "4294967298"};
  for (const std::string& key : keys) {
    for (const std::string& value : values) {
      // The gap goes around the colon, the commas and the inside of the braces. The reference line
      // has none next to its braces, which changes positions but not the result.
      for (const char* gap : {"", " ", "\n\t "}) {
        const std::string pair = "\"" + key + "\"" + gap + ":" + gap + value;
        const std::string sep = std::string(gap) + "," + gap;
        // The three bodies put the key first, in the middle and last. Each uses another event
        // type, so a key is met both by events that know it and by events that do not.
        for (const std::string& body :
             {pair + sep + R"("type":"item_status")", R"("type":"error")" + sep + pair + sep + R"("status":"s")",
              R"("type":"pack_complete")" + sep + pair}) {
          const std::string line = std::string("{") + gap + body + gap + "}";
          const std::string whole = std::string("{") + R"("nested":[],)" + body + "}";
          expect_decoded_alike(line, whole);
        }
      }
    }
  }
}

// Counts of every length up to past the largest, with a leading zero, a sign, a fraction, an exponent, and
// followed by every kind of byte that may end them, at the end of the line and before other keys: each line
// decodes as it does when an array value beside it sends it to the whole-line reader.
TEST(EventLine, CountsDecodeAsTheReaderReadsThemAtEveryLength) {
  // Picks the edges: leading zeros, which JSON forbids, minus zero, fractions and exponents, then
  // the largest 32-bit and 64-bit values, each with its successor.
  std::vector<std::string> numbers = {"0", "00", "01", "-1", "-0", "2.0", "2e3", "2E3", "1.5e2", "4294967295",
                                      "4294967296", "4294967298", "18446744073709551615", "18446744073709551616",
                                      "99999999999999999999"};
  // Runs to 21 digits, one more than the 20 of 2^64 - 1, so that adding up digits without a limit
  // would overflow.
  for (std::size_t length = 1; length <= 21; ++length) {
    std::string digits;
    // Gives 1, 8, 6, 4, 2, 9, 7, 5, 3 and then starts again. No digit is zero, so there is no
    // leading zero, and neighbours differ, so a swapped or skipped digit changes the value.
    for (std::size_t i = 0; i < length; ++i) digits += static_cast<char>('1' + (i * 7) % 9);
    numbers.push_back(digits);
    // The largest and, on the next line, the smallest number of each length. With ten digits they
    // lie on either side of the 32-bit limit: 9999999999 is beyond it and 1000000000 is not.
    numbers.push_back(std::string(length, '9'));
    numbers.push_back("1" + std::string(length - 1, '0'));
  }
  for (const std::string& number : numbers) {
    // The last two endings are no JSON, so both lines must be refused: a number is not finished
    // merely because its digits stop.
    for (const char* after : {"}", " }", ",\"total_steps\":3}", "\n}", ",\"step_title\":\"\xc6\xb0\"}", "x}", ":}"}) {
      const std::string body = R"("type":"progress","step_n":)" + number + after;
      const std::string line = "{" + body;
      const std::string whole = std::string("{") + R"("nested":[],)" + body;
      expect_decoded_alike(line, whole);
    }
  }
}

// Short lines, and lines of every kind cut off at every length, with bytes after the end of the object: each
// decodes as the whole-line reader reads it. A cut line is refused with the reader's message; a whole one decodes
// as it does beside an array value, which only the whole-line reader takes.
TEST(EventLine, ShortAndCutLinesDecodeAsTheReaderReadsThem) {
  // The texts holding a zero byte are built with an explicit length, because the constructor would
  // otherwise stop at that byte. The counts of 17, 28 and 17 include it.
  const std::vector<std::string> lines = {
      "{}",
      " { } ",
      R"({"type":3})",
      R"({"type":"x"})",
      R"({"type":"error"})",
      R"( {"type":"error"})",
      R"({"type":"lesson"})",
      R"({"step_n":7,"type":"progress"})",
      R"({"type":"progress","step_title":")" "\xc6\xb0" R"(","step_n":12345678})",
      R"({"type":"error","message":null,"pack_order":3,"x":true,"y":false})",
      "{\"type\":\"item_status\",\"status\":\"s\"}\n",
      // After the object, and a zero byte, which JSON allows nowhere, in a text, after a value and at the end.
      R"({"type":"error"}x)",
      R"({"type":"error"}})",
      std::string("{\"type\":\"err\0or\"}", 17),
      std::string("{\"type\":\"error\",\"step_n\":1\0}", 28),
      std::string("{\"type\":\"error\"}\0", 17),
      // Longer than the scanner keeps on the stack.
      R"({"type":"error","message":")" + std::string(300, 'x') + "\xc6\xb0" + std::string(300, 'y') + R"(","pack_order":7})",
  };
  for (const std::string& full : lines) {
    // From the whole line down, so that each line is decoded after a longer one that went on where it ends.
    for (std::size_t length = full.size() + 1; length-- > 0;) {
      // Length goes from full.size() down to 0. The loop condition tests the old value and then
      // takes one off, which lets an unsigned counter reach zero without wrapping inside the body.
      const std::string line = full.substr(0, length);
      SCOPED_TRACE(testing::PrintToString(line));
      const auto read = engine::json::parse(line);
      const auto e = decode_daemon_event(line);
      // A line the reader refuses is compared with its message directly, as nothing has been
      // inserted that would move the position.
      if (!read) {
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().text(), "invalid daemon event: " + read.error().text());
        continue;
      }
      const std::size_t brace = line.find('{');
      // Without a brace there is no place for the array: npos + 1 wraps to 0 and would put the
      // pair in front of the line.
      if (brace == std::string::npos) {
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().kind, EventDecodeError::Kind::UnknownType);
        continue;
      }
      std::string whole = line;
      // An empty object takes the pair without a comma: {} becomes {"nested":[]}, whereas
      // {"nested":[],} would be no JSON and would be refused for that reason alone. Inserting
      // behind the brace leaves white space before and after the object as it was.
      whole.insert(brace + 1, read->as_object()->empty() ? R"("nested":[])" : R"("nested":[],)");
      expect_decoded_alike(line, whole);
    }
  }
}

TEST(SchemaVersion, AgreementAndMismatchTexts) {
  // Versions are compared as exact texts, and one common entry in the offered list is enough.
  // "2.0.0" and " 2.0" on the next line are not taken for "2.0".
  EXPECT_EQ(negotiate_schema_version({"1.0", "2.0"}).value(), "2.0");
  EXPECT_FALSE(negotiate_schema_version({"2.0.0", " 2.0"}));
  auto m = negotiate_schema_version({"3.0"});
  ASSERT_FALSE(m);
  // The parentheses are needed because the preprocessor does not see braces as grouping; without
  // them the commas would split the value into several macro arguments.
  EXPECT_EQ(m.error(), (SchemaVersionMismatch{{"3.0"}, {"2.0"}, std::nullopt}));
  EXPECT_EQ(m.error().text(), R"(schema version mismatch: daemon offered ["3.0"], app supports ["2.0"])");
  // Built by hand, so this checks only the wording: a hint is appended after a full stop and a
  // space, and without one the text ends at the list of supported versions.
  SchemaVersionMismatch legacy{{"1.0-legacy"}, {"2.0"}, std::string(kLegacyDaemonHint)};
  EXPECT_EQ(legacy.text(),
            "schema version mismatch: daemon offered [\"1.0-legacy\"], app supports [\"2.0\"]. Daemon predates the "
            "v1↔v2 handshake. Update the Python pipeline (`pip install -U tessaloom-pipeline>=0.2.0`) or run with "
            "`--features ipc_v1_compat` on the client.");
  // Offered versions come from the other side and may hold any character. The quote, the backslash
  // and the newline are written as escapes, which keeps the message on one line.
  SchemaVersionMismatch odd{{"a\"b\\c\n"}, {"2.0"}, std::nullopt};
  EXPECT_EQ(odd.text(), R"(schema version mismatch: daemon offered ["a\"b\\c\n"], app supports ["2.0"])");
}

}  // namespace
}  // namespace app
