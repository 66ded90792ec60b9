// The command frame: dispatch and usage texts, reading the input file, `validate` and `render`.
#include <gtest/gtest.h>

#include "run_learn.hpp"

namespace learn::testing {
namespace {

// The general usage text, expected when the first argument is missing, empty or no known command.
// It goes to standard error with exit code 1, so a pipeline reading standard output receives
// nothing.
const std::string kUsage = "Usage: learn <validate|adapt|render|lint|convert|generate|cascade> <file>\n";

// Rows read name, arguments, exit code, standard output, standard error, and both texts are
// compared whole. A known command without further arguments gets its own usage text instead of the
// general one. The arguments {} and {""} are different runs: the second passes one empty argument,
// which is handled as an unknown command.
TEST(Dispatch, UsageTexts) {
  expect_runs({
      {"no arguments", {}, 1, "", kUsage},
      {"unknown command", {"check", "fixtures/lesson.json"}, 1, "", kUsage},
      {"names are case-sensitive", {"VALIDATE", "fixtures/lesson.json"}, 1, "", kUsage},
      {"no help option", {"--help"}, 1, "", kUsage},
      {"no version option", {"--version"}, 1, "", kUsage},
      {"empty command", {""}, 1, "", kUsage},
      {"validate", {"validate"}, 1, "", "Usage: learn validate <file>\n"},
      {"adapt", {"adapt"}, 1, "", "Usage: learn adapt [--check|--diff] <file>\n"},
      {"render", {"render"}, 1, "", "Usage: learn render <file>\n"},
      {"lint", {"lint"}, 1, "", "Usage: learn lint <file>\n"},
      {"convert", {"convert"}, 1, "", "Usage: learn convert <file>\n"},
      {"generate", {"generate"}, 1, "",
       "Usage: learn generate <topic> [--difficulty beginner|intermediate|advanced] [--out <file>]\n"},
      {"cascade prints both lines", {"cascade"}, 1, "",
       "Usage: learn cascade <file> [--difficulty beginner|intermediate|advanced]\n"
       "       learn cascade --batch <dir> [--difficulty beginner|intermediate|advanced]\n"},
  });
}

// A missing file fails with the system's ENOENT text, a folder with its EISDIR text, and bytes
// that are not UTF-8 with a text of learn's own. The path appears exactly as it was typed, except
// for `convert`, whose message has the prefix "read error" and no path. fixtures/latin1.json must
// keep its invalid bytes: saving it again as UTF-8 would break three rows.
TEST(Dispatch, ReadFailures) {
  expect_runs({
      {"validate, missing file", {"validate", "fixtures/missing.json"}, 1, "",
       "error reading fixtures/missing.json: No such file or directory\n"},
      {"validate, a folder", {"validate", "fixtures"}, 1, "", "error reading fixtures: Is a directory\n"},
      {"validate, invalid UTF-8", {"validate", "fixtures/latin1.json"}, 1, "",
       "error reading fixtures/latin1.json: stream did not contain valid UTF-8\n"},
      {"render, missing file", {"render", "fixtures/missing.json"}, 1, "",
       "error reading fixtures/missing.json: No such file or directory\n"},
      {"render, a folder", {"render", "fixtures"}, 1, "", "error reading fixtures: Is a directory\n"},
      {"render, invalid UTF-8", {"render", "fixtures/latin1.json"}, 1, "",
       "error reading fixtures/latin1.json: stream did not contain valid UTF-8\n"},
      {"lint, missing file", {"lint", "fixtures/missing.json"}, 1, "",
       "error reading fixtures/missing.json: No such file or directory\n"},
      {"adapt, missing file", {"adapt", "fixtures/missing.json"}, 1, "",
       "error reading fixtures/missing.json: No such file or directory\n"},
      {"adapt --check, a folder", {"adapt", "--check", "fixtures"}, 1, "", "error reading fixtures: Is a directory\n"},
      {"convert names no path", {"convert", "fixtures/missing.md"}, 1, "", "read error: No such file or directory\n"},
      {"convert, a folder", {"convert", "fixtures"}, 1, "", "read error: Is a directory\n"},
      {"convert, invalid UTF-8", {"convert", "fixtures/latin1.json"}, 1, "",
       "read error: stream did not contain valid UTF-8\n"},
  });
}

// In the row with two paths the second names a missing file, so exit code 0 shows that it was not
// reported as an error. Steps and blocks are counted from 0 in the validator's message.
TEST(Validate, Outcomes) {
  expect_runs({
      {"valid lesson", {"validate", "fixtures/lesson.json"}, 0, "OK\n", ""},
      {"only the first path is checked", {"validate", "fixtures/lesson.json", "fixtures/missing.json"}, 0, "OK\n", ""},
      {"validator message unchanged", {"validate", "fixtures/one_choice.json"}, 1, "",
       "validation error: step[0].block[0] multiple_choice must have at least 2 choices\n"},
      {"not JSON", {"validate", "fixtures/outline.md"}, 1, "",
       "validation error: expected value at line 1 column 1\n"},
  });
}

// Blanks at line ends are part of the expected text. In block t1 the 80th character is the blank
// after "ở", so an editor that trims literals would break the row. fixtures/one_choice.json is
// refused by `validate` but rendered here with exit code 0, while text that is not JSON fails with
// "parse error" instead of "validation error".
TEST(Render, Outline) {
  // The first block's content is 100 characters (143 bytes) of Vietnamese: the preview keeps 80 characters.
  // The numeric block's prompt is blank, so its line ends with the blank after the id. The line break in the
  // question's prompt is shown as an escape, so the outline keeps one line per block.
  expect_runs({
      {"every step and block", {"render", "fixtures/lesson.json"}, 0,
       "Lesson: Phân số\n"
       "Domain: math\n"
       "Steps: 2\n"
       "\n"
       "  Step: Mở đầu (intro)\n"
       "    [text] t1 Một phân số gồm tử số và mẫu số, viết cách nhau bởi một dấu gạch ngang; tử số ở \n"
       "    [math_display] m1 \\frac{a}{b}\n"
       "    [flashcard] f1 Tử số\n"
       "  Step: untitled (practice)\n"
       "    [multiple_choice] q1 Which is larger?\\nPick one.\n"
       "    [fill_in_blank] b1 1/2 = {{0}}/4\n"
       "    [numeric_input] n1 \n",
       ""},
      {"no validation beyond the reader", {"render", "fixtures/one_choice.json"}, 0,
       "Lesson: One choice\nDomain: general\nSteps: 1\n\n  Step: untitled (s1)\n    [multiple_choice] q1 Pick\n", ""},
      {"not a lesson", {"render", "fixtures/outline.md"}, 1, "", "parse error: expected value at line 1 column 1\n"},
  });
}

TEST(Render, CutsByCharacters) {
  // 79 ASCII letters then "€" (3 bytes) and more: a byte cut at 80 would split the euro sign.
  std::string prompt = std::string(79, 'a') + "\u20ac\u20acbb";
  // The prompt is spliced into the JSON without escaping, which works because it holds no quote,
  // backslash or control character. The second block tests blanks around a short content.
  std::string lesson = R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o",)"
                       R"("estimated_seconds":1,"signals":{},"steps":[{"id":"s","blocks":[)"
                       R"({"type":"flashcard","id":"f","version":{"major":1,"minor":0},"front":")" +
                       prompt + R"(","back":"b"},)"
                       R"({"type":"text","id":"t","version":{"major":1,"minor":0},"content":"  spaced  "}]}]})";
  // The lesson is written to a temporary folder that becomes the child's working directory, hence
  // the bare file name.
  Outcome r = run_on_file("l.json", lesson, {"render", "l.json"});
  EXPECT_EQ(r.code, 0);
  // The front has 79 + 2 + 2 = 83 characters. The preview keeps 79 letters and one euro sign,
  // which is 80 characters in 82 bytes, and adds no mark for the cut. For the text block, one
  // separating blank and the content's own two give three blanks after "t"; the two trailing
  // blanks stay as well.
  EXPECT_EQ(r.out, "Lesson: T\nDomain: d\nSteps: 1\n\n  Step: untitled (s)\n    [flashcard] f " + std::string(79, 'a') +
                       "\u20ac\n    [text] t   spaced  \n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace learn::testing

namespace learn::testing {
namespace {

// On Linux /dev/full opens normally but refuses every write with ENOSPC, so the failure arises
// only once learn delivers its output.
TEST(Output, WriteFailureIsAFailure) {
  // `render` and `validate` end with 0 on this same lesson in the tests above, so here their exit
  // code 1 comes from the output and not from the input.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"render", "fixtures/lesson.json"}, {"validate", "fixtures/lesson.json"}, {"convert", "fixtures/outline.md"}}) {
    SCOPED_TRACE(args[0]);
    // With an output path set, standard output bypasses the capturing pipe and r.out stays empty;
    // the message is still caught because standard error keeps its own pipe.
    Outcome r = run_learn(args, {.cwd = {}, .env = {}, .input = {}, .output = "/dev/full", .ignored_signals = {}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "learn: cannot write to standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace learn::testing
