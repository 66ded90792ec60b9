// The way between the page and the window: the same small app in two windows at once, one talking through the
// web-process extension (its socket), the other through a script message handler and evaluated scripts
// (the extension turned off for it). Each round measures both windows, one after the other (which goes first
// alternates): in the page, the time from a click until the page's script runs on after the answer is applied,
// over many clicks in a row, for a one-text update, a swap of two rows of 1,000, and creating 1,000 rows.
//
// Output: `figure webview_round_trip_<op>_<way> <ms> ms` (medians per click) and `ratio
// webview_round_trip_<op>_extension_vs_scripts` (scripts' time over the extension's: above 1, the extension is
// faster) with its spread on standard output; on standard error each time split into before the page's apply,
// in it, and after it.

#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ui-webkit/host.hpp"

namespace {

constexpr int kRounds = 9;

// Runs one round when the window asks (`__round()`), then reports "<name> <ms per click>;..." through #report:
// for each op its whole time per click, and that time split into before the page's apply (the way there and back
// and the window's render), in it, and from its end until the page's promise callback runs (a batch applied
// outside the page's event loop would leave that waiting for the next task).
const char* const kHead = R"js(<script>
(() => {
  let applyStart = 0, applyEnd = 0, inApply = 0;
  const nextApply = () => new Promise((res) => {
    window.__zelkAfterApply = () => { window.__zelkAfterApply = null; applyEnd = performance.now(); res(); };
  });
  window.addEventListener("DOMContentLoaded", () => {
    const orig = window.__zelk.apply;
    window.__zelk.apply = (b) => { applyStart = performance.now(); orig(b); inApply += performance.now() - applyStart; };
  });
  // `n` clicks on `id`, each once the answer to the last is in: [whole, before, in, after] per click.
  async function clicks(id, n) {
    const b = document.getElementById(id);
    let whole = 0, before = 0, after = 0;
    inApply = 0;
    for (let i = 0; i < n; i++) {
      const done = nextApply();
      const t0 = performance.now();
      b.click();
      await done;
      const t1 = performance.now();
      whole += t1 - t0; before += applyStart - t0; after += t1 - applyEnd;
    }
    return [whole / n, before / n, inApply / n, after / n];
  }
  window.__round = async () => {
    // The window is told the page is ready before its first batch is applied here (the batch takes the socket,
    // this call the web view's own way), so the round waits for the mounted tree.
    while (!document.getElementById("report")) await new Promise((r) => setTimeout(r, 10));
    const out = [];
    const put = (name, m) => ["", "_before_apply", "_in_apply", "_after_apply"].forEach((k, i) => out.push(name + k + " " + m[i]));
    put("tick", await clicks("tick", 100));
    await clicks("create", 1);
    put("swap", await clicks("swap", 50));
    await clicks("clear", 1);
    const create = [0, 0, 0, 0];
    for (let i = 0; i < 10; i++) {
      (await clicks("create", 1)).forEach((v, k) => create[k] += v / 10);
      await clicks("clear", 1);
    }
    put("create", create);
    const r = document.getElementById("report");
    r.value = out.join(";");
    r.dispatchEvent(new Event("input", { bubbles: true }));
  };
})();
</script>)js";

struct Row {
  std::uint32_t id;
  std::string label;
  bool operator==(const Row&) const = default;
};

struct BridgeProps {
  std::shared_ptr<std::string> report;
  bool operator==(const BridgeProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto ticks = s.use_signal(0);
    auto rows = s.use_signal(std::vector<Row>{});
    auto next = s.use_signal(std::uint32_t{1});
    auto rep = report;
    return ui::el("div").children({
        ui::el("button").id("tick").text("tick " + std::to_string(ticks.read())).on_click([ticks] {
          ticks.set(ticks.peek() + 1);
        }),
        ui::el("button").id("create").text("create").on_click([rows, next] {
          std::vector<Row> r;
          std::uint32_t id = next.peek();
          for (int i = 0; i < 1000; ++i, ++id) r.push_back({id, "row " + std::to_string(id) + " of the table"});
          next.set(id);
          rows.set(std::move(r));
        }),
        ui::el("button").id("swap").text("swap").on_click([rows] {
          rows.with_mut([](std::vector<Row>& r) {
            if (r.size() > 998) std::swap(r[1], r[998]);
          });
        }),
        ui::el("button").id("clear").text("clear").on_click([rows] { rows.set({}); }),
        ui::el("input").id("report").on("input", [rep](const ui::Event& e) { *rep = e.value; }),
        ui::el("table").child(ui::el("tbody").rows(
            rows.read(), [](const Row& r) { return std::to_string(r.id); },
            [](const Row& r) {
              return ui::el("tr").child(ui::el("td").text(std::to_string(r.id)), ui::el("td").child(ui::el("a").text(r.label)));
            })),
    });
  }
};

struct Side {
  const char* way = "";
  std::unique_ptr<ui::webkit::Window> win;
  std::shared_ptr<std::string> report = std::make_shared<std::string>();
  std::map<std::string, std::vector<double>> ms;
};

// Opens a window; `extension` off turns the extension off for it alone (the variable is read as it opens).
void open(Side& side, bool extension) {
  if (!extension) ::setenv("ZELK_WEB_EXTENSION_DIR", "", 1);
  ui::webkit::WindowOptions opts;
  opts.title = side.way;
  opts.width = 800;
  opts.height = 600;
  opts.head = kHead;
  side.win = std::make_unique<ui::webkit::Window>(std::move(opts));
  if (!extension) ::unsetenv("ZELK_WEB_EXTENSION_DIR");
  side.win->mount(ui::component(BridgeProps{side.report}));
  gtk_widget_show_all(GTK_WIDGET(side.win->gtk_window()));
}

// Runs the main loop until `done` or `seconds` pass; false on the time limit.
template <class F>
bool loop_until(F&& done, int seconds) {
  const auto until = bench::Clock::now() + std::chrono::seconds(seconds);
  // Wakes the loop now and then, so that the time limit holds when nothing else happens.
  const guint tick = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && bench::Clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

bool round(Side& side) {
  side.report->clear();
  webkit_web_view_evaluate_javascript(side.win->web_view(), "__round()", -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  if (!loop_until([&] { return !side.report->empty(); }, 120)) return false;
  std::istringstream in(*side.report);
  for (std::string entry; std::getline(in, entry, ';');) {
    std::istringstream e(entry);
    std::string op;
    double v = 0;
    if (e >> op >> v) side.ms[op].push_back(v);
  }
  return true;
}

bool web_view() {
  Side ext;
  ext.way = "extension";
  Side scripts;
  scripts.way = "scripts";
  open(ext, true);
  open(scripts, false);
  auto ready = [](Side& s) {
    return loop_until([&] {
      try {
        s.win->runtime();
        return true;
      } catch (const std::logic_error&) {
        return false;  // the page is not ready yet
      }
    }, 60);
  };
  if (!ready(ext) || !ready(scripts)) {
    std::fprintf(stderr, "bridge_bench: a page did not become ready\n");
    return false;
  }
  if (!ext.win->uses_web_extension() || scripts.win->uses_web_extension()) {
    std::fprintf(stderr, "bridge_bench: the windows do not take the ways they should (extension not built?)\n");
    return false;
  }
  for (int r = 0; r < kRounds + 2; ++r) {
    Side& first = r % 2 ? scripts : ext;
    Side& second = r % 2 ? ext : scripts;
    if (!round(first) || !round(second)) {
      std::fprintf(stderr, "bridge_bench: a page did not report in round %d\n", r);
      return false;
    }
    if (r < 2) {  // warm-up rounds
      ext.ms.clear();
      scripts.ms.clear();
    }
  }
  for (const char* op : {"tick", "swap", "create"}) {
    for (const char* part : {"_before_apply", "_in_apply", "_after_apply"}) {
      const std::string name = std::string(op) + part;
      std::fprintf(stderr, "%s: extension %.3f ms, scripts %.3f ms\n", name.c_str(), bench::median(ext.ms[name]),
                   bench::median(scripts.ms[name]));
    }
    const auto& e = ext.ms[op];
    const auto& s = scripts.ms[op];
    std::printf("figure webview_round_trip_%s_extension %.3f ms\n", op, bench::median(e));
    std::printf("figure webview_round_trip_%s_scripts %.3f ms\n", op, bench::median(s));
    std::vector<double> ratios;
    for (std::size_t i = 0; i < e.size() && i < s.size(); ++i) {
      if (e[i] > 0) ratios.push_back(s[i] / e[i]);
    }
    bench::print_ratio(("webview_round_trip_" + std::string(op) + "_extension_vs_scripts").c_str(), ratios);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_halves(argc, argv, [] {}, web_view);
}
