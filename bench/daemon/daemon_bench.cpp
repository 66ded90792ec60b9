// daemon_bench: event lines through the daemon supervisor (read, decode, apply, save) against reading and
// discarding the same lines with the daemon handle's own line reader. The stand-in daemon copies prepared event
// lines to its standard output, so the producer is not what is measured.
//
//   figure daemon_progress_supervisor <n> events/s     100,000 progress events through the supervisor
//   figure daemon_progress_line_reader <n> events/s    the same lines read and dropped by the line reader (no
//                                                      decoding, no applying)
//   figure daemon_progress_supervisor_cpu <n> ns/event the loop thread's processor time per event, and the same
//   figure daemon_progress_line_reader_cpu <n> ns/event  for the line reader
//   ratio daemon_progress_vs_line_reader <ours/peer>   by processor time; goal: at least 0.8
//   spread daemon_progress_vs_line_reader <min> <max>
// The wall-clock rates follow the pipe and the scheduler (the consumer waits on the producer whenever it is the
// faster one) far more than the work per event, so the ratio compares processor time. Each round runs both sides
// back to back; the ratio is the median of the rounds' ratios, with their spread. The figures are the medians.
//   figure daemon_lesson_supervisor <n> events/s       200 lesson events of about 50 KB, each saved as a lesson file
//   figure daemon_lesson_apply_median <ms> ms          per lesson event: read, decode, save, manifest, curriculum;
//                                                      goal: below 5 ms
//   figure daemon_book_event_ui_longest_stall <ms> ms  a book run of 20 lessons against a library.json of 500
//                                                      books and 2,000 runs (about 11 MB): the longest the loop
//                                                      went without running a 1 ms timeout of its own while the
//                                                      run's events were applied
//   figure daemon_book_event_ui_stall_median <ms> ms   the median of those gaps that were over 2 ms (0: none)
//   figure daemon_book_lesson_applied_median <ms> ms   per lesson event of that run: from the change of the status by
//                                                      the progress event sent just before it to the library
//                                                      revision of its item reconciled in library.json
// Each item of the book run is an item_status "running" event, four progress events and a lesson event of a few
// KB. The stand-in pauses after every event that reads or writes library.json, as a daemon's events come apart
// (its model calls lie between them), so that a stall is what one event holds the loop for; only the third
// progress event and the lesson come together, the progress event marking when the lesson arrived. The fourth
// progress event ends the item: the events are applied one after another, so the last revision before its status
// is its lesson's. The bench fails unless the run ends Done with every item of the run saved in library.json.

#include <glib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/supervisor/supervisor.hpp"
#include "bench_support.hpp"
#include "book_library.hpp"
#include "support/glib_loop.hpp"
#include "support/stand_in.hpp"
#include "testing/env.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kProgressEvents = 100'000;
constexpr int kLessonEvents = 200;
// The progress runs alternate between the supervisor and its peer, one round measuring both: a busy moment of a
// loaded machine then weighs on one round's ratio rather than on one side.
constexpr int kProgressRounds = 9;
constexpr int kBookItems = 20;
constexpr int kBookLibraryBooks = 500;  // and four runs a book
// The stand-in's pause after an event that reads or writes library.json: longer than such an event takes.
constexpr int kBookEventPauseMs = 150;

// Lesson `i` as the daemon sends it, its one text block at least `text_bytes` long.
std::string lesson_payload(int i, std::size_t text_bytes) {
  std::string text;
  while (text.size() < text_bytes) text += "Phân số " + std::to_string(i) + " là một phần của tổng thể. ";
  std::string steps = R"([{"id":"s1","blocks":[{"type":"text","id":"t1","version":{"major":1,"minor":0},"content":")" +
                      text + R"("}]}])";
  return R"({"id":"l)" + std::to_string(i) + R"(","schema_version":{"major":1,"minor":0},"title":"Bài )" +
         std::to_string(i) + R"(","domain":"math","objective_id":"o","estimated_seconds":60,"steps":)" + steps +
         R"(,"signals":{}})";
}

std::string lesson_line(int i) {
  return R"({"type":"lesson","pack_order":)" + std::to_string(i + 1) + R"(,"payload":)" + lesson_payload(i, 49'000) +
         "}";
}

std::string progress_lines() {
  std::string out;
  for (int i = 0; i < kProgressEvents; ++i) {
    out += R"({"type":"progress","step_title":"Bước )" + std::to_string(i) + R"(","step_n":)" + std::to_string(i) +
           R"(,"total_steps":10000})" + "\n";
  }
  return out + R"({"type":"pack_complete"})" + "\n";
}

std::string lesson_lines() {
  std::string out = R"({"type":"pack_plan","items":[)";
  for (int i = 0; i < kLessonEvents; ++i) {
    if (i) out += ',';
    out += R"({"order":)" + std::to_string(i + 1) + R"(,"title":"Bài","topic_slug":"bai","source_text":"x"})";
  }
  out += "]}\n";
  for (int i = 0; i < kLessonEvents; ++i) out += lesson_line(i) + "\n";
  return out + R"({"type":"pack_complete"})" + "\n";
}

std::string scenario(const fs::path& lines) {
  return R"({"starts":[[{"out":"{\"type\":\"ready\"}"},{"read":true},{"event":{"type":"pack_complete"}},)"
         R"({"read":true},{"cat_file":")" +
         lines.string() + R"("}]]})";
}

// Runs the loop until `done()`, blocking in the loop while nothing is due: the tests' helper polls with short
// sleeps, which would put its sleeps into the times measured here.
bool iterate_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = Clock::now() + limit;
  const guint wake = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (Clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  return ok;
}

// Records when a signal was written, and what `keep` takes of each value written (nothing without it).
template <class T, class Kept = std::monostate>
class Stamps final : public ui::detail::Observer {
 public:
  explicit Stamps(ui::Signal<T> s, std::function<Kept(const T&)> keep = {}) : s_(std::move(s)), keep_(std::move(keep)) {
    subscribe();
  }
  void on_notify() override {
    times.push_back(Clock::now());
    if (keep_) kept.push_back(keep_(s_.peek()));
    subscribe();
  }
  std::vector<Clock::time_point> times;
  std::vector<Kept> kept;

 private:
  void subscribe() {
    begin_run();
    ui::detail::TrackingScope scope(this);
    (void)s_.read();
  }
  ui::Signal<T> s_;
  std::function<Kept(const T&)> keep_;
};

app::GeneratePack request(const std::string& pack_id) {
  app::GeneratePack g;
  g.pack_id = pack_id;
  g.difficulty = "beginner";
  return g;
}

// Processor time of the calling thread (user and system), in seconds.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double seconds = 1e9;  // wall clock
  double cpu = 1e9;      // the loop thread's processor time
};

struct SupervisorRun {
  Timing timing;
  std::vector<Clock::time_point> view_times;
};

app::Settings settings_in(const fs::path& work) {
  app::Settings settings;
  settings.data_dir = work / "lessons";
  return settings;
}

// The supervisor on the loop against the stand-in daemon playing `scenario_text`: lessons under work/lessons,
// library.json in work/store.
struct Rig {
  Rig(const fs::path& work, const std::string& scenario_text)
      : standin(scenario_text), signals(app::AppSignals::create(settings_in(work))) {
    app::SupervisorOptions options;
    options.launch = standin.launch(console);
    options.storage_root = work / "store";
    options.interpreter = [](const app::Settings&) { return std::string("python3"); };
    loop.runtime.spawn(app::daemon_supervisor(channel, signals, options));
  }
  testing_support::StandIn standin;
  testing_support::Console console;
  testing_support::LoopRuntime loop;
  const app::AppSignals signals;
  ui::Channel<app::DaemonRequest> channel;
};

// Starts the supervisor, warms the daemon up with one request, then times the second request until Done.
SupervisorRun through_supervisor(const std::string& lines) {
  testing_support::TempDir work;
  testing_support::write_text(work / "lines.jsonl", lines);
  Rig rig(work.path(), scenario(work / "lines.jsonl"));
  const app::AppSignals& signals = rig.signals;
  ui::Channel<app::DaemonRequest>& channel = rig.channel;
  const auto done = [&] { return signals.daemon_status.peek().kind == app::DaemonStatus::Kind::Done; };

  channel.send(request("pack-warm"));
  iterate_until(done);
  Stamps<std::optional<app::PackProgress>> views(signals.pack_run_view);
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  channel.send(request("pack-bench"));
  iterate_until([&] { return signals.daemon_status.peek().kind != app::DaemonStatus::Kind::Done; });
  iterate_until(done);
  SupervisorRun r;
  r.timing.cpu = thread_cpu_seconds() - cpu_start;
  r.timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.view_times = views.times;
  return r;
}

ui::Task<void> discard_lines(app::DaemonHandle* daemon, std::size_t lines, Timing* timing, bool* finished) {
  std::string line = R"({"type":"generate_pack"})" "\n";
  auto warm = daemon->write(line);
  co_await warm;
  auto first = daemon->read_line();
  co_await first;
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  auto again = daemon->write(line);
  co_await again;
  for (std::size_t i = 0; i < lines; ++i) {
    auto next = daemon->read_line();
    auto got = co_await next;
    if (!got || !*got) break;
  }
  timing->cpu = thread_cpu_seconds() - cpu_start;
  timing->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *finished = true;
}

ui::Task<void> start_into(std::expected<app::DaemonHandle, std::string>* out, app::DaemonLaunch launch) {
  auto start = app::spawn_daemon("python3", std::move(launch));
  *out = co_await start;
}

// The daemon handle's own line reader over the same pipe, every line read and dropped.
Timing line_reader(const std::string& lines, std::size_t event_lines) {
  testing_support::TempDir work;
  testing_support::write_text(work / "lines.jsonl", lines);
  testing_support::StandIn standin(scenario(work / "lines.jsonl"));
  testing_support::Console console;
  testing_support::LoopRuntime loop;
  std::expected<app::DaemonHandle, std::string> daemon = std::unexpected(std::string());
  loop.run(start_into(&daemon, standin.launch(console)));
  Timing timing;
  if (!daemon) return timing;
  bool finished = false;
  loop.runtime.spawn(discard_lines(&*daemon, event_lines, &timing, &finished));
  iterate_until([&] { return finished; });
  return timing;
}

// ---- A book run against a large library.json

struct BookRun {
  app::BookLibrary library;
  app::ResumeBookPack request;
  std::vector<app::Uuid> sessions;
};

// The large library with one more book, its mapping of kBookItems sessions, and an active run over all of them,
// the last of the runs, which the request names.
BookRun book_run() {
  BookRun b;
  b.library = bench::big_library(kBookLibraryBooks);
  const app::BookSession book = bench::mapped_book("Sách đang tạo", kBookItems * 10, kBookItems, 10, 1);
  app::BookRunRecord run = bench::run_of(book);
  for (const auto& s : book.mapping->sessions) b.sessions.push_back(s.id);
  b.request.correlation = app::IpcCorrelation{.request_id = run.request_id,
                                              .book_id = book.id,
                                              .run_id = run.snapshot.run_id,
                                              .attempt_id = run.attempt_id,
                                              .source_identity = run.snapshot.source_identity,
                                              .preview_revision = run.snapshot.preview_revision,
                                              .mapping_revision = run.snapshot.mapping_revision};
  b.request.pack_id = "pack-book";
  b.request.pack_slug = "book";
  b.request.difficulty = "beginner";
  b.request.session_inputs = run.snapshot.session_inputs;
  b.library.books.emplace(book.id, book);
  b.library.runs.push_back(std::move(run));
  return b;
}

std::string book_step_title(int item, const std::string& step) {
  return "Bài " + std::to_string(item) + " · " + step;
}

// The daemon warms up with one pack request, then answers the book run's request with its events, each with the
// request's correlation.
std::string book_scenario(const std::vector<app::Uuid>& sessions) {
  std::string steps = R"({"out":"{\"type\":\"ready\"}"},{"read":true},{"event":{"type":"pack_complete"}},)"
                      R"({"read":true})";
  const auto event = [&](const std::string& json, bool pause) {
    steps += R"(,{"event":)" + json + R"(,"echo":true})";
    if (pause) steps += R"(,{"sleep_ms":)" + std::to_string(kBookEventPauseMs) + "}";
  };
  const auto progress = [&](int item, const std::string& step, int n, bool pause) {
    event(R"({"type":"progress","step_title":")" + book_step_title(item, step) + R"(","step_n":)" +
              std::to_string(n) + R"(,"total_steps":4})",
          pause);
  };
  for (int i = 0; i < kBookItems; ++i) {
    const int item = i + 1;
    const std::string order = std::to_string(item);
    const std::string session = sessions[static_cast<std::size_t>(i)].text();
    event(R"({"type":"item_status","pack_id":"pack-book","pack_order":)" + order +
              R"(,"status":"running","session_id":")" + session + R"("})",
          true);
    progress(item, "dàn ý", 1, true);
    progress(item, "nội dung", 2, false);
    progress(item, "kiểm tra", 3, false);
    event(R"({"type":"lesson","pack_id":"pack-book","pack_order":)" + order + R"(,"session_id":")" + session +
              R"(","payload":)" + lesson_payload(i, 3'000) + "}",
          true);
    progress(item, "xong", 4, true);
  }
  event(R"({"type":"pack_complete","pack_id":"pack-book","saved_count":)" + std::to_string(kBookItems) +
            R"(,"failed_count":0})",
        false);
  return R"({"starts":[[)" + steps + "]]}";
}

// The gaps between the firings of a 1 ms timeout on the loop, in ms: how long the loop was held each time.
class LoopGaps {
 public:
  LoopGaps() : last_(Clock::now()), source_(g_timeout_add(1, tick, this)) {}
  ~LoopGaps() { stop(); }
  void stop() {
    if (source_) g_source_remove(source_);
    source_ = 0;
  }
  std::vector<double> gaps;

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<LoopGaps*>(data);
    const auto now = Clock::now();
    self->gaps.push_back(std::chrono::duration<double, std::milli>(now - self->last_).count());
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  Clock::time_point last_;
  guint source_ = 0;
};

struct BookFigures {
  double longest_stall = 0;
  double stall_median = 0;
  double applied_median = 0;
};

// Runs the book run through the supervisor; exits with an error when a lesson was not applied.
BookFigures through_supervisor_book_run() {
  testing_support::TempDir work;
  BookRun b = book_run();
  if (!app::save_library(work / "store", b.library)) {
    std::fprintf(stderr, "daemon_bench: cannot write library.json\n");
    std::exit(1);
  }
  Rig rig(work.path(), book_scenario(b.sessions));
  const app::AppSignals& signals = rig.signals;
  ui::Channel<app::DaemonRequest>& channel = rig.channel;
  const auto ended = [&] {
    const auto kind = signals.daemon_status.peek().kind;
    return kind == app::DaemonStatus::Kind::Done || kind == app::DaemonStatus::Kind::Failed;
  };

  channel.send(request("pack-warm"));
  iterate_until(ended);
  Stamps<app::DaemonStatus, std::string> statuses(signals.daemon_status,
                                                   [](const app::DaemonStatus& st) { return st.text; });
  Stamps<std::uint64_t> revisions(signals.library_revision);
  LoopGaps loop_gaps;
  channel.send(b.request);
  iterate_until([&] { return !ended(); });
  const bool finished = iterate_until(ended);
  loop_gaps.stop();

  const app::DaemonStatus& last = signals.daemon_status.peek();
  if (!finished || last.kind != app::DaemonStatus::Kind::Done) {
    std::fprintf(stderr, "daemon_bench: the book run did not end Done: %s\n", last.text.c_str());
    std::exit(1);
  }
  const app::BookLibrary library = app::load_library(work / "store");
  const app::BookRunRecord& run = library.runs.back();
  const auto saved = std::count_if(run.item_records.begin(), run.item_records.end(), [](const auto& r) {
    return r.status == app::BookSessionItemStatus::Saved;
  });
  if (run.snapshot.run_id != *b.request.correlation.run_id || saved != kBookItems ||
      run.item_records.size() != static_cast<std::size_t>(kBookItems)) {
    std::fprintf(stderr, "daemon_bench: %d of %d items of the book run saved in library.json\n",
                 static_cast<int>(saved), kBookItems);
    std::exit(1);
  }

  // Per item: from the status of its third progress event (the lesson came with it) to the last revision before
  // the status of its fourth.
  const auto status_time = [&](const std::string& text) -> std::optional<Clock::time_point> {
    for (std::size_t i = 0; i < statuses.kept.size(); ++i)
      if (statuses.kept[i] == text) return statuses.times[i];
    return std::nullopt;
  };
  std::vector<double> applied;
  for (int item = 1; item <= kBookItems; ++item) {
    const auto from = status_time(book_step_title(item, "kiểm tra"));
    const auto to = status_time(book_step_title(item, "xong"));
    std::optional<Clock::time_point> reconciled;
    for (const auto t : revisions.times)
      if (from && to && t > *from && t < *to) reconciled = t;
    if (!reconciled) {
      std::fprintf(stderr, "daemon_bench: no library revision for the lesson of book item %d\n", item);
      std::exit(1);
    }
    applied.push_back(std::chrono::duration<double, std::milli>(*reconciled - *from).count());
  }

  BookFigures f;
  std::vector<double> stalls;
  for (const double gap : loop_gaps.gaps) {
    f.longest_stall = std::max(f.longest_stall, gap);
    if (gap > 2) stalls.push_back(gap);
  }
  f.stall_median = bench::median(stalls);
  f.applied_median = bench::median(applied);
  return f;
}

}  // namespace

// `--progress-rounds N` runs N rounds of the progress events alone (for a profiler, which runs far slower).
int main(int argc, char** argv) {
  int rounds = kProgressRounds;
  const bool progress_only = argc > 2 && std::string_view(argv[1]) == "--progress-rounds";
  if (progress_only) rounds = std::max(1, std::atoi(argv[2]));
  const std::string progress = progress_lines();
  const std::string lessons = lesson_lines();
  const double progress_events = kProgressEvents + 1;
  const double lesson_events = kLessonEvents + 2;

  std::vector<double> sup_seconds, sup_cpu, reader_seconds, reader_cpu, ratios;
  for (int round = 0; round < rounds; ++round) {
    // The order within a round alternates too, so that neither side always runs on a warmer machine.
    Timing sup, reader;
    if (round % 2 == 0) {
      sup = through_supervisor(progress).timing;
      reader = line_reader(progress, kProgressEvents + 1);
    } else {
      reader = line_reader(progress, kProgressEvents + 1);
      sup = through_supervisor(progress).timing;
    }
    sup_seconds.push_back(sup.seconds);
    sup_cpu.push_back(sup.cpu);
    reader_seconds.push_back(reader.seconds);
    reader_cpu.push_back(reader.cpu);
    ratios.push_back(reader.cpu / sup.cpu);
  }
  if (progress_only) {
    std::printf("figure daemon_progress_supervisor_cpu %.0f ns/event\n", bench::median(sup_cpu) / progress_events * 1e9);
    std::printf("figure daemon_progress_line_reader_cpu %.0f ns/event\n",
                bench::median(reader_cpu) / progress_events * 1e9);
    bench::print_ratio("daemon_progress_vs_line_reader", ratios);
    return 0;
  }
  const auto sup_lessons = through_supervisor(lessons);

  // The pack view changes once for the plan, then once per saved lesson: the gaps between those changes are the
  // time each lesson event took from its line to its saved file, manifest and curriculum.
  std::vector<double> gaps;
  for (std::size_t i = 2; i + 1 < sup_lessons.view_times.size() && gaps.size() < kLessonEvents; ++i) {
    gaps.push_back(std::chrono::duration<double, std::milli>(sup_lessons.view_times[i] -
                                                             sup_lessons.view_times[i - 1])
                       .count());
  }
  const double median = bench::median(gaps);

  std::printf("figure daemon_progress_supervisor %.0f events/s\n", progress_events / bench::median(sup_seconds));
  std::printf("figure daemon_progress_line_reader %.0f events/s\n", progress_events / bench::median(reader_seconds));
  std::printf("figure daemon_progress_supervisor_cpu %.0f ns/event\n", bench::median(sup_cpu) / progress_events * 1e9);
  std::printf("figure daemon_progress_line_reader_cpu %.0f ns/event\n",
              bench::median(reader_cpu) / progress_events * 1e9);
  bench::print_ratio("daemon_progress_vs_line_reader", ratios);
  std::printf("figure daemon_lesson_supervisor %.0f events/s\n", lesson_events / sup_lessons.timing.seconds);
  std::printf("figure daemon_lesson_apply_median %.3f ms\n", median);
  std::fflush(stdout);
  const BookFigures book = through_supervisor_book_run();
  std::printf("figure daemon_book_event_ui_longest_stall %.1f ms\n", book.longest_stall);
  std::printf("figure daemon_book_event_ui_stall_median %.1f ms\n", book.stall_median);
  std::printf("figure daemon_book_lesson_applied_median %.1f ms\n", book.applied_median);
  return 0;
}
