#include "app/supervisor/supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/lesson_file/lesson_file.hpp"
#include "app/pack_store/pack_store.hpp"
#include "engine/lesson.hpp"
#include "support/book_run.hpp"
#include "support/glib_loop.hpp"
#include "support/stand_in.hpp"
#include "testing/env.hpp"
#include "ui/signal.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Console;
using testing_support::read_text;
using testing_support::StandIn;
using testing_support::write_text;
using Kind = DaemonStatus::Kind;
using namespace testing_support::book_run;

// Records every value written to a signal, in order.
template <class T>
class Recorder final : public ui::detail::Observer {
 public:
  explicit Recorder(ui::Signal<T> s) : s_(std::move(s)) { subscribe(); }
  void on_notify() override {
    values.push_back(s_.peek());
    subscribe();
  }
  std::vector<T> values;

 private:
  void subscribe() {
    begin_run();
    ui::detail::TrackingScope scope(this);
    (void)s_.read();
  }
  ui::Signal<T> s_;
};

const UtcTime kClock = *parse_rfc3339("2026-12-21T18:30:00Z");

std::string lesson_json(const std::string& id, const std::string& title) {
  return R"({"id":")" + id + R"(","schema_version":{"major":1,"minor":0},"title":")" + title +
         R"(","domain":"math","objective_id":"o1","estimated_seconds":60,"steps":[],"signals":{}})";
}

std::string file_name(const std::string& id, const std::string& title) {
  return *lesson_file_name(*engine::Lesson::deserialize(lesson_json(id, title)));
}

// One scenario step that writes `event_json` as an event line, with the request's correlation when `echo`.
std::string ev(const std::string& event_json, bool echo = false) {
  return R"({"event":)" + event_json + (echo ? R"(,"echo":true})" : "}");
}
const std::string kReady = R"({"out":"{\"type\":\"ready\",\"schema_versions\":[\"2.0\"]}"})";
const std::string kRead = R"({"read":true})";

std::string scenario(const std::vector<std::vector<std::string>>& starts) {
  std::string out = R"({"starts":[)";
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i) out += ',';
    out += '[';
    for (std::size_t j = 0; j < starts[i].size(); ++j) {
      if (j) out += ',';
      out += starts[i][j];
    }
    out += ']';
  }
  return out + "]}";
}

GeneratePack generate(const std::string& pack_id) {
  GeneratePack g;
  g.pack_id = pack_id;
  g.pack_slug = "phan-so";
  g.difficulty = "beginner";
  g.source_material = "Phân số là gì?";
  g.source_filename = "notes.md";
  g.instruction_prompt = "Ngắn gọn";
  g.target_language = "Vietnamese";
  g.provider = {"http://127.0.0.1:9/v1", "sk-test", "gpt-test"};
  g.rotation_count = 3;
  g.enabled_block_types = std::vector<std::string>{"text"};
  g.pedagogy_style = "socratic";
  return g;
}

// The request that resumes the run of library_with_run() over both its sessions.
ResumeBookPack resume_run() {
  ResumeBookPack resume;
  resume.correlation = correlation();
  resume.pack_id = "pack-book";
  resume.session_inputs = library_with_run().runs[0].snapshot.session_inputs;
  return resume;
}

std::string describe(const DaemonStatus& s) {
  switch (s.kind) {
    case Kind::Starting: return "Starting";
    case Kind::Ready: return "Ready";
    case Kind::Progress:
      return "Progress(" + s.text + ", " + std::to_string(s.step_n) + ", " + std::to_string(s.total_steps) + ")";
    case Kind::Done: return "Done";
    case Kind::Failed: return "Failed(" + s.text + ")";
  }
  return "?";
}

// Compares a written file with tests/golden/<name>; ZELK_UPDATE_GOLDEN=1 rewrites the golden file instead.
void expect_golden(const fs::path& actual, const std::string& name) {
  const fs::path golden = fs::path(ZELK_SUPERVISOR_GOLDEN_DIR) / name;
  ASSERT_TRUE(fs::exists(actual)) << actual;
  const std::string text = read_text(actual);
  if (std::getenv("ZELK_UPDATE_GOLDEN")) write_text(golden, text);
  EXPECT_EQ(text, read_text(golden)) << "golden " << name;
}

// A supervisor on the GLib loop with the stand-in daemon, a data folder and a storage root of its own.
class Harness {
 public:
  // `tune` adjusts the options (time limits) before the supervisor starts.
  explicit Harness(const std::string& scenario_text, const std::function<void(SupervisorOptions&)>& tune = {})
      : standin_(scenario_text),
        statuses_(signals_.daemon_status),
        views_(signals_.pack_run_view),
        drafts_(signals_.lesson_draft),
        revisions_(signals_.library_revision) {
    SupervisorOptions options;
    options.launch = standin_.launch(console);
    options.storage_root = store();
    options.interpreter = [](const Settings&) { return std::string("python3"); };
    options.clock = [] { return kClock; };
    if (tune) tune(options);
    loop_->runtime.spawn(daemon_supervisor(channel_, signals_, options));
  }

  // Drops the supervisor with its runtime, as the end of the window does.
  void stop() { loop_.reset(); }
  // Queues a request without running the loop.
  void queue(DaemonRequest request) { channel_.send(std::move(request)); }
  // Runs the loop until `ends` runs have ended in all.
  void wait_for_ends(std::size_t ends) {
    ASSERT_TRUE(testing_support::run_until([&] { return terminal_count() >= ends; })) << "statuses: " << statuses();
  }

  fs::path data_dir() const { return standin_.root() / "lessons"; }
  fs::path store() const { return standin_.root() / "store"; }
  fs::path pack(const std::string& id) const { return data_dir() / "packs" / id; }
  const StandIn& standin() const { return standin_; }
  long start_count() const {
    const std::string starts = standin_.starts();
    return std::count(starts.begin(), starts.end(), '\n');
  }

  // Sends the request and runs the loop until `ends` more runs have ended (Done or Failed).
  void send(DaemonRequest request, int ends = 1) {
    const std::size_t want = terminal_count() + static_cast<std::size_t>(ends);
    channel_.send(std::move(request));
    ASSERT_TRUE(testing_support::run_until([&] { return terminal_count() >= want; }))
        << "statuses: " << statuses();
  }

  // The status values written since the last call, described.
  std::string statuses() {
    std::string out;
    for (std::size_t i = seen_; i < statuses_.values.size(); ++i) out += (out.empty() ? "" : " ") + describe(statuses_.values[i]);
    seen_ = statuses_.values.size();
    return out;
  }
  const std::vector<std::optional<PackProgress>>& views() const { return views_.values; }
  const std::vector<std::optional<engine::json::Value>>& drafts() const { return drafts_.values; }
  std::uint64_t revision() const { return signals_.library_revision.peek(); }
  const std::optional<engine::json::Value>& draft() const { return signals_.lesson_draft.peek(); }
  void set_draft(engine::json::Value v) { signals_.lesson_draft.set(std::move(v)); }

  Console console;

 private:
  std::size_t terminal_count() const {
    std::size_t n = 0;
    for (const auto& s : statuses_.values) n += s.kind == Kind::Done || s.kind == Kind::Failed;
    return n;
  }
  Settings settings() const {
    Settings s;
    s.data_dir = data_dir();
    return s;
  }

  StandIn standin_;
  std::optional<testing_support::LoopRuntime> loop_{std::in_place};
  AppSignals signals_ = AppSignals::create(settings());
  Recorder<DaemonStatus> statuses_;
  Recorder<std::optional<PackProgress>> views_;
  Recorder<std::optional<engine::json::Value>> drafts_;
  Recorder<std::uint64_t> revisions_;
  ui::Channel<DaemonRequest> channel_;
  std::size_t seen_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------

TEST(Supervisor, GeneratePackRunsEndToEndAndKeepsTheDaemon) {
  const std::string plan =
      R"({"type":"pack_plan","pack_id":"pack-a","items":[)"
      R"({"order":1,"title":"Phân số","topic_slug":"phan-so","source_text":"một"},)"
      R"({"order":2,"title":"So sánh","topic_slug":"so-sanh","source_text":"hai"}]})";
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"progress","step_title":"Lập kế hoạch","step_n":1,"total_steps":3})"),
                       ev(plan), R"({"out":""})", R"({"out":"   "})", R"({"out":"\u3000\u00a0\t "})",
                       ev(R"({"type":"heartbeat"})"),
                       ev(R"({"type":"item_status","pack_id":"pack-a","pack_order":1,"status":"running"})"),
                       ev(R"({"type":"lesson","pack_id":"pack-a","pack_order":1,"payload":)" +
                          lesson_json("l1", "Phân số") + "}"),
                       ev(R"({"type":"lesson","pack_id":"pack-a","pack_order":2,"payload":)" +
                          lesson_json("l2", "So sánh") + "}"),
                       ev(R"({"type":"pack_complete","pack_id":"pack-a","saved_count":2,"failed_count":0})"), kRead,
                       ev(R"({"type":"pack_complete","pack_id":"pack-b","saved_count":0,"failed_count":0})")}}));
  h.set_draft(engine::json::Value("an older draft"));
  h.send(generate("pack-a"));
  EXPECT_EQ(h.statuses(),
            "Starting Ready Progress(Connecting…, 0, 1) Progress(Lập kế hoạch, 1, 3) Done");
  EXPECT_EQ(h.standin().requests(), request_line(generate("pack-a")));
  EXPECT_EQ(h.console.own(), (std::vector<std::string>{"Pack complete: 2 saved, 0 failed"}));

  // The draft was emptied at the start, then took the pack's first lesson only.
  ASSERT_EQ(h.drafts().size(), 3u);
  EXPECT_EQ(h.drafts()[1], std::nullopt);
  EXPECT_EQ(h.draft(), engine::json::parse(lesson_json("l1", "Phân số")).value());

  expect_golden(h.pack("pack-a") / "pack_manifest.json", "generate/pack_manifest.json");
  expect_golden(h.pack("pack-a") / "curriculum.json", "generate/curriculum.json");
  expect_golden(h.pack("pack-a") / file_name("l1", "Phân số"), "generate/lesson-l1.json");
  expect_golden(h.pack("pack-a") / file_name("l2", "So sánh"), "generate/lesson-l2.json");

  // Views: the empty manifest, the plan, each item change, the finished pack.
  ASSERT_FALSE(h.views().empty());
  EXPECT_EQ(h.views().front(), (PackProgress{"pack-a", "notes.md", {}, false}));
  const PackProgress& last = *h.views().back();
  EXPECT_TRUE(last.finished);
  ASSERT_EQ(last.items.size(), 2u);
  EXPECT_EQ(last.items[0].status, "saved");
  EXPECT_EQ(last.items[1].status, "saved");

  // The second request goes to the same daemon, straight to Connecting.
  h.send(generate("pack-b"));
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.start_count(), 1);
  EXPECT_EQ(h.standin().requests(), request_line(generate("pack-a")) + request_line(generate("pack-b")));
}

TEST(Supervisor, RequestsWaitTheirTurnAndTheDaemonOutlivesTheSupervisorWithItsInputClosed) {
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"progress","step_title":"một"})"),
                       ev(R"({"type":"pack_complete"})"), kRead, ev(R"({"type":"pack_complete"})")}}));
  h.queue(generate("pack-a"));
  h.queue(generate("pack-b"));
  h.wait_for_ends(2);
  EXPECT_EQ(h.statuses(),
            "Starting Ready Progress(Connecting…, 0, 1) Progress(một, 0, 1) Done Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.standin().requests(), request_line(generate("pack-a")) + request_line(generate("pack-b")));
  EXPECT_EQ(h.start_count(), 1);
  EXPECT_FALSE(fs::exists(h.standin().log_dir() / "end-0.txt"));
  h.stop();
  EXPECT_TRUE(testing_support::run_until([&] { return h.standin().ending(0) == "eof"; }));
}

// The daemon writes the ends of three runs at once, so the lines after the first run's end wait in the read buffer
// when it ends: each of the next two runs takes its own lines from there, in order, and the fourth its lines read
// afresh.
TEST(Supervisor, LinesBufferedPastARunsEndAreTheNextRunsInOrder) {
  const std::string burst = R"({"out":"{\"type\":\"pack_complete\"}\n)"
                            R"({\"type\":\"progress\",\"step_title\":\"hai\",\"step_n\":2}\n{\"type\":\"pack_complete\"}\n)"
                            R"({\"type\":\"progress\",\"step_title\":\"ba\",\"step_n\":3}\n{\"type\":\"pack_complete\"}"})";
  Harness h(scenario({{kReady, kRead, burst, kRead, kRead, kRead,
                       ev(R"({"type":"progress","step_title":"bốn","step_n":4})"), ev(R"({"type":"pack_complete"})")}}));
  h.send(generate("pack-a"));
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  h.send(generate("pack-b"));
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Progress(hai, 2, 1) Done");
  h.send(generate("pack-c"));
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Progress(ba, 3, 1) Done");
  h.send(generate("pack-d"));
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Progress(bốn, 4, 1) Done");
  EXPECT_EQ(h.start_count(), 1);
}

// Whether the process `pid` runs (a zombie that nobody has reaped yet has ended).
bool worker_running(const std::string& pid) {
  const std::string stat = read_text("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Supervisor, ADaemonBusyWhenTheWindowClosesIsEndedBeforeTheProgramExits) {
  struct Row {
    const char* name;
    std::string trap;
    std::chrono::milliseconds grace;
    std::string ending;  // what the daemon wrote on its way out
  };
  const std::vector<Row> rows = {
      {"ends at SIGTERM", "exit", 20s, "sigterm"},
      {"ignores SIGTERM, so SIGKILL ends it after the grace", "ignore", 300ms, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Busy in the middle of a run, with a worker of its own: it reads nothing more, so closing its input does not
    // end it.
    Harness h(scenario({{R"({"trap_term":")" + row.trap + R"("})", R"({"spawn_child":true})", kReady, kRead,
                         ev(R"({"type":"progress","step_title":"bận","step_n":1,"total_steps":3})"),
                         R"({"sleep_ms":60000})"}}));
    h.queue(generate("pack-a"));
    std::string seen;
    ASSERT_TRUE(testing_support::run_until([&] {
      seen += h.statuses();
      return seen.find("Progress(bận") != std::string::npos;
    }));
    const std::string log = h.standin().starts();
    const std::string pid = log.substr(log.find(" pid ") + 5, log.find('\n') - log.find(" pid ") - 5);
    ASSERT_TRUE(fs::exists("/proc/" + pid));
    const std::string worker = h.standin().child(0);
    ASSERT_FALSE(worker.empty());
    // The window's end: the supervisor goes with the runtime, and the loop is never run again.
    h.stop();
    finish_daemon_stops(row.grace);
    EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the daemon was ended and reaped";
    // Its worker got the same signals: nothing of the daemon goes on once the program has ended.
    EXPECT_TRUE(testing_support::run_until([&] { return !worker_running(worker); }, 10s)) << "worker " << worker;
    EXPECT_EQ(h.standin().ending(0), row.ending);
    EXPECT_EQ(h.standin().signals(0), "sigterm\n");
  }
}

TEST(Supervisor, ConnectionLossFailsTheRunAndTheNextRequestStartsAnotherDaemon) {
  const std::string plan = R"({"type":"pack_plan","items":[)"
                           R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
                           R"({"order":2,"title":"B","topic_slug":"b","source_text":"y"}]})";
  struct Row {
    const char* name;
    std::string breaking_step;
    std::string status;
  };
  const std::vector<Row> rows = {
      {"crash mid-run", R"({"exit":9})", "Failed(daemon closed stdout)"},
      {"non-JSON line", R"({"out":"Traceback (most recent call last):"})",
       "Failed(invalid daemon event: expected value at line 1 column 1)"},
      {"invalid pack plan", ev(R"({"type":"pack_plan","items":[{"order":1}]})"),
       "Failed(invalid daemon event: missing field `title`)"},
      {"line that is not UTF-8", R"({"out_hex":"7b22c328220a"})", "Failed(stream did not contain valid UTF-8)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(scenario({{kReady, kRead, ev(plan),
                         ev(R"({"type":"lesson","pack_order":1,"payload":)" + lesson_json("l1", "A") + "}"),
                         row.breaking_step},
                        {kReady, kRead, ev(R"({"type":"pack_complete"})")}}));
    h.send(generate("pack-a"));
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) " + row.status);
    auto manifest = load_pack_manifest(h.pack("pack-a"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->items[0].status, "saved");
    EXPECT_EQ(manifest->items[1].status, "failed");
    EXPECT_EQ(manifest->items[1].error_message, "Connection to daemon lost");
    EXPECT_TRUE(h.views().back()->finished);
    // The dropped daemon had its input closed: it ended by itself (or had crashed already).
    if (std::string(row.name) != "crash mid-run") {
      EXPECT_TRUE(testing_support::run_until([&] { return h.standin().ending(0) == "eof"; }));
    }
    h.send(generate("pack-b"));
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
    EXPECT_EQ(h.start_count(), 2);
  }
}

TEST(Supervisor, FailedSendRestartsOnce) {
  struct Row {
    const char* name;
    std::vector<std::string> restart;
    std::string status;
  };
  const std::vector<Row> rows = {
      {"restart succeeds", {kReady, kRead, ev(R"({"type":"pack_complete"})")}, "Done"},
      {"restart does not get ready", {R"({"err":"no model"})", R"({"exit":1})"},
       "Failed(Daemon restart failed: daemon exited before sending ready:\nno model)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The first daemon answers one request, then exits; the next send meets a broken pipe.
    Harness h(scenario({{kReady, kRead, ev(R"({"type":"pack_complete"})"), R"({"exit":0})"}, row.restart}));
    h.send(generate("pack-a"));
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
    ASSERT_TRUE(testing_support::run_until([&] { return fs::exists(h.standin().log_dir() / "end-0.txt"); }));
    testing_support::run_for(100ms);
    GeneratePack big = generate("pack-b");
    big.source_material = std::string(1 << 20, 'x');  // more than a pipe holds, so the write cannot succeed
    h.send(big);
    EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Starting " + row.status);
    EXPECT_EQ(h.start_count(), 2);
  }
}

TEST(Supervisor, RequestsRefusedBeforeAnythingStarts) {
  IpcCorrelation no_run{kRequest, kBook, std::nullopt, std::nullopt, "s", "p", "m"};
  IpcCorrelation book_only;
  book_only.book_id = kBook;
  ResumeBookPack resume;
  resume.correlation = no_run;
  resume.pack_id = "pack-r";
  GeneratePack gen_book = generate("pack-a");
  gen_book.correlation = book_only;
  RetryPackItem retry_missing;
  retry_missing.pack_id = "pack-none";
  retry_missing.pack_order = 1;
  RetryPackItem retry_unknown_item;
  retry_unknown_item.pack_id = "pack-a";
  retry_unknown_item.pack_order = 9;
  struct Row {
    const char* name;
    DaemonRequest request;
    std::string status;
    std::vector<std::string> lines;
  };
  Harness h(scenario({{kReady, kRead}}));
  PackManifest m;
  m.pack_id = "pack-a";
  m.items.push_back({1, "a", "A", "x", {}, "saved", {}, "l1", "a-l1.json"});
  ASSERT_TRUE(save_pack_manifest(h.pack("pack-a"), m));
  const std::string missing_text = "Cannot retry pack item (manifest in " + h.pack("pack-none").string() +
                                   "): io error: cannot open " + (h.pack("pack-none") / "pack_manifest.json").string() +
                                   ": No such file or directory";
  const std::vector<Row> rows = {
      {"resume without run id", resume, "Failed(" + std::string(kCorrelationGateMessage) + ")", {}},
      {"generate naming a book without request id", gen_book, "Failed(" + std::string(kCorrelationGateMessage) + ")",
       {}},
      {"pack id the store would send to _invalid", generate("../x"), "Failed(Invalid pack id: ../x)",
       {"Invalid pack id: ../x"}},
      {"retry of an item the manifest lacks", retry_unknown_item,
       "Failed(Cannot retry pack item (manifest in " + h.pack("pack-a").string() + "): item 9 not in manifest)",
       {"Cannot retry pack item (manifest in " + h.pack("pack-a").string() + "): item 9 not in manifest"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    h.console.lines->clear();
    h.send(row.request);
    EXPECT_EQ(h.statuses(), row.status);
    EXPECT_EQ(h.console.own(), row.lines);
  }
  h.send(retry_missing);
  EXPECT_EQ(h.statuses(), "Failed(" + missing_text + ")");
  EXPECT_EQ(h.console.own().back(), missing_text);
  EXPECT_FALSE(fs::exists(h.standin().log_dir() / "starts.log"));
  EXPECT_FALSE(fs::exists(h.data_dir() / "packs" / "_invalid"));
}

TEST(Supervisor, DaemonThatCannotStartLeavesAnEmptyManifest) {
  Harness h(scenario({{R"({"out":"{\"type\":\"ready\",\"schema_versions\":[\"3.0\"]}"})"}}));
  h.send(generate("pack-a"));
  const std::string message = "Failed to start daemon: schema version mismatch: daemon offered [\"3.0\"], app "
                              "supports [\"2.0\"]";
  EXPECT_EQ(h.statuses(), "Starting Failed(" + message + ")");
  expect_golden(h.pack("pack-a") / "pack_manifest.json", "start_failed/pack_manifest.json");
  EXPECT_TRUE(h.views().back()->finished);
}

TEST(Supervisor, ErrorsAndForeignEventsInAPackRun) {
  const std::string plan = R"({"type":"pack_plan","items":[)"
                           R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
                           R"({"order":2,"title":"B","topic_slug":"b","source_text":"y"},)"
                           R"({"order":3,"title":"C","topic_slug":"c","source_text":"z"}]})";
  Harness h(scenario({{kReady, kRead, ev(plan),
                       ev(R"({"type":"lesson","pack_id":"pack-other","pack_order":1,"payload":)" +
                          lesson_json("x1", "X") + "}"),
                       ev(R"({"type":"item_status","pack_order":2,"status":"failed","message":"quota"})"),
                       ev(R"({"type":"lesson","pack_order":1,"payload":{"id":"broken"}})"),
                       ev(R"({"type":"error","pack_order":3,"message":"boom"})"),
                       ev(R"({"type":"error","message":"model gone"})")}}));
  h.send(generate("pack-a"));
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Failed(model gone)");
  EXPECT_EQ(h.console.own(),
            (std::vector<std::string>{
                "Ignoring daemon event for pack pack-other (running pack: pack-a)",
                "Failed to auto-save lesson: invalid lesson payload: missing field `schema_version`",
                "Pack item 3 failed: boom"}));
  expect_golden(h.pack("pack-a") / "pack_manifest.json", "errors/pack_manifest.json");
  EXPECT_FALSE(fs::exists(h.data_dir() / "packs" / "pack-other"));
  // A payload that is no lesson never becomes the draft.
  EXPECT_EQ(h.draft(), std::nullopt);
}

TEST(Supervisor, APackThatSavedNoneOfItsLessonsEndsFailed) {
  struct Row {
    const char* name;
    std::vector<std::string> events;  // after the plan of two items, before the daemon's end of the pack
    std::string status;
  };
  const std::string plan = ev(R"({"type":"pack_plan","items":[)"
                              R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
                              R"({"order":2,"title":"B","topic_slug":"b","source_text":"y"}]})");
  const std::string lesson1 = ev(R"({"type":"lesson","pack_order":1,"payload":)" + lesson_json("l1", "A") + "}");
  const std::string error1 = ev(R"({"type":"error","pack_order":1,"message":"quota"})");
  const std::string error2 = ev(R"({"type":"error","pack_order":2,"message":"quota"})");
  const std::vector<Row> rows = {
      {"every item failed", {error1, error2}, "Failed(Pack finished without a saved lesson: 2 of 2 items failed)"},
      {"one failed, one never reported", {error2},
       "Failed(Pack finished without a saved lesson: 2 of 2 items failed)"},
      {"a lesson that is no lesson, an error",
       {ev(R"({"type":"lesson","pack_order":1,"payload":{"id":"x"}})"), error2},
       "Failed(Pack finished without a saved lesson: 2 of 2 items failed)"},
      {"one saved, one failed", {lesson1, error2}, "Done"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> steps{kReady, kRead, plan};
    steps.insert(steps.end(), row.events.begin(), row.events.end());
    steps.push_back(ev(R"({"type":"pack_complete","saved_count":0,"failed_count":2})"));
    Harness h(scenario({steps}));
    h.send(generate("pack-a"));
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) " + row.status);
    // The card shows the pack finished all the same, its failed items open to a retry.
    ASSERT_TRUE(h.views().back());
    EXPECT_TRUE(h.views().back()->finished);
  }
}

TEST(Supervisor, LessonsThatThePacksEndLeftUnmadeAreFailed) {
  Harness h(scenario({{kReady, kRead,
                       ev(R"({"type":"pack_plan","items":[)"
                          R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
                          R"({"order":2,"title":"B","topic_slug":"b","source_text":"y"},)"
                          R"({"order":3,"title":"C","topic_slug":"c","source_text":"z"}]})"),
                       ev(R"({"type":"lesson","pack_order":1,"payload":)" + lesson_json("l1", "A") + "}"),
                       ev(R"({"type":"item_status","pack_order":2,"status":"running"})"),
                       ev(R"({"type":"pack_complete","saved_count":1,"failed_count":0})")}}));
  h.send(generate("pack-a"));
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  auto manifest = load_pack_manifest(h.pack("pack-a"));
  ASSERT_TRUE(manifest);
  ASSERT_TRUE(h.views().back());
  const PackProgress& shown = *h.views().back();
  EXPECT_TRUE(shown.finished);
  const std::vector<std::pair<std::string, std::optional<std::string>>> want = {
      {"saved", std::nullopt},
      {"failed", "Pack finished without this lesson"},
      {"failed", "Pack finished without this lesson"}};
  ASSERT_EQ(manifest->items.size(), want.size());
  ASSERT_EQ(shown.items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::pair(manifest->items[i].status, manifest->items[i].error_message), want[i]);
    EXPECT_EQ(std::pair(shown.items[i].status, shown.items[i].error_message), want[i]);
  }
}

// A pack of two items, the first saved, the second failed: what the retries below start from.
const PackManifest kRetried = [] {
  PackManifest m;
  m.pack_id = "pack-a";
  m.items.push_back({1, "a", "A", "x", {}, "saved", {}, "l1", "a-l1.json"});
  m.items.push_back({2, "b", "B", "y", {}, "failed", "quota", {}, {}});
  return m;
}();

RetryPackItem retry_second() {
  RetryPackItem retry;
  retry.pack_id = "pack-a";
  retry.pack_order = 2;
  retry.total_lessons = 2;
  return retry;
}

TEST(Supervisor, RetryRecordsTheItemOrFailsIt) {
  struct Row {
    const char* name;
    std::vector<std::string> events;
    std::string status;
    std::string item_status;
    std::optional<std::string> error;
  };
  const std::string lesson2 = ev(R"({"type":"lesson","pack_order":2,"payload":)" + lesson_json("l2", "Bai hai") + "}");
  const std::vector<Row> rows = {
      {"lesson, then saved", {lesson2, ev(R"({"type":"item_status","pack_order":2,"status":"saved"})")}, "Done",
       "saved", std::nullopt},
      {"saved without a lesson", {ev(R"({"type":"item_status","pack_order":2,"status":"saved"})")},
       "Failed(Retry finished without a saved lesson)", "failed", "Retry finished without a saved lesson"},
      {"lesson that is no lesson, then saved",
       {ev(R"({"type":"lesson","pack_order":2,"payload":{"id":"x"}})"),
        ev(R"({"type":"item_status","pack_order":2,"status":"saved"})")},
       "Failed(invalid lesson payload: missing field `schema_version`)", "failed",
       "invalid lesson payload: missing field `schema_version`"},
      {"error without order fails the retried item", {ev(R"({"type":"error","message":"nope"})")}, "Failed(nope)",
       "failed", "nope"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> steps{kReady, kRead};
    steps.insert(steps.end(), row.events.begin(), row.events.end());
    Harness h(scenario({steps}));
    ASSERT_TRUE(save_pack_manifest(h.pack("pack-a"), kRetried));
    h.send(retry_second());
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) " + row.status);
    auto loaded = load_pack_manifest(h.pack("pack-a"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items[0].status, "saved");
    EXPECT_EQ(loaded->items[1].status, row.item_status);
    EXPECT_EQ(loaded->items[1].error_message, row.error);
  }
}

TEST(Supervisor, RetryGoesOnPastPackCompleteAndUnknownOrdersWriteNoManifest) {
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"pack_complete","saved_count":1})"),
                       ev(R"({"type":"item_status","pack_order":7,"status":"failed","message":"x"})"),
                       ev(R"({"type":"lesson","pack_order":7,"payload":)" + lesson_json("l7", "Seven") + "}"),
                       ev(R"({"type":"lesson","pack_order":2,"payload":)" + lesson_json("l2", "Two") + "}"),
                       ev(R"({"type":"item_status","pack_order":2,"status":"saved"})")}}));
  ASSERT_TRUE(save_pack_manifest(h.pack("pack-a"), kRetried));
  h.send(retry_second(), 2);
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done Done");
  EXPECT_EQ(h.console.own(), (std::vector<std::string>{"Pack complete: 1 saved, 0 failed"}));
  auto loaded = load_pack_manifest(h.pack("pack-a"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->items[1].status, "saved");
  EXPECT_EQ(loaded->items[1].lesson_path, file_name("l2", "Two"));
  EXPECT_EQ(loaded->updated_at, "2026-12-21T18:30:00+00:00");
  EXPECT_TRUE(fs::exists(h.pack("pack-a") / file_name("l7", "Seven")));
  // The views saw: the retried item running, the pack complete, and the saved lesson; the unknown order changed
  // nothing in the manifest.
  ASSERT_GE(h.views().size(), 3u);
  EXPECT_EQ(h.views()[0]->items[1].status, "running");
  EXPECT_TRUE(h.views()[1]->finished);
}

TEST(Supervisor, TimeLimitsEndRunsThatWouldHoldTheQueueForGood) {
  const std::string plan = R"({"type":"pack_plan","items":[{"order":1,"title":"A","topic_slug":"a","source_text":"x"}]})";
  const std::string busy = R"({"sleep_ms":60000})";
  struct Row {
    const char* name;
    std::vector<std::string> stuck;  // the steps of each stuck start
    int stuck_starts;
    std::string statuses;
    std::optional<std::string> item_error;  // of the planned item, when the plan came
    std::chrono::seconds ready_timeout;     // short only where the missing ready line is the case
  };
  const std::vector<Row> rows = {
      {"silent before ready", {busy}, 1, "Starting Failed(Failed to start daemon: daemon sent no ready line within 2 s)",
       std::nullopt, 2s},
      {"silent after the plan", {kReady, kRead, ev(plan), busy}, 1,
       "Starting Ready Progress(Connecting…, 0, 1) Failed(daemon sent no event for 1 s)", "Connection to daemon lost",
       30s},
      // Ready, but it never reads: a request larger than the pipe cannot be taken, and the one restart is tried.
      {"never reads its input", {kReady, busy}, 2,
       "Starting Ready Progress(Connecting…, 0, 1) Starting Failed(Daemon restart failed: daemon did not take the "
       "request within 1 s)",
       std::nullopt, 30s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::vector<std::string>> starts(static_cast<std::size_t>(row.stuck_starts), row.stuck);
    starts.push_back({kReady, kRead, ev(R"({"type":"pack_complete"})")});
    // Limits far above what a daemon that does answer needs, also on a loaded machine, and still short.
    Harness h(scenario(starts), [&](SupervisorOptions& o) {
      o.event_timeout = 1s;
      o.launch.ready_timeout = row.ready_timeout;
      o.launch.stop = {100ms, 100ms};
    });
    GeneratePack big = generate("pack-a");
    big.source_material = std::string(1 << 20, 'x');
    h.queue(big);
    h.queue(generate("pack-b"));
    h.wait_for_ends(2);
    // The stuck run failed, and the request behind it ran on a new daemon.
    EXPECT_EQ(h.statuses(), row.statuses + " Starting Ready Progress(Connecting…, 0, 1) Done");
    auto manifest = load_pack_manifest(h.pack("pack-a"));
    ASSERT_TRUE(manifest) << manifest.error().text();
    if (row.item_error) {
      ASSERT_EQ(manifest->items.size(), 1u);
      EXPECT_EQ(manifest->items[0].error_message, row.item_error);
    }
    // Every stuck daemon was stopped: it neither read its input nor ended by itself.
    const std::string log = h.standin().starts();
    EXPECT_EQ(h.start_count(), row.stuck_starts + 1);
    for (int n = 0; n < row.stuck_starts; ++n) {
      const std::string line = "start " + std::to_string(n) + " pid ";
      const auto at = log.find(line);
      ASSERT_NE(at, std::string::npos);
      const std::string pid = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
      EXPECT_TRUE(testing_support::run_until([&] { return !fs::exists("/proc/" + pid); }, 60s)) << "start " << n;
    }
  }
}

TEST(Supervisor, ErrorsNamingNoItemOfTheRunAreIgnored) {
  const std::string plan = R"({"type":"pack_plan","items":[)"
                           R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
                           R"({"order":2,"title":"B","topic_slug":"b","source_text":"y"}]})";
  struct Row {
    const char* name;
    std::string pack_order;  // as written in the event
    std::string line;
  };
  const std::vector<Row> rows = {
      {"negative", "-1", "Ignoring daemon error event with an invalid pack_order: quota"},
      {"fraction", "1.5", "Ignoring daemon error event with an invalid pack_order: quota"},
      {"text", "\"2\"", "Ignoring daemon error event with an invalid pack_order: quota"},
      {"beyond 32 bits (would wrap onto 1)", "4294967297",
       "Ignoring daemon error event with an invalid pack_order: quota"},
      {"not in the plan", "9",
       "Ignoring daemon error event for pack item 9, which this run does not generate: quota"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(scenario({{kReady, kRead, ev(plan),
                         ev(R"({"type":"error","message":"quota","pack_order":)" + row.pack_order + "}"),
                         ev(R"({"type":"item_status","pack_order":-2,"status":"failed","message":"x"})"),
                         ev(R"({"type":"lesson","pack_order":1,"payload":)" + lesson_json("l1", "A") + "}"),
                         ev(R"({"type":"pack_complete","saved_count":1})")}}));
    h.send(generate("pack-a"));
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
    EXPECT_EQ(h.console.own(), (std::vector<std::string>{
                                   row.line, "Ignoring daemon item_status event with an invalid pack_order (status failed)",
                                   "Pack complete: 1 saved, 0 failed"}));
    auto manifest = load_pack_manifest(h.pack("pack-a"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->items[0].status, "saved");
    // The error left item 2 alone: only the pack's end, which found it unmade, failed it.
    EXPECT_EQ(manifest->items[1].status, "failed");
    EXPECT_EQ(manifest->items[1].error_message, "Pack finished without this lesson");
  }

  // A retry generates one item: an error for another one leaves that item as it was.
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"error","message":"boom","pack_order":1})"),
                       ev(R"({"type":"lesson","pack_order":2,"payload":)" + lesson_json("l2", "B") + "}"),
                       ev(R"({"type":"item_status","pack_order":2,"status":"saved"})")}}));
  ASSERT_TRUE(save_pack_manifest(h.pack("pack-a"), kRetried));
  h.send(retry_second());
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  auto loaded = load_pack_manifest(h.pack("pack-a"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->items[0], kRetried.items[0]);
  EXPECT_EQ(loaded->items[1].status, "saved");
}

TEST(Supervisor, ARunWhoseFilesCouldNotBeWrittenEndsFailed) {
  const std::string plan = R"({"type":"pack_plan","items":[)"
                           R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"},)"
                           R"({"order":2,"title":"B","topic_slug":"b","source_text":"y"}]})";
  Harness h(scenario({{kReady, kRead, ev(plan),
                       ev(R"({"type":"lesson","pack_order":1,"payload":)" + lesson_json("l1", "A") + "}"),
                       ev(R"({"type":"lesson","pack_order":2,"payload":)" + lesson_json("l2", "B") + "}"),
                       ev(R"({"type":"pack_complete","saved_count":2})")}}));
  // The lesson files' names are taken by folders with something inside, so no lesson can be put there (as on a
  // full or read-only disk, but also when the tests run as root).
  const fs::path blocked1 = h.pack("pack-a") / file_name("l1", "A");
  const fs::path blocked2 = h.pack("pack-a") / file_name("l2", "B");
  write_text(blocked1 / "keep", "x");
  write_text(blocked2 / "keep", "x");
  h.send(generate("pack-a"));
  const std::string error = "save failed: cannot replace " + blocked1.string() + ": Is a directory";
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Failed(Failed to auto-save lesson: " + error + ")");
  auto manifest = load_pack_manifest(h.pack("pack-a"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->items[0].status, "failed");
  EXPECT_EQ(manifest->items[0].error_message, error);
  EXPECT_EQ(manifest->items[1].status, "failed");
}

TEST(Supervisor, PackFolderThatLinksOutOfTheDataFolderIsRefused) {
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"pack_complete"})")}}));
  testing_support::TempDir outside;
  fs::create_directories(h.data_dir() / "packs");
  fs::create_directory_symlink(outside.path(), h.pack("pack-away"));
  h.send(generate("pack-away"));
  const std::string message = "Pack folder " + h.pack("pack-away").string() + " lies outside the data folder " +
                              h.data_dir().string();
  EXPECT_EQ(h.statuses(), "Failed(" + message + ")");
  EXPECT_EQ(h.console.own(), std::vector<std::string>{message});
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(h.start_count(), 0);
}

// ---- Book records ------------------------------------------------------------------------------------------------

// The run's book with the first lesson planned.
BookLibrary library_with_run() {
  BookLibrary lib = testing_support::book_run::library_with_run();
  PlannedLesson p1 = PlannedLesson::make(1, "Một", "mot", "x");
  p1.id = kSession1;
  lib.books.at(kBook).planned_lessons = std::vector<PlannedLesson>{p1};
  return lib;
}

TEST(Supervisor, BookPackRunReconcilesOnlyItsOwnEvents) {
  const std::string s1 = kSession1.text();
  const std::string s2 = kSession2.text();
  Harness h(scenario({{kReady, kRead,
                       ev(R"({"type":"item_status","pack_id":"pack-book","pack_order":1,"status":"running",)"
                          R"("session_id":")" + s1 + R"("})", true),
                       // Another run's lesson: skipped by the correlation filter.
                       ev(R"({"type":"lesson","pack_order":1,"session_id":")" + s1 +
                          R"(","run_id":"0190a1b2-c3d4-7e5f-8a9b-0000000000ff","payload":)" +
                          lesson_json("stale", "Cu") + "}"),
                       ev(R"({"type":"lesson","pack_id":"pack-book","pack_order":1,"session_id":")" + s1 +
                          R"(","payload":)" + lesson_json("b1", "Mot") + "}", true),
                       ev(R"({"type":"error","pack_order":2,"session_id":")" + s2 + R"(","message":"quota"})", true),
                       ev(R"({"type":"pack_complete","pack_id":"pack-book","saved_count":1,"failed_count":1})", true)}}));
  ASSERT_TRUE(save_library(h.store(), library_with_run()));
  const ResumeBookPack resume = resume_run();
  h.send(resume);
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.console.own(), (std::vector<std::string>{"Ignoring stale or uncorrelated daemon event",
                                                       "Pack item 2 failed: quota", "Pack complete: 1 saved, 1 failed",
                                                       "Successfully reconciled book pack run"}));
  // Planned lesson generating, then completed (2 saves), item saved, item failed, run partial: 5 saves.
  EXPECT_EQ(h.revision(), 5u);
  BookLibrary lib = load_library(h.store());
  const auto& run = lib.runs[0];
  EXPECT_EQ(run.status, BookRunStatus::Partial);
  ASSERT_EQ(run.item_records.size(), 2u);
  EXPECT_EQ(run.item_records[0],
            (BookSessionItemRecord{kSession1, 1, BookSessionItemStatus::Saved, "b1", "mot-b1.json", std::nullopt}));
  EXPECT_EQ(run.item_records[1],
            (BookSessionItemRecord{kSession2, 2, BookSessionItemStatus::Failed, std::nullopt, std::nullopt, "quota"}));
  EXPECT_EQ(lib.books.at(kBook).planned_lessons->at(0).status, PlannedLessonStatus{StatusCompleted{}});
  // The lesson lies in the running pack's folder and names its book.
  auto file = read_lesson_file(h.pack("pack-book") / "mot-b1.json");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->source_book_id, kBook);
  expect_golden(h.store() / "library.json", "book_run/library.json");
}

// "⛔ Hủy" only changes library.json; the daemon goes on. From the first event after it, nothing of the run is
// applied any more (no lesson file, no item), the daemon is stopped, and the status says the run was cancelled.
TEST(Supervisor, ACancelledBookRunIsNoLongerApplied) {
  const std::string s1 = kSession1.text();
  const std::string s2 = kSession2.text();
  auto lesson = [](const std::string& session, int order, const char* id, const char* title) {
    return ev(R"({"type":"lesson","pack_id":"pack-book","pack_order":)" + std::to_string(order) +
                  R"(,"session_id":")" + session + R"(","payload":)" + lesson_json(id, title) + "}",
              true);
  };
  Harness h(scenario({{kReady, kRead, lesson(s1, 1, "b1", "Mot"), R"({"sleep_ms":500})", lesson(s2, 2, "b2", "Hai"),
                       ev(R"({"type":"pack_complete","pack_id":"pack-book","saved_count":2,"failed_count":0})", true)},
                      {kReady, kRead, ev(R"({"type":"pack_complete"})")}}),
            [](SupervisorOptions& o) { o.launch.stop = {100ms, 100ms}; });
  ASSERT_TRUE(save_library(h.store(), library_with_run()));
  const ResumeBookPack resume = resume_run();
  h.queue(resume);
  // The first lesson's step is over once its item is in library.json (its lesson file and planned lesson come
  // first): the cancel comes after all of it.
  ASSERT_TRUE(testing_support::run_until([&] { return load_library(h.store()).runs[0].item_records.size() == 1; }));
  // What the cancel button does.
  ASSERT_TRUE(app::update_library(h.store(), [](BookLibrary& lib) { lib.runs[0].status = BookRunStatus::Cancelled; }));
  const BookLibrary cancelled = load_library(h.store());
  h.wait_for_ends(1);
  const std::string message = "book run " + kRun.text() + " was cancelled; its remaining work was stopped";
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Failed(" + message + ")");
  EXPECT_FALSE(fs::exists(h.pack("pack-book") / "hai-b2.json"));
  EXPECT_EQ(load_library(h.store()), cancelled);
  // The stopped daemon does not hold the next request: another one is started.
  h.send(generate("pack-next"));
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.start_count(), 2);
}

const std::string kProgress = ev(R"({"type":"progress","step_title":"bận","step_n":1,"total_steps":3})", true);

// The lesson of the book run's first session, saved as "mot-b1.json".
std::string book_lesson_1() {
  return ev(R"({"type":"lesson","pack_id":"pack-book","pack_order":1,"session_id":")" + kSession1.text() +
                R"(","payload":)" + lesson_json("b1", "Mot") + "}",
            true);
}

// Another writer of library.json, as the author's edits are in the program, on a thread of its own: it takes the
// library's lock and reads the library, waits until `ready()` (at most 10 s), then for `hold` while the loop's
// ticks are counted, and saves what it read with `change` applied before it lets go.
class OtherWriter {
 public:
  OtherWriter(fs::path root, std::function<bool()> ready, std::chrono::milliseconds hold,
              std::function<void(BookLibrary&)> change, const std::atomic<int>& ticks)
      : thread_([=, this, &ticks] {
          const auto held = hold_library();
          BookLibrary lib = load_library(root);
          started_ = true;
          const auto give_up = std::chrono::steady_clock::now() + 10s;
          while (!ready() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
          const int before = ticks;
          std::this_thread::sleep_for(hold);
          ticks_while_held_ = ticks - before;
          change(lib);
          saved_ = save_library(root, lib).has_value();
          done_ = true;
        }) {
    while (!started_) std::this_thread::sleep_for(1ms);
  }
  ~OtherWriter() { thread_.join(); }
  bool done() const { return done_; }
  bool saved() const { return saved_; }
  int ticks_while_held() const { return ticks_while_held_; }

 private:
  std::atomic<bool> started_ = false, done_ = false, saved_ = false;
  std::atomic<int> ticks_while_held_ = 0;
  std::thread thread_;
};

// Counts the ticks of a 5 ms timer on the loop while alive.
class LoopTicks {
 public:
  LoopTicks() : source_(g_timeout_add(5, tick, &ticks)) {}
  ~LoopTicks() { g_source_remove(source_); }
  std::atomic<int> ticks = 0;

 private:
  static gboolean tick(gpointer data) {
    ++*static_cast<std::atomic<int>*>(data);
    return G_SOURCE_CONTINUE;
  }
  guint source_;
};

// Starts the book run of library_with_run and runs the loop until its daemon's progress event is applied: that
// event has passed the cancellation check, which read library.json, so a lesson event after it finds the file
// unchanged and writes its lesson file before it needs the library.
bool start_book_run_past_progress(Harness& h) {
  if (!save_library(h.store(), library_with_run())) return false;
  const ResumeBookPack resume = resume_run();
  h.queue(resume);
  std::string seen;
  return testing_support::run_until([&] {
    seen += h.statuses();
    return seen.find("Progress(bận") != std::string::npos;
  });
}

// A lesson event of a book run reads and writes library.json off the UI loop: while another writer holds the
// file (and changes it in steps of its own), the loop goes on, the event waits, and then both changes are kept.
TEST(Supervisor, ABookEventWaitsForAnotherWriterOfTheLibraryOffTheLoopAndBothChangesAreKept) {
  Harness h(scenario({{kReady, kRead, kProgress, R"({"sleep_ms":300})", book_lesson_1(),
                       ev(R"({"type":"pack_complete","pack_id":"pack-book","saved_count":1,"failed_count":0})", true)}}));
  ASSERT_TRUE(start_book_run_past_progress(h));
  LoopTicks loop;
  const fs::path lesson = h.pack("pack-book") / "mot-b1.json";
  OtherWriter other(h.store(), [&] { return fs::exists(lesson); }, 300ms,
                    [](BookLibrary& lib) { lib.books.at(kBook).title = "Sách đã đổi tên"; }, loop.ticks);
  ASSERT_TRUE(testing_support::run_until([&] { return other.done(); }));
  EXPECT_GE(other.ticks_while_held(), 20) << "the loop stood still while the event waited for library.json";
  h.wait_for_ends(1);
  EXPECT_EQ(h.statuses(), "Done");
  ASSERT_TRUE(other.saved());
  const BookLibrary lib = load_library(h.store());
  EXPECT_EQ(lib.books.at(kBook).title, "Sách đã đổi tên");
  ASSERT_EQ(lib.runs[0].item_records.size(), 1u);
  EXPECT_EQ(lib.runs[0].item_records[0].status, BookSessionItemStatus::Saved);
  EXPECT_EQ(lib.runs[0].status, BookRunStatus::Completed);
}

// The author cancels the book run while its daemon is between progress events, and another change of theirs
// holds library.json on: the next progress event must read the file to see the cancellation, and reads it off the
// UI loop, which goes on meanwhile; then the run stops as cancelled.
TEST(Supervisor, AProgressEventAfterAnotherWritersSaveReadsTheLibraryOffTheLoop) {
  Harness h(scenario({{kReady, kRead, kProgress, R"({"sleep_ms":300})",
                       ev(R"({"type":"progress","step_title":"bận","step_n":2,"total_steps":3})", true),
                       R"({"sleep_ms":60000})"}}),
            [](SupervisorOptions& o) { o.launch.stop = {100ms, 100ms}; });
  ASSERT_TRUE(start_book_run_past_progress(h));
  LoopTicks loop;
  std::atomic<int> ticks_while_read_waits = -1;
  std::thread author([&, root = h.store()] {
    const auto held = hold_library();
    BookLibrary lib = load_library(root);
    lib.runs[0].status = BookRunStatus::Cancelled;
    if (!save_library(root, lib)) return;
    // The second progress event arrives about 300 ms after the first; the ticks from 350 ms on are those the loop
    // ran while that event's check waited for library.json.
    std::this_thread::sleep_for(350ms);
    const int before = loop.ticks;
    std::this_thread::sleep_for(250ms);
    ticks_while_read_waits = loop.ticks - before;
  });
  ASSERT_TRUE(testing_support::run_until([&] { return ticks_while_read_waits >= 0; }));
  author.join();
  EXPECT_GE(ticks_while_read_waits, 20) << "the loop stood still while a progress event waited for library.json";
  h.wait_for_ends(1);
  const std::string message = "book run " + kRun.text() + " was cancelled; its remaining work was stopped";
  EXPECT_EQ(h.statuses(), "Failed(" + message + ")");
  EXPECT_EQ(load_library(h.store()).runs[0].status, BookRunStatus::Cancelled);
}

// The window closes while an event's files are being written on a worker: the supervisor goes only once that
// step is over, so the step neither runs on freed state nor is cut off half-way.
TEST(Supervisor, ClosingTheWindowDuringAnEventsWritesWaitsForThem) {
  Harness h(scenario({{kReady, kRead, kProgress, R"({"sleep_ms":300})", book_lesson_1(),
                       R"({"sleep_ms":60000})"}}),
            [](SupervisorOptions& o) { o.launch.stop = {100ms, 100ms}; });
  ASSERT_TRUE(start_book_run_past_progress(h));
  LoopTicks loop;
  const fs::path lesson = h.pack("pack-book") / "mot-b1.json";
  {
    OtherWriter other(h.store(), [&] { return fs::exists(lesson); }, 200ms, [](BookLibrary&) {}, loop.ticks);
    ASSERT_TRUE(testing_support::run_until([&] { return fs::exists(lesson); }));
    // The event now waits for library.json on its worker; the window's end drops the supervisor.
    h.stop();
    EXPECT_TRUE(other.done()) << "the supervisor went before its step was over";
  }
  finish_daemon_stops(1s);
  const BookLibrary lib = load_library(h.store());
  ASSERT_EQ(lib.runs[0].item_records.size(), 1u);
  EXPECT_EQ(lib.runs[0].item_records[0].status, BookSessionItemStatus::Saved);
}

TEST(Supervisor, APlannedLessonIsCompletedOnlyByALessonThatWasSaved) {
  const std::string s1 = kSession1.text();
  Harness h(scenario({{kReady, kRead,
                       ev(R"({"type":"lesson","pack_order":1,"session_id":")" + s1 + R"(","payload":{"id":"x"}})",
                          true),
                       ev(R"({"type":"pack_complete","saved_count":0,"failed_count":1})", true)}}));
  ASSERT_TRUE(save_library(h.store(), library_with_run()));
  ResumeBookPack resume;
  resume.correlation = correlation();
  resume.pack_id = "pack-book";
  h.send(resume);
  const std::string failure = "invalid lesson payload: missing field `schema_version`";
  BookLibrary lib = load_library(h.store());
  EXPECT_EQ(lib.books.at(kBook).planned_lessons->at(0).status, PlannedLessonStatus{LessonFailed{failure}});
  ASSERT_EQ(lib.runs[0].item_records.size(), 1u);
  EXPECT_EQ(lib.runs[0].item_records[0].error, failure);
}

TEST(Supervisor, BookRunOutcomeAndLateEventsOfAFinishedRun) {
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"lesson","payload":)" + lesson_json("r1", "Run") + "}", true),
                       ev(R"({"type":"pack_complete","saved_count":0,"failed_count":0})", true),
                       kRead, ev(R"({"type":"error","message":"late"})", true)}}));
  ASSERT_TRUE(save_library(h.store(), library_with_run()));
  ResumeBookPack resume;
  resume.correlation = correlation();
  resume.pack_id = "pack-book";
  h.send(resume);
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.console.own(), (std::vector<std::string>{"Pack complete: 0 saved, 0 failed",
                                                       "Ignoring stale or inconsistent book pack complete event"}));
  EXPECT_EQ(h.revision(), 1u);
  auto run = load_library(h.store()).runs[0];
  EXPECT_EQ(run.status, BookRunStatus::Completed);
  EXPECT_EQ(run.result, engine::json::parse(lesson_json("r1", "Run")).value());
  EXPECT_EQ(run.error, std::nullopt);

  // A run-level error that the finished run no longer takes still ends the request that it answers.
  h.console.lines->clear();
  h.send(resume);
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Failed(late)");
  EXPECT_EQ(h.console.own(), std::vector<std::string>{"Ignoring stale book error event"});
  run = load_library(h.store()).runs[0];
  EXPECT_EQ(run.status, BookRunStatus::Completed);
  EXPECT_EQ(run.error, std::nullopt);
}

TEST(Supervisor, ABookRunThatSavedNoneOfItsSessionsEndsFailed) {
  const std::string s1 = kSession1.text();
  const std::string s2 = kSession2.text();
  const std::string error1 =
      ev(R"({"type":"error","pack_order":1,"session_id":")" + s1 + R"(","message":"quota"})", true);
  const std::string error2 =
      ev(R"({"type":"error","pack_order":2,"session_id":")" + s2 + R"(","message":"quota"})", true);
  const std::string lesson1 = ev(R"({"type":"lesson","pack_id":"pack-book","pack_order":1,"session_id":")" + s1 +
                                     R"(","payload":)" + lesson_json("b1", "Mot") + "}",
                                 true);
  struct Row {
    const char* name;
    std::vector<std::string> events;  // before the daemon's end of the run
    std::string complete;             // its counts
    std::string status;
    BookRunStatus run;
  };
  const std::vector<Row> rows = {
      {"every session failed", {error1, error2}, R"("saved_count":0,"failed_count":2)",
       "Failed(Book run finished without a saved lesson: 2 of 2 sessions failed)", BookRunStatus::Failed},
      {"one saved, one failed", {lesson1, error2}, R"("saved_count":1,"failed_count":1)", "Done",
       BookRunStatus::Partial},
      {"nothing to make", {}, R"("saved_count":0,"failed_count":0)", "Done", BookRunStatus::Completed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> steps{kReady, kRead};
    steps.insert(steps.end(), row.events.begin(), row.events.end());
    steps.push_back(ev(R"({"type":"pack_complete","pack_id":"pack-book",)" + row.complete + "}", true));
    Harness h(scenario({steps}));
    ASSERT_TRUE(save_library(h.store(), library_with_run()));
    const ResumeBookPack resume = resume_run();
    h.send(resume);
    EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) " + row.status);
    EXPECT_EQ(load_library(h.store()).runs[0].status, row.run);
  }
}

// A book run whose daemon is lost or never starts is generated no more: it must not stay active, shown as running
// in the background, but fail (or be partial) with why, so that it can be resumed.
TEST(Supervisor, ABookRunWhoseDaemonIsLostIsNotLeftActive) {
  const std::string s1 = kSession1.text();
  const std::string s2 = kSession2.text();
  const std::string lesson1 = ev(R"({"type":"lesson","pack_id":"pack-book","pack_order":1,"session_id":")" + s1 +
                                     R"(","payload":)" + lesson_json("b1", "Mot") + "}",
                                 true);
  const std::string error2 =
      ev(R"({"type":"error","pack_order":2,"session_id":")" + s2 + R"(","message":"quota"})", true);
  const std::string lost = "Connection to daemon lost";
  const std::string no_start = "Failed to start daemon: daemon exited before sending ready";
  using Item = BookSessionItemRecord;
  using S = BookSessionItemStatus;
  struct Row {
    const char* name;
    std::vector<std::string> steps;
    bool resumed;  // the run was prepared for a resume first: both sessions have a pending record
    std::string status;
    BookRunStatus run;
    std::vector<Item> items;
    std::optional<std::string> error;
  };
  const Item saved1{kSession1, 1, S::Saved, "b1", "mot-b1.json", std::nullopt};
  const std::vector<Row> rows = {
      {"lost after one saved session", {kReady, kRead, lesson1, R"({"exit":0})"}, false,
       "Starting Ready Progress(Connecting…, 0, 1) Failed(daemon closed stdout)", BookRunStatus::Partial, {saved1},
       lost},
      {"the daemon does not start", {R"({"exit":1})"}, false, "Starting Failed(" + no_start + ")",
       BookRunStatus::Failed, {}, no_start},
      {"a resumed run lost", {kReady, kRead, error2, R"({"exit":0})"}, true,
       "Starting Ready Progress(Connecting…, 0, 1) Failed(daemon closed stdout)", BookRunStatus::Failed,
       {Item{kSession1, 1, S::Failed, std::nullopt, std::nullopt, lost},
        Item{kSession2, 2, S::Failed, std::nullopt, std::nullopt, "quota"}},
       lost},
      {"lost with every session saved",
       {kReady, kRead, lesson1,
        ev(R"({"type":"lesson","pack_id":"pack-book","pack_order":2,"session_id":")" + s2 + R"(","payload":)" +
               lesson_json("b2", "Hai") + "}",
           true),
        R"({"exit":0})"},
       false, "Starting Ready Progress(Connecting…, 0, 1) Failed(daemon closed stdout)", BookRunStatus::Completed,
       {saved1, Item{kSession2, 2, S::Saved, "b2", "hai-b2.json", std::nullopt}}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(scenario({row.steps}));
    BookLibrary lib = library_with_run();
    ResumeBookPack resume = resume_run();
    if (row.resumed) {
      ASSERT_TRUE(prepare_resume(lib, kBook, kRun));
      resume.correlation.attempt_id = lib.runs[0].attempt_id;
    }
    ASSERT_TRUE(save_library(h.store(), lib));
    h.send(resume);
    EXPECT_EQ(h.statuses(), row.status);
    const BookRunRecord run = load_library(h.store()).runs[0];
    EXPECT_EQ(run.status, row.run);
    EXPECT_EQ(run.item_records, row.items);
    EXPECT_EQ(run.error, row.error);
  }
}

TEST(Supervisor, RunLevelErrorOfAResumedRunEndsTheRun) {
  // prepare_resume gives every session to generate a pending record, so the run no longer takes a run outcome;
  // the daemon's error for the whole request must still end it rather than leave it waiting, and the run, which
  // is generated no more, fails its sessions with the error instead of staying active.
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"error","message":"model unreachable"})", true), kRead,
                       ev(R"({"type":"pack_complete"})")}}));
  BookLibrary lib = library_with_run();
  ASSERT_TRUE(prepare_resume(lib, kBook, kRun));
  ASSERT_TRUE(save_library(h.store(), lib));
  ResumeBookPack resume;
  resume.correlation = correlation();
  resume.correlation.attempt_id = lib.runs[0].attempt_id;
  resume.pack_id = "pack-book";
  h.send(resume);
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Failed(model unreachable)");
  EXPECT_EQ(h.console.own(), std::vector<std::string>{});
  BookRunRecord failed = lib.runs[0];
  failed.status = BookRunStatus::Failed;
  failed.error = "model unreachable";
  for (auto& item : failed.item_records) {
    item.status = BookSessionItemStatus::Failed;
    item.error = "model unreachable";
  }
  EXPECT_EQ(load_library(h.store()).runs[0], failed);
  // The queue moves on: the next request runs on the same daemon.
  h.send(generate("pack-next"));
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.start_count(), 1);
}

TEST(Supervisor, PlanBookLessonsStoresThePlanOfTheAskedBookOnly) {
  const std::string other = "0190a1b2-c3d4-7e5f-8a9b-0000000000aa";
  Harness h(scenario({{kReady, kRead,
                       ev(R"({"type":"plan_book_lessons_response","book_id":")" + other + R"(","lessons":[]})"),
                       kRead,
                       ev(R"({"type":"plan_book_lessons_response","book_id":")" + kBook.text() +
                          R"(","lessons":[{"order":1,"title":"Một","topic_slug":"mot","source_text":"x",)"
                          R"("source_page_range":[1,4]},{"order":2,"title":"Hai","topic_slug":"hai","source_text":"y"}]})"),
                       kRead, ev(R"({"type":"error","message":"ocr failed"})"), kRead,
                       ev(R"({"type":"lesson","payload":{"id":1}})"), kRead,
                       ev(R"({"type":"lesson","payload":)" + lesson_json("p1", "Plan") + "}"), kRead,
                       ev(R"({"type":"plan_book_lessons_response","book_id":")" + other + R"(","lessons":[]})"),
                       kRead, ev(R"({"type":"error","message":"gone"})")}}));
  ASSERT_TRUE(save_library(h.store(), library_with_run()));
  // The answer names another book: that book's plan is not replaced, and the asked book's planning fails
  // instead of waiting for an answer that will not come.
  const std::string mismatch =
      "PlanBookLessons response for book " + other + " while planning book " + kBook.text();
  h.send(PlanBookLessons{kBook, "/store/books/b/preview.pdf", "vie+eng", std::nullopt});
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Failed(" + mismatch + ")");
  EXPECT_EQ(h.console.own(), std::vector<std::string>{mismatch});
  EXPECT_EQ(load_library(h.store()).books.at(kBook).ocr_status, OcrStatus{OcrFailed{mismatch}});
  EXPECT_EQ(h.revision(), 1u);

  h.console.lines->clear();
  h.send(PlanBookLessons{kBook, "/store/books/b/preview.pdf", "vie+eng", std::nullopt});
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.console.own(),
            std::vector<std::string>{"PlanBookLessons response for book " + kBook.text() + ": 2 lessons"});
  EXPECT_EQ(h.revision(), 2u);
  BookLibrary lib = load_library(h.store());
  const auto& planned = *lib.books.at(kBook).planned_lessons;
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_EQ(planned[0].title, "Một");
  EXPECT_EQ(planned[0].source_page_range, (std::pair{1u, 4u}));
  EXPECT_EQ(planned[1].source_page_range, std::nullopt);
  EXPECT_EQ(lib.books.at(kBook).ocr_status, OcrStatus{StatusReady{}});

  h.send(PlanBookLessons{kBook, "p.pdf", std::nullopt, std::nullopt});
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Failed(ocr failed)");
  EXPECT_EQ(load_library(h.store()).books.at(kBook).ocr_status, OcrStatus{OcrFailed{"ocr failed"}});
  EXPECT_EQ(h.revision(), 3u);

  // A lesson that ends a run is a success only when it was read and saved; either way the planning got no plan,
  // and the book is failed for it (one library save each).
  h.send(PlanBookLessons{kBook, "p.pdf", std::nullopt, std::nullopt});
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Failed(invalid lesson payload: invalid type: integer `1`, "
                          "expected a string)");

  // During planning every lesson replaces the draft, and one without a pack goes straight into data_dir.
  h.set_draft(engine::json::Value("draft"));
  h.send(PlanBookLessons{kBook, "p.pdf", std::nullopt, std::nullopt});
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Done");
  EXPECT_EQ(h.draft(), engine::json::parse(lesson_json("p1", "Plan")).value());
  EXPECT_TRUE(fs::exists(h.data_dir() / file_name("p1", "Plan")));

  // A book that is not in the library.
  h.console.lines->clear();
  const Uuid other_id = *Uuid::parse(other);
  h.send(PlanBookLessons{other_id, "p.pdf", std::nullopt, std::nullopt});
  h.send(PlanBookLessons{other_id, "p.pdf", std::nullopt, std::nullopt});
  EXPECT_EQ(h.statuses(), "Progress(Connecting…, 0, 1) Done Progress(Connecting…, 0, 1) Failed(gone)");
  EXPECT_EQ(h.console.own(), (std::vector<std::string>{"PlanBookLessons response for book " + other + ": 0 lessons",
                                                       "PlanBookLessons: book " + other + " not found in library",
                                                       "PlanBookLessons error: book " + other +
                                                           " not found in library"}));
  EXPECT_EQ(h.revision(), 5u);
}

// A planning request that ends without the daemon's answer leaves its book failed with the reason, shown in the
// book column and kept across restarts, instead of "processing" for good.
TEST(Supervisor, APlanningThatEndsWithoutItsAnswerLeavesTheBookFailed) {
  struct Row {
    const char* name;
    std::vector<std::string> steps;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"the daemon does not start", {R"({"out":"{\"type\":\"ready\",\"schema_versions\":[\"3.0\"]}"})"},
       "Failed to start daemon: schema version mismatch: daemon offered [\"3.0\"], app supports [\"2.0\"]"},
      {"the daemon dies while planning", {kReady, kRead, R"({"exit":9})"}, "daemon closed stdout"},
      {"the daemon goes silent", {kReady, kRead, R"({"sleep_ms":60000})"}, "daemon sent no event for 1 s"},
      {"a lesson instead of a plan",
       {kReady, kRead, ev(R"({"type":"lesson","payload":)" + lesson_json("p1", "P") + "}")},
       "planning ended without a plan from the daemon"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(scenario({row.steps}), [](SupervisorOptions& o) {
      o.event_timeout = 1s;
      o.launch.stop = {100ms, 100ms};
    });
    BookLibrary lib = library_with_run();
    lib.books.at(kBook).ocr_status = OcrProcessing{0.0f};
    ASSERT_TRUE(save_library(h.store(), lib));
    h.send(PlanBookLessons{kBook, "p.pdf", "vie+eng", std::nullopt});
    // The book is marked on a worker after the run's status is set, and the views are told.
    const OcrStatus failed{OcrFailed{row.reason}};
    EXPECT_TRUE(testing_support::run_until([&] {
      return h.revision() >= 1 && load_library(h.store()).books.at(kBook).ocr_status == failed;
    })) << "the book's planning is not marked failed";
  }
}

// At start no daemon holds a planning request made before: a book still "processing" then (the program was
// killed before the plan came) is marked failed as interrupted; the other books are left alone.
TEST(Supervisor, PlanningLeftUnderWayByAnEarlierRunIsInterrupted) {
  testing_support::TempDir store;
  BookLibrary lib = library_with_run();
  lib.books.at(kBook).ocr_status = OcrProcessing{0.4f};
  BookSession ready = lib.books.at(kBook);
  ready.id = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0000000000bb");
  ready.ocr_status = StatusReady{};
  lib.books.emplace(ready.id, ready);
  ASSERT_TRUE(save_library(store.path(), lib));
  auto marked = app::fail_interrupted_planning(store.path(), "bị gián đoạn");
  ASSERT_TRUE(marked);
  EXPECT_EQ(*marked, 1u);
  BookLibrary after = load_library(store.path());
  EXPECT_EQ(after.books.at(kBook).ocr_status, OcrStatus{OcrFailed{"bị gián đoạn"}});
  EXPECT_EQ(after.books.at(ready.id).ocr_status, OcrStatus{StatusReady{}});
  EXPECT_EQ(after.runs, lib.runs);
  // Nothing left under way: nothing is written.
  const auto written = fs::last_write_time(app::library_path(store.path()));
  EXPECT_EQ(app::fail_interrupted_planning(store.path(), "x").value_or(99), 0u);
  EXPECT_EQ(fs::last_write_time(app::library_path(store.path())), written);

  // The supervisor does it as it starts, before any request, and tells the views to reload.
  Harness h(scenario({{kReady, kRead, ev(R"({"type":"pack_complete"})")}}),
            [&](SupervisorOptions& o) { ASSERT_TRUE(save_library(*o.storage_root, lib)); });
  h.send(generate("pack-a"));
  EXPECT_EQ(load_library(h.store()).books.at(kBook).ocr_status,
            OcrStatus{OcrFailed{"planning was interrupted: the program ended before the daemon's plan arrived"}});
  EXPECT_GE(h.revision(), 1u);
}

// A pack manifest is JSON text: a source name that is not UTF-8 would make it unreadable, and the pack could not
// be restored. Its invalid bytes are replaced, one U+FFFD each.
TEST(Supervisor, ASourceNameThatIsNotUtf8StillGivesAReadableManifest) {
  Harness h(scenario({{kReady, kRead,
                       ev(R"({"type":"pack_plan","items":[)"
                          R"({"order":1,"title":"A","topic_slug":"a","source_text":"x"}]})"),
                       ev(R"({"type":"lesson","pack_order":1,"payload":)" + lesson_json("l1", "A") + "}"),
                       ev(R"({"type":"pack_complete"})")}}));
  GeneratePack g = generate("pack-a");
  g.source_filename = "bad-\xff\xfe.md";
  h.send(g);
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  auto manifest = load_pack_manifest(h.pack("pack-a"));
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->source_filename, "bad-\xEF\xBF\xBD\xEF\xBF\xBD.md");
}

TEST(Supervisor, ChattyDaemonAndVeryLongLines) {
  const std::string long_title(2'000'000, 'd');
  Harness h(scenario({{kReady, kRead, R"({"err_flood":5000})", R"({"err_hex":"ff0a"})",
                       ev(R"({"type":"lesson","payload":)" + lesson_json("long", long_title) + "}"),
                       R"({"err_flood":100})", ev(R"({"type":"pack_complete"})")}}));
  h.send(generate("pack-a"));
  EXPECT_EQ(h.statuses(), "Starting Ready Progress(Connecting…, 0, 1) Done");
  bool found = false;
  for (const auto& entry : fs::directory_iterator(h.pack("pack-a"))) {
    if (entry.path().filename().string().ends_with("-long.json")) {
      auto read = read_lesson_file(entry.path());
      ASSERT_TRUE(read);
      EXPECT_EQ(read->lesson.lesson.title, long_title);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  ASSERT_TRUE(testing_support::run_until([&] { return h.console.lines->size() >= 5101; }));
  EXPECT_EQ((*h.console.lines)[5000], "[daemon stderr] \xEF\xBF\xBD");
}

}  // namespace
}  // namespace app
