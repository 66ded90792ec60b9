// The composer's source intake and preview, measured in one run.
//
// (a) Headless: the DOCX reader alone on the 200-page document of bench/docx (read from disk, as a drop reads it),
//     then the same file dropped on the live section's source field until the loaded-file strip is in the DOM
//     (worker thread, text into the form, render); and "Tiếp tục →" in the preview of a 50-block lesson, click to
//     updated DOM.
// (b) In the real web view (under Xvfb when there is no display), the scope, live and preview sections with the
//     composer's style sheets: "Tiếp tục →" of the 50-block lesson from the click to the applied edit batch; the
//     200-page DOCX chosen through the file dialog (scripted to answer at once) until the strip is drawn, while a
//     scope checkbox is clicked again and again, each click timed until its count line changes in the page.
//
// Output: `figure <name> <value> <unit>` and `ratio <name> <value>` (the reader alone over the whole intake: 1
// would mean the intake costs nothing beyond the reader) on standard output; everything else on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ingest/docx_text.hpp"
#include "app/main/start.hpp"
#include "app/views/sections/live_section.hpp"
#include "app/views/sections/preview_section.hpp"
#include "app/views/sections/scope_section.hpp"
#include "app/views/style/double_click.hpp"
#include "app/views/unified_composer/style_sheets.hpp"
#include "bench_support.hpp"
#include "bench_window.hpp"
#include "docx_document.hpp"
#include "engine/json.hpp"
#include "testing/env.hpp"
#include "ui-webkit/host.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = engine::json;
using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr int kRounds = 15;

// 50 steps of one block each, text and multiple choice in turn; no concepts, so every step shows its block.
json::Value lesson_of_50_blocks() {
  std::string steps;
  for (int i = 1; i <= 50; ++i) {
    const std::string id = std::to_string(i);
    const std::string block =
        i % 2 == 1
            ? R"({"type":"text","id":"t)" + id + R"(","version":{"major":1,"minor":0},"content":"Đoạn )" + id +
                  R"(: phân số biểu diễn một phần của một tổng thể; tử số đếm số phần được lấy."})"
            : R"({"type":"multiple_choice","id":"q)" + id + R"(","version":{"major":1,"minor":0},"prompt":"Câu )" +
                  id + R"(: phân số nào bằng một nửa?","choices":[{"id":"a","text":"2/3"},{"id":"b","text":"3/6"},)" +
                  R"({"id":"c","text":"1/3"},{"id":"d","text":"3/4"}],"correct_id":"b"})";
    if (i > 1) steps += ",";
    steps += R"({"id":"s)" + id + R"(","title":"Bước )" + id + R"(","blocks":[)" + block + "]}";
  }
  auto v = json::parse(R"({"id":"bench","schema_version":{"major":1,"minor":0},"title":"Năm mươi khối",)"
                       R"("domain":"Toán","objective_id":"o","estimated_seconds":600,"signals":{},"steps":[)" +
                       steps + "]}");
  if (!v) {
    std::fprintf(stderr, "composer_preview_bench: %s\n", v.error().text().c_str());
    std::exit(1);
  }
  return *v;
}

struct Signals {
  ui::Signal<app::DaemonStatus> status{app::DaemonStatus::ready()};
  ui::Signal<app::BlockTypeSet> kinds{app::default_enabled_block_types()};
  ui::Signal<std::uint8_t> rotations{app::kDefaultRotationCount};
  ui::Signal<std::string> style{std::string(app::kDefaultPedagogyStyle)};
  ui::Channel<app::DaemonRequest> channel;
  ui::Signal<std::optional<json::Value>> draft{std::nullopt};

  app::LiveSectionProps live() const {
    return {.daemon_status = status,
            .event_log = ui::Signal<app::EventLog>(app::EventLog{}),
            .settings = ui::Signal<app::Settings>(app::Settings{}),
            .enabled_block_types = kinds,
            .rotation_count = rotations,
            .pedagogy_style = style,
            .generation_coroutine = ui::Coroutine<app::DaemonRequest>(channel),
            .lesson_draft = draft,
            .pack_run_view = ui::Signal<std::optional<app::PackProgress>>(std::nullopt),
            .generation_state = ui::Signal<std::optional<app::BookGenerationState>>(std::nullopt),
            .current_book_run = ui::Signal<std::optional<app::BookRunRecord>>(std::nullopt),
            .selected_book = ui::Signal<std::optional<app::BookSession>>(std::nullopt),
            .library_revision = ui::Signal<std::uint64_t>(0),
            .locked = false};
  }
  app::PreviewSectionProps preview() const {
    return {draft, ui::Signal<std::optional<app::BookGenerationState>>(std::nullopt)};
  }
};

fs::path write_docx(const fs::path& dir) {
  const std::vector<std::byte> docx = bench::make_document();
  const fs::path file = dir / "sach-200-trang.docx";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(docx.data()), static_cast<std::streamsize>(docx.size()));
  return file;
}

// One run of the DOCX reader alone on `docx`, read from disk as a drop reads it: its time in ms, or -1.
double reader_once(const fs::path& docx) {
  const auto t0 = Clock::now();
  std::ifstream in(docx, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto text = app::ingest_docx(std::as_bytes(std::span(bytes)));
  if (!text) {
    std::fprintf(stderr, "composer_preview_bench: %s\n", text.error().text().c_str());
    return -1;
  }
  return ms_since(t0);
}

double reader_alone(const fs::path& docx) {
  std::vector<double> runs;
  for (int i = 0; i < kRounds; ++i) runs.push_back(reader_once(docx));
  return median(runs);
}

// ---- (a) headless ----

void headless() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  const fs::path docx = write_docx(root.path());
  Signals sig;
  {
    ui::TestDom dom;
    dom.mount(sig.live());
    const ui::DroppedFile file{docx, docx.filename().string(), fs::file_size(docx)};
    // The reader alone and the drop take turns, so that the load of the machine weighs on both alike.
    std::vector<double> reader, drops;
    for (int i = 0; i < kRounds; ++i) {
      reader.push_back(reader_once(docx));
      const auto t0 = Clock::now();
      dom.drop("#live-source-text", {file});
      const bool shown = dom.exists("#live-source-strip");
      drops.push_back(ms_since(t0));
      if (!shown || reader.back() < 0) {
        std::fprintf(stderr, "composer_preview_bench: the dropped DOCX did not reach the field\n");
        return;
      }
      dom.click("#live-clear-file");
    }
    const double reader_ms = median(reader);
    const double drop_ms = median(drops);
    std::printf("figure docx_reader_alone_200_pages %.2f ms\n", reader_ms);
    std::printf("figure docx_drop_to_field_200_pages_headless %.2f ms\n", drop_ms);
    std::printf("ratio docx_reader_alone_vs_drop_to_field_headless %.2f\n", reader_ms / drop_ms);
  }
  {
    ui::TestDom dom;
    sig.draft.set(lesson_of_50_blocks());
    dom.mount(sig.preview());
    std::vector<double> steps;
    for (int i = 0; i < 49; ++i) {
      // The button takes no click within a double click's time of a new step: wait as a person would.
      dom.advance(app::kDoubleClickTime);
      const auto t0 = Clock::now();
      dom.click("#preview-next");
      steps.push_back(ms_since(t0));
    }
    if (dom.text("span[style=\"color:#6c757d;font-size:13px;font-variant-numeric:tabular-nums;\"]") != "Bước 50/50") {
      std::fprintf(stderr, "composer_preview_bench: the preview did not reach the last step\n");
      return;
    }
    std::printf("figure preview_next_step_50_blocks_headless %.3f ms\n", median(steps));
  }
}

// ---- (b) in the web view ----

struct BenchRootProps {
  app::ScopeSectionProps scope;
  app::LiveSectionProps live;
  app::PreviewSectionProps preview;
  bool operator==(const BenchRootProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("div")
        .style("padding:1.5rem;max-width:1000px;")
        .child(app::composer_style_sheets(), ui::component(scope), ui::component(live), ui::component(preview));
  }
};

constexpr const char* kProbe = R"(<script>
(() => {
  const afterApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const mid = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
  // Resolves with the time at which `test` first holds after a change in the page (or after `limit` ms: -1).
  const when = (test, limit) => new Promise((res) => {
    if (test()) { res(performance.now()); return; }
    const timer = setTimeout(() => { o.disconnect(); res(-1); }, limit);
    const o = new MutationObserver(() => {
      if (test()) { clearTimeout(timer); o.disconnect(); res(performance.now()); }
    });
    o.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
  });
  async function run() {
    while (!document.getElementById('preview-next')) await sleep(20);
    await sleep(300);
    const next = [];
    for (let i = 0; i < 49; i++) {
      const applied = afterApply();
      const t0 = performance.now();
      document.getElementById('preview-next').click();
      await applied;
      next.push(performance.now() - t0);
      // The button takes no click within a double click's time of a new step: wait as a person would.
      await sleep(window.__doubleClickMs + 20);
    }
    const counter = document.querySelector('#preview-section span[style*="tabular-nums"]').textContent;

    const box = document.querySelector('input[data-tag="text"]');
    const countLine = () => document.getElementById('scope-section').textContent;
    // The first rounds time the intake alone; in the others a checkbox is clicked all the while.
    const intake = [], clicks = [];
    for (let round = 0; round < 20; round++) {
      const t0 = performance.now();
      document.getElementById('live-pick-file').click();
      const loaded = when(() => !!document.getElementById('live-source-strip'), 10000);
      let done = 0;
      loaded.then((t) => { done = t; });
      if (round < 10) await loaded;
      while (!done) {
        const before = countLine();
        const c0 = performance.now();
        box.click();
        const t = await when(() => countLine() !== before, 1000);
        if (t > 0) clicks.push(t - c0);
        await sleep(2);
      }
      if (done < 0) { document.title = 'failed intake'; return; }
      if (round < 10) intake.push(done - t0);
      document.getElementById('live-clear-file').click();
      await when(() => !document.getElementById('live-source-strip'), 2000);
      await sleep(50);
    }
    document.title = 'result ' + JSON.stringify({next: mid(next), counter, intake: mid(intake),
                                                 click_mid: mid(clicks), click_max: Math.max(...clicks),
                                                 clicks: clicks.length});
  }
  addEventListener('DOMContentLoaded', () => setTimeout(run, 200));
})();
</script>)";

void title_cb(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* t = webkit_web_view_get_title(view);
  const std::string title = t ? t : "";
  if (title.rfind("result ", 0) == 0 || title.rfind("failed", 0) == 0) {
    *static_cast<std::string*>(data) = title;
    gtk_main_quit();
  }
}

bool web_view() {
  testing_support::TempDir root;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  const fs::path docx = write_docx(root.path());
  // Measured again here: this half may run in a process of its own.
  const double reader_alone_ms = reader_alone(docx);

  app::configure_rendering();
  ui::webkit::WindowOptions opts;
  opts.title = "composer preview bench";
  opts.height = 900;
  opts.head = "<script>window.__doubleClickMs = " + std::to_string(app::kDoubleClickTime.count()) + ";</script>" +
              kProbe;
  ui::webkit::Window win(std::move(opts));
  auto dialogs = std::make_unique<ui::ScriptedDialogs>();
  for (int i = 0; i < 20; ++i) dialogs->files.push_back(docx);
  win.set_dialogs(std::move(dialogs));
  std::string result;
  g_signal_connect(win.web_view(), "notify::title", G_CALLBACK(title_cb), &result);
  Signals sig;
  sig.draft.set(lesson_of_50_blocks());
  win.mount(ui::component(BenchRootProps{{sig.kinds, sig.rotations, sig.style}, sig.live(), sig.preview()}));
  bench::run_window(win, 120);
  g_signal_handlers_disconnect_by_data(win.web_view(), &result);
  if (result.rfind("result ", 0) != 0) {
    std::fprintf(stderr, "composer_preview_bench: the window run did not report (%s)\n", result.c_str());
    return false;
  }
  auto r = json::parse(result.substr(7));
  if (!r || r->find("counter") == nullptr || *r->find("counter") != json::Value("Bước 50/50")) {
    std::fprintf(stderr, "composer_preview_bench: unexpected report %s\n", result.c_str());
    return false;
  }
  auto num = [&](const char* key) { return r->find(key)->to_f64().value_or(-1); };
  std::printf("figure preview_next_step_50_blocks_to_dom_median %.3f ms\n", num("next"));
  std::printf("figure docx_pick_to_field_200_pages_web_view_median %.2f ms\n", num("intake"));
  if (reader_alone_ms > 0) {
    std::printf("ratio docx_reader_alone_vs_pick_to_field_web_view %.2f\n", reader_alone_ms / num("intake"));
  }
  std::printf("figure click_answered_during_docx_intake_median %.2f ms\n", num("click_mid"));
  std::printf("figure click_answered_during_docx_intake_max %.2f ms\n", num("click_max"));
  std::fprintf(stderr, "composer_preview_bench: %.0f clicks timed during the intakes\n", num("clicks"));
  return true;
}

}  // namespace

int main(int argc, char** argv) { return bench::run_halves(argc, argv, headless, web_view); }
