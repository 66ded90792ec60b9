#pragma once
// What the benchmarks share: the clock and median, the generated books' page text, and the main of a benchmark with
// a headless half and a web-view half.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Prints "ratio <name> <median>" and "spread <name> <min> <max>" over per-round ratios (each round measures both
// sides, interleaved, so a busy moment of the machine weighs on one round, not on one side).
inline void print_ratio(const char* name, std::vector<double> rounds) {
  if (rounds.empty()) return;
  std::sort(rounds.begin(), rounds.end());
  std::printf("ratio %s %.3f\n", name, median(rounds));
  std::printf("spread %s %.3f %.3f\n", name, rounds.front(), rounds.back());
}

// The text of page `n` of the benchmarks' generated books: fifty numbered lines.
inline std::string page_text(long long n) {
  std::string text;
  for (int line = 0; line < 50; ++line) {
    if (line > 0) text += '\n';
    text += "Page " + std::to_string(n) + " line " + std::to_string(line) +
            ": the quick brown fox jumps over the lazy dog, again and again.";
  }
  return text;
}

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// `--headless-only` and `--web-view-only` run one half. Without a display the web-view half runs again in a child
// on a virtual one, with a window manager like a desktop has. Returns the exit status: 0 when the web-view half
// succeeded.
inline int run_halves(int argc, char** argv, const std::function<void()>& headless,
                      const std::function<bool()>& web_view) {
  const bool only_web = argc > 1 && std::strcmp(argv[1], "--web-view-only") == 0;
  const bool only_headless = argc > 1 && std::strcmp(argv[1], "--headless-only") == 0;
  if (!only_web) headless();
  std::fflush(stdout);
  if (only_headless) return 0;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    // The window shows once openbox has finished starting (it runs its --startup command then): a window mapped
    // while openbox still sets itself up can be left unmapped for good.
    std::string cmd =
        "xvfb-run -a -s '-screen 0 1600x1000x24 -nolisten tcp' sh -c 'r=$(mktemp -d) || exit 1; "
        "openbox --startup \"touch $r/ready\" >/dev/null 2>&1 & n=0; "
        "while [ ! -e \"$r/ready\" ]; do n=$((n+1)); if [ $n -gt 600 ] || ! kill -0 $! 2>/dev/null; then "
        "echo \"openbox did not start\" >&2; kill %1 2>/dev/null; rm -rf \"$r\"; exit 1; fi; sleep 0.05; done; "
        "\"$0\" --web-view-only; s=$?; kill %1 2>/dev/null; rm -rf \"$r\"; exit $s' '" +
        std::string(argv[0]) + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
  }
  return web_view() ? 0 : 1;
}

}  // namespace bench
