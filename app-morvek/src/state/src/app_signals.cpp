/*
 * Builds the app-wide record with its start values and looks it up again from a view's scope.
 */
#include "app/state/app_signals.hpp"

#include <stdexcept>

namespace app {

AppSignals AppSignals::create(Settings settings) {
  // Each call makes new signals, so two records built from equal settings still compare unequal.
  return AppSignals{.settings = ui::Signal<Settings>(std::move(settings)),
                    .settings_notice = ui::Signal<std::string>(std::string()),
                    .generation_coroutine = {},
                    .lesson_draft = ui::Signal<std::optional<engine::json::Value>>(std::nullopt),
                    .daemon_status = ui::Signal<DaemonStatus>(DaemonStatus::ready()),
                    .pack_run_view = ui::Signal<std::optional<PackProgress>>(std::nullopt),
                    .library_revision = ui::Signal<std::uint64_t>(0)};
}

AppSignals app_signals(const ui::Scope& scope) {
  auto signals = scope.use_context<AppSignals>();
  // The lookup is empty when no ancestor provided the record; throwing stops the view before it
  // uses handles.
  if (!signals) throw std::logic_error("a view that takes the app-wide signals is mounted without them");
  return *std::move(signals);
}

}  // namespace app
