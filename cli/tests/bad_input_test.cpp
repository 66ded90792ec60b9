// Hostile input: every command answers with one line and exit code 1, never crashes, and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/lesson.hpp"
#include "learn/input.hpp"
#include "run_learn.hpp"

namespace learn::testing {
namespace {

// Feeds `learn` malformed, oversized and control-character input and compares its exit code and
// output text. Most tests are tables of rows: each row is written to a file, the command runs on
// it, and the resulting `Outcome` is matched against the row. The first test checks only the shape
// of the output across commands, while the others fix the exact wording. The closing tests run
// valid lessons too, so that escaping and the size limit are also checked where a command
// succeeds.
struct Input {
  std::string name;
  std::string content;
};

// A run of `learn` on a file "in.json" that holds `content`; it must fail with exit code 1 and exactly `out` and
// `err`.
struct Failure {
  std::string name;
  std::string content;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

// `args` must already name "in.json", because the helper passes it on unchanged. The checks are
// non-fatal, so one bad row does not hide the rows after it.
void expect_failures(const std::vector<Failure>& rows) {
  for (const Failure& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome r = run_on_file("in.json", row.content, row.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
}

std::vector<Input> hostile_inputs() {
  // The wrapper adds 10 bytes in front and 2 behind, so this is well-formed JSON of
  // `kMaxInputBytes` + 12 bytes, and its size is what sets it apart.
  std::string big = R"({"title":")" + std::string(kMaxInputBytes, 'x') + R"("})";
  // The NUL rows pass explicit lengths (15 and 1), since a string built from a plain literal would
  // end at the NUL. The UTF-8 rows each break a different rule: C0 AF is a two-byte form of "/",
  // ED A0 80 encodes U+D800, E2 82 lacks its third byte, and F4 90 80 80 would be U+110000.
  return {
      {"over the size limit", big},
      {"deep arrays", std::string(200000, '[')},
      {"deep objects", [] {
         std::string s;
         // Five bytes a level make 500,000 bytes, far below the size limit, so nesting is what
         // gets tested.
         for (int i = 0; i < 100000; ++i) s += R"({"a":)";
         return s;
       }()},
      {"a NUL byte", std::string("{\"title\":\"a\0b\"}", 15)},
      {"only a NUL byte", std::string(1, '\0')},
      {"latin-1 byte", "{\"title\":\"caf\xe9\"}"},
      {"overlong encoding", "{\"title\":\"\xc0\xaf\"}"},
      {"encoded surrogate", "{\"title\":\"\xed\xa0\x80\"}"},
      {"truncated sequence", "{\"title\":\"\xe2\x82"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
  };
}

// The file name is appended by the test. `convert` belongs here although it reads outlines: to it,
// valid UTF-8 such as the deep arrays is text without a title line, which is also an error.
const std::vector<std::vector<std::string>> kCommands = {
    {"validate"}, {"render"}, {"lint"}, {"adapt"}, {"adapt", "--check"}, {"adapt", "--diff"}, {"convert"},
};

TEST(BadInput, OneLineExitOneNothingWritten) {
  for (const Input& input : hostile_inputs()) {
    TempDir dir;
    dir.write("in.json", input.content);
    // Taken after the input is written, so "in.json" itself does not count as a change.
    const auto before = dir.listing();
    // Copied by value because the loop body appends the file name and the table is const.
    for (std::vector<std::string> args : kCommands) {
      // Built before the file name is appended; afterwards the size test would also hold for
      // commands without a flag.
      std::string command = args[0] + (args.size() > 1 ? " " + args[1] : "");
      SCOPED_TRACE(input.name + " / " + command);
      args.push_back("in.json");
      Outcome r = run_learn(args, {.cwd = dir.path(), .env = {}, .input = {}, .output = {}, .ignored_signals = {}});
      EXPECT_EQ(r.code, 1);
      // The streams are joined because `lint` reports on stdout and the other commands on stderr;
      // the one line may be on either.
      std::string all = r.out + r.err;
      EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all.substr(0, 300);
      EXPECT_TRUE(all.ends_with("\n"));
      // The bound catches a message that echoes the input, which can be megabytes long. The
      // printed excerpt is cut for the same reason.
      EXPECT_LT(all.size(), 400u) << all.substr(0, 300);
    }
    EXPECT_EQ(dir.listing(), before);
  }
}

TEST(BadInput, Messages) {
  // One byte over is the smallest size that must be refused.
  const std::string big(kMaxInputBytes + 1, ' ');
  // The same fault is worded by each command in its own way, so prefixes and streams are spelled
  // out per row. Column 128 is the bracket at which the nesting limit is hit, as each bracket
  // takes one column.
  expect_failures({
      {"size limit", big, {"validate", "in.json"}, "", "error reading in.json: file is larger than 16 MiB\n"},
      {"size limit, convert", big, {"convert", "in.json"}, "", "read error: file is larger than 16 MiB\n"},
      {"deep nesting", std::string(200000, '['), {"validate", "in.json"}, "",
       "validation error: recursion limit exceeded at line 1 column 128\n"},
      {"deep nesting, lint", std::string(200000, '['), {"lint", "in.json"},
       "ERROR: validation error: recursion limit exceeded at line 1 column 128\n", ""},
      {"deep nesting, adapt", std::string(200000, '['), {"adapt", "in.json"}, "",
       "parse error: recursion limit exceeded at line 1 column 128\n"},
      {"invalid UTF-8, adapt", "{\"a\":\"\xff\"}", {"adapt", "--diff", "in.json"}, "",
       "error reading in.json: stream did not contain valid UTF-8\n"},
  });
}

TEST(BadInput, MessagesQuotingTheInputStayOneLine) {
  // The reader quotes the offending key or tag; its line feed, carriage return and escape are shown as escapes.
  const std::string key = R"({"ti\ntle":1})";
  // The engine's own message is the base of the expectation, so only the escaping is fixed here
  // and not the engine's wording.
  std::string message = engine::validate_lesson(key).error();
  // Fatal, because `replace` at `npos` would throw. It also proves that the engine's text holds a
  // real line feed and that the command does the escaping.
  ASSERT_NE(message.find('\n'), std::string::npos);
  message.replace(message.find('\n'), 1, "\\n");
  const std::string tag = R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d",)"
                          R"("objective_id":"o","estimated_seconds":1,"signals":{},)"
                          R"("steps":[{"id":"s","blocks":[{"type":"\u001b[2J\r"}]}]})";
  std::string render = engine::Lesson::deserialize(tag).error().text();
  ASSERT_NE(render.find("\x1b[2J\r"), std::string::npos);
  // The five characters are ESC, "[", "2", "J" and CR; only the two control characters change into
  // escapes.
  render.replace(render.find("\x1b[2J\r"), 5, "\\u001b[2J\\r");
  // `lint` carries on after the error and adds its warnings, so its output has three lines, with
  // the quoted line feed adding no fourth.
  expect_failures({
      {"validate", key, {"validate", "in.json"}, "", message + "\n"},
      {"lint", key, {"lint", "in.json"}, "ERROR: " + message + "\nWARN: lesson title is empty\nWARN: lesson has no steps\n", ""},
      {"adapt", key, {"adapt", "in.json"}, "", message + "\n"},
      {"render", tag, {"render", "in.json"}, "", "parse error: " + render + "\n"},
  });
}

TEST(BadInput, EveryLineQuotingTheLessonIsEscaped) {
  // Control characters in titles, ids, texts and keys reach the terminal as escapes, in every command's output;
  // a tab stays as it is.
  const std::string v = R"("version":{"major":1,"minor":0})";
  // The leading comma belongs to the piece, so erasing it later leaves a valid `steps` array.
  const std::string empty_step = R"(,{"id":"e\u0000","blocks":[]})";
  const std::string lesson =
      R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T\u001b[2J","domain":"d\r","objective_id":"o",)"
      R"("estimated_seconds":1,"signals":{},"metadata":{"k\u001b]0;x\u0007":{"type":"text","id":"m"}},)"
      R"("steps":[{"id":"s\n1","title":"a\tb","blocks":[{"type":"text","id":"t\u007f",)" + v +
      R"(,"content":"one\ntwo"},{"type":"flashcard","id":"f",)" + v + R"(,"front":"x","back":""}]})" + empty_step +
      "]}";
  // Carries its own exit code, unlike `Failure`: `render` accepts the step without blocks and
  // returns 0, while `lint` returns 1.
  struct Row {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  for (const Row& row : std::vector<Row>{
           {"render", {"render", "in.json"}, 0,
            "Lesson: T\\u001b[2J\nDomain: d\\r\nSteps: 2\n\n  Step: a\tb (s\\n1)\n    [text] t\\u007f one\\ntwo\n"
            "    [flashcard] f x\n  Step: untitled (e\\u0000)\n",
            ""},
           {"lint", {"lint", "in.json"}, 1,
            "ERROR: validation error: step[1].blocks must not be empty\n"
            "WARN: step[0] flashcard block has empty front or back\nWARN: step[1] (e\\u0000) has no blocks\n",
            ""},
       }) {
    SCOPED_TRACE(row.name);
    Outcome r = run_on_file("in.json", lesson, row.args);
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }

  // The diff names the path through a key that holds control characters.
  std::string adaptable = lesson;
  // The step without blocks is a validation error, and `adapt` has to succeed here to print a
  // diff.
  adaptable.erase(adaptable.find(empty_step), empty_step.size());
  Outcome r = run_on_file("in.json", adaptable, {"adapt", "--diff", "in.json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  // The text block under `metadata` is the only one written without a version, hence one added
  // line and a count of 1.
  EXPECT_EQ(r.err,
            "--- in.json (as authored)\n+++ in.json (as adapted)\n"
            "+metadata.k\\u001b]0;x\\u0007.version: {\"major\":1,\"minor\":0}\n1 field(s) normalized\n");
}

TEST(BadInput, LargeButAllowedLesson) {
  // Just under the limit: a lesson with a long text block is read, validated and rendered in full.
  std::string content(kMaxInputBytes - 1000, 'w');
  // The fields around the content take far less than the 1000 bytes held back, so the whole file
  // stays under the limit.
  std::string lesson = R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o",)"
                       R"("estimated_seconds":1,"signals":{},"steps":[{"id":"s","blocks":[{"type":"text","id":"t",)"
                       R"("version":{"major":1,"minor":0},"content":")" + content + R"("}]}]})";
  EXPECT_EQ(run_on_file("big.json", lesson, {"validate", "big.json"}).out, "OK\n");
  Outcome r = run_on_file("big.json", lesson, {"render", "big.json"});
  EXPECT_EQ(r.code, 0);
  // The preview of the block stops after 80 characters, however long the content is.
  EXPECT_EQ(r.out, "Lesson: T\nDomain: d\nSteps: 1\n\n  Step: untitled (s)\n    [text] t " + std::string(80, 'w') + "\n");
}

}  // namespace
}  // namespace learn::testing
