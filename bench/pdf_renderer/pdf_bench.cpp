// Renders every page of a 40-page A4 PDF to JPEG at 150 dpi through our PDFium binding, side by side with
// `pdftoppm -jpeg` at the same pixel size. Prints "figure ..." lines and "ratio ..." lines (our pages per second
// over pdftoppm's; above 1: we are faster).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "pdf_fixture.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kPages = 40;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  if (std::getenv("ZELK_PDFIUM_LIBRARY") == nullptr) ::setenv("ZELK_PDFIUM_LIBRARY", ZELK_BENCH_PDFIUM, 1);
  const fs::path dir = fs::temp_directory_path() / ("pdf-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<app::testing::FixturePage> pages;
  for (std::uint32_t n = 1; n <= kPages; ++n) pages.push_back({595.2756, 841.8898, bench::page_text(n)});
  const fs::path pdf = dir / "book.pdf";
  std::ofstream(pdf, std::ios::binary) << app::testing::make_pdf(pages);

  if (auto bound = app::bind_pdfium(dir); !bound) {
    std::fprintf(stderr, "pdf_bench: %s\n", bound.error().text().c_str());
    return 1;
  }

  // Each figure is the median of five rounds, every round into a fresh cache folder.
  constexpr int kRounds = 5;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  // One page after the other, as a single reader paging through the book.
  std::vector<double> serial, parallel;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path cache = dir / ("serial" + std::to_string(round));
    const auto start = Clock::now();
    for (std::uint32_t p = 1; p <= kPages; ++p) {
      auto r = app::render_pdf_page(dir, cache, pdf, p);
      if (!r) {
        std::fprintf(stderr, "pdf_bench: %s\n", r.error().text().c_str());
        return 1;
      }
    }
    serial.push_back(kPages / seconds_since(start));
  }
  // Four workers at once: engine calls are serialised, JPEG encoding runs in parallel.
  for (int round = 0; round < kRounds; ++round) {
    const fs::path cache = dir / ("parallel" + std::to_string(round));
    const auto start = Clock::now();
    std::atomic<std::uint32_t> next{1};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&] {
        for (std::uint32_t p = next++; p <= kPages; p = next++) (void)app::render_pdf_page(dir, cache, pdf, p);
      });
    }
    for (auto& w : workers) w.join();
    parallel.push_back(kPages / seconds_since(start));
  }
  const double serial_pps = median(serial);
  const double parallel_pps = median(parallel);

  std::printf("figure pdf_render_pages_per_second %.1f pages/s\n", serial_pps);
  std::printf("figure pdf_render_4_workers_pages_per_second %.1f pages/s\n", parallel_pps);

  std::vector<double> peer;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path out = dir / ("poppler" + std::to_string(round));
    fs::create_directories(out);
    std::vector<std::string> args = {"pdftoppm", "-jpeg", "-jpegopt", "quality=75", "-scale-to-x", "1240",
                                     "-scale-to-y", "1753", pdf.string(), (out / "page").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, "pdftoppm", nullptr, nullptr, argv.data(), environ) == 0 &&
                     ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ran) break;
    peer.push_back(kPages / seconds_since(start));
  }
  fs::remove_all(dir);
  if (peer.empty()) {
    std::fprintf(stderr, "pdf_bench: pdftoppm could not be run; no ratio\n");
    return 0;
  }
  const double peer_pps = median(peer);
  std::printf("figure pdftoppm_pages_per_second %.1f pages/s\n", peer_pps);
  std::printf("ratio pdf_render_vs_pdftoppm %.2f\n", serial_pps / peer_pps);
  std::printf("ratio pdf_render_4_workers_vs_pdftoppm %.2f\n", parallel_pps / peer_pps);
  return 0;
}
