// Runs `learn validate` and `learn adapt --check` once per file over 1,000 generated lesson files, one process
// per file, and `python3 -m json.tool` over the same files as the floor a user would otherwise reach for.
// Prints "figure" lines (files per second, median wall time of one invocation) and "ratio" lines (peer time
// divided by ours; above 1 means `learn` is faster). Progress and the interpreter used go to standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lesson.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;

engine::Version v1{1, 0};

// A lesson of a realistic size and mix: 3 to 6 steps of 2 to 5 blocks of every common kind.
engine::Lesson make_lesson(int n) {
  engine::Lesson l;
  l.id = "lesson-" + std::to_string(n);
  l.schema_version = v1;
  l.title = "Phân số và số thập phân, bài " + std::to_string(n);
  l.domain = "math";
  l.language = "vi";
  l.objective_id = "obj-" + std::to_string(n);
  l.estimated_seconds = 600;
  int steps = 3 + n % 4;
  for (int s = 0; s < steps; ++s) {
    engine::Step step;
    step.id = "s" + std::to_string(s + 1);
    step.title = "Bước " + std::to_string(s + 1);
    int blocks = 2 + (n + s) % 4;
    for (int b = 0; b < blocks; ++b) {
      std::string id = "blk-" + std::to_string(s) + "-" + std::to_string(b);
      switch ((n + s + b) % 5) {
        case 0:
          step.blocks.emplace_back(engine::TextBlock{id, v1,
                                                     "Một phân số gồm tử số và mẫu số. Ta so sánh hai phân số bằng "
                                                     "cách quy đồng mẫu số rồi so sánh các tử số với nhau."});
          break;
        case 1:
          step.blocks.emplace_back(engine::MultipleChoiceBlock{
              id, v1, "Phân số nào lớn hơn?", {{"a", "1/2"}, {"b", "1/3"}, {"c", "2/5"}}, "a", "Vì 1/2 = 0,5."});
          break;
        case 2:
          step.blocks.emplace_back(engine::NumericInputBlock{id, v1, "Viết 3/4 dưới dạng số thập phân.", 0.75, 0.001,
                                                             std::nullopt, "answer_" + id, std::nullopt});
          break;
        case 3:
          step.blocks.emplace_back(engine::MathDisplayBlock{id, v1, "\\frac{3}{4} = 0{,}75"});
          break;
        default:
          step.blocks.emplace_back(engine::FlashcardBlock{id, v1, "Mẫu số", "Số nằm dưới gạch phân số"});
          break;
      }
    }
    l.steps.push_back(std::move(step));
  }
  l.signals["score"] = engine::Signal{engine::SignalType::Number, engine::json::Value(0)};
  return l;
}

// Wall time of one run of `argv` with its output sent to /dev/null; -1 when it could not start or failed.
double run_once(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

struct Result {
  double median_ms = 0;
  double files_per_s = 0;
  bool ok = true;
};

Result run_all(const std::vector<std::string>& prefix, const std::vector<fs::path>& files) {
  std::vector<double> times;
  times.reserve(files.size());
  Result r;
  auto start = Clock::now();
  for (const fs::path& f : files) {
    std::vector<std::string> argv = prefix;
    argv.push_back(f.string());
    double ms = run_once(argv);
    if (ms < 0) r.ok = false;
    times.push_back(ms);
  }
  double total_s = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(times.begin(), times.end());
  r.median_ms = times[times.size() / 2];
  r.files_per_s = static_cast<double>(files.size()) / total_s;
  return r;
}

// The interpreter that `python3` on the search path really is (a version-manager shim would otherwise add its
// own start-up to every run of the floor).
std::string resolve_python() {
  std::FILE* p = ::popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r");
  if (!p) return {};
  char buf[4096] = {};
  std::string path = std::fgets(buf, sizeof buf, p) ? buf : "";
  ::pclose(p);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

void report(const std::string& name, const Result& r) {
  std::printf("figure %s_files_per_s %.1f files/s\n", name.c_str(), r.files_per_s);
  std::printf("figure %s_median_ms %.3f ms\n", name.c_str(), r.median_ms);
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("learn_bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (int i = 0; i < kFiles; ++i) {
    fs::path f = dir / ("lesson-" + std::to_string(i) + ".json");
    std::ofstream(f, std::ios::binary) << make_lesson(i).serialize(engine::json::Style::Pretty).value() << "\n";
    files.push_back(f);
  }

  const std::string learn = LEARN_BINARY;
  const std::string python = resolve_python();
  std::fprintf(stderr, "learn_bench: %d files in %s; peer %s -m json.tool\n", kFiles, dir.c_str(),
               python.empty() ? "(python3 not found)" : python.c_str());

  // Warm the page cache and the dynamic loader's files before measuring.
  for (int i = 0; i < 20; ++i) run_once({learn, "validate", files[static_cast<std::size_t>(i)].string()});

  Result validate = run_all({learn, "validate"}, files);
  Result check = run_all({learn, "adapt", "--check"}, files);
  report("learn_validate", validate);
  report("learn_adapt_check", check);
  if (!validate.ok || !check.ok) std::fprintf(stderr, "learn_bench: some learn runs failed\n");

  if (!python.empty()) {
    Result peer = run_all({python, "-m", "json.tool"}, files);
    report("python_json_tool", peer);
    std::printf("ratio learn_validate_vs_json_tool %.2f\n", peer.median_ms / validate.median_ms);
    std::printf("ratio learn_adapt_check_vs_json_tool %.2f\n", peer.median_ms / check.median_ms);
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
  int failed = !validate.ok || !check.ok;
  return failed;
}
