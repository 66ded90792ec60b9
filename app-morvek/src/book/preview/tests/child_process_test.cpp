/*
 * Runs real programs such as sh and printf through run_child and checks the output, exit status,
 * start errors and time limits it reports. The tests of process lifetime have a script write down
 * its helper's process id and then look that id up under /proc, so they depend on Linux.
 */
#include "app/book/preview/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/env.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// True while `pid` names a process that still runs (a zombie no longer does).
bool running_now(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself contain ")", so the last one is sought.
  // In "12 (a) b) S 1" the state letter is two characters after it.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A killed process takes a moment to end; true when it is still running after two seconds.
bool running(const std::string& pid) {
  for (int i = 0; i < 200 && running_now(pid); ++i) std::this_thread::sleep_for(10ms);
  return running_now(pid);
}

TEST(ChildProcess, CollectsBothStreamsAndTheExitStatus) {
  auto run = run_child("sh", {"-c", "printf out; printf 'err\\n' >&2; exit 3"});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_FALSE(run->success);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err\n");
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // printf reuses its format until the arguments run out, so one "%s|" prints all four, each
  // closed by a bar.
  auto run = run_child("printf", {"%s|", "a b", "$HOME", "; rm -rf x", "'\""});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_TRUE(run->success);
  EXPECT_EQ(run->out, "a b|$HOME|; rm -rf x|'\"|");
}

TEST(ChildProcess, EnvironmentOverridesReplaceInheritedValues) {
  testing_support::ScopedEnv env{{"ZELK_CHILD_KEEP", "kept"}};
  auto run = run_child("sh", {"-c", "printf '%s %s' \"$HOME\" \"$ZELK_CHILD_KEEP\""}, {{{"HOME", "/nowhere"}}, {}});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->out, "/nowhere kept");
}

TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotStall) {
  // 300000 bytes exceed the default capacity of a Linux pipe, so reading one stream to its end
  // before the other would block the child for good.
  auto run = run_child("sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, {{}, 10s});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_TRUE(run->success);
  EXPECT_EQ(run->out.size(), 300000u);
  EXPECT_EQ(run->err.size(), 300000u);
}

TEST(ChildProcess, MissingProgramIsAStartError) {
  auto run = run_child("zelk-no-such-program", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, TimeLimitKillsTheProgramAndWhatItStarted) {
  testing_support::TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  struct Row {
    const char* name;
    std::string script;
  };
  // In the second row both pipes reach end of file while the program still runs, so the limit must
  // hold without any output to wait for.
  const Row rows[] = {
      {"sleeping child", "sleep 30 & echo $! > " + pid_file + "; wait"},
      {"streams closed early", "exec >&- 2>&-; sleep 30 & echo $! > " + pid_file + "; wait"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = Clock::now();
    auto run = run_child("sh", {"-c", row.script}, {{}, 300ms});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_TRUE(run->timed_out);
    EXPECT_FALSE(run->success);
    EXPECT_LT(Clock::now() - start, 5s);
    // The id is that of sleep, not of sh; killing sh alone would leave it running.
    const std::string pid = testing_support::read_text(pid_file);
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(running(pid.substr(0, pid.find('\n')))) << "the program's child outlived the time limit";
  }
}

TEST(ChildProcess, HelperLeftHoldingThePipesDoesNotDelayTheResult) {
  const auto start = Clock::now();
  // sleep inherits both pipes and holds them for 30 s, so waiting for end of file would run into
  // the 20 s limit although sh exits at once.
  auto run = run_child("sh", {"-c", "sleep 30 & echo done"}, {{}, 20s});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_TRUE(run->success);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->out, "done\n");
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace app
