/*
 * Packs the signal handles a test fixture holds into one app::AppSignals, so that what the fixture
 * sets on a signal after mounting still reaches the composer.
 */
#pragma once
// The app-wide signals a composer under test is mounted with, from the handles its fixture holds.

#include <cstdint>
#include <optional>
#include <utility>

#include "app/state/app_signals.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"

namespace testing_support {

inline app::AppSignals composer_signals(const ui::Signal<app::Settings>& settings,
                                        ui::Coroutine<app::DaemonRequest> generation,
                                        const ui::Signal<std::optional<engine::json::Value>>& draft,
                                        const ui::Signal<app::DaemonStatus>& status,
                                        const ui::Signal<std::optional<app::PackProgress>>& pack,
                                        const ui::Signal<std::uint64_t>& revision) {
  // Designated initialisers must keep the order in which AppSignals declares its fields. The
  // notice has no parameter and starts value-initialised; the coroutine arrives by value and is
  // moved on, so a caller may pass {}.
  return {.settings = settings,
          .settings_notice = {},
          .generation_coroutine = std::move(generation),
          .lesson_draft = draft,
          .daemon_status = status,
          .pack_run_view = pack,
          .library_revision = revision};
}

}  // namespace testing_support
