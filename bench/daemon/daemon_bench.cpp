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

#include <glib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/supervisor/supervisor.hpp"
#include "bench_support.hpp"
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

std::string lesson_line(int i) {
  std::string text;
  while (text.size() < 49'000) text += "Phân số " + std::to_string(i) + " là một phần của tổng thể. ";
  std::string steps = R"([{"id":"s1","blocks":[{"type":"text","id":"t1","version":{"major":1,"minor":0},"content":")" +
                      text + R"("}]}])";
  return R"({"type":"lesson","pack_order":)" + std::to_string(i + 1) +
         R"(,"payload":{"id":"l)" + std::to_string(i) +
         R"(","schema_version":{"major":1,"minor":0},"title":"Bài )" + std::to_string(i) +
         R"(","domain":"math","objective_id":"o","estimated_seconds":60,"steps":)" + steps +
         R"(,"signals":{}}})";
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

// Records when a signal was written.
template <class T>
class Stamps final : public ui::detail::Observer {
 public:
  explicit Stamps(ui::Signal<T> s) : s_(std::move(s)) { subscribe(); }
  void on_notify() override {
    times.push_back(Clock::now());
    subscribe();
  }
  std::vector<Clock::time_point> times;

 private:
  void subscribe() {
    begin_run();
    ui::detail::TrackingScope scope(this);
    (void)s_.read();
  }
  ui::Signal<T> s_;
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

// Starts the supervisor, warms the daemon up with one request, then times the second request until Done.
SupervisorRun through_supervisor(const std::string& lines) {
  testing_support::TempDir work;
  testing_support::write_text(work / "lines.jsonl", lines);
  testing_support::StandIn standin(scenario(work / "lines.jsonl"));
  testing_support::Console console;
  testing_support::LoopRuntime loop;
  app::Settings settings;
  settings.data_dir = work / "lessons";
  const app::AppSignals signals = app::AppSignals::create(settings);
  app::SupervisorOptions options;
  options.launch = standin.launch(console);
  options.storage_root = work / "store";
  options.interpreter = [](const app::Settings&) { return std::string("python3"); };
  ui::Channel<app::DaemonRequest> channel;
  loop.runtime.spawn(app::daemon_supervisor(channel, signals, options));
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
  return 0;
}
