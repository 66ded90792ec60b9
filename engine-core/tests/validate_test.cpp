// The lesson validator: its passes in order and their exact texts.
#include <gtest/gtest.h>

#include <string>

#include "engine/lesson.hpp"

namespace engine {
namespace {

// The arguments go in as raw JSON: a title brings its own quotes, steps are joined by commas, and
// extra must start with a comma because it follows the steps array. Changing this template shifts
// the columns in the expected errors. The valid lesson below is 199 bytes long, so in the row that
// appends " x" the stray x is at column 201.
std::string lesson(std::string_view title, std::string_view steps, std::string_view extra = "") {
  return R"({"id":"l","schema_version":[1,0],"title":)" + std::string(title) +
         R"(,"domain":"d","objective_id":"o","estimated_seconds":6,"signals":{},"steps":[)" + std::string(steps) + "]" +
         std::string(extra) + "}";
}
// A block that passes the checks, used as filler so that a row fails only for the fault it names.
const std::string kText = R"({"type":"text","id":"t","version":[1,0],"content":"c"})";
// The id is raw JSON with its quotes, which lets a row pass a blank one, and empty blocks give an
// empty array.
std::string step(std::string_view id, std::string_view blocks) {
  return R"({"id":)" + std::string(id) + R"(,"blocks":[)" + std::string(blocks) + "]}";
}
// The tolerance is pasted in unquoted, so a row can pass a number, a string, or 1,"tolerance":-1
// to repeat the key.
std::string numeric(std::string_view tolerance) {
  return R"({"type":"numeric_input","id":"n","version":[1,0],"prompt":"p","expected":1,"bind":"x","tolerance":)" +
         std::string(tolerance) + "}";
}
// The range is either empty, which leaves out min and max, or starts with a comma.
std::string slider(std::string_view range) {
  return R"({"type":"slider_explore","id":"s","version":[1,0],"prompt":"p","step":1,"target_range":[0,1])" +
         std::string(range) + "}";
}
// Makes n choices with the ids c0, c1 and so on. The correct_id stays c0 even for n = 0, where no
// such choice exists; the row that uses it expects the empty blocks of another step to be reported
// first.
std::string choices(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) list += std::string(i ? "," : "") + R"({"id":"c)" + std::to_string(i) + R"(","text":"x"})";
  return R"({"type":"multiple_choice","id":"m","version":[1,0],"prompt":"p","choices":[)" + list + R"(],"correct_id":"c0"})";
}

// Most rows hold one fault, and the rows with two fix which check wins. A negative tolerance is
// reported ahead of a blank title and an unknown key. After that a blank title comes before
// missing steps, and each later check covers all steps before the next begins: a blank id in step
// 1 beats empty blocks in step 0, and empty blocks in step 1 beat too few choices in step 0.
TEST(ValidateLesson, PassesInOrder) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;  // empty: success
  };
  // Expected texts are compared whole, positions included. Tolerance must not be below 0, so -0
  // passes, and of repeated keys the last counts. Slider min must be strictly below max: 5 and 5
  // fail, as does leaving both out, while a string is left to the reader's type error. Titles mix
  // raw characters with JSON escapes, so blankness is judged on the decoded text. Blocks written
  // as arrays skip the tolerance check, and the choice count applies to a step's own blocks, not
  // to those in a rotation.
  const Row rows[] = {
      {"valid lesson", lesson(R"("T")", step(R"("s")", kText)), ""},
      {"empty text", "", "validation error: EOF while parsing a value at line 1 column 0"},
      {"byte order mark", "\xEF\xBB\xBF" + lesson(R"("T")", step(R"("s")", kText)),
       "validation error: expected value at line 1 column 1"},
      {"broken JSON", R"({"id":)", "validation error: EOF while parsing a value at line 1 column 6"},
      {"text after the lesson", lesson(R"("T")", step(R"("s")", kText)) + " x",
       "validation error: trailing characters at line 1 column 201"},
      {"title of spaces, tabs and ideographic spaces", lesson("\" \\t\u3000 \"", step(R"("s")", kText)),
       "validation error: title must not be empty"},
      {"title of other Unicode spaces", lesson("\"\u00a0\u2028\u205f\\u0085\\n\"", step(R"("s")", kText)),
       "validation error: title must not be empty"},
      {"title with one visible character", lesson(R"(" x ")", step(R"("s")", kText)), ""},
      {"title of a zero-width space is not blank", lesson("\"\u200b\"", step(R"("s")", kText)), ""},
      {"blank title before empty steps", lesson(R"("")", ""), "validation error: title must not be empty"},
      {"no steps", lesson(R"("T")", ""), "validation error: lesson must have at least one step"},
      {"step ids before empty blocks", lesson(R"("T")", step(R"("a")", "") + "," + step(R"(" ")", kText)),
       "validation error: step[1].id must not be empty"},
      {"empty blocks", lesson(R"("T")", step(R"("a")", kText) + "," + step(R"("b")", "")),
       "validation error: step[1].blocks must not be empty"},
      {"one choice", lesson(R"("T")", step(R"("a")", kText) + "," + step(R"("b")", kText) + "," + step(R"("c")", choices(1))),
       "validation error: step[2].block[0] multiple_choice must have at least 2 choices"},
      {"two choices", lesson(R"("T")", step(R"("a")", choices(2))), ""},
      {"empty blocks before too few choices", lesson(R"("T")", step(R"("a")", choices(0)) + "," + step(R"("b")", "")),
       "validation error: step[1].blocks must not be empty"},
      {"one choice in a rotation is not checked",
       lesson(R"("T")", R"({"id":"s","blocks":[)" + kText +
                            R"(],"concept":{"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"s","pattern_examples":[],"block_form":)" +
                            choices(1) + R"(},"rotation_pool":[{"id":"q","concept_id":"c","question_block":)" +
                            choices(1) + R"(,"difficulty_variant":"beginner","surface_form":"f"}]}})"),
       ""},
      {"negative tolerance", lesson(R"("T")", step(R"("s")", kText + "," + numeric("-0.5"))),
       "validation error: step[0].block[1] numeric_input tolerance must be >= 0"},
      {"negative integer tolerance", lesson(R"("T")", step(R"("s")", numeric("-1"))),
       "validation error: step[0].block[0] numeric_input tolerance must be >= 0"},
      {"zero tolerance", lesson(R"("T")", step(R"("s")", numeric("0"))), ""},
      {"negative zero tolerance", lesson(R"("T")", step(R"("s")", numeric("-0"))), ""},
      {"tolerance as a string goes to the reader", lesson(R"("T")", step(R"("s")", numeric(R"("-1")"))),
       R"(validation error: invalid type: string "-1", expected f64 at line 1 column 245)"},
      {"negative tolerance before a blank title and an unknown key",
       lesson(R"("")", step(R"("s")", numeric("-2")), R"(,"extra":1)"),
       "validation error: step[0].block[0] numeric_input tolerance must be >= 0"},
      {"repeated tolerance judged by the last one", lesson(R"("T")", step(R"("s")", numeric(R"(1,"tolerance":-1)"))),
       "validation error: step[0].block[0] numeric_input tolerance must be >= 0"},
      {"slider min equals max", lesson(R"("T")", step(R"("s")", slider(R"(,"min":5,"max":5)"))),
       "validation error: step[0].block[0] slider min must be < max"},
      {"slider min above max", lesson(R"("T")", step(R"("s")", slider(R"(,"min":6,"max":5.5)"))),
       "validation error: step[0].block[0] slider min must be < max"},
      {"slider min below max", lesson(R"("T")", step(R"("s")", slider(R"(,"min":1,"max":5)"))), ""},
      {"slider without min and max", lesson(R"("T")", step(R"("s")", slider(""))),
       "validation error: step[0].block[0] slider min must be < max"},
      {"slider min a string, max 3", lesson(R"("T")", step(R"("s")", slider(R"(,"min":"0","max":3)"))),
       R"(validation error: invalid type: string "0", expected f64 at line 1 column 253)"},
      {"unknown block type", lesson(R"("T")", step(R"("s")", R"({"type":"video"})")),
       "validation error: unknown variant `video`, expected one of `text`, `multiple_choice`, `numeric_input`, "
       "`math_display`, `math_input`, `flashcard`, `fill_in_blank`, `drag_order`, `slider_explore`, "
       "`reveal_ladder`, `match_pairs` at line 1 column 156"},
      {"steps not an array", R"({"steps":{"blocks":[{"type":"numeric_input","tolerance":-1}]}})",
       "validation error: invalid type: map, expected a sequence at line 1 column 9"},
      {"blocks in array form are not looked at by the raw pass",
       lesson(R"("T")", R"(["s",null,[["numeric_input","n",[1,0],"p",1,-1,null,"x"]]])"), ""},
      {"lesson in array form gets the content checks",
       R"(["l",[1,0],"  ","d",null,"o",5,[["s",null,[]]],{}])", "validation error: title must not be empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = validate_lesson(row.input);
    if (row.expected.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      // ASSERT rather than EXPECT, because error() may be read only when the result holds one. It
      // leaves the whole test, so later rows don't run after this failure.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), row.expected);
    }
    // The validator is a pure function of its text.
    EXPECT_EQ(validate_lesson(row.input), result);
  }
}

TEST(ValidateLesson, BlankIsUnicodeWhitespace) {
  // Empty text counts as blank, which is why the title "" gets the same error as one made of
  // spaces.
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"));
  // Zero-width space and U+180E are invisible but are not white space, so a title made of U+200B
  // alone is accepted above.
  EXPECT_FALSE(is_blank("\u200b"));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_FALSE(is_blank("\u180e"));
}

}  // namespace
}  // namespace engine
