// Imports of a 40-page book into its preview: a PDF (digests, copies, page count and record; no conversion), the
// same PDF again (the reuse check), and a 40-page text through LibreOffice. Prints "figure ..." lines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/book/preview/preview.hpp"
#include "pdf_fixture.hpp"
#include "storage/log.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kPages = 40;
constexpr int kRounds = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in round order. The list must not be
// empty; with five rounds the result is element 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Stores the elapsed time in `ms` whether or not the import succeeds, and reads the clock before
// any error is printed.
bool import(const fs::path& root, const app::Uuid& book, const fs::path& source, double& ms) {
  const auto start = Clock::now();
  auto record = app::import_book_preview(root, book, source);
  ms = ms_since(start);
  if (!record) {
    std::fprintf(stderr, "preview_bench: %s\n", record.error().text().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  if (std::getenv("ZELK_PDFIUM_LIBRARY") == nullptr) ::setenv("ZELK_PDFIUM_LIBRARY", ZELK_BENCH_PDFIUM, 1);
  // Set before the first import, so that lower-level log messages do not add to the measured
  // times.
  storage::log::set_level(storage::log::Level::Warn);
  const fs::path root = fs::temp_directory_path() / ("preview-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::vector<app::testing::FixturePage> pages;
  std::string text;
  for (int n = 1; n <= kPages; ++n) {
    pages.push_back({595.2756, 841.8898, bench::page_text(n)});
    text += bench::page_text(n) + "\n";
  }
  const fs::path pdf = root / "book.pdf";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before an import reads it.
  std::ofstream(pdf, std::ios::binary) << app::testing::make_pdf(pages);
  const fs::path txt = root / "book.txt";
  std::ofstream(txt, std::ios::binary) << text;

  std::vector<double> fresh, reused;
  bool ok = true;
  for (int round = 0; ok && round < kRounds; ++round) {
    // A new id per round makes the first import a fresh one; the second repeats the same id and
    // source to time the reuse check.
    const app::Uuid book = app::Uuid::new_v7();
    double ms = 0;
    ok = import(root, book, pdf, ms);
    // A failed round still adds its times, but they are never printed, since `ok` ends the loop
    // and leads to exit code 1.
    fresh.push_back(ms);
    ok = ok && import(root, book, pdf, ms);
    reused.push_back(ms);
  }
  double txt_ms = 0;
  // A failure here only leaves out the text figure; the PDF figures are still printed and the exit
  // code stays 0.
  const bool txt_ok = ok && import(root, app::Uuid::new_v7(), txt, txt_ms);
  fs::remove_all(root);
  if (!ok) return 1;
  std::printf("figure preview_import_pdf_40_pages %.1f ms\n", median(fresh));
  std::printf("figure preview_reimport_unchanged_pdf_40_pages %.1f ms\n", median(reused));
  if (txt_ok) std::printf("figure preview_import_txt_40_pages_with_libreoffice %.0f ms\n", txt_ms);
  return 0;
}
