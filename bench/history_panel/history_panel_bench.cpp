// history_panel_bench: the composer's history panel over 10,000 lesson files (four books, a quarter each),
// headless. Beside the library scan alone (warm), the time from mounting the panel to its first rows in the test
// DOM (scan on a worker included), in interleaved rounds (the ratio is the median of the rounds'); and, once
// scanned and all 10,000 rows drawn, the time from a new book filter to its rows in the test DOM (median of 11; the
// rescan that the filter starts is not waited for).
// Prints "figure <name> <value> <unit>", "ratio <name> <value>" and "spread <name> <min> <max>" lines (the ratio is
// the scan alone over the first rows; goals: at least 0.83, first rows within 1.2x of the scan, and a filter change
// under 16 ms); progress goes to standard error.

#include <unistd.h>

#include <array>
#include <optional>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/library_scan/library_scan.hpp"
#include "app/views/history_panel/history_panel.hpp"
#include "bench_support.hpp"
#include "history_harness.hpp"
#include "lesson_files.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms_since;

const std::array<app::Uuid, 4> kBooks{*app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1"),
                                      *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b2"),
                                      *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b3"),
                                      *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b4")};

// Draws every row: a step per frame.
void draw_all(ui::TestDom& dom, std::size_t rows) {
  for (std::size_t drawn = app::kHistoryFirstRows; drawn < rows; drawn += app::kHistoryRowStep) {
    dom.advance(std::chrono::milliseconds(16));
  }
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/history-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path lessons = fs::path(tmpl) / "lessons";
  constexpr int kFiles = 10'000;
  std::fprintf(stderr, "history_panel_bench: writing %d lesson files...\n", kFiles);
  bench::make_lessons(lessons, kFiles, [](int i) { return std::optional(kBooks[static_cast<std::size_t>(i) % 4]); });

  app::scan_lesson_folder(lessons);  // warm the cache
  const testing_support::HistoryHarnessProps props{ui::Signal<std::string>(lessons.string()),
                           ui::Signal<std::optional<app::Uuid>>(std::nullopt),
                           ui::Signal<app::DaemonStatus>(app::DaemonStatus::ready())};
  // Interleaved rounds of the scan alone and of a mount, which runs the scan on a worker and then draws the first
  // rows (the next steps wait for frames); the order within a round alternates, so that neither side always runs
  // on a warmer machine.
  std::vector<double> scan_ms, first_ms, ratios;
  for (int round = 0; round < 9; ++round) {
    double scan = 0, first = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (round % 2 == 0)) {
        auto t0 = Clock::now();
        auto entries = app::scan_lesson_folder(lessons);
        scan = ms_since(t0);
        if (entries.size() != kFiles) return 1;
      } else {
        ui::TestDom dom;
        auto t0 = Clock::now();
        dom.mount(props);
        first = ms_since(t0);
        if (dom.count("#history-rows .history-row") != app::kHistoryFirstRows) return 1;
      }
    }
    scan_ms.push_back(scan);
    first_ms.push_back(first);
    ratios.push_back(scan / first);
  }

  // Once scanned and drawn to the last row, the filter moves to a book: timed is the render of the list held,
  // filtered, up to its edits applied; the rescan that the new filter starts runs after, untimed. A fresh test
  // DOM each time: it keeps every node it ever made, which a page does not.
  std::vector<double> filter_ms;
  for (int i = 0; i < 11; ++i) {
    props.book.set(std::nullopt);
    ui::TestDom dom;
    dom.mount(props);
    draw_all(dom, kFiles);
    if (dom.count(".history-row") != static_cast<std::size_t>(kFiles)) return 1;
    props.book.set(kBooks[static_cast<std::size_t>(i) % 4]);
    auto t0 = Clock::now();
    dom.runtime().flush();
    filter_ms.push_back(ms_since(t0));
    if (dom.count("#history-rows .history-row") != app::kHistoryFirstRows) return 1;
  }

  std::printf("figure history_scan_10k_warm %.1f ms\n", median(scan_ms));
  std::printf("figure history_first_rows_10k %.1f ms\n", median(first_ms));
  bench::print_ratio("history_first_rows_vs_scan", ratios);
  std::printf("figure history_filter_change_to_dom %.2f ms\n", median(filter_ms));

  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}
