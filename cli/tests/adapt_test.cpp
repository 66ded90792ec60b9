// `learn adapt`: the normaliser's rules, the canonical text, "--check" and the "--diff" report.
#include <gtest/gtest.h>

#include "engine/json.hpp"
#include "engine/lesson.hpp"
#include "learn/adapt.hpp"
#include "run_learn.hpp"

namespace learn::testing {
namespace {

namespace json = engine::json;

// The fragment has no comma on either side; whoever inserts it supplies them.
const std::string kV = R"("version":{"major":1,"minor":0})";

// A valid lesson whose top-level members are `extra` plus the required ones; `metadata` is free JSON, so it can
// carry any tree the normaliser should or should not touch without upsetting the validator.
std::string lesson_with(const std::string& extra, const std::string& signals = R"(,"signals":{})") {
  // Both `signals` and `extra` must bring their own leading comma. The block already has its
  // version and `signals` is present by default, so the base needs no change and each reported
  // line stems from what a row adds.
  return R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o",)"
         R"("estimated_seconds":1,"steps":[{"id":"s","blocks":[{"type":"text","id":"t",)" +
         kV + R"(,"content":"c"}]}])" + signals + extra + "}";
}

// Paths come out in the byte order of the keys at each level, which puts the removed `version`
// last although it belongs with the added `schema_version`. The changed variant takes three lines
// but counts as one field, so the ten lines between the header and the total make 7 fields.
const std::string kLegacyDiff =
    "--- fixtures/legacy.json (as authored)\n"
    "+++ fixtures/legacy.json (as adapted)\n"
    "+schema_version: {\"major\":0,\"minor\":9}\n"
    "+signals: {}\n"
    "+steps[0].blocks[1].version: {\"major\":1,\"minor\":0}\n"
    "~ steps[0].concept.rotation_pool[0].difficulty_variant\n"
    "  -\"ADVANCED\"\n"
    "  +\"advanced\"\n"
    "+steps[0].concept.rotation_pool[0].question_block.version: {\"major\":1,\"minor\":0}\n"
    "+steps[0].concept.rule_explanation.block_form.version: {\"major\":1,\"minor\":0}\n"
    "-version: {\"major\":0,\"minor\":9}\n"
    "7 field(s) normalized\n";

// Pins the exit code and both output streams for each mode. The canonical document and the
// "already canonical" answer of --check go to standard output, while the diff report goes to
// standard error, even when it finds nothing to do.
TEST(Adapt, Modes) {
  const std::string canonical = read_file("fixtures/legacy.canonical.json");
  const std::string needed = "ADAPT NEEDED: fixtures/legacy.json differs from its canonical form\n"
                             "run `learn adapt --diff fixtures/legacy.json` to see what changes\n";
  // Each row holds a name, the arguments, the exit code, standard output and standard error.
  // --diff exits with 0 although it lists changes; only --check turns a difference into 1. Just
  // the two exact option words are options, so "-q" is tried as a file. The row with a single
  // choice fails in --diff mode too, because the lesson is adapted and validated before the mode
  // is looked at.
  expect_runs({
      {"canonical text of a legacy file", {"adapt", "fixtures/legacy.json"}, 0, canonical, ""},
      {"its own output is canonical", {"adapt", "fixtures/legacy.canonical.json"}, 0, canonical, ""},
      {"check passes on canonical text", {"adapt", "--check", "fixtures/legacy.canonical.json"}, 0,
       "ADAPT OK: fixtures/legacy.canonical.json is already canonical\n", ""},
      {"check fails on legacy text", {"adapt", "--check", "fixtures/legacy.json"}, 1, "", needed},
      {"diff of a legacy file", {"adapt", "--diff", "fixtures/legacy.json"}, 0, "", kLegacyDiff},
      {"diff wins over check", {"adapt", "--check", "--diff", "fixtures/legacy.json"}, 0, "", kLegacyDiff},
      {"options after the path, repeated", {"adapt", "fixtures/legacy.json", "--diff", "--diff"}, 0, "", kLegacyDiff},
      {"diff on a canonical file", {"adapt", "--diff", "fixtures/lesson.json"}, 0, "",
       "ADAPT OK: fixtures/lesson.json needs no normalization\n"},
      {"two paths", {"adapt", "fixtures/lesson.json", "fixtures/legacy.json"}, 1, "",
       "Usage: learn adapt [--check|--diff] <file>\n"},
      {"options but no path", {"adapt", "--check", "--diff"}, 1, "", "Usage: learn adapt [--check|--diff] <file>\n"},
      {"another dash word is a path", {"adapt", "-q"}, 1, "", "error reading -q: No such file or directory\n"},
      {"not JSON", {"adapt", "fixtures/outline.md"}, 1, "", "parse error: expected value at line 1 column 1\n"},
      {"validator failure, in every mode", {"adapt", "--diff", "fixtures/one_choice.json"}, 1, "",
       "validation error: step[0].block[0] multiple_choice must have at least 2 choices\n"},
  });
}

// --check compares text after evening out line ends, so layout and key order matter to it, while
// --diff compares values and ignores both. Each variant of one canonical file goes through both
// modes to show that they may disagree.
TEST(Adapt, CheckComparesLinesOnly) {
  const std::string canonical = read_file("fixtures/lesson.json");
  std::string crlf;
  for (char c : canonical) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Reading the file and writing it again without the pretty style gives the same lesson in
  // another layout.
  std::string compact = engine::Lesson::deserialize(canonical)->serialize().value();
  std::string reindented = canonical;
  // Each indented line gets two more blanks. The replacement is five characters long, and stepping
  // on by four passes its line feed, so the same line is not found again and the loop ends.
  for (std::size_t at = 0; (at = reindented.find("\n  ", at)) != std::string::npos; at += 4)
    reindented.replace(at, 3, "\n    ");
  std::string reordered = canonical;
  const std::string title_line = "  \"title\": \"Phân số\",\n";
  // The fixture must contain this exact line, with its two blanks and comma: if it were missing,
  // find would return npos and erase would throw.
  reordered.erase(reordered.find(title_line), title_line.size());
  // Position 2 lies just after the opening brace and its line feed, so the title becomes the first
  // member and the text stays valid JSON.
  reordered.insert(2, title_line);
  struct Row {
    std::string name;
    std::string content;
    int code;
  };
  // Exactly one final line end is forgiven: a file without it passes, one with two fails. The last
  // row puts a blank after the opening brace, which shows that blanks at a line's end are not
  // trimmed before comparing.
  for (const Row& row : std::vector<Row>{
           {"as written", canonical, 0},
           {"carriage returns", crlf, 0},
           {"no final line feed", canonical.substr(0, canonical.size() - 1), 0},
           {"two final line feeds", canonical + "\n", 1},
           {"compact form", compact, 1},
           {"other indentation", reindented, 1},
           {"other key order", reordered, 1},
           {"trailing blank on a line", canonical.substr(0, 1) + " " + canonical.substr(1), 1},
       }) {
    SCOPED_TRACE(row.name);
    Outcome check = run_on_file("x.json", row.content, {"adapt", "--check", "x.json"});
    EXPECT_EQ(check.code, row.code);
    // The verdict goes to one stream only, so the other must be empty.
    EXPECT_EQ(check.out, row.code == 0 ? "ADAPT OK: x.json is already canonical\n" : "");
    EXPECT_EQ(check.err, row.code == 0 ? ""
                                       : "ADAPT NEEDED: x.json differs from its canonical form\n"
                                         "run `learn adapt --diff x.json` to see what changes\n");
    // None of these needs the normaliser, whatever its layout.
    Outcome diff = run_on_file("x.json", row.content, {"adapt", "--diff", "x.json"});
    // Five of these rows fail --check, yet --diff finds no field to change in them, since their
    // values equal those of the canonical file.
    EXPECT_EQ(diff.code, 0);
    EXPECT_EQ(diff.err, "ADAPT OK: x.json needs no normalization\n");
  }
}

// Runs --diff on small lessons that each trigger a rule or come close to one without meeting it.
// The total at the end of the expected report matters as much as the lines, because it shows that
// the near misses were left alone.
TEST(Adapt, NormaliserRules) {
  struct Row {
    std::string name;
    std::string content;
    int code;
    // The whole expected standard error, or the marker "{V}" for "whatever the validator says
    // about this same content", which the loop below fills in.
    std::string err;
  };
  const std::string a70(70, 'A');
  std::string viet70;
  // At three bytes each, 70 letters make 210 bytes. A limit counted in bytes would cut this text
  // at another place than the ASCII one, so the row shows that characters are counted.
  for (int i = 0; i < 70; ++i) viet70 += "\u1ea0";  // Ạ, three bytes each
  std::string viet56;
  // The lower-cased preview expected for `viet70`, already at its cut length.
  for (int i = 0; i < 56; ++i) viet56 += "\u1ea1";  // ạ
  // Expected changes show where each rule ends. A block gets a version only if it has a known
  // type, a string id, which may be empty, and no `version` key: an image, the id 5, a missing id
  // and a null version stay untouched. A lesson is recognised by its `steps` key alone, even when
  // null; its `version` moves to `schema_version` only if that key is absent, and an existing null
  // `signals` is kept. In the lower-casing row, the Greek word must end in the final form of
  // sigma.
  const std::vector<Row> rows = {
      {"legacy lesson, all blocks versioned: 3 changes, removed version last",
       R"({"id":"l","version":{"major":2,"minor":1},"title":"T","domain":"d","objective_id":"o","estimated_seconds":1,)"
       R"("steps":[{"id":"s","blocks":[{"type":"text","id":"t",)" + kV + R"(,"content":"c"}]}]})",
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n+schema_version: {\"major\":2,\"minor\":1}\n"
       "+signals: {}\n-version: {\"major\":2,\"minor\":1}\n3 field(s) normalized\n"},
      {"second block without a version adds one line between",
       R"({"id":"l","version":{"major":2,"minor":1},"title":"T","domain":"d","objective_id":"o","estimated_seconds":1,)"
       R"("steps":[{"id":"s","blocks":[{"type":"text","id":"t",)" + kV +
           R"(,"content":"c"},{"type":"text","id":"u","content":"d"}]}]})",
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n+schema_version: {\"major\":2,\"minor\":1}\n"
       "+signals: {}\n+steps[0].blocks[1].version: {\"major\":1,\"minor\":0}\n-version: {\"major\":2,\"minor\":1}\n"
       "4 field(s) normalized\n"},
      {"which objects count as blocks",
       lesson_with(R"(,"metadata":{"a":{"type":"text","id":"x"},"b":{"type":"image","id":"y"},"c":{"type":"text","id":5},)"
                   R"("d":{"type":"text"},"e":[{"type":"match_pairs","id":""}],"f":{"type":"text","id":"z","version":null}})"),
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n+metadata.a.version: {\"major\":1,\"minor\":0}\n"
       "+metadata.e[0].version: {\"major\":1,\"minor\":0}\n2 field(s) normalized\n"},
      {"any object with steps is a lesson",
       lesson_with(R"(,"metadata":{"old":{"steps":null,"version":3},"both":{"steps":1,"version":1,"schema_version":2,"signals":null}})"),
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n+metadata.old.schema_version: 3\n+metadata.old.signals: {}\n"
       "-metadata.old.version: 3\n3 field(s) normalized\n"},
      {"difficulty variants are lower-cased, fully",
       lesson_with(R"(,"metadata":{"x":{"difficulty_variant":"ÀÉ İSTANBUL ΟΔΟΣ"},"y":{"difficulty_variant":3},)"
                   R"("z":{"level":"HARD"},"w":[{"difficulty_variant":"Beginner"}]})"),
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n~ metadata.w[0].difficulty_variant\n  -\"Beginner\"\n"
       "  +\"beginner\"\n~ metadata.x.difficulty_variant\n  -\"ÀÉ İSTANBUL ΟΔΟΣ\"\n  +\"àé i\u0307stanbul οδο\u03c2\"\n"
       "2 field(s) normalized\n"},
      {"previews longer than 60 characters are cut to 57 and an ellipsis",
       lesson_with(R"(,"metadata":[{"difficulty_variant":")" + a70 + R"("},{"difficulty_variant":")" + viet70 +
                   R"("},{"difficulty_variant":")" + std::string(58, 'B') + R"("}])"),
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n~ metadata[0].difficulty_variant\n  -\"" +
           std::string(56, 'A') + "\u2026\n  +\"" + std::string(56, 'a') + "\u2026\n~ metadata[1].difficulty_variant\n  -\"" +
           [&] {
             std::string s;
             // The preview includes the JSON quotes. The opening quote and 56 letters make 57
             // characters, then the ellipsis follows and the closing quote is lost. The row of 58
             // letters has exactly 60 characters with both quotes, which is not longer than 60, so
             // it appears whole.
             for (int i = 0; i < 56; ++i) s += "\u1ea0";
             return s;
           }() +
           "\u2026\n  +\"" + viet56 + "\u2026\n~ metadata[2].difficulty_variant\n  -\"" + std::string(58, 'B') +
           "\"\n  +\"" + std::string(58, 'b') + "\"\n3 field(s) normalized\n"},
      {"lesson with both version keys keeps version and fails",
       lesson_with(R"(,"version":{"major":1,"minor":0})"), 1, "{V}"},
      {"null signals stay null and fail", lesson_with("", R"(,"signals":null)"), 1, "{V}"},
      {"rotation: variant lowered, question block versioned",
       R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o","estimated_seconds":1,)"
       R"("signals":{},"steps":[{"id":"s","blocks":[{"type":"text","id":"t",)" + kV +
           R"(,"content":"c"}],"concept":{"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c",)"
           R"("rule_statement":"s","pattern_examples":[]},"rotation_pool":[{"id":"p","concept_id":"c","question_block":)"
           R"({"type":"text","id":"q","content":"x"},"difficulty_variant":"INTERMEDIATE","surface_form":"f"}]}}]})",
       0,
       "--- x.json (as authored)\n+++ x.json (as adapted)\n"
       "~ steps[0].concept.rotation_pool[0].difficulty_variant\n  -\"INTERMEDIATE\"\n  +\"intermediate\"\n"
       "+steps[0].concept.rotation_pool[0].question_block.version: {\"major\":1,\"minor\":0}\n2 field(s) normalized\n"},
  };
  // The same run serves rows that succeed and rows that fail; only the exit code and the expected
  // text differ.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string err = row.err;
    if (err == "{V}") {
      // The normalisation leaves these faults as they are, so adapt reports them as validate does.
      err = engine::validate_lesson(row.content).error() + "\n";
      // Makes sure the text put in for the marker really is a validator's refusal, so that the
      // comparison below does not rest on some other message.
      EXPECT_TRUE(err.starts_with("validation error: ")) << err;
    }
    Outcome r = run_on_file("x.json", row.content, {"adapt", "--diff", "x.json"});
    EXPECT_EQ(r.code, row.code);
    // With --diff nothing may reach standard output, neither a report nor a part of the document
    // when validation fails.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

TEST(Adapt, AValidatorErrorNamesItsPlaceInTheFile) {
  // A lesson as an editor keeps it: one member a line, in the lesson model's order, which is not the order of
  // the sorted compact text that the normalised tree is validated as.
  const std::string version = "\"version\": {\"major\": 1, \"minor\": 0},";
  // `extra` starts with a line feed and ends with a comma, because `signals` follows it. An empty
  // `block_version` selects the normal version, so a caller who wants a block without one passes a
  // single blank.
  auto pretty = [&](const std::string& extra, const std::string& block_version = "") {
    return "{\n"
           "  \"id\": \"l\",\n"
           "  \"schema_version\": {\"major\": 1, \"minor\": 0},\n"
           "  \"title\": \"Phân số\",\n"
           "  \"domain\": \"d\",\n"
           "  \"objective_id\": \"o\",\n"
           "  \"estimated_seconds\": 60,\n"
           "  \"steps\": [\n"
           "    {\n"
           "      \"id\": \"s\",\n"
           "      \"blocks\": [\n"
           "        {\"type\": \"text\", \"id\": \"t\", " + (block_version.empty() ? version : block_version) +
           " \"content\": \"Một\"}\n"
           "      ]\n"
           "    }\n"
           "  ]," + extra + "\n"
           "  \"signals\": {}\n"
           "}\n";
  };
  // The message lists the allowed members in the lesson model's order, so adding or renaming a
  // member of the lesson changes this text.
  const std::string fields = "expected one of `id`, `schema_version`, `title`, `domain`, `language`, "
                             "`objective_id`, `estimated_seconds`, `steps`, `signals`, `metadata`";
  struct Row {
    std::string name;
    std::string content;
    std::string err;
  };
  for (const Row& row : std::vector<Row>{
           {"an unknown member on line 16", pretty("\n  \"default_open_as\": \"viewer\","),
            "validation error: unknown field `default_open_as`, " + fields + " at line 16 column 19\n"},
           {"a wrong type in a block (the reader stands after the block list)",
            pretty("", "\"version\": {\"major\": 1, \"minor\": \"0\"},"),
            "validation error: invalid type: string \"0\", expected u32 at line 13 column 7\n"},
       }) {
    SCOPED_TRACE(row.name);
    // What validate says about the file, adapt says in every mode.
    EXPECT_EQ(run_on_file("x.json", row.content, {"validate", "x.json"}).err, row.err);
    // The place has to be the same in all three modes, as the fault is found before any of them
    // produces its own output.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"adapt", "x.json"}, {"adapt", "--check", "x.json"}, {"adapt", "--diff", "x.json"}}) {
      Outcome r = run_on_file("x.json", row.content, args);
      // args[1] is the option, or the file name for the plain mode, so a failure shows which mode
      // it came from.
      EXPECT_EQ(r.code, 1) << args[1];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, row.err) << args[1];
    }
  }

  // A fault that the normalised tree meets first under another message (the authored block lacks the version the
  // normaliser adds) is named where the member stands in the file, not in the normalised text.
  const std::string missing_version = pretty("\n  \"default_open_as\": \"viewer\",", " ");
  // Normalising and validating by hand gives the message that locate_adapt_error starts from. Any
  // position in it refers to the compact text written from the tree, which has no use for someone
  // looking at the file.
  json::Value tree = *json::parse(missing_version);
  normalize_lesson_value(tree);
  const std::string normalised = engine::validate_lesson(json::write(tree)).error();
  // The case is only worth testing if the authored file fails with a different message. Were the
  // two equal, validating the file as it stands would already give the right place.
  ASSERT_NE(engine::validate_lesson(missing_version).error(), normalised);
  EXPECT_EQ(locate_adapt_error(normalised, missing_version),
            "validation error: unknown field `default_open_as`, " + fields + " at line 16 column 19");
  // Messages without a position, from the later passes, stand as they are.
  EXPECT_EQ(locate_adapt_error("validation error: title must not be empty", pretty("")),
            "validation error: title must not be empty");
}

// A legacy file fails first on what the normaliser mends, so its own validation says nothing of the fault the
// normalised tree meets. That fault is named where it stands in the author's file, as `learn validate` names it
// in the same file brought up to date by hand (the same lines); a fault in what the normaliser wrote itself is
// named without a place, never at a place in the one-line normalised text.
TEST(Adapt, AFaultOfALegacyFileIsNamedWhereItStandsInTheFile) {
  // `head` is the lesson's version line, `block` the block's version, `extra` a member after the steps.
  auto file = [](const std::string& head, const std::string& block, const std::string& extra,
                 const std::string& signals, const std::string& content = "\"Một\"") {
    // A legacy file and its counterpart made by hand must agree line by line, so that a place in
    // one holds for the other. `head` is one line in both, a block's version is added at the end
    // of its existing line, and `signals` comes after everything else. `content` is inserted as
    // raw JSON, so "5" becomes a number and not a string.
    return "{\n"
           "  \"id\": \"l\",\n" +
           head +
           "  \"title\": \"Phân số\",\n"
           "  \"domain\": \"d\",\n"
           "  \"objective_id\": \"o\",\n"
           "  \"estimated_seconds\": 60,\n"
           "  \"steps\": [\n"
           "    {\n"
           "      \"id\": \"s\",\n"
           "      \"blocks\": [\n"
           "        {\"type\": \"text\", \"id\": \"t\", \"content\": " + content + block + "},\n"
           "        {\"type\": \"text\", \"id\": \"u\", \"content\": \"Hai\"" + block + "}\n"
           "      ]\n"
           "    }\n"
           "  ]" + extra + signals + "\n"
           "}\n";
  };
  // Apart from the key this line equals `current_head`, so swapping them moves no later line.
  const std::string legacy_head = "  \"version\": {\"major\": 1, \"minor\": 0},\n";
  const std::string current_head = "  \"schema_version\": {\"major\": 1, \"minor\": 0},\n";
  const std::string block_version = ", \"version\": {\"major\": 1, \"minor\": 0}";
  // It begins with the comma that ends the steps, since the member before it has none, and carries
  // no comma of its own.
  const std::string unknown = ",\n  \"default_open_as\": \"viewer\"";
  struct Row {
    std::string name;
    std::string legacy;
    std::string current;  // the same file by hand; empty: the fault has no place in the file
    std::string words;    // the message without its place
  };
  const std::string fields = "unknown field `default_open_as`, expected one of `id`, `schema_version`, `title`, "
                             "`domain`, `language`, `objective_id`, `estimated_seconds`, `steps`, `signals`, "
                             "`metadata`";
  // The first two rows fail at something the author wrote, so they have a counterpart to take the
  // place from. In the third, the string "1.0" is moved from `version` to `schema_version` and is
  // refused there; the authored file has no such member, so the message must come without a place.
  // That file already has its block versions and `signals`, so the moved version is its only
  // change.
  for (const Row& row : std::vector<Row>{
           {"an unknown member after the steps", file(legacy_head, "", unknown, ""),
            file(current_head, block_version, unknown, ",\n  \"signals\": {}"), "validation error: " + fields},
           {"a wrong type in a block without its version",
            file(legacy_head, "", "", "", "5"), file(current_head, block_version, "", ",\n  \"signals\": {}", "5"),
            "validation error: invalid type: integer `5`, expected a string"},
           {"a wrong type in the version the normaliser moved",
            file("  \"version\": \"1.0\",\n", block_version, "", ",\n  \"signals\": {}"), "",
            "validation error: invalid type: string \"1.0\", expected struct Version"},
       }) {
    SCOPED_TRACE(row.name);
    // Without a counterpart the bare message is the full expectation, so any place added to it
    // fails the test.
    std::string expected = row.words + "\n";
    if (!row.current.empty()) {
      const auto current = engine::validate_lesson(row.current);
      // The counterpart has to fail as well, and with the same words, or its position would belong
      // to another fault.
      ASSERT_FALSE(current);
      ASSERT_TRUE(current.error().starts_with(row.words + " at line ")) << current.error();
      ASSERT_EQ(current.error().find(" at line 1 column "), std::string::npos) << "a place past the first line";
      expected = current.error() + "\n";
    }
    // All three modes must name the same place, also for a file that the normaliser has to change.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"adapt", "x.json"}, {"adapt", "--check", "x.json"}, {"adapt", "--diff", "x.json"}}) {
      Outcome r = run_on_file("x.json", row.legacy, args);
      EXPECT_EQ(r.code, 1) << args[1];
      EXPECT_EQ(r.err, expected) << args[1];
    }
  }
}

// Tests the comparison of two JSON trees on its own, without running the program. A change holds a
// path, the value before and the value after, both as JSON text; a missing side means that the
// member was added or removed.
TEST(Adapt, DiffValues) {
  struct Row {
    std::string name;
    std::string authored;
    std::string adapted;
    std::vector<FieldChange> changes;
  };
  // Arrays are compared by index, so [1,2,3] against [1,5] gives a change at [1] and a removal at
  // [2]. Numbers 1 and 1.0 count as different, since they are written differently. An array
  // against an object is reported whole instead of being searched. Keys of both trees are visited
  // together in byte order, and equal ones such as "Z" leave no entry. A key containing a dot is
  // printed as it is, so "a.b" looks like a nested path.
  for (const Row& row : std::vector<Row>{
           {"equal trees", R"({"a":[1,{"b":null}]})", R"({"a":[1,{"b":null}]})", {}},
           {"top-level arrays of different lengths", "[1,2,3]", "[1,5]",
            {{"[1]", "2", "5"}, {"[2]", "3", std::nullopt}}},
           {"added element", "[]", R"(["x"])", {{"[0]", std::nullopt, R"("x")"}}},
           {"number kinds differ", R"({"n":1})", R"({"n":1.0})", {{"n", "1", "1.0"}}},
           {"signed and unsigned differ", "[-1,2]", "[-1,2.5]", {{"[1]", "2", "2.5"}}},
           {"array against object", R"({"a":[]})", R"({"a":{}})", {{"a", "[]", "{}"}}},
           {"keys in byte order, nested paths", R"({"b":{"y":1},"a":true,"Z":0})", R"({"b":{"x":1},"c":null,"Z":0})",
            {{"a", "true", std::nullopt}, {"b.x", std::nullopt, "1"}, {"b.y", "1", std::nullopt},
             {"c", std::nullopt, "null"}}},
           {"keys are not escaped", R"({"a.b":{"\"q\"":1}})", R"({"a.b":{"\"q\"":2}})", {{"a.b.\"q\"", "1", "2"}}},
       }) {
    SCOPED_TRACE(row.name);
    std::vector<FieldChange> changes;
    // The path starts empty, so top-level names get no leading dot. Results are collected in the
    // caller's vector, which is new for each row.
    diff_values(*json::parse(row.authored), *json::parse(row.adapted), "", changes);
    EXPECT_EQ(changes, row.changes);
  }
}

TEST(Adapt, LineEndingsAndLineDiff) {
  // CR LF becomes a line feed and one final line end is dropped, so "a\n\n" keeps one of its two.
  // A carriage return without a line feed is not a line end and stays, as do blanks at either end
  // of a line.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"a", "a"}, {"a\n", "a"}, {"a\r\nb\r\n", "a\nb"}, {"a\rb\r", "a\rb\r"}, {"a\n\n", "a\n"},
           {"\r\n", ""}, {" a \n\tb", " a \n\tb"}}) {
    EXPECT_EQ(normalize_line_endings(in), want) << in;
  }
  // The fallback report: only the lines between the common head and tail, authored ones first.
  json::Value authored = *json::parse(R"({"a":1,"b":2})");
  // The text has a comma before its closing brace and does not parse, although the value passed
  // beside it does; that is what selects the line report. The first two lines and the closing
  // brace agree with the pretty form of the value, so only the line of "b" is left, with its comma
  // on the authored side and without it on the adapted one.
  EXPECT_EQ(diff_report("x.json", "{\n  \"a\": 1,\n  \"b\": 2,\n}\n", authored),
            (std::vector<std::string>{"--- x.json (as authored, line diff: not valid JSON)", "+++ x.json (as adapted)",
                                      "-  \"b\": 2,", "+  \"b\": 2"}));
}

}  // namespace
}  // namespace learn::testing
