#pragma once
// The main of a benchmark with a headless half and a web-view half: `--headless-only` and `--web-view-only` run
// one of them. Without a display the web-view half runs again in a child on a virtual one, with a window manager
// like a desktop has. Returns the exit status: 0 when the web-view half succeeded.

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
    std::string cmd = "xvfb-run -a -s '-screen 0 1600x1000x24 -nolisten tcp' sh -c 'openbox >/dev/null 2>&1 & \"$0\" "
                      "--web-view-only; s=$?; kill %1 2>/dev/null; exit $s' '" +
                      std::string(argv[0]) + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
  }
  return web_view() ? 0 : 1;
}

}  // namespace bench
