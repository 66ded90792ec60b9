// The component layer's benchmark.
//
// (a) Headless: a keyed table of rows rendered by the runtime into a host that only counts edits; create 1,000
//     and 10,000 rows, update every 10th row, swap two rows, clear. Microseconds per operation (median), for the
//     table as a view writes it (an element's keyed rows) and, beside it, with one row component per record built
//     at every render.
// (b) In the real web view (under Xvfb when there is no display): the same operations end to end, from the click
//     event in the page to the DOM updated and laid out, and on to the frame painted after it, side by side with a
//     hand-written JavaScript page doing the same DOM work in the same web view; typing one character into the
//     filter of a 10,000-row list, side by side too; the median click-to-DOM latency of a one-text update; and the
//     median time from the end of a worker job to the DOM showing the signal its task wrote (measured up to the
//     page's report coming back, so an upper bound). Each round measures both sides, one after the other (which
//     goes first alternates), and a ratio is the median of the rounds' ratios, printed with its spread.
//
// Output: `figure <name> <value> <unit>`, `ratio <name> <value>` (peer time / our time: above 1 means we are
// faster) and `spread <name> <min> <max>` on standard output; everything else on standard error.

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
  bool operator==(const Row&) const = default;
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

// The table, as a view writes it: the body's keyed rows, one row component per record whose label holds
// `filter` (the signal's own list when nothing is filtered); a later render builds only the rows of new and
// changed records.
struct TableProps {
  ui::Signal<std::vector<Row>> rows;
  ui::Signal<std::string> filter;
  bool operator==(const TableProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const std::string& f = filter.read();
    const auto key = [](const Row& r) { return std::to_string(r.id); };
    const auto row = [](const Row& r) { return ui::component(RowProps{r}); };
    auto body = ui::el("tbody").id("ours-body");
    if (f.empty()) {
      body.rows(rows, key, row);
    } else {
      std::vector<Row> shown;
      for (const Row& r : rows.read()) {
        if (r.label.find(f) != std::string::npos) shown.push_back(r);
      }
      body.rows(std::move(shown), key, row);
    }
    return ui::el("table").cls("bench-table").child(std::move(body));
  }
};

// The same table with every row component built at each render and diffed as children.
struct ComponentTableProps {
  ui::Signal<std::vector<Row>> rows;
  ui::Signal<std::string> filter;
  bool operator==(const ComponentTableProps&) const = default;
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

// The table operations on `Table` (TableProps or ComponentTableProps), as figures named `<prefix>_<op>_<n>`.
template <class Table>
void headless_table(const char* prefix) {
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
      rt.mount(ui::component(Table{rows, filter}));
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
    for (auto& [name, v] : t) std::printf("figure %s_%s_%zu %.1f us\n", prefix, name.c_str(), n, bench::median(v));
  }
}

void headless() {
  headless_table<TableProps>("headless");
  headless_table<ComponentTableProps>("headless_row_components");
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
  const settle = () => document.body.offsetHeight;
  const nextApply = () => new Promise((res) => { window.__zelkAfterApply = () => { window.__zelkAfterApply = null; res(); }; });
  // The frame painted after a change: a requestAnimationFrame callback runs before that frame's paint, a message
  // posted from it arrives once the frame is done.
  const painted = () => new Promise((res) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => res();
    ch.port2.postMessage(0);
  }));
  let applyMs = 0, applyStart = 0;
  // One of our operations, started by `start`: [to layout, to the painted frame, to the page's apply, in apply].
  async function oursBy(start) {
    const done = nextApply();
    applyMs = 0;
    const t0 = performance.now();
    start();
    await done;
    settle();
    const t = performance.now() - t0;
    const pre = applyStart - t0, inApply = applyMs;
    await painted();
    return { layout: t, paint: performance.now() - t0, pre, apply: inApply };
  }
  const ours = (id) => oursBy(() => document.getElementById(id).click());
  const oursTyping = (q) => oursBy(() => typeFilter(q));
  async function peerOp(f) {
    const t0 = performance.now();
    document.getElementById("peer-btn").onclick = f;
    document.getElementById("peer-btn").click();
    settle();
    const t = performance.now() - t0;
    await painted();
    return { layout: t, paint: performance.now() - t0 };
  }
  const pause = () => new Promise((r) => setTimeout(r, 5));
  // `op` run `times` times, each after a pause: the sums of its measurements.
  async function repeat(times, op) {
    const sum = {};
    for (let i = 0; i < times; i++) {
      const m = await op();
      for (const k of Object.keys(m)) sum[k] = (sum[k] || 0) + m[k];
      await pause();
    }
    return sum;
  }
  async function run() {
    peer.body = document.getElementById("peer-body");
    const orig = window.__zelk.apply;
    window.__zelk.apply = (b) => { const t = performance.now(); applyStart = t; orig(b); applyMs += performance.now() - t; };
    const out = {};
    const add = (k, v) => (out[k] = out[k] || []).push(v);
    // A measurement of round `keep`: to layout under `k`, to the painted frame under `k_paint`, and for our side
    // the time before the page's apply and in it.
    const put = (keep, k, m) => {
      if (!keep) return;
      add(k, m.layout); add(k + "_paint", m.paint);
      if (m.pre !== undefined) { add(k + "_pre", m.pre); add(k + "_apply", m.apply); }
    };
    // Latency of a small update on a fresh page (before the large tables leave garbage behind).
    for (let i = 0; i < 60; i++) {
      const m = await ours("ours-tick");
      if (i >= 10) { add("click_to_dom", m.layout); add("click_to_apply", m.pre); }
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
    // Each round runs both sides, the first alternating; two rounds warm up.
    const rounds = async (count, oursSide, peerSide) => {
      for (let r = 0; r < count + 2; r++) {
        const keep = r >= 2;
        if (r % 2) { await peerSide(keep); await oursSide(keep); } else { await oursSide(keep); await peerSide(keep); }
      }
    };
    // Typing one character into the filter of a 10,000-row list.
    await rounds(9, async (keep) => {
      await ours("ours-create-10000"); await pause();
      put(keep, "filter_10000_ours", await oursTyping("i")); await pause();
      await oursTyping(""); await pause();
      await ours("ours-clear"); await pause();
    }, async (keep) => {
      await peerOp(() => peer.create(10000)); await pause();
      put(keep, "filter_10000_peer", await peerOp(() => peer.filter("i"))); await pause();
      await peerOp(() => peer.clear()); await pause();
    });
    for (const n of [1000, 10000]) {
      // The page's clock counts whole milliseconds: the short operations are timed over several in a row.
      const times = n === 1000 ? 4 : 1;
      await rounds(n === 1000 ? 21 : 7, async (keep) => {
        put(keep, "create_" + n + "_ours", await ours("ours-create-" + n)); await pause();
        put(keep, "update_" + n + "_ours", await repeat(times, () => ours("ours-update")));
        put(keep, "swap_" + n + "_ours", await repeat(times, () => ours("ours-swap")));
        put(keep, "clear_" + n + "_ours", await ours("ours-clear")); await pause();
      }, async (keep) => {
        put(keep, "create_" + n + "_peer", await peerOp(() => peer.create(n))); await pause();
        put(keep, "update_" + n + "_peer", await repeat(times, () => peerOp(() => peer.update())));
        put(keep, "swap_" + n + "_peer", await repeat(times, () => peerOp(() => peer.swap())));
        put(keep, "clear_" + n + "_peer", await peerOp(() => peer.clear())); await pause();
      });
    }
    // One entry per measurement, its name and then its values in round order; the entries end with ";" (a text
    // field's value holds no line breaks).
    const report = Object.keys(out).map((k) => k + " " + out[k].map((v) => v.toFixed(3)).join(" ") + ";").join(" ");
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
  // Each entry: a name, then its values in round order.
  std::map<std::string, std::vector<double>> v;
  std::istringstream entries(*report);
  for (std::string line; std::getline(entries, line, ';');) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    for (double ms = 0; in >> ms;) v[name].push_back(ms);
  }
  // Our time and the peer's, medians, and the ratio of each round's pair.
  auto side_by_side = [&](const std::string& base, const std::string& suffix) {
    const std::vector<double>& ours = v[base + "_ours" + suffix];
    const std::vector<double>& peer = v[base + "_peer" + suffix];
    std::printf("figure webview_%s_ours%s %.3f ms\n", base.c_str(), suffix.c_str(), bench::median(ours));
    std::printf("figure webview_%s_peer%s %.3f ms\n", base.c_str(), suffix.c_str(), bench::median(peer));
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i) {
      if (ours[i] > 0) ratios.push_back(peer[i] / ours[i]);
    }
    bench::print_ratio(("webview_" + base + suffix).c_str(), ratios);
  };
  for (std::string op : {"create", "update", "swap", "clear"}) {
    for (std::string n : {"1000", "10000"}) {
      const std::string base = op + "_" + n;
      side_by_side(base, "");
      side_by_side(base, "_paint");
      std::fprintf(stderr, "%s ours: %.3f ms before the page's apply, %.3f ms in it\n", base.c_str(),
                   bench::median(v[base + "_ours_pre"]), bench::median(v[base + "_ours_apply"]));
    }
  }
  side_by_side("filter_10000", "");
  side_by_side("filter_10000", "_paint");
  std::fprintf(stderr, "filter_10000 ours: %.3f ms before the page's apply, %.3f ms in it\n",
               bench::median(v["filter_10000_ours_pre"]), bench::median(v["filter_10000_ours_apply"]));
  std::printf("figure webview_click_to_dom_median %.3f ms\n", bench::median(v["click_to_dom"]));
  std::fprintf(stderr, "click to the page's apply: %.3f ms (median)\n", bench::median(v["click_to_apply"]));
  if (worker_ms->size() > 10) {
    // An upper bound: from the worker's end to the page's report of the changed DOM coming back.
    std::vector<double> w(worker_ms->begin() + 10, worker_ms->end());
    std::printf("figure webview_worker_to_dom_median %.3f ms\n", bench::median(w));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) { return bench::run_halves(argc, argv, headless, web_view); }
