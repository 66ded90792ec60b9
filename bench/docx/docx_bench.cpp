// DOCX to text of a generated 200-page document, side by side with `pandoc -t markdown` on the same file.
// Prints "figure ..." and "ratio ..." lines; the ratio is pandoc's time over ours (above 1: we are faster).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ingest/docx_text.hpp"
#include "docx_document.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall time of one pandoc run in milliseconds, or a negative value when pandoc cannot be run.
double time_pandoc(const fs::path& docx) {
  std::vector<std::string> args = {"pandoc", "-f", "docx", "-t", "markdown", "-o", "/dev/null", docx.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pandoc", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<std::byte> docx = bench::make_document();
  const fs::path file = fs::temp_directory_path() / ("docx-bench-" + std::to_string(::getpid()) + ".docx");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(docx.data()),
                                              static_cast<std::streamsize>(docx.size()));

  std::vector<double> ours;
  std::size_t text_size = 0;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    std::ifstream in(file, std::ios::binary);  // read from disk each time, as pandoc does
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto text = app::ingest_docx(std::as_bytes(std::span(bytes)));
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!text) {
      std::fprintf(stderr, "docx_bench: %s\n", text.error().text().c_str());
      return 1;
    }
    text_size = text->size();
  }
  const double ours_ms = median(ours);
  std::printf("figure docx_package_bytes %zu bytes\n", docx.size());
  std::printf("figure docx_text_bytes %zu bytes\n", text_size);
  std::printf("figure docx_to_text_200_pages %.2f ms\n", ours_ms);

  std::vector<double> peer;
  for (int i = 0; i < 3; ++i) {
    const double ms = time_pandoc(file);
    if (ms < 0) break;
    peer.push_back(ms);
  }
  fs::remove(file);
  if (peer.empty()) {
    std::fprintf(stderr, "docx_bench: pandoc could not be run; no ratio\n");
    return 0;
  }
  const double pandoc_ms = median(peer);
  std::printf("figure pandoc_markdown_200_pages %.2f ms\n", pandoc_ms);
  std::printf("ratio docx_to_text_vs_pandoc %.1f\n", pandoc_ms / ours_ms);
  return 0;
}
