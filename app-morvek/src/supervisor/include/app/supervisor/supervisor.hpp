#pragma once
// The daemon supervisor: the one coroutine that owns the generation daemon, takes the composer's requests one
// at a time and turns the daemon's events into the app-wide signals, lesson files, pack manifests,
// curriculum.json and library.json.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/daemon.hpp"
#include "app/ipc/protocol.hpp"
#include "app/pack_store/pack_records.hpp"
#include "app/settings/settings.hpp"
#include "app/state/app_signals.hpp"
#include "app/common/time.hpp"
#include "engine/json.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace app {

// What the views show of `manifest`; `finished` marks the run as over.
PackProgress pack_progress_snapshot(const PackManifest& manifest, bool finished);

// What the supervisor is wired to; the defaults are the program's own, tests inject theirs.
struct SupervisorOptions {
  DaemonLaunch launch;                                // where the daemon is found; launch.console takes every line
  std::optional<std::filesystem::path> storage_root;  // holds library.json; nullopt: storage_root()
  std::function<std::string(const Settings&)> interpreter = [](const Settings& s) { return resolve_python(s); };
  std::function<UtcTime()> clock = now_utc;  // the times written into pack manifests
  // A run whose daemon sends no line (or takes no request) for this long is over: the daemon counts as lost.
  std::chrono::milliseconds event_timeout = std::chrono::minutes(10);
};

inline constexpr std::string_view kCorrelationGateMessage =
    "Book generation requires complete request/book/run correlation";

// The coroutine body: takes requests from `requests` in the order sent, one run at a time, until the task is
// dropped with its owner; the daemon it holds is then let go (its input closed, stopped after the launch's stop
// times if it does not end by itself). Every outcome shows in the signals, on disk and as lines on the console;
// a run ends Done only when everything it had to write was written, else Failed with the first write error.
ui::Task<void> daemon_supervisor(ui::Channel<DaemonRequest> requests, AppSignals signals,
                                 SupervisorOptions options = {});

}  // namespace app
