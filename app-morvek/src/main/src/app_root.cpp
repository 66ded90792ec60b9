#include "app/main/app_root.hpp"

#include <system_error>

#include "app/book/preview/preview.hpp"
#include "app/common/io.hpp"
#include "app/common/paths.hpp"
#include "app/pdf_renderer/page_cache.hpp"
#include "app/views/app/app.hpp"
#include "app/views/model_setup/key_keeping.hpp"
#include "storage/log.hpp"
#include "ui-webkit/host.hpp"

namespace app {

void sweep_stale_temporaries(const std::filesystem::path& storage_root, const std::filesystem::path& data_dir) {
  remove_stale_temp_files_once(data_dir);
  remove_stale_temp_files_once(storage_root);
  remove_stale_page_image_temps(storage_root, kStaleTempAge);
  remove_stale_preview_stages(storage_root);
}

namespace {

ui::Task<void> sweep_task(std::filesystem::path storage_root, std::filesystem::path data_dir) {
  auto job = ui::run_blocking([storage_root, data_dir] { sweep_stale_temporaries(storage_root, data_dir); });
  co_await job;
}

}  // namespace

Settings load_startup_settings() {
  Settings s = Settings::load();
  if (s.data_dir == lessons_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(s.data_dir, ec);
    if (ec)
      storage::log::warn("app_morvek::main", "cannot create the lessons folder {}: {}", s.data_dir.string(),
                         ec.message());
  }
  return s;
}

ui::Node AppRootProps::render(ui::Scope& s) const {
  static const auto defaults = std::make_shared<const AppRootOptions>();
  const std::shared_ptr<const AppRootOptions> opts = options ? options : defaults;

  AppSignals app = s.use_signal([&] { return AppSignals::create(opts->load_settings()); }).peek();
  // The supervisor gets the record before the coroutine exists: it only writes the signals.
  app.generation_coroutine =
      s.use_coroutine<DaemonRequest>([signals = app, opts](ui::Channel<DaemonRequest> requests) {
        return daemon_supervisor(std::move(requests), signals, opts->supervisor);
      });
  s.provide_context(app);
  // Temporaries of killed saves and renders go once, at start and off the UI thread: the record stores alone
  // would reach the lessons folder only at its first save, and the page cache never.
  const std::filesystem::path root = opts->supervisor.storage_root ? *opts->supervisor.storage_root : storage_root();
  s.use_effect([tasks = s.spawner(), settings = app.settings, root] {
    tasks.spawn(sweep_task(root, settings.peek().data_dir));
  });
  use_key_keeping(s, opts->credentials, app.settings);
  return ui::component(AppProps{.control_font_family = ui::webkit::system_font_family()});
}

}  // namespace app
