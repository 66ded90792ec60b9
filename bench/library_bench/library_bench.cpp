// library_bench: the library scan over 10,000 generated lesson files (about 50 MB), cold and warm, beside a
// raw read of the same files by `cat`; and load plus save of a library.json with 500 books and 2,000 runs, and with
// 10,000 books and 40,000 runs (every book with a preview, a mapping of four sessions and four planned lessons;
// every run over those four sessions with their inputs and item records), with what flushing to disk costs.
// Prints "figure <name> <value> <unit>" and "ratio <name> <value>" lines; progress goes to standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/book/library/store.hpp"
#include "bench_support.hpp"
#include "book_library.hpp"
#include "app/library_scan/library_scan.hpp"
#include "lesson_files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path().string());
  return files;
}

// Evicts the files from the page cache (POSIX_FADV_DONTNEED drops clean pages), for the cold scan.
void evict(const std::vector<std::string>& files) {
  ::sync();  // dirty pages cannot be dropped
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// `cat` of every file into /dev/null, in chunks of 1,000 arguments.
double cat_seconds(const std::vector<std::string>& files) {
  auto start = Clock::now();
  for (std::size_t at = 0; at < files.size(); at += 1000) {
    std::vector<char*> argv{const_cast<char*>("cat")};
    for (std::size_t i = at; i < std::min(files.size(), at + 1000); ++i) argv.push_back(const_cast<char*>(files[i].c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start cat\n");
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  return seconds_since(start);
}

double scan_seconds(const fs::path& root, std::size_t expected_rows) {
  auto start = Clock::now();
  auto entries = app::scan_lesson_folder(root);
  double s = seconds_since(start);
  std::size_t rows = 0;
  for (const auto& e : entries) rows += std::holds_alternative<app::LibraryRow>(e);
  if (rows != expected_rows) {
    std::fprintf(stderr, "scan gave %zu rows, expected %zu\n", rows, expected_rows);
    std::exit(1);
  }
  return s;
}

// library.json with `books` books and four runs a book: medians of seven rounds of load, save and both; the save
// split into writing the text and flushing it to disk (the same bytes written and renamed without fsync beside it).
void library_json(const fs::path& root, int books, const std::string& name) {
  const std::size_t runs = static_cast<std::size_t>(books) * 4;
  if (!app::save_library(root, bench::big_library(books))) std::exit(1);
  const fs::path file = app::library_path(root);
  const double library_mb = static_cast<double>(fs::file_size(file)) / 1e6;
  std::vector<double> loads, saves, both, unflushed;
  for (int i = 0; i < 7; ++i) {
    auto start = Clock::now();
    app::BookLibrary lib = app::load_library(root);
    const double load = seconds_since(start);
    auto saving = Clock::now();
    if (lib.books.size() != static_cast<std::size_t>(books) || lib.runs.size() != runs || !app::save_library(root, lib))
      std::exit(1);
    saves.push_back(seconds_since(saving) * 1e3);
    loads.push_back(load * 1e3);
    both.push_back(seconds_since(start) * 1e3);
    // The same save without flushing: the text written a piece at a time to a temporary file, as the save writes
    // it, and renamed over the file.
    auto plain = Clock::now();
    const fs::path tmp = root / "library.json.plain";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) std::exit(1);
    auto written = app::write_book_library_pieces(lib, engine::json::Style::Pretty, [f](std::string_view piece) {
      std::fwrite(piece.data(), 1, piece.size(), f);
    });
    if (std::fclose(f) != 0 || !written) std::exit(1);
    fs::rename(tmp, root / "library-plain.json");
    unflushed.push_back(seconds_since(plain) * 1e3);
  }
  const double save = bench::median(saves), plain = bench::median(unflushed);
  std::printf("figure %s_bytes %.1f MB\n", name.c_str(), library_mb);
  std::printf("figure %s_load %.1f ms\n", name.c_str(), bench::median(loads));
  std::printf("figure %s_save %.1f ms\n", name.c_str(), save);
  std::printf("figure %s_save_without_fsync %.1f ms\n", name.c_str(), plain);
  std::printf("figure %s_fsync_cost %.1f ms\n", name.c_str(), save > plain ? save - plain : 0.0);
  std::printf("figure %s_load_save %.1f ms\n", name.c_str(), bench::median(both));
}

}  // namespace

// `--library-json-only` runs the load and save of the 500-book library.json alone (for a profiler).
int main(int argc, char** argv) {
  char tmpl[] = "/tmp/library-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  if (argc > 1 && std::string(argv[1]) == "--library-json-only") {
    library_json(dir / "root-500", 500, "library_json");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
  }
  const fs::path lessons = dir / "lessons";
  constexpr int kFiles = 10'000;
  std::fprintf(stderr, "library_bench: writing %d lesson files...\n", kFiles);
  const std::size_t bytes = bench::make_lessons(lessons, kFiles);
  const auto files = files_under(lessons);
  const double mb = static_cast<double>(bytes) / 1e6;

  evict(files);
  const double cold = scan_seconds(lessons, kFiles);
  scan_seconds(lessons, kFiles);  // warm the cache
  double warm = 1e9, cat = 1e9;
  for (int i = 0; i < 3; ++i) {
    warm = std::min(warm, scan_seconds(lessons, kFiles));
    cat = std::min(cat, cat_seconds(files));
  }
  std::printf("figure library_scan_files %d files\n", kFiles);
  std::printf("figure library_scan_bytes %.1f MB\n", mb);
  std::printf("figure library_scan_cold %.1f ms\n", cold * 1e3);
  std::printf("figure library_scan_warm %.1f ms\n", warm * 1e3);
  std::printf("figure library_scan_warm_throughput %.0f MB/s\n", mb / warm);
  std::printf("figure cat_warm %.1f ms\n", cat * 1e3);
  std::printf("figure cat_warm_throughput %.0f MB/s\n", mb / cat);
  std::printf("ratio library_scan_warm_vs_cat %.3f\n", cat / warm);

  library_json(dir / "root-500", 500, "library_json");
  library_json(dir / "root-10000", 10'000, "library_json_10000_books");

  std::error_code ec;
  if (!std::getenv("LIBRARY_BENCH_KEEP")) fs::remove_all(dir, ec);
  else std::fprintf(stderr, "kept %s\n", dir.c_str());
  return 0;
}
