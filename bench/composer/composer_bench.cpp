// The composer's two speed goals.
//
// (a) Headless: one keystroke in the source field holding 100 KB to the updated DOM (the keystroke adds or
//     removes a letter before the template marker at the start of 100 KB of prose, so the generate button flips
//     and the DOM changes at every keystroke, while the whole 100 KB travels with the event); one progress status
//     to the status line.
// (b) In the real web view (under Xvfb when there is no display), the program's own root with a ready, mapped book
//     seeded in its storage root: the same keystroke, typed and deleted at the caret by the page's editing
//     commands as a person's keys would, from its input event to the applied edit batch (median; the web view's
//     own editing of the 100 KB field before the event is reported beside it); the same keystrokes as key presses
//     sent to the web view, from the page's keydown to the frame painted after the applied edit batch (median);
//     and a progress event from a daemon process (progress_daemon.py, which writes its CLOCK_MONOTONIC
//     time as the step title) through the pipe, the supervisor and the render to the status line's text in the
//     page's DOM, seen by a mutation observer and reported through the page title (median).
//
// Output: `figure <name> <value> <unit>` on standard output; everything else on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/common/io.hpp"
#include "app/main/app_root.hpp"
#include "app/main/start.hpp"
#include "app/views/sections/live_section.hpp"
#include "ready_book.hpp"
#include "testing/env.hpp"
#include "ui-webkit/host.hpp"
#include "bench_support.hpp"
#include "bench_window.hpp"
#include "ui/test_dom.hpp"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

// 100 KB of prose after the template marker: the generate button is off until a letter comes before the marker.
std::string marked_prose_100kb() {
  std::string out = "[Bundled template: Đọc hiểu]\n";
  while (out.size() < 100 * 1024) out += "Phân số biểu diễn một phần của một tổng thể; tử số đếm số phần được lấy.\n";
  return out;
}

// ---- (a) headless ----

void headless() {
  ui::Signal<app::DaemonStatus> status{app::DaemonStatus::ready()};
  ui::Channel<app::DaemonRequest> channel;
  const app::LiveSectionProps props{.daemon_status = status,
                                    .event_log = ui::Signal<app::EventLog>(app::EventLog{}),
                                    .settings = ui::Signal<app::Settings>(app::Settings{}),
                                    .enabled_block_types = ui::Signal<app::BlockTypeSet>(app::default_enabled_block_types()),
                                    .rotation_count = ui::Signal<std::uint8_t>(3),
                                    .pedagogy_style = ui::Signal<std::string>("brilliant"),
                                    .generation_coroutine = ui::Coroutine<app::DaemonRequest>(channel),
                                    .lesson_draft = ui::Signal<std::optional<engine::json::Value>>(std::nullopt),
                                    .pack_run_view = ui::Signal<std::optional<app::PackProgress>>(std::nullopt),
                                    .generation_state = ui::Signal<std::optional<app::BookGenerationState>>(std::nullopt),
                                    .current_book_run = ui::Signal<std::optional<app::BookRunRecord>>(std::nullopt),
                                    .selected_book = ui::Signal<std::optional<app::BookSession>>(std::nullopt),
                                    .library_revision = ui::Signal<std::uint64_t>(0),
                                    .locked = false};
  ui::TestDom dom;
  dom.mount(props);
  const std::string prose = marked_prose_100kb();
  std::vector<double> typing_us;
  for (int i = 0; i < 201; ++i) {
    const std::string value = i % 2 == 0 ? "a" + prose : prose;
    const auto t0 = Clock::now();
    dom.input("#live-source-text", value);
    typing_us.push_back(ms_since(t0) * 1000.0);
    if (dom.prop("#live-generate", "disabled").value_or("false") != (i % 2 == 0 ? "false" : "true")) {
      std::fprintf(stderr, "composer_bench: the keystroke did not reach the button\n");
      return;
    }
  }
  std::printf("figure composer_keystroke_100kb_to_dom_headless %.1f us\n", median(typing_us));

  std::vector<double> progress_us;
  for (std::uint32_t i = 1; i <= 200; ++i) {
    const auto t0 = Clock::now();
    status.set(app::DaemonStatus::progress("Soạn bài", i % 8, 8));
    dom.flush();
    progress_us.push_back(ms_since(t0) * 1000.0);
  }
  std::printf("figure composer_progress_to_status_headless %.1f us\n", median(progress_us));
}

// ---- (b) in the web view ----

const app::Uuid kBook = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1");

app::BookLibrary mapped_library() {
  app::BookLibrary lib;
  lib.books.emplace(kBook, testing_support::ready_book(kBook, "Toán 6"));
  return lib;
}

// Selects the book, measures the keystrokes, then types a source, starts a generation and reports every progress
// line that reaches the status line.
std::string probe() {
  std::string js = R"(<script>
(() => {
  const afterApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const fire = (el, type) => el.dispatchEvent(new Event(type, {bubbles: true}));
  async function run() {
    // The select takes a choice once library.json is read.
    while (!document.getElementById('book-select') || document.getElementById('book-select').disabled) await sleep(20);
    const select = document.getElementById('book-select');
    let applied = afterApply();
    select.value = 'BOOK';
    fire(select, 'change');
    await applied;
    while (document.getElementById('live-form').disabled) await sleep(10);
    // A person's keystrokes at the start of the field: the letter "a" typed, then deleted again, in 100 KB of
    // prose that begins with the template marker, so that each keystroke flips the generate button.
    const field = document.getElementById('live-source-text');
    let prose = '[Bundled template: Đọc hiểu]\n';
    while (prose.length < 100 * 1024) prose += 'Phân số biểu diễn một phần của một tổng thể; tử số đếm số phần được lấy.\n';
    field.value = prose;
    fire(field, 'input');
    await sleep(300);
    field.focus();
    // The page's editing of the field comes first and is the web view's own work (its text layout); the time
    // measured here starts when the input event is dispatched, before the page hands it to the program.
    let dispatched = 0;
    addEventListener('input', () => { dispatched = performance.now(); }, true);
    const t = [], editing = [];
    for (let i = 0; i < 61; i++) {
      field.setSelectionRange(i % 2 === 0 ? 0 : 1, i % 2 === 0 ? 0 : 1);
      applied = afterApply();
      const t0 = performance.now();
      document.execCommand(i % 2 === 0 ? 'insertText' : 'delete', false, 'a');
      await applied;
      if (i >= 11) {
        t.push(performance.now() - dispatched);
        editing.push(dispatched - t0);
      }
      await sleep(5);
    }
    t.sort((a, b) => a - b);
    editing.sort((a, b) => a - b);
    // The same keystrokes as real keys: the program sends a key press and release to the web view as the window
    // system would; measured from the page's keydown to the frame painted after the applied edit batch.
    let down = 0;
    addEventListener('keydown', () => { down = performance.now(); }, true);
    const frame = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
    const painted = [];
    let wrong = false;
    for (let i = 0; i < 41; i++) {
      const typed = !field.value.startsWith('a');
      field.focus();
      field.setSelectionRange(typed ? 0 : 1, typed ? 0 : 1);
      applied = afterApply();
      down = 0;
      document.title = 'key ' + (typed ? 'a ' : 'BackSpace ') + i;
      await applied;
      await frame();
      if (i >= 5 && down) painted.push(performance.now() - down);
      wrong = wrong || field.value !== (typed ? 'a' + prose : prose);
      await sleep(20);
    }
    painted.sort((a, b) => a - b);
    document.title = 'keystroke ' + t[Math.floor(t.length / 2)] + ' ' + editing[Math.floor(editing.length / 2)] +
                     ' ' + (painted.length < 30 || wrong ? -1 : painted[Math.floor(painted.length / 2)]) +
                     ' ' + painted[Math.floor(painted.length / 10)] + ' ' + painted[Math.floor(painted.length * 9 / 10)];
    field.value = 'Phân số';
    fire(field, 'input');
    await sleep(200);
    new MutationObserver(() => {
      const s = document.getElementById('live-status');
      const text = s ? s.textContent : '';
      if (text.startsWith('🔄') && document.title !== 'progress ' + text) document.title = 'progress ' + text;
      if (text.startsWith('✅')) document.title = 'done';
    }).observe(document.getElementById('live-progress'), {subtree: true, childList: true, characterData: true});
    document.getElementById('live-generate').click();
  }
  addEventListener('DOMContentLoaded', () => setTimeout(run, 200));
})();
</script>)";
  const std::string book = kBook.text();
  js.replace(js.find("BOOK"), 4, book);
  return js;
}

struct Run {
  GtkWidget* view = nullptr;
  std::string editing;
  std::string keystroke;
  std::string keydown_to_paint;
  std::string keydown_to_paint_spread;
  guint pending_key = 0;
  std::vector<double> progress_ms;
  bool done = false;
};

// A key press and its release, sent to the focused web view as the window system sends them (through its input
// method and its own key handling, so that the page sees a trusted keydown, keypress and input).
void send_key(GtkWidget* view, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->key.window = GDK_WINDOW(g_object_ref(window));
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    ev->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    ev->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
    ev->key.string = g_strdup("");
    gdk_event_set_device(ev, keyboard);
    gtk_widget_event(view, ev);
    gdk_event_free(ev);
  }
  g_free(keys);
}

void title_cb(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const char* t = webkit_web_view_get_title(view);
  const std::string title = t ? t : "";
  if (title.rfind("key ", 0) == 0) {
    // "key <key name> <n>": the page asks for a key; it is sent once this notification is over.
    run->view = GTK_WIDGET(view);
    run->pending_key = title.rfind("key a ", 0) == 0 ? GDK_KEY_a : GDK_KEY_BackSpace;
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer d) -> gboolean {
      auto* r = static_cast<Run*>(d);
      send_key(r->view, r->pending_key);
      return G_SOURCE_REMOVE;
    }, run, nullptr);
  } else if (title.rfind("keystroke ", 0) == 0) {
    // "keystroke <to the DOM> <the web view's editing before the event> <keydown to the painted frame: median,
    // 10th and 90th percentile>"
    std::vector<std::string> words;
    for (std::size_t at = 10; at <= title.size();) {
      const auto space = std::min(title.find(' ', at), title.size());
      words.push_back(title.substr(at, space - at));
      at = space + 1;
    }
    words.resize(5);
    run->keystroke = words[0];
    run->editing = words[1];
    run->keydown_to_paint = words[2];
    run->keydown_to_paint_spread = words[3] + " " + words[4];
  } else if (title.rfind("progress ", 0) == 0) {
    // "progress 🔄 Bước n/N: <nanoseconds when the daemon wrote the line>"
    const auto colon = title.rfind(": ");
    const long long written = std::atoll(title.c_str() + colon + 2);
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    run->progress_ms.push_back(static_cast<double>(now - written) / 1e6);
  } else if (title == "done") {
    run->done = true;
    gtk_main_quit();
  }
}

bool web_view() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}, {"LLM_API_KEY", "sk-bench"}};
  if (!app::save_library(root.path(), mapped_library())) return false;
  const std::filesystem::path bin = root / "bin";
  std::filesystem::create_directories(bin);
  testing_support::write_text(bin / "pipeline-daemon",
                              std::string("#!/bin/sh\nexec python3 ") + ZELK_PROGRESS_DAEMON + "\n");
  std::filesystem::permissions(bin / "pipeline-daemon", std::filesystem::perms::owner_all);

  app::configure_rendering();
  const auto dir = app::program_dir();
  if (!dir) return false;
  // The KaTeX files are looked for next to the program; the bench lives in another folder of the build.
  const std::filesystem::path program = *dir / ".." / ".." / "app-morvek";
  ui::webkit::WindowOptions opts = app::morvek_window_options(program, false);
  opts.head += probe();
  ui::webkit::Window win(std::move(opts));
  Run run;
  g_signal_connect(win.web_view(), "notify::title", G_CALLBACK(title_cb), &run);
  gtk_widget_grab_focus(GTK_WIDGET(win.web_view()));
  auto options = std::make_shared<app::AppRootOptions>();
  options->credentials = [] { return std::make_shared<app::MemoryCredentialStore>(); };
  options->load_settings = [data = root / "lessons"] {
    app::Settings s = app::Settings::defaults();
    s.data_dir = data;
    return s;
  };
  options->supervisor.launch = app::DaemonLaunch{bin, root.path(), [](std::string_view) {}};
  win.mount(ui::component(app::AppRootProps{options}));
  bench::run_window(win, 90);
  g_signal_handlers_disconnect_by_data(win.web_view(), &run);
  if (run.keystroke.empty() || !run.done || run.progress_ms.size() < 20) {
    std::fprintf(stderr, "composer_bench: the window run did not report (%zu progress lines)\n",
                 run.progress_ms.size());
    return false;
  }
  std::printf("figure composer_keystroke_100kb_to_dom_median %.3f ms\n", std::atof(run.keystroke.c_str()));
  std::printf("figure composer_keystroke_100kb_web_view_editing_median %.3f ms\n", std::atof(run.editing.c_str()));
  if (std::atof(run.keydown_to_paint.c_str()) < 0 || run.keydown_to_paint.empty()) {
    std::fprintf(stderr, "composer_bench: the keys sent to the window did not reach the field\n");
    return false;
  }
  std::printf("figure composer_keystroke_100kb_keydown_to_paint_median %.3f ms\n",
              std::atof(run.keydown_to_paint.c_str()));
  // Over the keystrokes of the run: the 10th and the 90th percentile.
  const auto gap = run.keydown_to_paint_spread.find(' ');
  std::printf("spread composer_keystroke_100kb_keydown_to_paint_median %.1f %.1f\n",
              std::atof(run.keydown_to_paint_spread.substr(0, gap).c_str()),
              gap == std::string::npos ? 0.0 : std::atof(run.keydown_to_paint_spread.substr(gap + 1).c_str()));
  // The first lines also carry the daemon's start; the rest are the steady path.
  std::vector<double> steady(run.progress_ms.begin() + 5, run.progress_ms.end());
  std::printf("figure composer_progress_event_to_status_dom_median %.3f ms\n", median(steady));
  return true;
}

}  // namespace

int main(int argc, char** argv) { return bench::run_halves(argc, argv, headless, web_view); }
