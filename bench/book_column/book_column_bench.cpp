// The book column's speed goals over a 60-page book.
//
// (a) Headless: the first pages a reader sees (the first page on selecting the book, then four clicks of "▶"),
//     each to its image in the DOM and its bytes served by the page-image scheme, from a cold page cache, beside
//     rendering the same five pages alone through the page cache, in interleaved rounds (ratio: the median of the
//     rounds' alone over ours, above 1 means the column adds nothing); a cached page to the DOM. The test DOM runs
//     each worker job on a thread of its own, so every render there starts without the renderer's per-thread
//     buffer.
// (b) In the real web view (under Xvfb when there is no display), the program's own root with the books seeded:
//     in each round, the five pages rendered alone in the same process while the window is open and idle, then
//     a book not shown before selected and paged through to its fifth page: from the select's change event to
//     the image decoded and painted (img.decode(), then the animation frame that paints it), and, as before, to
//     the loaded image; the ratios are the medians of the rounds' ratios, with their spread. Then "▶" on a page
//     whose next page was rendered ahead: the time and the number of animation frames from the click to the frame
//     that paints the decoded image (1: the first frame after the click); a cached page from the click of "◀" or
//     "▶" to its loaded image; and a click on a scope checkbox answered (its edit batch applied in the page) while
//     the render of an uncached page runs on a worker thread (the page range ends at the page shown, so nothing
//     is rendered ahead there).
//
// Output: `figure <name> <value> <unit>`, `ratio <name> <value>` and `spread <name> <min> <max>` on standard output;
// the rest on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/main/app_root.hpp"
#include "app/main/start.hpp"
#include "app/page_images/page_images.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "bench_support.hpp"
#include "engine/json.hpp"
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

constexpr std::uint32_t kPages = 60;
constexpr std::uint32_t kFirstPages = 5;
// The web view's rounds: each selects a book of its own, so that no round finds its images in the web view's
// memory cache.
constexpr int kWebRounds = 7;
const app::Uuid kBook = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1");

app::Uuid round_book(int round) {
  char text[40];
  std::snprintf(text, sizeof text, "0190a8a0-0000-7000-8000-0000000001%02x", round);
  return *app::Uuid::parse(text);
}

// `count` 60-page books with their ready previews, written under `root`: kBook first, then round_book(1), ….
app::BookLibrary seed_books(const fs::path& root, int count) {
  std::vector<app::testing::FixturePage> pages;
  for (std::uint32_t n = 1; n <= kPages; ++n) pages.push_back({595.2756, 841.8898, bench::page_text(n)});
  const std::string pdf = app::testing::make_pdf(pages);
  app::BookLibrary lib;
  for (int i = 0; i < count; ++i) {
    const app::Uuid id = i == 0 ? kBook : round_book(i);
    const fs::path rel = fs::path("books") / id.text() / "preview.pdf";
    testing_support::write_text(root / rel, pdf);
    lib.books.emplace(id, testing_support::preview_ready_book(id, "Sách 60 trang " + std::to_string(i + 1), kPages,
                                                              root / "books" / id.text() / "source.pdf", rel));
  }
  // The file that the renders alone read: a copy, so that they open a document of their own, as the column does.
  testing_support::write_text(root / "alone.pdf", pdf);
  return lib;
}

fs::path cache_of(const fs::path& root, const app::Uuid& book = kBook) { return app::page_image_dir(root, book); }

// The time of rendering the first pages alone, one after the other, into an emptied `cache`; -1 when a render
// fails.
double render_alone_once(const fs::path& root, const fs::path& cache) {
  fs::remove_all(cache);
  const auto t0 = Clock::now();
  for (std::uint32_t p = 1; p <= kFirstPages; ++p) {
    if (!app::render_pdf_page(root, cache / "rev-1", root / "alone.pdf", p)) return -1;
  }
  return ms_since(t0);
}

// The median of seven renders alone; -1 when a render fails.
double render_alone(const fs::path& root, const fs::path& cache) {
  std::vector<double> rounds;
  for (int round = 0; round < 7; ++round) {
    const double took = render_alone_once(root, cache);
    if (took < 0) return -1;
    rounds.push_back(took);
  }
  return median(rounds);
}

// ---- (a) headless ----

bool headless() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  if (!std::getenv("ZELK_PDFIUM_LIBRARY")) env.set("ZELK_PDFIUM_LIBRARY", ZELK_BENCH_PDFIUM);
  if (!app::save_library(root.path(), seed_books(root.path(), 1))) return false;
  if (!app::bind_pdfium(root.path())) {
    std::fprintf(stderr, "book_column_bench: PDFium cannot be loaded\n");
    return false;
  }
  constexpr int kRounds = 7;
  std::vector<double> ours, alone, ratios;

  ui::Signal<app::Settings> settings{app::Settings{}};
  ui::Signal<std::optional<engine::json::Value>> draft{std::nullopt};
  ui::Signal<app::DaemonStatus> status{app::DaemonStatus::ready()};
  ui::Signal<std::optional<app::PackProgress>> pack{std::nullopt};
  ui::Signal<std::uint64_t> revision{0};
  ui::TestDom dom;
  dom.mount(app::WithAppSignals<app::UnifiedComposerProps>{{.settings = settings,
                                                            .settings_notice = {},
                                                            .generation_coroutine = {},
                                                            .lesson_draft = draft,
                                                            .daemon_status = status,
                                                            .pack_run_view = pack,
                                                            .library_revision = revision},
                                                           {}});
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
    const double took_alone = render_alone_once(root.path(), root.path() / "alone-cache");
    if (took_alone < 0) return false;
    alone.push_back(took_alone);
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
    ratios.push_back(alone.back() / ours.back());
    if (!ok) {
      std::fprintf(stderr, "book_column_bench: a page image did not reach the DOM\n");
      return false;
    }
  }
  std::printf("figure book_column_first_5_pages_to_dom_headless %.2f ms\n", median(ours));
  std::printf("figure book_column_first_5_pages_render_alone %.2f ms\n", median(alone));
  bench::print_ratio("book_column_first_pages_vs_render_alone", ratios);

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
  const BOOKS = BOOK_IDS;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const afterApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  const src = () => { const i = document.getElementById('book-preview-image'); return i ? i.src : ''; };
  const med = (v) => { v = v.slice().sort((a, b) => a - b); return v.length ? v[Math.floor(v.length / 2)] : -1; };
  // Resolves once the frame shows an image other than `prev`: `loaded`, the time since t0 to its load (or at once
  // when it is loaded already); `painted`, to the animation frame after it was decoded, the frame that paints it;
  // `frames`, how many animation frames began since t0 up to that one (1: the first).
  const shown = (prev, t0) => new Promise((res) => {
    let waiting = false, frames = 0, counting = true;
    const tick = () => { if (!counting) return; frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const check = () => {
      const s = src();
      if (waiting || !s || s === prev) return;
      waiting = true;
      obs.disconnect();
      const srcAt = performance.now() - t0;
      const img = document.getElementById('book-preview-image');
      const loaded = new Promise((r) => {
        if (img.complete && img.naturalWidth > 0) r(performance.now() - t0);
        else img.addEventListener('load', () => r(performance.now() - t0), {once: true});
      });
      loaded.then((l) => img.decode().catch(() => {}).then(() => requestAnimationFrame(() => {
        counting = false;
        res({src: srcAt, loaded: l, painted: performance.now() - t0, frames});
      })));
    };
    const obs = new MutationObserver(check);
    obs.observe(document.getElementById('composer-book-column'), {subtree: true, childList: true, attributes: true});
    check();
  });
  // The first pages rendered alone by the program, on its UI thread while this page is idle.
  let aloneDone = null;
  window.__benchAlone = (ms) => aloneDone(ms);
  const alone = (round) => new Promise((r) => { aloneDone = r; document.title = 'alone ' + round; });
  const next = () => document.getElementById('book-next-page');
  const prev = () => document.getElementById('book-prev-page');
  async function run() {
    // The select takes a choice once library.json is read.
    while (!document.getElementById('book-select') || document.getElementById('book-select').disabled) await sleep(20);
    await sleep(300);
    const select = document.getElementById('book-select');
    const out = {alone: [], first: [], fiveLoaded: [], fivePainted: [], aheadMs: [], aheadFrames: [], aheadMissed: 0};
    for (let round = 0; round < BOOKS.length; round++) {
      await sleep(300);
      out.alone.push(await alone(round));
      await sleep(100);
      const start = performance.now();
      let showing = shown(src(), start);
      select.value = BOOKS[round];
      select.dispatchEvent(new Event('change', {bubbles: true}));
      const first = await showing;
      out.first.push(first.painted);
      out.stages = [[first.src, first.loaded, first.painted]];
      let last = first, t0 = start;
      for (let p = 2; p <= 5; p++) {
        t0 = performance.now();
        showing = shown(src(), t0);
        next().click();
        last = await showing;
        out.stages.push([last.src, last.loaded, last.painted]);
      }
      out.fiveLoaded.push(t0 - start + last.loaded);
      out.fivePainted.push(t0 - start + last.painted);
    }
    // What decoding one page image costs the web view: page 1 of the first book, under URLs not fetched before,
    // from its load to its decoded image.
    const decodes = [];
    const firstImage = 'zelkpage://localhost/' + BOOKS[0] + '/rev-1/page_1.jpg';
    for (let i = 0; i < 7; i++) {
      const img = new Image();
      await new Promise((r) => { img.onload = r; img.onerror = r; img.src = firstImage + '?decode=' + i; });
      const t = performance.now();
      await img.decode().catch(() => {});
      decodes.push(performance.now() - t);
    }
    out.decode = med(decodes);
    // "▶" on a page whose next page had time to be rendered ahead and loaded in the frame.
    for (let i = 0; i < 9; i++) {
      await sleep(400);
      const ahead = document.querySelector('#book-preview-frame img[aria-hidden]');
      const ready = !!ahead && ahead.complete && ahead.naturalWidth > 0;
      const showing = shown(src(), performance.now());
      next().click();
      const s = await showing;
      if (ready) { out.aheadMs.push(s.painted); out.aheadFrames.push(s.frames); } else out.aheadMissed++;
    }
    const cached = [];
    for (let i = 0; i < 60; i++) {
      await sleep(80);
      const showing = shown(src(), performance.now());
      (i % 2 === 0 ? prev() : next()).click();
      cached.push((await showing).loaded);
    }
    out.cached = med(cached);
    // The page range ends at the page shown: the pages after it are not rendered ahead, each "▶" starts a render
    // on a worker, and a checkbox of the scope section is clicked while it runs.
    const end = document.getElementById('book-page-end');
    end.value = src().match(/page_(\d+)\.jpg/)[1];
    let applied = afterApply();
    end.dispatchEvent(new Event('input', {bubbles: true}));
    await applied;
    const clicks = [];
    let during = 0;
    const box = () => document.querySelector('input[data-tag=text]');
    const count = () => document.getElementById('scope-section').textContent;
    for (let i = 0; i < 30; i++) {
      await sleep(20);
      const showing = shown(src(), performance.now());
      applied = afterApply();
      next().click();
      await applied;  // the loading text: the render is under way
      const before = count();
      const t0 = performance.now();
      box().click();
      while (count() === before) { applied = afterApply(); await applied; }
      const took = performance.now() - t0;
      if (document.getElementById('book-preview-frame').textContent.startsWith('Đang tải trang')) {
        during++;
        clicks.push(took);
      }
      await showing;
    }
    out.click = clicks.length ? med(clicks) : -1;
    out.during = during;
    document.title = 'result ' + JSON.stringify(out);
  }
  addEventListener('DOMContentLoaded', () => setTimeout(() => run().catch((e) => {
    document.title = 'result ' + JSON.stringify({error: String(e)});
  }), 200));
})();
</script>)";
  std::string books = "[";
  for (int round = 0; round < kWebRounds; ++round)
    books += (round ? ",'" : "'") + (round == 0 ? kBook : round_book(round)).text() + "'";
  js.replace(js.find("BOOK_IDS"), 8, books + "]");
  return js;
}

struct WindowRun {
  fs::path root;
  std::string result;
};

void title_cb(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  const char* t = webkit_web_view_get_title(view);
  if (t && std::string_view(t).starts_with("alone ")) {
    // The same pages rendered alone while the window is open and idle: the web view's processes and threads are
    // there, as they are for the column's renders.
    const double took = render_alone_once(run->root, run->root / "alone-cache");
    const std::string js = "window.__benchAlone(" + std::to_string(took) + ")";
    webkit_web_view_evaluate_javascript(view, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  } else if (t && std::string_view(t).starts_with("result ")) {
    run->result = t + 7;
    gtk_main_quit();
  }
}

std::vector<double> numbers(const engine::json::Value& out, std::string_view key) {
  std::vector<double> v;
  if (const engine::json::Value* list = out.find(key); list && list->as_array()) {
    for (const engine::json::Value& n : *list->as_array()) v.push_back(n.to_f64().value_or(-1));
  }
  return v;
}

bool web_view() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  if (!std::getenv("ZELK_PDFIUM_LIBRARY")) env.set("ZELK_PDFIUM_LIBRARY", ZELK_BENCH_PDFIUM);
  if (!app::save_library(root.path(), seed_books(root.path(), kWebRounds))) return false;
  // The same five pages rendered alone in this process before the window opens, into a cache folder that the
  // program does not read.
  if (!app::bind_pdfium(root.path())) return false;
  const double alone_before = render_alone(root.path(), root / "alone-cache");
  if (alone_before < 0) return false;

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
      150, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  win.run();
  g_source_remove(guard);
  g_signal_handlers_disconnect_by_data(win.web_view(), &run);
  auto out = engine::json::parse(run.result);
  const std::vector<double> alone = out ? numbers(*out, "alone") : std::vector<double>{};
  const std::vector<double> painted = out ? numbers(*out, "fivePainted") : std::vector<double>{};
  const std::vector<double> loaded = out ? numbers(*out, "fiveLoaded") : std::vector<double>{};
  if (alone.size() != static_cast<std::size_t>(kWebRounds) || painted.size() != alone.size() ||
      loaded.size() != alone.size()) {
    std::fprintf(stderr, "book_column_bench: the window run did not report (%s)\n", run.result.c_str());
    return false;
  }
  std::vector<double> painted_ratios, loaded_ratios;
  for (std::size_t i = 0; i < alone.size(); ++i) {
    painted_ratios.push_back(alone[i] / painted[i]);
    loaded_ratios.push_back(alone[i] / loaded[i]);
  }
  const auto value = [&](std::string_view key) { return out->find(key) ? out->find(key)->to_f64().value_or(-1) : -1; };
  std::printf("figure book_column_first_page_to_paint_web_view_median %.2f ms\n", median(numbers(*out, "first")));
  std::printf("figure book_column_first_5_pages_to_dom_web_view %.2f ms\n", median(loaded));
  std::printf("figure book_column_first_5_pages_to_paint_web_view %.2f ms\n", median(painted));
  std::printf("figure book_column_first_5_pages_render_alone_web_view_run %.2f ms\n", alone_before);
  std::printf("figure book_column_first_5_pages_render_alone_window_open %.2f ms\n", median(alone));
  // Today's ratio: the loaded image, as the goal was first measured.
  bench::print_ratio("book_column_first_pages_web_view_vs_render_alone", loaded_ratios);
  bench::print_ratio("book_column_first_pages_painted_vs_render_alone", painted_ratios);
  const std::vector<double> ahead_frames = numbers(*out, "aheadFrames");
  if (!ahead_frames.empty()) {
    std::printf("figure book_column_next_page_ahead_to_paint_median %.2f ms\n", median(numbers(*out, "aheadMs")));
    std::printf("figure book_column_next_page_ahead_frames_median %.0f frames\n", median(ahead_frames));
    std::printf("spread book_column_next_page_ahead_frames_median %.0f %.0f\n",
                *std::min_element(ahead_frames.begin(), ahead_frames.end()),
                *std::max_element(ahead_frames.begin(), ahead_frames.end()));
  }
  if (const engine::json::Value* stages = out->find("stages")) {
    std::fprintf(stderr, "book_column_bench: last round, per page from its click: image set, loaded, painted (ms): %s\n",
                 engine::json::write(*stages).c_str());
  }
  std::fprintf(stderr, "book_column_bench: %zu of 9 next pages were rendered and loaded ahead (%d not)\n",
               ahead_frames.size(), static_cast<int>(value("aheadMissed")));
  std::printf("figure book_column_cached_page_to_dom_web_view_median %.2f ms\n", value("cached"));
  std::printf("figure book_column_page_image_decode_web_view_median %.2f ms\n", value("decode"));
  const int during = static_cast<int>(value("during"));
  if (during > 0) {
    std::printf("figure book_column_click_while_rendering_to_dom_median %.2f ms\n", value("click"));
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
