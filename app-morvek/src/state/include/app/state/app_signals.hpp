#pragma once
// The app-wide state: the signals the root component creates once and that live as long as the window, across the
// mode changes that remount the views below. The root provides the record by context (`provide_app_signals`); the
// views that need it take it with `app_signals(scope)` and hand their children the few handles they use.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ipc/protocol.hpp"
#include "app/settings/settings.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"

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

// The app-wide signals. Every field is a handle: copies share the values, and two records are equal when all
// handles are the same. The daemon supervisor, the body of the generation coroutine, writes the generation's
// signals; it is handed the record before the coroutine exists, so `generation_coroutine` is empty in its copy.
struct AppSignals {
  ui::Signal<Settings> settings;
  ui::Signal<std::string> settings_notice;
  ui::Coroutine<DaemonRequest> generation_coroutine;  // where the composer sends its requests to the supervisor
  ui::Signal<std::optional<engine::json::Value>> lesson_draft;
  ui::Signal<DaemonStatus> daemon_status;
  ui::Signal<std::optional<PackProgress>> pack_run_view;
  ui::Signal<std::uint64_t> library_revision;  // raised by the supervisor after each save of library.json

  // Fresh signals with their start values: `settings`, an empty notice, no draft, status Ready, no pack run,
  // revision 0; no coroutine.
  static AppSignals create(Settings settings);
  bool operator==(const AppSignals&) const = default;
};

// The record provided by the nearest ancestor. Every view that calls it is mounted below a provider (the root, or
// `WithAppSignals` in a test); one that is not is a bug, reported by std::logic_error.
AppSignals app_signals(const ui::Scope& scope);

// Provides `signals` to `child` and everything below it, as the root does: for a view mounted alone (tests,
// benchmarks, e2e fixtures).
template <class Child>
struct WithAppSignals {
  AppSignals signals;
  Child child;

  bool operator==(const WithAppSignals&) const = default;
  ui::Node render(ui::Scope& scope) const {
    scope.provide_context(signals);
    return ui::component(child);
  }
};

}  // namespace app
