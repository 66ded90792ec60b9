// The teacher viewer in the real window, opened the way the App opens it: a stand-in for the library list shows
// one row per lesson file in ZELK_E2E_LESSONS with "Xem" and "Học thử", which call the App's `open_viewer` on an
// App state of their own; Escape goes through the App's key handler. The viewer is the real component, under the
// style sheets that the App puts into the page.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/main/start.hpp"
#include "app/views/app/app.hpp"
#include "app/views/teacher_viewer/teacher_viewer.hpp"
#include "app/views/unified_composer/style_sheets.hpp"

namespace {

namespace fs = std::filesystem;

app::AppSignals signals_for(const fs::path& folder) {
  app::Settings settings = app::Settings::defaults();
  settings.data_dir = folder;
  return app::AppSignals::create(settings);
}

struct ViewerFixtureProps {
  fs::path folder;
  bool operator==(const ViewerFixtureProps&) const = default;

  ui::Node render(ui::Scope& s) const {
    app::AppState st = s.use_signal([&] { return app::AppState::create(signals_for(folder)); }).peek();
    s.use_document_listener("keydown", [st](const ui::Event& e) { app::handle_app_keydown(st, e); });
    auto on_close = s.use_callback<void()>([st] { st.teacher_viewer.set(std::nullopt); });

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    auto rows = ui::el("div").id("fixture-library").style("padding:2rem;font-family:sans-serif;");
    for (const fs::path& file : files) {
      const std::string stem = file.stem().string();
      auto open = [st, file](app::ViewerTab tab) { return [st, file, tab] { app::open_viewer(st, file, tab); }; };
      rows.child(ui::el("div").key(stem).style("display:flex;gap:1rem;align-items:center;margin:0.5rem 0;").child(
          ui::el("span").text(file.filename().string()),
          ui::el("button").id("open-overview-" + stem).text("Xem").on_click(open(app::ViewerTab::Overview)),
          ui::el("button").id("open-try-" + stem).text("Học thử").on_click(open(app::ViewerTab::Try))));
    }
    const auto& error = st.app_error.read();
    return ui::el("div").child(
        app::composer_style_sheets(), std::move(rows), error ? ui::el("p").id("app-error").text(*error) : ui::Node(),
        st.teacher_viewer.read()
            ? ui::component(
                  app::TeacherViewerProps{.folder = folder, .viewer_state = st.teacher_viewer, .on_close = on_close})
            : ui::Node());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* folder = std::getenv("ZELK_E2E_LESSONS");
  if (!folder) return 2;
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  app::configure_rendering();
  ui::webkit::Window window(app::morvek_window_options(*app::program_dir(), automation));
  window.mount(ui::component(ViewerFixtureProps{.folder = folder}));
  return window.run();
}
