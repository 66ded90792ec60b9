// `learn lint`: the validator's error, the raw-tree warnings, the ".txt" hint and the exit codes.
#include <gtest/gtest.h>

#include "engine/lesson.hpp"
#include "run_learn.hpp"

namespace learn::testing {
namespace {

// A bare JSON member without surrounding commas; whoever splices it in adds them.
const std::string kV = R"("version":{"major":1,"minor":0})";

// Both parameters are raw JSON values, not plain text. The default title therefore carries its own
// quotes, a title of 5 gives a number, and steps of {} give an object where a list belongs.
std::string lesson_with(const std::string& steps, const std::string& title = R"("T")") {
  return R"({"id":"l","schema_version":{"major":1,"minor":0},"title":)" + title +
         R"(,"domain":"d","objective_id":"o","estimated_seconds":1,"signals":{},"steps":)" + steps + "}";
}
// The only step has index 0, so findings on these blocks begin with "step[0]". Several blocks must
// already be joined by commas.
std::string one_step(const std::string& blocks) { return R"([{"id":"s","blocks":[)" + blocks + "]}]"; }
// The content goes between the quotes unescaped, so it must be valid inside a JSON string as it
// stands.
std::string text_block(const std::string& content) {
  return R"({"type":"text","id":"t",)" + kV + R"(,"content":")" + content + R"("})";
}
// The separator comes before each word but the first: words(3) is "w w w" and words(0) is empty.
// With no blank at the end, a caller can attach the sentence mark directly.
std::string words(std::size_t n, const std::string& sep = " ") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? sep : "") + std::string("w");
  return s;
}

// There is no field for standard error, because expect_lint requires it to be empty. In these
// tables exit code 1 goes with an ERROR line; warnings alone leave the code at 0.
struct Case {
  std::string name;
  std::string content;
  int code;
  std::string out;  // "{V}" stands for the validator's message on `content`
};

// Runs `learn lint` on each content in a fresh folder. Where a row says "{V}", the message comes
// from calling the validator directly on the same content, so the row fixes where the error stands
// without repeating its wording. The file name matters, since a name ending in ".txt" adds a hint.
void expect_lint(const std::vector<Case>& cases, const std::string& file = "l.json") {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = c.out;
    // Only the first "{V}" is replaced, so a row can hold one at most; the 3 below is its length.
    if (auto at = out.find("{V}"); at != std::string::npos) {
      auto verdict = engine::validate_lesson(c.content);
      // The content must really be invalid before its error is read. ASSERT leaves the whole
      // function on failure, so the rows after this one are not run.
      ASSERT_FALSE(verdict.has_value());
      out.replace(at, 3, verdict.error());
    }
    Outcome r = run_on_file(file, c.content, {"lint", file});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
  }
}

// The validator's error comes first, and the warnings still follow when validation failed, because
// they are taken from the parsed JSON and not from a valid lesson. Text that cannot be parsed
// leaves nothing to inspect, so the error stands alone. In the last row step 0 has a block and
// stays silent, while a missing id, or a step that is the number 7, is shown as "?".
TEST(Lint, LessonLevel) {
  const std::string fine = one_step(text_block("Short. Clear."));
  expect_lint({
      {"clean lesson", lesson_with(fine), 0, "LINT OK\n"},
      {"blank title", lesson_with(fine, R"("  \u3000")"), 1,
       "ERROR: validation error: title must not be empty\nWARN: lesson title is empty\n"},
      {"missing title", R"({"steps":)" + fine + "}", 1, "ERROR: {V}\nWARN: lesson title is empty\n"},
      {"numeric title", lesson_with(fine, "5"), 1, "ERROR: {V}\nWARN: lesson title is empty\n"},
      {"steps is an object", lesson_with("{}"), 1, "ERROR: {V}\nWARN: lesson has no steps\n"},
      {"steps is empty", lesson_with("[]"), 1,
       "ERROR: validation error: lesson must have at least one step\nWARN: lesson has no steps\n"},
      {"not an object at all", "[1]", 1, "ERROR: {V}\nWARN: lesson title is empty\nWARN: lesson has no steps\n"},
      {"not JSON: only the error", "{\"title\": ", 1, "ERROR: {V}\n"},
      {"steps without blocks name their index and id",
       lesson_with(R"([{"id":"a","blocks":[)" + text_block("ok") + R"(]},{"id":"b","blocks":[]},{"blocks":{}},7])"), 1,
       "ERROR: {V}\nWARN: step[1] (b) has no blocks\nWARN: step[2] (?) has no blocks\n"
       "WARN: step[3] (?) has no blocks\n"},
  });
}

TEST(Lint, LongSentences) {
  // Averages are whole numbers, rounded down: 25 passes, 26 is reported.
  auto content = [](std::size_t a, std::size_t b, std::size_t c) {
    // Three pieces with three different end marks. The sizes 24, 25, 26 give 75 / 3 = 25; 25, 25,
    // 27 give 77 / 3, cut to 25; 25, 26, 27 give 78 / 3 = 26, the first average reported.
    return words(a) + ". " + words(b) + "? " + words(c) + "!";
  };
  // In "3.5" the dot ends a piece, so "3" joins the first 26 words and "5" the last: 54 / 2 = 27.
  // The no-break space between two dots is no piece, so the average is 52 / 2 = 26; counted as a
  // third piece it would pull the average down to 17 and hide the warning. With dots only there
  // are no pieces at all, and the average must not divide by zero.
  expect_lint({
      {"average 25", lesson_with(one_step(text_block(content(24, 25, 26)))), 0, "LINT OK\n"},
      {"average 25.67 rounds down", lesson_with(one_step(text_block(content(25, 25, 27)))), 0, "LINT OK\n"},
      {"average 26", lesson_with(one_step(text_block(content(25, 26, 27)))), 0,
       "WARN: step[0] text block has long sentences (avg 26 words) \u2014 consider simplifying\n"},
      {"no sentence end is one piece", lesson_with(one_step(text_block(words(30)))), 0,
       "WARN: step[0] text block has long sentences (avg 30 words) \u2014 consider simplifying\n"},
      {"only dots give no piece", lesson_with(one_step(text_block("...  . ?!"))), 0, "LINT OK\n"},
      {"a decimal point splits", lesson_with(one_step(text_block(words(26) + " 3.5 " + words(26)))), 0,
       "WARN: step[0] text block has long sentences (avg 27 words) \u2014 consider simplifying\n"},
      {"blank pieces do not count", lesson_with(one_step(text_block(words(26) + ". \u00a0 . " + words(26) + "."))), 0,
       "WARN: step[0] text block has long sentences (avg 26 words) \u2014 consider simplifying\n"},
      {"unicode spaces separate words", lesson_with(one_step(text_block(words(26, "\u3000")))), 0,
       "WARN: step[0] text block has long sentences (avg 26 words) \u2014 consider simplifying\n"},
      {"findings name the step, not the block",
       lesson_with(R"([{"id":"a","blocks":[)" + text_block("ok") + R"(]},{"id":"b","blocks":[)" + text_block("ok") +
                   "," + text_block(words(40)) + "]}]"),
       0, "WARN: step[1] text block has long sentences (avg 40 words) \u2014 consider simplifying\n"},
  });
}

// The rows give a block little more than the members its rule looks at, so they usually fail
// validation as well. The two rows with the version member pass the validator and show the rule's
// result without an ERROR line.
TEST(Lint, BlockRules) {
  auto block = [](const std::string& members) { return lesson_with(one_step("{" + members + "}")); };
  const std::string two = R"("choices":[{"id":"a","text":"A"},{"id":"b","text":"B"}])";
  // Alt text is tested for being empty, not blank: " " passes, unlike a blank title. An absent
  // choices list gives no finding, while an empty one gives two, the count before the marking. A
  // null correct_id counts as a marking, but a correct flag has to be the boolean true; "true" and
  // 1 do not count.
  expect_lint({
      {"image alt of a blank passes", block(R"("type":"image","id":"i","alt":" ")"), 1, "ERROR: {V}\n"},
      {"image alt empty", block(R"("type":"image","id":"i","alt":"")"), 1,
       "ERROR: {V}\nWARN: step[0] image block missing alt text\n"},
      {"image without alt", block(R"("type":"image","id":"i")"), 1,
       "ERROR: {V}\nWARN: step[0] image block missing alt text\n"},
      {"diagram alt not a string", block(R"("type":"diagram","alt":3)"), 1,
       "ERROR: {V}\nWARN: step[0] diagram block missing alt text\n"},
      {"video caption", block(R"("type":"video")"), 1, "ERROR: {V}\nWARN: step[0] video block missing caption\n"},
      {"audio caption", block(R"("type":"audio","caption":"")"), 1,
       "ERROR: {V}\nWARN: step[0] audio block missing caption\n"},
      {"checklist items empty", block(R"("type":"checklist","items":[])"), 1,
       "ERROR: {V}\nWARN: step[0] checklist block has no items\n"},
      {"checklist items not a list", block(R"("type":"checklist","items":"x")"), 1,
       "ERROR: {V}\nWARN: step[0] checklist block has no items\n"},
      {"checklist with items", block(R"("type":"checklist","items":["x"])"), 1, "ERROR: {V}\n"},
      {"flashcard empty back", block(R"("type":"flashcard","id":"f",)" + kV + R"(,"front":"F","back":"")"), 0,
       "WARN: step[0] flashcard block has empty front or back\n"},
      {"flashcard missing front", block(R"("type":"flashcard","id":"f","back":"B")"), 1,
       "ERROR: {V}\nWARN: step[0] flashcard block has empty front or back\n"},
      {"one choice, no marking: both, in order", block(R"("type":"multiple_choice","choices":[{"id":"a"}])"), 1,
       "ERROR: {V}\nWARN: step[0] multiple_choice block has fewer than 2 choices\n"
       "WARN: step[0] multiple_choice block has no correct answer marked\n"},
      {"empty choices", block(R"("type":"multiple_choice","choices":[])"), 1,
       "ERROR: {V}\nWARN: step[0] multiple_choice block has fewer than 2 choices\n"
       "WARN: step[0] multiple_choice block has no correct answer marked\n"},
      {"correct flag marks", block(R"("type":"multiple_choice","choices":[{"id":"a"},{"id":"b","correct":true}])"), 1,
       "ERROR: {V}\n"},
      {"a correct flag that is no boolean does not mark",
       block(R"("type":"multiple_choice","choices":[{"id":"a","correct":"true"},{"id":"b","correct":1}])"), 1,
       "ERROR: {V}\nWARN: step[0] multiple_choice block has no correct answer marked\n"},
      {"null correct_id counts as present", block(R"("type":"multiple_choice","correct_id":null,"choices":[{"id":"a"},{"id":"b"}])"),
       1, "ERROR: {V}\n"},
      {"no choices, no findings", block(R"("type":"multiple_choice","id":"q")"), 1, "ERROR: {V}\n"},
      {"valid multiple choice", block(R"("type":"multiple_choice","id":"q",)" + kV + R"(,"prompt":"P",)" + two +
                                      R"(,"correct_id":"a")"),
       0, "LINT OK\n"},
      {"type compared exactly", block(R"("type":"Image","id":"i")"), 1, "ERROR: {V}\n"},
      {"block without a type", block(R"("id":"i")"), 1, "ERROR: {V}\n"},
  });
}

TEST(Lint, TextFileHint) {
  const std::string hint =
      "HINT: notes.txt looks like a plain-text file. Consider using `learn convert notes.txt` first.\n";
  // The hint precedes the findings and leaves the exit code alone: the valid lesson still ends
  // with 0.
  expect_lint({{"hint, then the findings", "# Title\n", 1, hint + "ERROR: {V}\n"},
               {"hint on a valid lesson too", lesson_with(one_step(text_block("Fine."))), 0, hint + "LINT OK\n"}},
              "notes.txt");
  // The hint comes before the file is read, so it is printed even when reading fails.
  Outcome r = run_learn({"lint", "fixtures/absent.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "HINT: fixtures/absent.txt looks like a plain-text file. Consider using `learn convert fixtures/absent.txt` "
            "first.\n");
  EXPECT_EQ(r.err, "error reading fixtures/absent.txt: No such file or directory\n");
  // On one stream (a log of 2>&1), the lines come in the order they were made.
  Outcome merged = run_learn({"lint", "fixtures/absent.txt"}, {.cwd = {}, .env = {}, .input = {}, .output = {},
                                                               .ignored_signals = {}, .merge_streams = true});
  // Both streams share one pipe here, so the text shows the order of the actual writes. A hint
  // still held in a buffer when the error is written would come out after it.
  EXPECT_EQ(merged.out, r.out + r.err);
  // The ending is compared with case, so ".TXT" brings no hint; only standard output is checked.
  EXPECT_EQ(run_learn({"lint", "fixtures/NOTES.TXT"}).out, "");
}

}  // namespace
}  // namespace learn::testing
