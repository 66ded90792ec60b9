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
#include "app/common/time.hpp"
#include "engine/json.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace app {

// The generation status the views show.
struct DaemonStatus {
  enum class Kind : std::uint8_t { Starting, Ready, Progress, Done, Failed };
  Kind kind = Kind::Ready;
  std::string text;  // Progress: the step title; Failed: the message, shown unchanged
  std::uint32_t step_n = 0;
  std::uint32_t total_steps = 0;

  static DaemonStatus starting() { return {Kind::Starting, {}, 0, 0}; }
  static DaemonStatus ready() { return {Kind::Ready, {}, 0, 0}; }
  static DaemonStatus progress(std::string title, std::uint32_t n, std::uint32_t total) {
    return {Kind::Progress, std::move(title), n, total};
  }
  static DaemonStatus done() { return {Kind::Done, {}, 0, 0}; }
  static DaemonStatus failed(std::string message) { return {Kind::Failed, std::move(message), 0, 0}; }
  bool operator==(const DaemonStatus&) const = default;
};

struct PackProgressItem {
  std::uint32_t order = 0;
  std::string title;
  std::string topic_slug;
  std::string status;
  std::optional<std::string> error_message;
  std::string source_text;
  bool operator==(const PackProgressItem&) const = default;
};

// A copy of the pack manifest in hand, for the views.
struct PackProgress {
  std::string pack_id;
  std::string source_filename;
  std::vector<PackProgressItem> items;
  bool finished = false;  // the run is over: pack complete, or its unfinished items were failed
  bool operator==(const PackProgress&) const = default;
};

PackProgress pack_progress_snapshot(const PackManifest& manifest, bool finished);

// The app-wide signals the supervisor reads and writes (created once by the root component).
struct SupervisorSignals {
  ui::Signal<Settings> settings;
  ui::Signal<DaemonStatus> daemon_status;
  ui::Signal<std::optional<engine::json::Value>> lesson_draft;
  ui::Signal<std::optional<PackProgress>> pack_run_view;
  ui::Signal<std::uint64_t> library_revision;
};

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
ui::Task<void> daemon_supervisor(ui::Channel<DaemonRequest> requests, SupervisorSignals signals,
                                 SupervisorOptions options = {});

}  // namespace app
