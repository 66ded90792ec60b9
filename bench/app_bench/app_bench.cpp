// The desktop program's frame.
//
// (a) Headless: the palette filter over all commands (microseconds per filtering), and one typed character in the
//     open palette to its filtered list in the DOM.
// (b) In the real web view (under Xvfb when there is no display): the time from creating the window to the first
//     paint of the App view, against the bare host window showing an empty page, alternated over several runs in
//     one process; in the App window, Ctrl+K to the palette's input in the DOM (median); and cold starts: the
//     App in a process of its own, from the moment its parent started it to the first paint (median of five); and
//     the App's first paint over a store of 10,000 books (a library.json of about 230 MB), alternated with the
//     empty store (empty store time / big store time: near 1 when the first frame does not wait for the library).
//
// Output: `figure <name> <value> <unit>` and `ratio <name> <value>` (bare time / App time: above 1 means the App
// starts faster) on standard output; everything else on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/common/fonts.hpp"
#include "app/common/io.hpp"
#include "app/main/app_root.hpp"
#include "app/main/start.hpp"
#include "app/views/command_palette/command_palette.hpp"
#include "testing/env.hpp"
#include "ui-webkit/host.hpp"
#include "bench_support.hpp"
#include "bench_window.hpp"
#include "book_library.hpp"
#include "ui/test_dom.hpp"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

// ---- (a) headless ----

void headless() {
  const char* queries[] = {"", "l", "lưu", "CHUYỂN SANG", "bài học", "không có"};
  std::size_t sink = 0;
  std::vector<double> filter_us;
  for (int run = 0; run < 51; ++run) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) {
      for (const char* q : queries) sink += app::palette_matches(app::OpenAs::Settings, q).size();
    }
    filter_us.push_back(ms_since(t0) * 1000.0 / (200.0 * std::size(queries)));
  }
  std::printf("figure palette_filter_all_commands %.3f us\n", median(filter_us));

  ui::TestDom dom;
  ui::Signal<bool> open(true);
  ui::Signal<app::OpenAs> mode(app::OpenAs::Author);
  dom.mount(app::CommandPaletteProps{.open = open, .mode = mode, .on_command = {}});
  std::vector<double> typing_us;
  const char* typed[] = {"k", "ki", "kiể", "kiểm", ""};
  for (int run = 0; run < 200; ++run) {
    const auto t0 = Clock::now();
    dom.input("#command-palette-input", typed[run % std::size(typed)]);
    typing_us.push_back(ms_since(t0) * 1000.0);
  }
  std::printf("figure palette_typing_to_dom_headless %.1f us\n", median(typing_us));
  std::fprintf(stderr, "(%zu matches counted)\n", sink);
}

// ---- (b) in the web view ----

// Reports the first paint after the first edit batch by setting the page title; with `palette` it then measures
// Ctrl+K to the palette's input in the DOM and reports the median.
std::string probe(bool palette) {
  std::string js = R"(<script>
(() => {
  const afterApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  const frame = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
  const key = () => document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', ctrlKey: true, bubbles: true}));
  async function palette() {
    const t = [];
    for (let i = 0; i < 70; i++) {
      let applied = afterApply();
      const t0 = performance.now();
      key();
      await applied;
      if (!document.getElementById('command-palette-input')) { document.title = 'error: no palette'; return; }
      if (i >= 10) t.push(performance.now() - t0);
      applied = afterApply();
      key();
      await applied;
      await new Promise((r) => setTimeout(r, 5));
    }
    t.sort((a, b) => a - b);
    document.title = 'palette ' + t[Math.floor(t.length / 2)];
  }
  afterApply().then(frame).then(() => {
    document.title = 'painted';
    if (PALETTE) setTimeout(palette, 300);
  });
})();
</script>)";
  js.replace(js.find("PALETTE"), 7, palette ? "true" : "false");
  return js;
}

struct Run {
  Clock::time_point t0;
  double first_paint_ms = -1;
  std::string last_title;
  bool palette = false;
};

void title_cb(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const char* t = webkit_web_view_get_title(view);
  const std::string title = t ? t : "";
  if (title == "painted" && run->first_paint_ms < 0) {
    run->first_paint_ms = ms_since(run->t0);
    if (!run->palette) gtk_main_quit();
    return;
  }
  if (title.rfind("palette ", 0) == 0 || title.rfind("error", 0) == 0) {
    run->last_title = title;
    gtk_main_quit();
  }
}

struct EmptyProps {
  bool operator==(const EmptyProps&) const = default;
  ui::Node render(ui::Scope&) const { return ui::el("div"); }
};

// One window from its creation (or from `since`) to its first paint (and, for the App with `palette`, the palette
// timing).
Run run_window(bool app_view, bool palette, const std::filesystem::path& program_dir,
               const std::filesystem::path& data_dir, std::optional<Clock::time_point> since = std::nullopt) {
  Run run;
  run.palette = palette;
  run.t0 = since.value_or(Clock::now());
  ui::webkit::WindowOptions opts;
  if (app_view) {
    opts = app::morvek_window_options(program_dir, false);
  } else {
    opts.title = "ZELK Morvek";
    opts.width = 1280;
    opts.height = 800;
    opts.maximized = true;
  }
  opts.head += probe(palette);
  ui::webkit::Window win(std::move(opts));
  g_signal_connect(win.web_view(), "notify::title", G_CALLBACK(title_cb), &run);
  if (app_view) {
    auto options = std::make_shared<app::AppRootOptions>();
    options->credentials = [] { return std::make_shared<app::MemoryCredentialStore>(); };
    options->load_settings = [data_dir] {
      app::Settings s = app::Settings::defaults();
      s.data_dir = data_dir;
      return s;
    };
    win.mount(ui::component(app::AppRootProps{options}));
  } else {
    win.mount(ui::component(EmptyProps{}));
  }
  bench::run_window(win, 60);
  g_signal_handlers_disconnect_by_data(win.web_view(), &run);
  return run;
}

// The KaTeX files are looked for next to the program; the bench lives in another folder of the build.
std::filesystem::path program_folder() { return *app::program_dir() / ".." / ".." / "app-morvek"; }

// The child of a cold start: one App window in a fresh process, timed from the moment its parent started it (a
// CLOCK_MONOTONIC time in nanoseconds) to the first paint. Prints "cold <ms>".
int cold_child(const char* started_ns) {
  const Clock::time_point started{std::chrono::nanoseconds(std::atoll(started_ns))};
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  app::configure_rendering();
  app::resolve_font_stacks_early();
  Run app = run_window(true, false, program_folder(), root.path(), started);
  if (app.first_paint_ms < 0) return 1;
  std::printf("cold %.1f\n", app.first_paint_ms);
  return 0;
}

// Cold starts: the program's own process from its exec to the first paint, five times.
bool cold_starts(const char* self) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    const std::string cmd = std::string("'") + self + "' --cold-child " + std::to_string(now) + " 2>/dev/null";
    FILE* child = ::popen(cmd.c_str(), "r");
    if (!child) return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, child) != nullptr;
    const int status = ::pclose(child);
    if (!read || status != 0 || std::strncmp(line, "cold ", 5) != 0) {
      std::fprintf(stderr, "app_bench: a cold start did not paint\n");
      return false;
    }
    ms.push_back(std::atof(line + 5));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("figure start_cold_to_first_paint_app %.1f ms\n", median(ms));
  std::printf("spread start_cold_to_first_paint_app %.1f %.1f\n", ms.front(), ms.back());
  return true;
}

// The App's first paint over a storage root whose library.json holds 10,000 books, against the empty store, in
// alternating rounds: the composer, the App's first screen, shows before the library is read.
bool big_store(const std::filesystem::path& program, const std::filesystem::path& empty_root) {
  testing_support::TempDir big;
  if (!app::save_library(big.path(), bench::big_library(10000))) return false;
  std::fprintf(stderr, "app_bench: library.json of %.1f MB\n",
               static_cast<double>(std::filesystem::file_size(app::library_path(big.path()))) / 1e6);
  std::vector<double> big_ms, ratios;
  for (int i = 0; i < 1 + 5; ++i) {
    const bool keep = i >= 1;  // warm-up round
    Run empty_store, full;
    {
      testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", empty_root.string()}};
      empty_store = run_window(true, false, program, empty_root);
    }
    {
      testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", big.path().string()}};
      full = run_window(true, false, program, big.path());
    }
    if (empty_store.first_paint_ms < 0 || full.first_paint_ms < 0) {
      std::fprintf(stderr, "app_bench: a window over the big store did not paint\n");
      return false;
    }
    if (keep) {
      big_ms.push_back(full.first_paint_ms);
      ratios.push_back(empty_store.first_paint_ms / full.first_paint_ms);
    }
  }
  std::printf("figure start_to_first_paint_app_10000_books %.1f ms\n", median(big_ms));
  bench::print_ratio("start_to_first_paint_10000_books_vs_empty_store", ratios);
  return true;
}

const char* self_path = nullptr;

bool web_view() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  // As the program does before its window; the bare window gets the same web view.
  app::configure_rendering();
  if (!app::program_dir()) return false;
  const std::filesystem::path program = program_folder();
  std::vector<double> app_ms, bare_ms, ratios;
  for (int i = 0; i < 2 + 9; ++i) {
    const bool keep = i >= 2;  // warm-up rounds
    Run bare = run_window(false, false, program, root.path());
    Run app = run_window(true, false, program, root.path());
    if (bare.first_paint_ms < 0 || app.first_paint_ms < 0) {
      std::fprintf(stderr, "app_bench: a window did not paint\n");
      return false;
    }
    if (keep) {
      bare_ms.push_back(bare.first_paint_ms);
      app_ms.push_back(app.first_paint_ms);
      ratios.push_back(bare.first_paint_ms / app.first_paint_ms);
    }
  }
  const double a = median(app_ms), b = median(bare_ms);
  std::printf("figure start_to_first_paint_app %.1f ms\n", a);
  std::printf("figure start_to_first_paint_bare %.1f ms\n", b);
  bench::print_ratio("start_to_first_paint", ratios);

  Run pal = run_window(true, true, program, root.path());
  if (pal.last_title.rfind("palette ", 0) != 0) {
    std::fprintf(stderr, "app_bench: the palette run did not report (%s)\n", pal.last_title.c_str());
    return false;
  }
  std::printf("figure ctrl_k_to_palette_median %.3f ms\n", std::atof(pal.last_title.c_str() + 8));
  return cold_starts(self_path) && big_store(program, root.path());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--cold-child") == 0) return cold_child(argv[2]);
  self_path = argv[0];
  return bench::run_halves(argc, argv, headless, web_view);
}
