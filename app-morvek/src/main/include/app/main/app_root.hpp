#pragma once
// The root component: creates the app-wide signals and the generation coroutine once, provides them by context
// and renders the App below them. They live as long as the window, across the mode changes that remount the
// views below.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/settings/credentials.hpp"
#include "app/settings/settings.hpp"
#include "app/supervisor/supervisor.hpp"
#include "ui/component.hpp"

namespace app {

// Settings::load, then the default lessons folder is made when it is the lessons folder in force (a folder the
// user chose is left as it is), so that a new user's library opens on an empty folder.
Settings load_startup_settings();

// What the root is wired to; tests give their own settings and daemon.
struct AppRootOptions {
  // The settings as loaded at start (the default lessons folder made when it is the one in force).
  std::function<Settings()> load_settings = [] { return load_startup_settings(); };
  // Where the API key is kept.
  std::function<std::shared_ptr<CredentialStore>()> credentials = [] { return secret_service_store(); };
  SupervisorOptions supervisor;
};

struct AppRootProps {
  std::shared_ptr<const AppRootOptions> options;  // null: the program's own

  bool operator==(const AppRootProps&) const = default;
  // On the first render, in order: the app-wide signals (see AppSignals::create; the settings loaded); the
  // generation coroutine, whose body is the daemon supervisor (it starts the daemon only for the first request);
  // the signals provided by context to every view below; the key's link to the credential store (provided by
  // context; the stored key is read after this render when settings.json gave none); then the App. After that
  // first render, once, sweep_stale_temporaries runs on a worker for the storage root and the settings' lessons
  // folder.
  ui::Node render(ui::Scope& scope) const;
};

// Removes what saves and page renders killed before their rename left behind (temporary files older than a
// minute, see remove_stale_temp_files): in the lessons folder `data_dir` and in the storage root itself, the page
// images' temporaries in the page cache under `storage_root`, and the staging folders of killed book imports.
// Blocking: run it on a worker.
void sweep_stale_temporaries(const std::filesystem::path& storage_root, const std::filesystem::path& data_dir);

}  // namespace app
