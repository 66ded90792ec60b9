// The component layer's benchmark.
//
// (a) Headless: a keyed table of rows rendered by the runtime into a host that only counts edits; create 1,000
//     and 10,000 rows, update every 10th row, swap two rows, clear. Microseconds per operation (median).
// (b) In the real web view (under Xvfb when there is no display): the same operations end to end, from the click
//     event in the page to the DOM updated and laid out, side by side with a hand-written JavaScript page doing
//     the same DOM work in the same web view; typing one character into the filter of a 10,000-row list, side by
//     side too; the median click-to-DOM latency of a one-text update; and the median time from the end of a
//     worker job to the DOM showing the signal its task wrote (measured up to the page's report coming back, so
//     an upper bound).
//
// Output: `figure <name> <value> <unit>` and `ratio <name> <value>` (peer time / our time: above 1 means we are
// faster) on standard output; everything else on standard error.

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ui-webkit/host.hpp"
#include "bench_support.hpp"
#include "bench_window.hpp"
#include "ui/test_dom.hpp"

namespace {

struct Row {
  std::uint32_t id;
  std::string label;
};

const char* const kAdjectives[] = {"pretty", "large", "big", "small", "tall", "short", "long", "handsome",
                                   "plain", "quaint", "clean", "elegant", "easy", "angry", "crazy", "helpful"};
const char* const kColours[] = {"red", "yellow", "blue", "green", "pink", "brown", "purple", "white", "black",
                                "orange"};
const char* const kNouns[] = {"table", "chair", "house", "bbq", "desk", "car", "pony", "cookie", "sandwich",
                              "burger", "pizza", "mouse", "keyboard"};

std::vector<Row> make_rows(std::size_t n, std::uint32_t& next_id) {
  std::vector<Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t id = next_id++;
    rows.push_back({id, std::string(kAdjectives[id % 16]) + " " + kColours[(id / 16) % 10] + " " +
                            kNouns[(id / 160) % 13]});
  }
  return rows;
}

// The character typed into the filter field: about half of the labels hold it.
constexpr const char* kFilter = "i";

void update_every_10th(std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); i += 10) rows[i].label += " !!!";
}

void swap_rows(std::vector<Row>& rows) {
  if (rows.size() > 998) std::swap(rows[1], rows[998]);
  else if (rows.size() > 1) std::swap(rows[1], rows[rows.size() - 1]);
}

// One row, a component of its own: a row whose record did not change is not rendered again.
struct RowProps {
  Row row;
  bool operator==(const RowProps& o) const { return row.id == o.row.id && row.label == o.row.label; }
  ui::Node render(ui::Scope&) const {
    return ui::el("tr").child(ui::el("td").cls("col-id").text(std::to_string(row.id)),
                              ui::el("td").cls("col-label").child(ui::el("a").text(row.label)));
  }
};

// The table, as a view would write it: one keyed row component per record, those whose label holds `filter`.
struct TableProps {
  ui::Signal<std::vector<Row>> rows;
  ui::Signal<std::string> filter;
  bool operator==(const TableProps&) const = default;
  ui::Node render(ui::Scope&) const {
    auto tbody = ui::el("tbody").id("ours-body");
    const std::string& f = filter.read();
    for (const Row& r : rows.read()) {
      if (f.empty() || r.label.find(f) != std::string::npos) {
        tbody.child(ui::component(RowProps{r}).key(std::to_string(r.id)));
      }
    }
    return ui::el("table").cls("bench-table").child(std::move(tbody));
  }
};

// ---- (a) headless ----

class CountingHost final : public ui::Host {
 public:
  void apply(const ui::EditBatch& b) override { edits += b.size(); }
  std::size_t edits = 0;
};

template <class F>
double median_us(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(f());
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

double since_us(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void headless() {
  for (std::size_t n : {std::size_t{1000}, std::size_t{10000}}) {
    const int runs = n == 1000 ? 31 : 9;
    std::map<std::string, std::vector<double>> t;
    for (int r = 0; r < runs; ++r) {
      CountingHost host;
      ui::ManualScheduler sched;
      ui::Runtime rt(host, sched);
      ui::Signal<std::vector<Row>> rows(std::vector<Row>{});
      ui::Signal<std::string> filter{std::string()};
      std::uint32_t next_id = 1;
      rt.mount(ui::component(TableProps{rows, filter}));
      auto step = [&](const char* name, auto&& change) {
        auto t0 = std::chrono::steady_clock::now();
        rt.batch([&] { change(); });
        t[name].push_back(since_us(t0));
      };
      step("create", [&] { rows.set(make_rows(n, next_id)); });
      step("update", [&] { rows.with_mut(update_every_10th); });
      step("swap", [&] { rows.with_mut(swap_rows); });
      step("filter", [&] { filter.set(kFilter); });
      step("unfilter", [&] { filter.set(""); });
      step("clear", [&] { rows.set({}); });
    }
    for (auto& [name, v] : t) {
      std::sort(v.begin(), v.end());
      std::printf("figure headless_%s_%zu %.1f us\n", name.c_str(), n, v[v.size() / 2]);
    }
  }
  // What the desktop host adds on this side: encoding the create batch for the page.
  {
    ui::TestDom dom;
    ui::Signal<std::vector<Row>> rows(std::vector<Row>{});
    std::uint32_t next_id = 1;
    dom.mount(ui::component(TableProps{rows, ui::Signal<std::string>(std::string())}));
    dom.take_batches();
    rows.set(make_rows(1000, next_id));
    dom.flush();
    const ui::EditBatch batch = dom.batches().front();
    std::size_t bytes = 0;
    double us = median_us(31, [&] {
      auto t0 = std::chrono::steady_clock::now();
      bytes = ui::webkit::encode_batch(batch).size();
      return since_us(t0);
    });
    std::printf("figure headless_encode_create_1000 %.1f us\n", us);
    std::fprintf(stderr, "create 1000: %zu edits, %zu bytes of script\n", batch.size(), bytes);
  }
}

// ---- (b) in the web view ----

// The hand-written peer and the driver that measures both sides in the page, then reports through #report.
const char* const kBenchHead = R"js(<style>td{padding:0 4px} table{border-collapse:collapse}</style>
<script>
(() => {
  const A = ["pretty","large","big","small","tall","short","long","handsome","plain","quaint","clean","elegant","easy","angry","crazy","helpful"];
  const C = ["red","yellow","blue","green","pink","brown","purple","white","black","orange"];
  const N = ["table","chair","house","bbq","desk","car","pony","cookie","sandwich","burger","pizza","mouse","keyboard"];
  let nextId = 1;
  const label = (id) => A[id % 16] + " " + C[Math.floor(id / 16) % 10] + " " + N[Math.floor(id / 160) % 13];
  const peer = {
    body: null, rows: [],
    create(n) {
      this.clear();
      const body = this.body;
      for (let i = 0; i < n; i++) {
        const id = nextId++;
        const tr = document.createElement("tr");
        const td1 = document.createElement("td"); td1.className = "col-id"; td1.textContent = String(id);
        const td2 = document.createElement("td"); td2.className = "col-label";
        const a = document.createElement("a"); a.textContent = label(id);
        td2.appendChild(a); tr.appendChild(td1); tr.appendChild(td2); body.appendChild(tr);
        this.rows.push({ tr, a, label: a.textContent });
      }
    },
    update() { for (let i = 0; i < this.rows.length; i += 10) this.rows[i].a.firstChild.data += " !!!"; },
    swap() {
      const r = this.rows; if (r.length < 999) return;
      const a = r[1], b = r[998], body = this.body;
      const afterB = b.tr.nextSibling;
      body.insertBefore(b.tr, a.tr); body.insertBefore(a.tr, afterB);
      r[1] = b; r[998] = a;
    },
    filter(q) {
      const kept = [];
      for (const r of this.rows) { if (r.label.includes(q)) kept.push(r); else r.tr.remove(); }
      this.rows = kept;
    },
    clear() { this.body.textContent = ""; this.rows = []; },
  };
  // Types one character into our filter field, as the input event of a keystroke.
  const typeFilter = (q) => {
    const f = document.getElementById("ours-filter");
    f.value = q;
    f.dispatchEvent(new Event("input", { bubbles: true }));
  };
  async function oursTyping(q) {
    const done = nextApply();
    const t0 = performance.now();
    typeFilter(q);
    await done;
    settle();
    return performance.now() - t0;
  }
  const settle = () => document.body.offsetHeight;
  const nextApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  let applyMs = 0;
  async function ours(id, name) {
    const done = nextApply();
    applyMs = 0;
    const t0 = performance.now();
    document.getElementById(id).click();
    await done;
    settle();
    const t = performance.now() - t0;
    if (name) (window.__applyParts = window.__applyParts || {})[name] = ((window.__applyParts[name] || 0) + applyMs);
    return t;
  }
  function peerOp(f) {
    const t0 = performance.now();
    document.getElementById("peer-btn").onclick = f;
    document.getElementById("peer-btn").click();
    settle();
    return performance.now() - t0;
  }
  const pause = () => new Promise((r) => setTimeout(r, 5));
  const med = (v) => { const s = v.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
  async function run() {
    peer.body = document.getElementById("peer-body");
    const orig = window.__zelk.apply;
    window.__zelk.apply = (b) => { const t = performance.now(); window.__applyStart = t; orig(b); applyMs += performance.now() - t; };
    const out = {};
    const put = (k, v) => (out[k] = out[k] || []).push(v);
    // Latency of a small update on a fresh page (before the large tables leave garbage behind).
    for (let i = 0; i < 60; i++) {
      const t0 = performance.now();
      const t = await ours("ours-tick");
      if (i >= 10) { put("click_to_dom", t); put("click_to_apply", window.__applyStart - t0); }
      await pause();
    }
    // A worker's result written to a signal, until the DOM shows it (the host measures; the page says when).
    const workerOut = document.getElementById("worker-out");
    for (let i = 0; i < 60; i++) {
      const seen = new Promise((res) => {
        const mo = new MutationObserver(() => { mo.disconnect(); res(); });
        mo.observe(workerOut, { childList: true, characterData: true, subtree: true });
      });
      document.getElementById("ours-worker").click();
      await seen;
      const s = document.getElementById("worker-seen");
      s.value = String(i);
      s.dispatchEvent(new Event("input", { bubbles: true }));
      await pause();
    }
    // Typing one character into the filter of a 10,000-row list.
    for (let r = 0; r < 7; r++) {
      const keep = r >= 2;
      await ours("ours-create-10000"); await pause();
      let t = await oursTyping("i"); if (keep) put("filter_10000_ours", t); await pause();
      await oursTyping(""); await pause();
      await ours("ours-clear"); await pause();
      peerOp(() => peer.create(10000)); await pause();
      t = peerOp(() => peer.filter("i")); if (keep) put("filter_10000_peer", t); await pause();
      peerOp(() => peer.clear()); await pause();
    }
    for (const n of [1000, 10000]) {
      const reps = n === 1000 ? 15 : 5;
      for (let r = 0; r < reps + 2; r++) {
        const keep = r >= 2;  // two warm-up rounds
        let t;
        t = await ours("ours-create-" + n, "create" + n); if (keep) put("create_" + n + "_ours", t); await pause();
        t = await ours("ours-update"); if (keep) put("update_" + n + "_ours", t); await pause();
        t = await ours("ours-swap"); if (keep) put("swap_" + n + "_ours", t); await pause();
        t = await ours("ours-clear"); if (keep) put("clear_" + n + "_ours", t); await pause();
        t = peerOp(() => peer.create(n)); if (keep) put("create_" + n + "_peer", t); await pause();
        t = peerOp(() => peer.update()); if (keep) put("update_" + n + "_peer", t); await pause();
        t = peerOp(() => peer.swap()); if (keep) put("swap_" + n + "_peer", t); await pause();
        t = peerOp(() => peer.clear()); if (keep) put("clear_" + n + "_peer", t); await pause();
      }
    }
    const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
    let report = Object.keys(out).map((k) => k + " " + (k.startsWith("click_to") ? med(out[k]) : mean(out[k])).toFixed(3)).join("\n");
    for (const k of Object.keys(window.__applyParts || {})) report += "\napply_" + k + " " + window.__applyParts[k].toFixed(3);
    const input = document.getElementById("report");
    input.value = report;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }
  window.addEventListener("DOMContentLoaded", () => {
    const start = () => document.getElementById("ours-tick") ? setTimeout(run, 300) : setTimeout(start, 20);
    start();
  });
})();
</script>)js";

using Clock = std::chrono::steady_clock;

// A worker job returns the time it ended; the task writes a signal with it, and the page reports when the DOM
// shows the write.
ui::Task<void> worker_round(ui::Signal<int> out, std::shared_ptr<Clock::time_point> ended) {
  auto job = ui::run_blocking([] { return Clock::now(); });
  *ended = co_await job;
  out.set(out.peek() + 1);
}

struct BenchProps {
  ui::Signal<std::vector<Row>> rows;
  ui::Signal<std::string> filter;
  std::shared_ptr<std::string> report;
  std::shared_ptr<std::vector<double>> worker_ms;
  bool operator==(const BenchProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto ticks = s.use_signal(0);
    auto worker_out = s.use_signal(0);
    auto ended = s.use_signal(std::make_shared<Clock::time_point>()).peek();
    auto sp = s.spawner();
    auto next_id = s.use_signal(std::uint32_t{1});
    auto r = rows;
    auto create = [r, next_id](std::size_t n) {
      return [r, next_id, n] {
        std::uint32_t id = next_id.peek();
        r.set(make_rows(n, id));
        next_id.set(id);
      };
    };
    auto rep = report;
    auto f = filter;
    auto wms = worker_ms;
    return ui::el("div").children({
        ui::el("button").id("ours-create-1000").text("create 1000").on_click(create(1000)),
        ui::el("button").id("ours-create-10000").text("create 10000").on_click(create(10000)),
        ui::el("button").id("ours-update").text("update").on_click([r] { r.with_mut(update_every_10th); }),
        ui::el("button").id("ours-swap").text("swap").on_click([r] { r.with_mut(swap_rows); }),
        ui::el("button").id("ours-clear").text("clear").on_click([r] { r.set({}); }),
        ui::el("button").id("ours-tick").text("tick " + std::to_string(ticks.read())).on_click([ticks] {
          ticks.set(ticks.peek() + 1);
        }),
        ui::el("input").id("ours-filter").value(filter.read()).on("input", [f](const ui::Event& e) { f.set(e.value); }),
        ui::el("button").id("ours-worker").text("worker").on_click([sp, worker_out, ended] {
          sp.spawn(worker_round(worker_out, ended));
        }),
        ui::el("span").id("worker-out").text(std::to_string(worker_out.read())),
        ui::el("input").id("worker-seen").on("input", [ended, wms] {
          wms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - *ended).count());
        }),
        ui::el("input").id("report").on("input", [rep](const ui::Event& e) {
          *rep = e.value;
          gtk_main_quit();
        }),
        ui::el("button").id("peer-btn").text("peer"),
        ui::component(TableProps{rows, filter}),
        ui::el("table").child(ui::el("tbody").id("peer-body")),
    });
  }
};

bool web_view() {
  ui::Signal<std::vector<Row>> rows(std::vector<Row>{});
  ui::Signal<std::string> filter{std::string()};
  auto report = std::make_shared<std::string>();
  auto worker_ms = std::make_shared<std::vector<double>>();
  ui::webkit::WindowOptions opts;
  opts.title = "ui_bench";
  opts.width = 1280;
  opts.height = 800;
  opts.head = kBenchHead;
  ui::webkit::Window win(std::move(opts));
  win.mount(ui::component(BenchProps{rows, filter, report, worker_ms}));
  bench::run_window(win, 600);
  if (report->empty()) {
    std::fprintf(stderr, "ui_bench: the page did not report\n");
    return false;
  }
  std::map<std::string, double> v;
  std::istringstream in(*report);
  std::string name;
  double ms = 0;
  while (in >> name >> ms) v[name] = ms;
  for (std::string op : {"create", "update", "swap", "clear"}) {
    for (std::string n : {"1000", "10000"}) {
      const std::string base = op + "_" + n;
      const double ours = v[base + "_ours"], peer = v[base + "_peer"];
      std::printf("figure webview_%s_ours %.3f ms\n", base.c_str(), ours);
      std::printf("figure webview_%s_peer %.3f ms\n", base.c_str(), peer);
      if (ours > 0) std::printf("ratio webview_%s %.3f\n", base.c_str(), peer / ours);
    }
  }
  {
    const double ours = v["filter_10000_ours"], peer = v["filter_10000_peer"];
    std::printf("figure webview_filter_10000_ours %.3f ms\n", ours);
    std::printf("figure webview_filter_10000_peer %.3f ms\n", peer);
    if (ours > 0) std::printf("ratio webview_filter_10000 %.3f\n", peer / ours);
  }
  std::printf("figure webview_click_to_dom_median %.3f ms\n", v["click_to_dom"]);
  if (worker_ms->size() > 10) {
    // An upper bound: from the worker's end to the page's report of the changed DOM coming back.
    std::vector<double> w(worker_ms->begin() + 10, worker_ms->end());
    std::sort(w.begin(), w.end());
    std::printf("figure webview_worker_to_dom_median %.3f ms\n", w[w.size() / 2]);
  }
  for (auto& [k, val] : v) {
    if (k.rfind("apply_", 0) == 0 || k == "click_to_apply") std::fprintf(stderr, "%s total %.1f ms\n", k.c_str(), val);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) { return bench::run_halves(argc, argv, headless, web_view); }
