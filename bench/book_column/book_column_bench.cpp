// The book column's speed goals over a 40-page book.
//
// (a) Headless: the first pages a reader sees (the first page on selecting the book, then four clicks of "▶"),
//     each to its image in the DOM and its bytes served by the page-image scheme, from a cold page cache, beside
//     rendering the same five pages alone through the page cache (ratio: alone over ours, above 1 means the
//     column adds nothing); a cached page to the DOM. The test DOM runs each worker job on a thread of its own,
//     so every render there starts without the renderer's per-thread buffer.
// (b) In the real web view (under Xvfb when there is no display), the program's own root with the book seeded:
//     the first page, and the first five pages, from the select's change event to the loaded image in the page,
//     beside rendering them alone in the same process (before the window opens, and again while it is open and
//     idle); a cached page from the click of "◀" or "▶" to its loaded
//     image; and a click on a scope checkbox answered (its edit batch applied in the page) while the render of an
//     uncached page runs on a worker thread.
//
// Output: `figure <name> <value> <unit>` and `ratio <name> <value>` on standard output; the rest on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/main/app_root.hpp"
#include "app/main/start.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "app/views/unified_composer/book_column.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "bench_support.hpp"
#include "pdf_fixture.hpp"
#include "ready_book.hpp"
#include "testing/env.hpp"
#include "ui-webkit/host.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr std::uint32_t kPages = 40;
constexpr std::uint32_t kFirstPages = 5;
const app::Uuid kBook = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1");

// The 40-page book with its ready preview, written under `root`.
app::BookLibrary seed_book(const fs::path& root) {
  std::vector<app::testing::FixturePage> pages;
  for (std::uint32_t n = 1; n <= kPages; ++n) pages.push_back({595.2756, 841.8898, bench::page_text(n)});
  const fs::path rel = fs::path("books") / kBook.text() / "preview.pdf";
  testing_support::write_text(root / rel, app::testing::make_pdf(pages));
  const app::BookSession b = testing_support::preview_ready_book(kBook, "Sách 40 trang", kPages,
                                                                root / "books" / kBook.text() / "source.pdf", rel);
  app::BookLibrary lib;
  lib.books.emplace(kBook, b);
  return lib;
}

fs::path cache_of(const fs::path& root) { return app::page_image_dir(root, kBook); }

// The median time of rendering the first pages alone, one after the other, into an emptied `cache`; -1 when a
// render fails.
double render_alone(const fs::path& root, const fs::path& cache) {
  const fs::path pdf = root / "books" / kBook.text() / "preview.pdf";
  std::vector<double> rounds;
  for (int round = 0; round < 7; ++round) {
    fs::remove_all(cache);
    const auto t0 = Clock::now();
    for (std::uint32_t p = 1; p <= kFirstPages; ++p) {
      if (!app::render_pdf_page(root, cache / "rev-1", pdf, p)) return -1;
    }
    rounds.push_back(ms_since(t0));
  }
  return median(rounds);
}

// ---- (a) headless ----

bool headless() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  if (!std::getenv("ZELK_PDFIUM_LIBRARY")) env.set("ZELK_PDFIUM_LIBRARY", ZELK_BENCH_PDFIUM);
  if (!app::save_library(root.path(), seed_book(root.path()))) return false;
  if (!app::bind_pdfium(root.path())) {
    std::fprintf(stderr, "book_column_bench: PDFium cannot be loaded\n");
    return false;
  }
  constexpr int kRounds = 7;
  const double alone = render_alone(root.path(), cache_of(root.path()));
  if (alone < 0) return false;
  std::vector<double> ours;

  ui::Signal<app::Settings> settings{app::Settings{}};
  ui::Signal<std::optional<engine::json::Value>> draft{std::nullopt};
  ui::Signal<app::DaemonStatus> status{app::DaemonStatus::ready()};
  ui::Signal<std::optional<app::PackProgress>> pack{std::nullopt};
  ui::Signal<std::uint64_t> revision{0};
  ui::TestDom dom;
  dom.mount(app::UnifiedComposerProps{settings, {}, draft, status, pack, revision});
  std::string last;
  auto shown_new_image = [&] {
    const std::string src = dom.attr("#book-preview-image", "src").value_or("");
    // A new image counts once the page-image scheme has served its bytes, as the web view would ask for them.
    constexpr std::string_view kBase = "zelkpage://localhost";
    const bool fresh = src.starts_with(kBase) && src != last &&
                       !app::read_page_image(std::string_view(src).substr(kBase.size())).value_or("").empty();
    last = src;
    return fresh;
  };
  for (int round = 0; round < kRounds; ++round) {
    dom.change("#book-select", "");
    fs::remove_all(cache_of(root.path()));
    const auto t0 = Clock::now();
    dom.change("#book-select", kBook.text());
    bool ok = shown_new_image();
    for (std::uint32_t p = 2; p <= kFirstPages; ++p) {
      dom.click("#book-next-page");
      ok = ok && shown_new_image();
    }
    ours.push_back(ms_since(t0));
    if (!ok) {
      std::fprintf(stderr, "book_column_bench: a page image did not reach the DOM\n");
      return false;
    }
  }
  std::printf("figure book_column_first_5_pages_to_dom_headless %.2f ms\n", median(ours));
  std::printf("figure book_column_first_5_pages_render_alone %.2f ms\n", alone);
  std::printf("ratio book_column_first_pages_vs_render_alone %.3f\n", alone / median(ours));

  // The five pages are cached now: each click of an arrow serves one.
  std::vector<double> cached;
  for (int i = 0; i < 200; ++i) {
    const auto t0 = Clock::now();
    dom.click(i % 2 == 0 ? "#book-prev-page" : "#book-next-page");
    if (!shown_new_image()) return false;
    cached.push_back(ms_since(t0));
  }
  std::printf("figure book_column_cached_page_to_dom_headless %.3f ms\n", median(cached));
  return dom.errors().empty();
}

// ---- (b) in the web view ----

std::string probe() {
  std::string js = R"(<script>
(() => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const afterApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  const src = () => { const i = document.getElementById('book-preview-image'); return i ? i.src : ''; };
  const med = (v) => { v.sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };
  // Resolves with the time since t0 once the frame shows an image other than `prev`.
  const shown = (prev, t0) => new Promise((res) => {
    let waiting = false;
    const check = () => {
      const s = src();
      if (waiting || !s || s === prev) return;
      waiting = true;
      obs.disconnect();
      const img = document.getElementById('book-preview-image');
      const done = () => res(performance.now() - t0);
      if (img.complete && img.naturalWidth > 0) done(); else img.addEventListener('load', done, {once: true});
    };
    const obs = new MutationObserver(check);
    obs.observe(document.getElementById('composer-book-column'), {subtree: true, childList: true, attributes: true});
    check();
  });
  async function run() {
    while (!document.getElementById('book-select')) await sleep(20);
    await sleep(300);
    const select = document.getElementById('book-select');
    const start = performance.now();
    let t0 = start;
    let showing = shown('', t0);
    select.value = 'BOOK';
    select.dispatchEvent(new Event('change', {bubbles: true}));
    const first = await showing;
    const next = () => document.getElementById('book-next-page');
    const prev = () => document.getElementById('book-prev-page');
    for (let p = 2; p <= 5; p++) {
      showing = shown(src(), performance.now());
      next().click();
      await showing;
    }
    const firstFive = performance.now() - start;
    const cached = [];
    for (let i = 0; i < 60; i++) {
      await sleep(80);
      t0 = performance.now();
      showing = shown(src(), t0);
      (i % 2 === 0 ? prev() : next()).click();
      cached.push(await showing);
    }
    // Pages 6 and on are not rendered yet: each "▶" starts a render on a worker, and a checkbox of the scope
    // section is clicked while it runs.
    const clicks = [];
    let during = 0;
    const box = () => document.querySelector('input[data-tag=text]');
    const count = () => document.getElementById('scope-section').textContent;
    for (let i = 0; i < 30; i++) {
      await sleep(20);
      showing = shown(src(), performance.now());
      let applied = afterApply();
      next().click();
      await applied;  // the loading text: the render is under way
      const before = count();
      t0 = performance.now();
      box().click();
      while (count() === before) { applied = afterApply(); await applied; }
      const took = performance.now() - t0;
      if (document.getElementById('book-preview-frame').textContent.startsWith('Đang tải trang')) {
        during++;
        clicks.push(took);
      }
      await showing;
    }
    document.title = 'result ' + first + ' ' + firstFive + ' ' + med(cached) + ' ' + (clicks.length ? med(clicks) : -1) +
                     ' ' + during;
  }
  addEventListener('DOMContentLoaded', () => setTimeout(run, 200));
})();
</script>)";
  js.replace(js.find("BOOK"), 4, kBook.text());
  return js;
}

struct WindowRun {
  fs::path root;
  std::string result;
  double alone_in_window = -1;
};

void title_cb(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  const char* t = webkit_web_view_get_title(view);
  if (t && std::string_view(t).starts_with("result ")) {
    run->result = t + 7;
    // The same pages rendered alone again while the window is open and idle: the web view's processes and
    // threads are there, as they are for the column's renders.
    run->alone_in_window = render_alone(run->root, run->root / "alone-cache");
    gtk_main_quit();
  }
}

bool web_view() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  if (!std::getenv("ZELK_PDFIUM_LIBRARY")) env.set("ZELK_PDFIUM_LIBRARY", ZELK_BENCH_PDFIUM);
  if (!app::save_library(root.path(), seed_book(root.path()))) return false;
  // The same five pages rendered alone in this process, into a cache folder that the program does not read.
  if (!app::bind_pdfium(root.path())) return false;
  const double alone = render_alone(root.path(), root / "alone-cache");
  if (alone < 0) return false;

  app::configure_rendering();
  const auto dir = app::program_dir();
  if (!dir) return false;
  // The KaTeX files are looked for next to the program; the bench lives in another folder of the build.
  const fs::path program = *dir / ".." / ".." / "app-morvek";
  ui::webkit::WindowOptions opts = app::morvek_window_options(program, false);
  opts.head += probe();
  ui::webkit::Window win(std::move(opts));
  WindowRun run;
  run.root = root.path();
  g_signal_connect(win.web_view(), "notify::title", G_CALLBACK(title_cb), &run);
  auto options = std::make_shared<app::AppRootOptions>();
  options->credentials = [] { return std::make_shared<app::MemoryCredentialStore>(); };
  options->load_settings = [data = root / "lessons"] {
    app::Settings s = app::Settings::defaults();
    s.data_dir = data;
    return s;
  };
  win.mount(ui::component(app::AppRootProps{options}));
  const guint guard = g_timeout_add_seconds(
      90, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  win.run();
  g_source_remove(guard);
  g_signal_handlers_disconnect_by_data(win.web_view(), &run);
  double first = 0, first_five = 0, cached = 0, click = 0;
  int during = 0;
  if (std::sscanf(run.result.c_str(), "%lf %lf %lf %lf %d", &first, &first_five, &cached, &click, &during) != 5) {
    std::fprintf(stderr, "book_column_bench: the window run did not report\n");
    return false;
  }
  std::printf("figure book_column_first_page_to_dom_web_view %.2f ms\n", first);
  std::printf("figure book_column_first_5_pages_to_dom_web_view %.2f ms\n", first_five);
  std::printf("figure book_column_first_5_pages_render_alone_web_view_run %.2f ms\n", alone);
  std::printf("ratio book_column_first_pages_web_view_vs_render_alone %.3f\n", alone / first_five);
  if (run.alone_in_window > 0) {
    std::printf("figure book_column_first_5_pages_render_alone_window_open %.2f ms\n", run.alone_in_window);
    std::printf("ratio book_column_first_pages_web_view_vs_render_alone_window_open %.3f\n",
                run.alone_in_window / first_five);
  }
  std::printf("figure book_column_cached_page_to_dom_web_view_median %.2f ms\n", cached);
  if (during > 0) {
    std::printf("figure book_column_click_while_rendering_to_dom_median %.2f ms\n", click);
  } else {
    std::fprintf(stderr, "book_column_bench: no click landed while a page rendered\n");
  }
  std::fprintf(stderr, "book_column_bench: %d of 30 clicks landed while a page rendered\n", during);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_halves(
      argc, argv, [] { (void)headless(); }, web_view);
}
