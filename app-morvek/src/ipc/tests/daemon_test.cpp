#include "app/ipc/daemon.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/json.hpp"
#include "support/glib_loop.hpp"
#include "support/stand_in.hpp"
#include "testing/env.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing_support::Console;
using testing_support::LoopRuntime;
using testing_support::StandIn;

using SpawnResult = std::expected<DaemonHandle, std::string>;

ui::Task<void> spawn_into(SpawnResult* out, std::string interpreter, DaemonLaunch launch) {
  auto start = spawn_daemon(std::move(interpreter), std::move(launch));
  *out = co_await start;
}

ui::Task<void> send_into(std::expected<void, std::string>* out, DaemonHandle* daemon, DaemonRequest request,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  auto send = send_daemon_request(*daemon, request, limit);
  *out = co_await send;
}

ui::Task<void> read_into(std::expected<std::optional<std::string>, PipeError>* out, DaemonHandle* daemon,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  auto read = daemon->read_line(limit);
  *out = co_await read;
}

// The scenario of one start: `steps` is the JSON text of its step list.
std::string one_start(const std::string& steps) { return R"({"starts":[)" + steps + "]}"; }

SpawnResult spawn(LoopRuntime& loop, const DaemonLaunch& launch) {
  SpawnResult result = std::unexpected(std::string("did not finish"));
  EXPECT_TRUE(loop.run(spawn_into(&result, "python3", launch)));
  return result;
}

SpawnResult spawn(LoopRuntime& loop, const StandIn& standin, const Console& console) {
  return spawn(loop, standin.launch(console));
}

// A running process as the kernel names it: its pid and its start time (field 22 of /proc/<pid>/stat), so that
// the pid taken by a newer process once this one is reaped is not mistaken for it.
struct ProcessName {
  std::string pid;
  std::string start;
};

std::string process_start(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(line.substr(close + 2));  // field 3 (the state) onwards
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

ProcessName name_of(const std::string& pid) { return {pid, process_start(pid)}; }

bool running(const ProcessName& p) { return !p.start.empty() && process_start(p.pid) == p.start; }

// Ended: no longer running, or a zombie that nobody has reaped yet (an orphan's new parent may never reap it).
bool ended(const ProcessName& p) {
  if (!running(p)) return true;
  std::ifstream stat("/proc/" + p.pid + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Generous: on a loaded machine the interpreter's start and exit, and the reaping after it, can take seconds.
bool process_gone(const ProcessName& p) {
  return testing_support::run_until([&] { return !running(p); }, 60s);
}

TEST(DaemonHandshake, EveryBranchOfTheReadyLine) {
  struct Row {
    const char* name;
    std::string steps;
    std::string error;  // empty: the start succeeds
  };
  const std::string mismatch3 = R"(schema version mismatch: daemon offered ["3.0"], app supports ["2.0"])";
  const std::vector<Row> rows = {
      {"offers 1.0 and 2.0", R"([{"out":"{\"type\":\"ready\",\"schema_versions\":[\"1.0\",\"2.0\"]}"}])", ""},
      {"offers only 3.0", R"([{"out":"{\"type\":\"ready\",\"schema_versions\":[\"3.0\"]}"}])", mismatch3},
      {"offers nothing", R"([{"out":"{\"type\":\"ready\"}"}])", ""},
      {"numbers only in the list, a text beside",
       R"([{"out":"{\"type\":\"ready\",\"schema_versions\":[2,3],\"schema_version\":\"3.0\"}"}])", ""},
      {"list given as text falls back to schema_version",
       R"([{"out":"{\"type\":\"ready\",\"schema_versions\":\"2.0\",\"schema_version\":\"3.0\"}"}])", mismatch3},
      {"list given as text without schema_version", R"([{"out":"{\"type\":\"ready\",\"schema_versions\":\"3.0\"}"}])",
       ""},
      {"line ends in CRLF", R"([{"out":"{\"type\":\"ready\",\"schema_version\":\"2.0\"}\r"}])", ""},
      {"other lines before ready are skipped",
       R"([{"out":"{\"type\":\"progress\"}"},{"out":"{\"type\":null}"},{"out":"{\"type\":\"Ready\"}"},)"
       R"({"out":"42"},{"out":"{\"x\":1,\"schema_version\":3}"},{"out":"{\"type\":\"ready\"}"}])",
       ""},
      {"empty line before ready", R"([{"out":""},{"out":"{\"type\":\"ready\"}"}])",
       "EOF while parsing a value at line 1 column 0"},
      {"plain text before ready", R"([{"out":"starting up"}])", "expected value at line 1 column 1"},
      {"older protocol", R"([{"out":"{\"schema_version\":\"1.0\"}"}])",
       "schema version mismatch: daemon offered [\"1.0-legacy\"], app supports [\"2.0\"]. " +
           std::string(kLegacyDaemonHint)},
      {"exits after three stderr lines", R"([{"err":"one"},{"err":"two"},{"err":"three"},{"exit":1}])",
       "daemon exited before sending ready:\none\ntwo\nthree"},
      {"exits with blank stderr", R"([{"err":"  "},{"err":""},{"exit":0}])", "daemon exited before sending ready"},
      {"closes stdout before ready", R"([{"close_stdout":true},{"sleep_ms":100}])",
       "daemon exited before sending ready"},
      {"line that is not UTF-8", R"([{"out_hex":"7b22c328220a"}])", "stream did not contain valid UTF-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StandIn standin(one_start(row.steps));
    LoopRuntime loop;
    Console console;
    auto result = spawn(loop, standin, console);
    if (row.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), row.error);
    }
  }
}

TEST(DaemonHandshake, ADaemonSilentBeforeReadyFailsTheStartAtItsTimeLimitAndIsStopped) {
  StandIn standin(one_start(R"([{"trap_term":"exit"},{"out":"{\"type\":\"progress\"}"},{"sleep_ms":60000}])"));
  LoopRuntime loop;
  Console console;
  DaemonLaunch launch = standin.launch(console);
  // Long enough for the interpreter to start and trap SIGTERM on a loaded machine.
  launch.ready_timeout = 2s;
  launch.stop = {100ms, 100ms};
  auto result = spawn(loop, launch);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "daemon sent no ready line within 2 s");
  EXPECT_TRUE(testing_support::run_until([&] { return standin.ending(0) == "sigterm"; }, 60s));
}

TEST(DaemonHandshake, StderrIsCopiedAndItsTailKeepsThirtyLines) {
  std::string steps = "[";
  for (int i = 1; i <= 31; ++i) steps += R"({"err":"line )" + std::to_string(i) + R"("},)";
  steps += R"({"exit":3}])";
  StandIn standin(one_start(steps));
  LoopRuntime loop;
  Console console;
  auto result = spawn(loop, standin, console);
  ASSERT_FALSE(result);
  std::string expected = "daemon exited before sending ready:";
  for (int i = 2; i <= 31; ++i) expected += "\nline " + std::to_string(i);
  EXPECT_EQ(result.error(), expected);
  ASSERT_EQ(console.lines->size(), 31u);
  EXPECT_EQ(console.lines->front(), "[daemon stderr] line 1");
  EXPECT_EQ(console.lines->back(), "[daemon stderr] line 31");
}

TEST(DaemonHandshake, DrainGoesOnPastBytesThatAreNotUtf8) {
  // Invalid bytes, then a flood far larger than a pipe holds: a drain that stopped would leave the daemon blocked
  // before its ready line.
  StandIn standin(one_start(R"([{"err_hex":"6261 64ff fe0a"},{"err_flood":2000},{"out":"{\"type\":\"ready\"}"}])"));
  LoopRuntime loop;
  Console console;
  auto result = spawn(loop, standin, console);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(testing_support::run_until([&] { return console.lines->size() == 2001; }));
  EXPECT_EQ((*console.lines)[0], "[daemon stderr] bad\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ((*console.lines)[2000], "[daemon stderr] noise 1999 " + std::string(100, 'x'));
}

TEST(DaemonLocator, FindsTheProgramBesideOrInItsSubfolder) {
  testing_support::TempDir dir;
  struct Row {
    const char* name;
    std::vector<std::string> files;    // created as files
    std::vector<std::string> folders;  // created as folders
    std::optional<std::string> found;
  };
  const std::vector<Row> rows = {
      {"nothing there", {}, {}, std::nullopt},
      {"beside the program", {"pipeline-daemon"}, {}, "pipeline-daemon"},
      {"in the subfolder", {"pipeline-daemon/pipeline-daemon"}, {}, "pipeline-daemon/pipeline-daemon"},
      {"a folder does not count", {}, {"pipeline-daemon/pipeline-daemon"}, std::nullopt},
      {"Windows name is not looked for", {"pipeline-daemon.exe"}, {}, std::nullopt},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto root = dir / std::to_string(n++);
    std::filesystem::create_directories(root);
    for (const auto& f : row.files) testing_support::write_text(root / f, "#!/bin/sh\n");
    for (const auto& f : row.folders) std::filesystem::create_directories(root / f);
    auto found = find_daemon_executable(DaemonLaunch{root, root, write_to_stderr});
    EXPECT_EQ(found, row.found ? std::optional(root / *row.found) : std::nullopt);
  }
  EXPECT_EQ(find_daemon_executable(DaemonLaunch{std::filesystem::path(), std::nullopt, write_to_stderr}),
            std::nullopt);
}

TEST(DaemonStart, ProgramBesideGetsNoArgumentsAndNoPythonVariables) {
  testing_support::ScopedEnv env{{"PYTHONIOENCODING", std::nullopt}, {"PYTHONUTF8", std::nullopt},
                                 {"PYTHONPATH", std::nullopt}};
  StandIn standin(one_start(R"([{"out":"{\"type\":\"ready\"}"}])"));
  std::filesystem::create_directories(standin.root() / "python" / "pipeline");
  LoopRuntime loop;
  Console console;
  ASSERT_TRUE(spawn(loop, standin, console));
  auto info = *engine::json::parse(standin.start_info(0));
  EXPECT_EQ(engine::json::write(*info.find("argv")), "[]");
  EXPECT_EQ(engine::json::write(*info.find("env")),
            R"({"PYTHONIOENCODING":null,"PYTHONPATH":null,"PYTHONUTF8":null})");
}

TEST(DaemonStart, PythonFallbackGetsModuleArgumentsAndVariables) {
  // The stand-in as the module pipeline.daemon under <work>/python/pipeline, found through PYTHONPATH.
  testing_support::ScopedEnv env{{"PYTHONIOENCODING", std::nullopt}, {"PYTHONUTF8", std::nullopt},
                                 {"PYTHONPATH", "/opt/old"}};
  StandIn standin(one_start(R"([{"out":"{\"type\":\"ready\"}"}])"));
  std::filesystem::remove(standin.program_dir() / "pipeline-daemon");
  const auto module_dir = standin.root() / "python" / "pipeline" / "pipeline";
  testing_support::write_text(module_dir / "__init__.py", "");
  testing_support::write_text(module_dir / "daemon.py",
                              "import runpy\nrunpy.run_path(" + std::string("'") + testing_support::kStandInScript.string() +
                                  "', run_name='__main__')\n");
  LoopRuntime loop;
  Console console;
  auto result = spawn(loop, standin, console);
  ASSERT_TRUE(result) << result.error();
  auto info = *engine::json::parse(standin.start_info(0));
  const std::string pipeline = (standin.root() / "python" / "pipeline").string();
  EXPECT_EQ(engine::json::write(*info.find("env")),
            R"({"PYTHONIOENCODING":"utf-8","PYTHONPATH":")" + pipeline + R"(:/opt/old","PYTHONUTF8":"1"})");
  EXPECT_EQ(*info.find("cwd")->as_string(), standin.root().string());
}

TEST(DaemonStart, MissingInterpreterGivesTheSystemText) {
  StandIn standin(one_start("[]"));
  std::filesystem::remove(standin.program_dir() / "pipeline-daemon");
  LoopRuntime loop;
  Console console;
  SpawnResult result = std::unexpected(std::string("did not finish"));
  ASSERT_TRUE(loop.run(spawn_into(&result, "/nonexistent/python3", standin.launch(console))));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("No such file or directory"), std::string::npos) << result.error();
}

TEST(DaemonPipes, RequestBytesLongLinesAndClosing) {
  const std::string long_text(3'000'000, 'a');
  StandIn standin(one_start(R"([{"out":"{\"type\":\"ready\"}"},{"read":true},{"out":")" + long_text +
                            R"("},{"out":"second\r"},{"read":true}])"));
  LoopRuntime loop;
  Console console;
  auto daemon = spawn(loop, standin, console);
  ASSERT_TRUE(daemon) << daemon.error();

  PlanBookLessons plan{*Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-000000000b00"), "/tmp/ä \"x\".pdf", "vie+eng",
                       std::nullopt};
  std::expected<void, std::string> sent = std::unexpected(std::string("not run"));
  ASSERT_TRUE(loop.run(send_into(&sent, &*daemon, plan)));
  ASSERT_TRUE(sent) << sent.error();

  std::expected<std::optional<std::string>, PipeError> line = std::unexpected(PipeError{"not run"});
  ASSERT_TRUE(loop.run(read_into(&line, &*daemon)));
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(**line, long_text);
  ASSERT_TRUE(loop.run(read_into(&line, &*daemon)));
  EXPECT_EQ(line.value(), "second");

  GeneratePack pack;
  pack.pack_id = "pack-1";
  ASSERT_TRUE(loop.run(send_into(&sent, &*daemon, pack)));
  ASSERT_TRUE(sent);
  ASSERT_TRUE(testing_support::run_until([&] { return standin.requests().size() >= request_line(plan).size() +
                                                                                        request_line(pack).size(); }));
  EXPECT_EQ(standin.requests(), request_line(plan) + request_line(pack));

  // Dropping the handle closes the daemon's input: it ends by itself and is reaped.
  const ProcessName process = name_of(daemon->pid());
  ASSERT_TRUE(running(process));
  *daemon = DaemonHandle();
  EXPECT_TRUE(process_gone(process));
  EXPECT_EQ(standin.ending(0), "eof");

  // Writing to a daemon that has gone is an error, not the end of this process.
  DaemonHandle none;
  ASSERT_TRUE(loop.run(send_into(&sent, &none, pack)));
  EXPECT_EQ(sent.error(), "daemon not running");
}

using LineRead = std::expected<std::optional<std::string>, PipeError>;

enum class Peek { Never, Always, OddLines };

// Every line to the end of output, each taken where it lies when the buffer holds all of it and `peek` says so,
// else through read_line (with OddLines a line after a peeked one is read so even when it is in the buffer).
ui::Task<void> read_all(std::vector<LineRead>* out, std::size_t* peeked, DaemonHandle* daemon, Peek peek) {
  for (;;) {
    const bool look = peek == Peek::Always || (peek == Peek::OddLines && out->size() % 2 == 1);
    if (auto buffered = look ? daemon->peek_line() : std::nullopt) {
      ++*peeked;
      if (*buffered) out->push_back(LineRead{std::string(**buffered)});
      else out->push_back(std::unexpected(buffered->error()));
      daemon->drop_peeked_line();
      continue;
    }
    auto read = daemon->read_line();
    auto line = co_await read;
    out->push_back(line);
    if (line && !*line) co_return;
  }
}

// Lines of every length up to past the widths the buffer is looked at a time, with one piece at every place: a
// character of two, three and four bytes, a byte that is no UTF-8, a lone continuation byte, a cut character, an
// overlong form, a surrogate, a code point above U+10FFFF, a zero byte and a "\r"; ended by "\n" and by "\r\n",
// empty lines, a line longer than the read buffer and a last one without "\n". The lines cross the buffer's ends
// at many places, so that both ways of reading are taken. Peeked lines are the lines read_line gives, also where
// read_line follows a peeked line straight away.
TEST(DaemonPipes, PeekedLinesAreTheLinesReadLineGives) {
  const std::vector<std::string> pieces = {"",         "\xc6\xb0",         "\xe1\xbb\x9b", "\xf0\x9f\x98\x80",
                                           "\xff",     "\x80",             "\xc6",         "\xe0\x80\x80",
                                           "\xed\xa0\x80", "\xf4\x90\x80\x80", std::string(1, '\0'), "\r"};
  std::string bytes = "\n\r\n\r\r\n";
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const std::string& piece : pieces) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string line(length, static_cast<char>('a' + length % 26));
        line.insert(at, piece);
        bytes += line + (at % 2 ? "\r\n" : "\n");
      }
    }
  }
  bytes += std::string(20'000, 'x') + "\xc6\xb0" + "y\n" + "\xc6\xb0 the last";
  testing_support::TempDir work;
  testing_support::write_text(work / "lines", bytes);
  const std::string start = R"([{"out":"{\"type\":\"ready\"}"},{"cat_file":")" + (work / "lines").string() +
                            R"("},{"close_stdout":true}])";
  StandIn standin(R"({"starts":[)" + start + "," + start + "," + start + "]}");
  LoopRuntime loop;
  Console console;
  std::vector<LineRead> read;
  {
    auto daemon = spawn(loop, standin, console);
    ASSERT_TRUE(daemon) << daemon.error();
    std::size_t none = 0;
    ASSERT_TRUE(loop.run(read_all(&read, &none, &*daemon, Peek::Never)));
  }
  ASSERT_GT(read.size(), 10'000u);
  EXPECT_EQ(read.back(), LineRead{std::nullopt});
  for (const Peek peek : {Peek::Always, Peek::OddLines}) {
    SCOPED_TRACE(peek == Peek::Always ? "every line peeked" : "every other line peeked");
    auto daemon = spawn(loop, standin, console);
    ASSERT_TRUE(daemon) << daemon.error();
    std::vector<LineRead> peeked;
    std::size_t peeked_count = 0;
    ASSERT_TRUE(loop.run(read_all(&peeked, &peeked_count, &*daemon, peek)));
    EXPECT_GT(peeked_count, read.size() / (peek == Peek::Always ? 2 : 4));
    ASSERT_EQ(peeked.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(peeked[i], read[i]) << "line " << i;
  }
}

TEST(DaemonPipes, TimeLimitsOnReadingAndWriting) {
  // Ready, then neither reading nor writing: the pipes fill up and stay silent.
  StandIn standin(one_start(R"([{"out":"{\"type\":\"ready\"}"},{"sleep_ms":60000}])"));
  LoopRuntime loop;
  Console console;
  auto daemon = spawn(loop, standin, console);
  ASSERT_TRUE(daemon) << daemon.error();

  std::expected<std::optional<std::string>, PipeError> line = std::unexpected(PipeError{"not run"});
  ASSERT_TRUE(loop.run(read_into(&line, &*daemon, 200ms)));
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().timed_out) << line.error().text;

  GeneratePack pack;
  pack.source_material = std::string(1 << 20, 'x');  // more than the pipe holds
  std::expected<void, std::string> sent;
  ASSERT_TRUE(loop.run(send_into(&sent, &*daemon, pack, 200ms)));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "daemon did not take the request within 200 ms");
}

TEST(DaemonStop, ADroppedDaemonThatGoesOnIsTerminatedThenKilledWithoutWaitingOnTheLoop) {
  struct Row {
    const char* name;
    std::string trap;
    std::string ending;   // what the daemon wrote on its way out
    std::string signals;  // the SIGTERMs it saw
  };
  const std::vector<Row> rows = {
      {"ends at SIGTERM", "exit", "sigterm", "sigterm\n"},
      {"ignores SIGTERM, so SIGKILL ends it", "ignore", "", "sigterm\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Busy after its ready line, with a worker of its own: it does not read its input, so closing the input does
    // not end it, and the worker holds none of its pipes.
    StandIn standin(one_start(R"([{"trap_term":")" + row.trap + R"("},{"spawn_child":true},)"
                              R"({"out":"{\"type\":\"ready\"}"},{"sleep_ms":60000}])"));
    LoopRuntime loop;
    Console console;
    DaemonLaunch launch = standin.launch(console);
    launch.stop = {200ms, 200ms};
    auto daemon = spawn(loop, launch);
    ASSERT_TRUE(daemon) << daemon.error();
    const ProcessName process = name_of(daemon->pid());
    const ProcessName worker = name_of(standin.child(0));
    ASSERT_TRUE(running(worker));
    *daemon = DaemonHandle();
    // The drop itself returned at once: the daemon is still there.
    EXPECT_TRUE(running(process));
    EXPECT_TRUE(process_gone(process));
    // The daemon's own worker is stopped with it, not left running without it.
    EXPECT_TRUE(testing_support::run_until([&] { return ended(worker); }, 10s));
    EXPECT_EQ(standin.ending(0), row.ending);
    EXPECT_EQ(standin.signals(0), row.signals);
  }
}

TEST(DaemonPipes, WriteAfterTheDaemonExitedFailsWithBrokenPipe) {
  StandIn standin(one_start(R"([{"out":"{\"type\":\"ready\"}"},{"exit":0}])"));
  LoopRuntime loop;
  Console console;
  auto daemon = spawn(loop, standin, console);
  ASSERT_TRUE(daemon) << daemon.error();
  // The stand-in's output ends when it exits. Waiting for that, rather than watching its pid, cannot be fooled
  // by the pid being reused by another process once the child has been reaped.
  std::expected<std::optional<std::string>, PipeError> line;
  ASSERT_TRUE(loop.run(read_into(&line, &*daemon)));
  ASSERT_TRUE(line && !*line) << "expected the end of output";
  std::expected<void, std::string> sent;
  GeneratePack pack;
  pack.source_material = std::string(1 << 20, 'x');  // more than the pipe holds
  ASSERT_TRUE(loop.run(send_into(&sent, &*daemon, pack)));
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().find("Broken pipe"), std::string::npos) << sent.error();
}

// A line far longer than any event, or one that never ends, must not take all memory: standard output fails at its
// line limit, standard error cuts its line and goes on.
TEST(DaemonPipes, LinesPastTheirLimits) {
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string at_limit(kLimit, 'a');
  // Written without a "\n" and never ended: only the limit can end its reading.
  testing_support::TempDir dir;
  const std::filesystem::path endless = dir.path() / "endless";
  testing_support::write_text(endless, std::string(4 * kLimit, 'b'));
  struct Row {
    const char* name;
    std::string steps;  // after the ready line
    std::vector<std::string> lines;  // read before the error
    std::string error;
  };
  const std::string too_long = "daemon sent a line longer than 64 KiB";
  const std::vector<Row> rows = {
      {"a line of just the limit, then one byte more",
       R"({"out":")" + at_limit + R"("},{"out":")" + at_limit + R"(b"},{"sleep_ms":60000})", {at_limit}, too_long},
      {"a line without end", R"({"out":"short"},{"cat_file":")" + endless.string() + R"("},{"sleep_ms":60000})",
       {"short"}, too_long},
      {"the last line cut by the daemon's end is still read",
       R"({"out_hex":"7b7d0a7b22"},{"exit":0})", {"{}", "{\""}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StandIn standin(one_start(R"([{"out":"{\"type\":\"ready\"}"},)" + row.steps + "]"));
    LoopRuntime loop;
    Console console;
    DaemonLaunch launch = standin.launch(console);
    launch.max_line_bytes = kLimit;
    launch.stop = {100ms, 100ms};
    auto daemon = spawn(loop, launch);
    ASSERT_TRUE(daemon) << daemon.error();
    std::vector<LineRead> read;
    for (;;) {
      std::expected<std::optional<std::string>, PipeError> line = std::unexpected(PipeError{"not run"});
      ASSERT_TRUE(loop.run(read_into(&line, &*daemon)));
      if (!line || !*line) {
        if (row.error.empty()) EXPECT_TRUE(line) << line.error().text;
        else EXPECT_EQ(line ? "" : line.error().text, row.error);
        break;
      }
      read.push_back(line);
    }
    std::vector<std::string> texts;
    for (const auto& l : read) texts.push_back(**l);
    EXPECT_EQ(texts, row.lines);
  }

  // Before the ready line too.
  StandIn early(one_start(R"([{"out":")" + at_limit + R"(b"},{"out":"{\"type\":\"ready\"}"}])"));
  LoopRuntime loop;
  Console console;
  DaemonLaunch launch = early.launch(console);
  launch.max_line_bytes = kLimit;
  auto result = spawn(loop, launch);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), too_long);
}

TEST(DaemonHandshake, StderrLinesAreCutAtTheirLimit) {
  const std::string full(kStderrLineBytes, 'x');
  // 8191 bytes and a character of two: the cut falls inside it.
  const std::string split = std::string(kStderrLineBytes - 1, 'y') + "\u01b0\u01b0";
  StandIn standin(one_start(R"([{"err":")" + std::string(100'000, 'e') + R"("},{"err":"short"},{"err":")" + full +
                            R"("},{"err":")" + split + R"("},{"err_hex":")" + std::string(2 * 20'000, '6') +
                            R"("},{"out":"{\"type\":\"ready\"}"},{"exit":0}])"));
  LoopRuntime loop;
  Console console;
  auto daemon = spawn(loop, standin, console);
  ASSERT_TRUE(daemon) << daemon.error();
  ASSERT_TRUE(testing_support::run_until([&] { return console.lines->size() >= 5; }));
  // The last line has no "\n": it ends with the stream and is cut too.
  const std::vector<std::string> expected = {
      "[daemon stderr] " + std::string(kStderrLineBytes, 'e') + "…",
      "[daemon stderr] short",
      "[daemon stderr] " + full,
      "[daemon stderr] " + std::string(kStderrLineBytes - 1, 'y') + "…",
      "[daemon stderr] " + std::string(kStderrLineBytes, 'f') + "…",
  };
  EXPECT_EQ(*console.lines, expected);
}

}  // namespace
}  // namespace app
