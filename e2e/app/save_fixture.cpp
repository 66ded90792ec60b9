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
  const app::AppSignals signals = app::AppSignals::create(settings);
  signals.lesson_draft.set(std::move(*value));
  window.mount(ui::component(app::WithAppSignals<app::AppProps>{signals, {}}));
  return window.run();
}
