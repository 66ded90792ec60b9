// The App view in the real window with a lesson draft already in place (the program itself gets drafts only
// from generation): the draft is the JSON text of ZELK_E2E_DRAFT, the lessons folder ZELK_E2E_DATA_DIR.

#include <cstdlib>
#include <cstring>

#include "app/main/start.hpp"
#include "app/views/app/app.hpp"
#include "engine/json.hpp"

int main(int argc, char** argv) {
  const char* draft = std::getenv("ZELK_E2E_DRAFT");
  const char* data_dir = std::getenv("ZELK_E2E_DATA_DIR");
  auto value = engine::json::parse(draft ? draft : "");
  if (!value || !data_dir) return 2;
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;

  app::Settings settings = app::Settings::defaults();
  settings.data_dir = data_dir;
  ui::webkit::Window window(app::morvek_window_options(*app::program_dir(), automation));
  window.mount(ui::component(app::AppProps{
      .settings = ui::Signal<app::Settings>(settings),
      .settings_notice = ui::Signal<std::string>(std::string()),
      .generation_coroutine = {},
      .lesson_draft = ui::Signal<std::optional<engine::json::Value>>(std::move(*value)),
      .daemon_status = ui::Signal<app::DaemonStatus>(app::DaemonStatus::ready()),
      .pack_run_view = ui::Signal<std::optional<app::PackProgress>>(std::nullopt),
      .library_revision = ui::Signal<std::uint64_t>(0)}));
  return window.run();
}
