// `generate` and `cascade`: the argument vector handed to `uv`, its inherited streams and environment, and the
// exit code that comes back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>

#include "run_learn.hpp"

namespace learn::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for `uv`: writes its arguments, one per line, to $FAKE_UV_LOG, and the mask of the signals it ignores
// to $FAKE_UV_LOG.ignored, copies its standard input to its standard output, says hello on standard error, then
// ends as $FAKE_UV_EXIT or $FAKE_UV_SIGNAL tells it. With $FAKE_UV_CTRL_C set it first sends its parent what the
// terminal sends the whole foreground group on Ctrl-C and Ctrl-\.
const std::string kFakeUv = R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done > "$FAKE_UV_LOG"
sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > "$FAKE_UV_LOG.ignored"
cat
echo "fake uv here" >&2
if [ -n "$FAKE_UV_CTRL_C" ]; then kill -s INT $PPID; kill -s QUIT $PPID; fi
if [ -n "$FAKE_UV_SIGNAL" ]; then kill -s "$FAKE_UV_SIGNAL" $$; fi
exit "${FAKE_UV_EXIT:-0}"
)";

class Launch : public ::testing::Test {
 protected:
  Launch() { bin_.write("uv", kFakeUv, true); }

  Outcome run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {},
              const std::string& input = "", std::vector<int> ignored = {}) {
    env["PATH"] = bin_.path().string() + ":/usr/bin:/bin";
    env["FAKE_UV_LOG"] = log().string();
    return run_learn(args, {.cwd = {}, .env = std::move(env), .input = input, .output = {}, .ignored_signals = ignored});
  }
  // Whether the child ignored `signal`, from the mask it wrote.
  bool child_ignored(int signal) const {
    const std::uint64_t mask = std::stoull(read_file(log().string() + ".ignored"), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  fs::path log() const { return bin_.path() / "argv.txt"; }
  std::string logged() const { return read_file(log()); }

  TempDir bin_;
};

std::string lines(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += i + "\n";
  return s;
}

TEST_F(Launch, ArgumentVectors) {
  const std::string project = LEARN_GENERATOR_PROJECT_DIR;
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> argv;
  };
  for (const Row& row : std::vector<Row>{
           {"generate with a difficulty", {"generate", "Phân số", "--difficulty", "advanced"},
            {"run", "--project", project, "python", "-m", "pipeline.cli", "Phân số", "--difficulty", "advanced"}},
           {"generate passes anything on unchanged", {"generate", "a b", "--out", "x.json", "", "--weird", "$HOME;ls"},
            {"run", "--project", project, "python", "-m", "pipeline.cli", "a b", "--out", "x.json", "", "--weird",
             "$HOME;ls"}},
           {"cascade of one file", {"cascade", "lesson.json", "--difficulty", "beginner"},
            {"run", "--project", project, "python", "-m", "pipeline.cascade", "lesson.json", "--difficulty", "beginner"}},
           {"cascade of a folder", {"cascade", "--batch", "lessons/"},
            {"run", "--project", project, "python", "-m", "pipeline.cascade", "--batch", "lessons/"}},
       }) {
    SCOPED_TRACE(row.name);
    Outcome r = run(row.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fake uv here\n");
    EXPECT_EQ(logged(), lines(row.argv));
  }
}

TEST_F(Launch, ProjectFolderIsTheSourceTreesPipeline) {
  fs::path project = LEARN_GENERATOR_PROJECT_DIR;
  EXPECT_TRUE(project.is_absolute());
  EXPECT_EQ(project.lexically_normal(), (fs::path(LEARN_TOP_SOURCE_DIR) / "python" / "pipeline").lexically_normal());
}

TEST_F(Launch, ExitCodes) {
  struct Row {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    int code;
    std::vector<int> ignored_on_entry = {};
  };
  for (const Row& row : std::vector<Row>{
           {"success", {}, 0},
           {"the child's failure code", {{"FAKE_UV_EXIT", "3"}}, 3},
           {"a high code", {{"FAKE_UV_EXIT", "200"}}, 200},
           {"killed by SIGTERM", {{"FAKE_UV_SIGNAL", "TERM"}}, 128 + 15},
           {"killed by SIGKILL", {{"FAKE_UV_SIGNAL", "KILL"}}, 128 + 9},
           {"Ctrl-C ends the child, learn stays to report it", {{"FAKE_UV_CTRL_C", "1"}, {"FAKE_UV_SIGNAL", "INT"}},
            128 + 2},
           {"Ctrl-C that the child survives", {{"FAKE_UV_CTRL_C", "1"}, {"FAKE_UV_EXIT", "4"}}, 4},
           // Started by a program that ignores SIGCHLD (the action is inherited): the ended child must still be
           // waited for, not reaped unseen.
           {"success, SIGCHLD ignored on entry", {}, 0, {SIGCHLD}},
           {"the child's failure code, SIGCHLD ignored on entry", {{"FAKE_UV_EXIT", "3"}}, 3, {SIGCHLD}},
           {"killed by SIGTERM, SIGCHLD ignored on entry", {{"FAKE_UV_SIGNAL", "TERM"}}, 128 + 15, {SIGCHLD}},
       }) {
    SCOPED_TRACE(row.name);
    for (const char* command : {"generate", "cascade"}) {
      Outcome r = run({command, "topic"}, row.env, "", row.ignored_on_entry);
      EXPECT_EQ(r.code, row.code) << command;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "fake uv here\n");
    }
  }
}

TEST_F(Launch, ChildGetsTheSignalActionsLearnStartedWith) {
  // learn ignores Ctrl-C and Ctrl-\ while it waits; the child gets back what learn had: the default action, or
  // the ignoring that learn was started with (nohup, a background job of a script).
  struct Row {
    std::string name;
    std::vector<int> ignored_on_entry;
    bool int_ignored;
    bool quit_ignored;
  };
  for (const Row& row : std::vector<Row>{
           {"default actions", {}, false, false},
           {"SIGINT ignored on entry", {SIGINT}, true, false},
           {"both ignored on entry", {SIGINT, SIGQUIT}, true, true},
           // uv waits for the Python it starts; an ignored SIGCHLD would take that child's end from it too.
           {"SIGCHLD ignored on entry", {SIGCHLD, SIGINT}, true, false},
       }) {
    SCOPED_TRACE(row.name);
    Outcome r = run({"generate", "topic"}, {}, "", row.ignored_on_entry);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(child_ignored(SIGINT), row.int_ignored);
    EXPECT_EQ(child_ignored(SIGQUIT), row.quit_ignored);
    EXPECT_FALSE(child_ignored(SIGCHLD));
  }
}

TEST_F(Launch, InheritsStreamsAndEnvironment) {
  // Standard input reaches the child, its output reaches ours, and our environment is its environment.
  Outcome r = run({"generate", "topic"}, {{"FAKE_UV_EXIT", "0"}}, "from the terminal\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "from the terminal\n");
  EXPECT_EQ(r.err, "fake uv here\n");
  // FAKE_UV_LOG exists only in our environment: the log being written proves the child saw it.
  EXPECT_EQ(logged().substr(0, 4), "run\n");
}

TEST(LaunchFailure, MissingUv) {
  TempDir empty;
  const std::string hint = "Ensure uv is installed: https://docs.astral.sh/uv/getting-started/installation/\n";
  struct Row {
    std::string command;
    std::string first;
  };
  for (const Row& row : std::vector<Row>{{"generate", "Failed to invoke ravelforge: No such file or directory\n"},
                                         {"cascade", "Failed to invoke cascade: No such file or directory\n"}}) {
    SCOPED_TRACE(row.command);
    Outcome r = run_learn({row.command, "topic"}, {.cwd = {}, .env = {{"PATH", empty.path().string()}}, .input = {}, .output = {}, .ignored_signals = {}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.first + hint);
  }
}

TEST(LaunchFailure, UvThatIsNoProgram) {
  // A `uv` on the path that cannot be executed is a start failure too, reported with the system's text.
  TempDir bin;
  bin.write("uv", "not a program", false);
  Outcome r = run_learn({"generate", "topic"}, {.cwd = {}, .env = {{"PATH", bin.path().string()}}, .input = {}, .output = {}, .ignored_signals = {}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Failed to invoke ravelforge: Permission denied\n"
            "Ensure uv is installed: https://docs.astral.sh/uv/getting-started/installation/\n");
}

}  // namespace
}  // namespace learn::testing
