// library_view_bench: the library over 10,000 lesson files (about 50 MB), in one run:
//   - headless, in the test DOM: mounting the browser until its rows are there (the scan included), and one typed
//     character to the filtered rows;
//   - in the real web view (under Xvfb when there is no display), alternately: the library scan alone (warm, on
//     the UI thread) and opening the overlay until its first rows are in the page and laid out, 13 rounds of
//     each after two to warm up, with the median of the rounds' ratios scan / opening and their spread (at least
//     1/1.2 = 0.833 means the first rows come within 1.2 times the scan); then one character typed into the
//     filter until the filtered rows are in the page (median of 40).
//   - headless, 500 lessons with and without a release record each: mounting and typing, with the ratio of the
//     two (about 1 when the records cost the list nothing once scanned).
// Prints "figure <name> <value> <unit>", "ratio <name> <value>" and "spread <name> <min> <max>" lines; progress goes
// to standard error.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/library_scan/library_scan.hpp"
#include "app/release/release.hpp"
#include "app/views/library/library_browser.hpp"
#include "app/views/library/library_overlay.hpp"
#include "bench_support.hpp"
#include "bench_window.hpp"
#include "lesson_files.hpp"
#include "ui-webkit/host.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr int kFiles = 10'000;

// A temporary folder with the lesson files, removed at the end.
struct LessonFolder {
  fs::path dir;
  fs::path lessons;
  LessonFolder() {
    char tmpl[] = "/tmp/library-view-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::exit(1);
    dir = tmpl;
    lessons = dir / "lessons";
    std::fprintf(stderr, "library_view_bench: writing %d lesson files...\n", kFiles);
    bench::make_lessons(lessons, kFiles);
  }
  ~LessonFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

double scan_ms(const fs::path& root) {
  const auto t0 = Clock::now();
  auto entries = app::scan_lesson_folder(root);
  const double ms = ms_since(t0);
  if (entries.size() != static_cast<std::size_t>(kFiles)) {
    std::fprintf(stderr, "library_view_bench: the scan gave %zu entries\n", entries.size());
    std::exit(1);
  }
  return ms;
}

// Headless: the browser in the test DOM, from mounting to its rows (scan included), and one typed character to the
// filtered rows.
void headless(const fs::path& lessons) {
  scan_ms(lessons);  // warm the cache
  std::vector<double> mount, typing;
  for (int r = 0; r < 5; ++r) {
    ui::TestDom dom;
    auto t0 = Clock::now();
    dom.mount(app::LibraryBrowserProps{lessons, "bench-", {}});
    mount.push_back(ms_since(t0));
    const char* queries[] = {"7", "", "42", "", "số 9", ""};
    for (const char* q : queries) {
      t0 = Clock::now();
      dom.input("#bench-library-filter-input", q);
      typing.push_back(ms_since(t0));
    }
  }
  std::printf("figure library_browser_rows_headless %.1f ms\n", median(mount));
  std::printf("figure library_filter_to_dom_headless %.2f ms\n", median(typing));
}

// A verified release record of every lesson under `root`, in the "releases" folder beside it.
void release_all(const fs::path& root) {
  for (const auto& e : app::scan_lesson_folder(root)) {
    const auto* row = std::get_if<app::LibraryRow>(&e);
    if (!row) continue;
    auto file = app::read_lesson_file(row->path);
    if (!file) std::exit(1);
    const engine::Lesson& lesson = file->lesson.lesson;
    app::ReleaseRecord r;
    r.format = std::string(app::kReleaseFormat);
    r.lesson_id = lesson.id;
    r.revision = 1;
    r.content_hash = app::lesson_content_hash(lesson);
    r.approval = app::Approval{"morvek-approval/1", lesson.id, 1, r.content_hash, {}, "teacher", {true, true, true}};
    r.lesson = lesson;
    if (!app::write_file_atomic(row->path.parent_path() / "releases" / (lesson.id + ".json"),
                                engine::json::to_text(r), {.create_parents = true}))
      std::exit(1);
  }
}

// Headless, 500 lessons: mounting the browser and typing into its filter, without and with a release record of
// every lesson; the publish buttons read what the scan found.
void headless_releases() {
  char tmpl[] = "/tmp/library-release-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) std::exit(1);
  const fs::path dir = tmpl;
  const fs::path plain = dir / "plain";
  const fs::path released = dir / "released";
  bench::make_lessons(plain, 500);
  bench::make_lessons(released, 500);
  release_all(released);
  auto measure = [](const fs::path& lessons, std::vector<double>& mount, std::vector<double>& typing) {
    for (int r = 0; r < 7; ++r) {
      ui::TestDom dom;
      auto t0 = Clock::now();
      dom.mount(app::LibraryBrowserProps{lessons, "bench-", {}});
      mount.push_back(ms_since(t0));
      for (const char* q : {"7", "", "42", ""}) {
        t0 = Clock::now();
        dom.input("#bench-library-filter-input", q);
        typing.push_back(ms_since(t0));
      }
    }
  };
  std::vector<double> mount_plain, typing_plain, mount_released, typing_released;
  measure(plain, mount_plain, typing_plain);  // warms the cache
  mount_plain.clear();
  typing_plain.clear();
  measure(plain, mount_plain, typing_plain);
  measure(released, mount_released, typing_released);
  std::printf("figure library_browser_500_rows_headless %.1f ms\n", median(mount_plain));
  std::printf("figure library_browser_500_released_rows_headless %.1f ms\n", median(mount_released));
  std::printf("figure library_filter_500_to_dom_headless %.2f ms\n", median(typing_plain));
  std::printf("figure library_filter_500_released_to_dom_headless %.2f ms\n", median(typing_released));
  std::printf("ratio library_filter_released_vs_plain %.2f\n", median(typing_plain) / median(typing_released));
  std::printf("ratio library_browser_released_vs_plain %.2f\n", median(mount_plain) / median(mount_released));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The driver in the page: opens the overlay and waits for its rows, types into the filter and waits for the
// filtered rows, and reports the times through #report.
const char* const kDriver = R"js(<script>
(() => {
  const nextApply = () => new Promise((res) => {
    window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); };
  });
  const settle = () => document.body.offsetHeight;
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const titles = () =>
    Array.from(document.querySelectorAll('.library-row > div:first-child > div'), (e) => e.textContent);
  async function until(done) {
    while (!done()) await nextApply();
    settle();
  }
  // Two rounds to warm up, then the measured ones.
  const ROUNDS = 15;
  async function run() {
    const out = { open: [], typing: [] };
    for (let r = 0; r < ROUNDS; r++) {
      // The scan runs in the click's handler; the button's count says when it is over.
      const scans = document.getElementById('scan').textContent;
      document.getElementById('scan').click();
      await until(() => document.getElementById('scan').textContent !== scans);
      await pause(50);
      const t0 = performance.now();
      document.getElementById('open').click();
      await until(() => document.querySelector('.library-row'));
      if (r >= 2) out.open.push(performance.now() - t0);
      if (r < ROUNDS - 1) {
        document.getElementById('close').click();
        await until(() => !document.getElementById('library-overlay-panel'));
        await pause(50);
      }
    }
    const field = document.getElementById('library-overlay-library-filter-input');
    const queries = ['7', '', '42', '', 'số 9', ''];
    for (let i = 0; i < 48; i++) {
      const q = queries[i % queries.length];
      const t0 = performance.now();
      field.value = q;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await until(() => {
        const t = titles();
        return q === '' ? t.length === 60 : t.length > 0 && t.every((x) => x.toLowerCase().includes(q));
      });
      if (i >= 8) out.typing.push(performance.now() - t0);
      await pause(20);
    }
    const report = document.getElementById('report');
    report.value = JSON.stringify(out);
    report.dispatchEvent(new Event('input', { bubbles: true }));
  }
  window.addEventListener('DOMContentLoaded', () => {
    const start = () => document.getElementById('open') ? setTimeout(run, 300) : setTimeout(start, 20);
    start();
  });
})();
</script>)js";

struct BenchProps {
  fs::path folder;
  ui::Signal<bool> open;
  std::shared_ptr<std::string> report;
  std::shared_ptr<std::vector<double>> scans;
  bool operator==(const BenchProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto close = s.use_callback<void()>([open = open] { open.set(false); });
    auto scanned = s.use_signal(0);
    auto rep = report;
    return ui::el("div").child(
        ui::el("button").id("scan").text("scans " + std::to_string(scanned.read())).on_click(
            [folder = folder, scans = scans, scanned] {
              scans->push_back(scan_ms(folder));
              scanned.set(scanned.peek() + 1);
            }),
        ui::el("button").id("open").text("open").on_click([open = open] { open.set(true); }),
        ui::el("button").id("close").text("close").on_click([open = open] { open.set(false); }),
        ui::el("input").id("report").on("input", [rep](const ui::Event& e) {
          *rep = e.value;
          gtk_main_quit();
        }),
        open.read() ? ui::component(app::LibraryOverlayProps{folder, close, {}}) : ui::Node());
  }
};

// The numbers of a JSON array member of `report` ("key":[1.5,2,...]).
std::vector<double> numbers(const std::string& report, const std::string& key) {
  std::vector<double> out;
  std::size_t at = report.find("\"" + key + "\":[");
  if (at == std::string::npos) return out;
  std::istringstream in(report.substr(at + key.size() + 4));
  double v = 0;
  char sep = 0;
  while (in >> v) {
    out.push_back(v);
    if (!(in >> sep) || sep != ',') break;
  }
  return out;
}

bool web_view(const fs::path& lessons) {
  scan_ms(lessons);  // warm the cache
  auto report = std::make_shared<std::string>();
  ui::webkit::WindowOptions opts;
  opts.title = "library_view_bench";
  opts.width = 1280;
  opts.height = 800;
  opts.head = kDriver;
  ui::webkit::Window win(std::move(opts));
  auto scans = std::make_shared<std::vector<double>>();
  win.mount(ui::component(BenchProps{lessons, ui::Signal<bool>(false), report, scans}));
  bench::run_window(win, 300);
  const auto open = numbers(*report, "open");
  const auto typing = numbers(*report, "typing");
  if (open.empty() || typing.empty()) {
    std::fprintf(stderr, "library_view_bench: the page did not report\n");
    return false;
  }
  // The first two rounds warm up, as in the page.
  if (scans->size() > 2) scans->erase(scans->begin(), scans->begin() + 2);
  if (scans->size() != open.size()) {
    std::fprintf(stderr, "library_view_bench: %zu scans for %zu openings\n", scans->size(), open.size());
    return false;
  }
  // Each round's scan against the opening that follows it, so that a slower stretch of the machine weighs on both.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < open.size(); ++i) ratios.push_back((*scans)[i] / open[i]);
  const double scan = median(*scans), first_rows = median(open), typed = median(typing);
  std::printf("figure library_view_files %d files\n", kFiles);
  std::printf("figure library_view_scan_warm %.1f ms\n", scan);
  std::printf("figure library_overlay_first_rows %.1f ms\n", first_rows);
  bench::print_ratio("library_overlay_first_rows_vs_scan", ratios);
  std::printf("figure library_filter_keystroke_to_dom %.1f ms\n", typed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LessonFolder folder;
  return bench::run_halves(
      argc, argv,
      [&] {
        headless(folder.lessons);
        headless_releases();
      }, [&] { return web_view(folder.lessons); });
}
