/*
 * Draws the library browser inside the viewer and turns a chosen row into the viewer's next state.
 * The browser calls back with a path and a tab; the file is read, and either the shared viewer
 * signal gets a whole new state or a local error signal gets the message. The viewer signal is
 * written last, once the new state is complete.
 */
#include "app/views/teacher_viewer/library_tab.hpp"

#include <string>
#include <utility>

#include "app/views/library/library_browser.hpp"
#include "app/views/style/teacher_viewer.hpp"

namespace app {

namespace {

namespace css = style::teacher_viewer;

void open_library_tab_lesson(const ViewerSignal& viewer_state,
                             const ui::Signal<std::optional<std::string>>& open_error,
                             const std::filesystem::path& path, ViewerTab tab) {
  // Checked before the read: the set at the end would otherwise open a viewer that has been
  // closed.
  if (!viewer_state.peek()) return;
  auto file = read_lesson_file(path);
  if (!file) {
    open_error.set("Không mở được lesson: " + file.error().text());
    return;
  }
  // Clears an earlier failure before the viewer is written, since that write may switch tabs and
  // unmount this one.
  open_error.set(std::nullopt);
  // A new state: the previous lesson's trial and chosen step go with it.
  TeacherViewerState opened{
      .path = path, .file = std::move(*file), .trial = std::nullopt, .selected_step = 0, .tab = tab};
  // The trial starts before the state is published, so the try tab's first render already finds
  // it.
  if (tab == ViewerTab::Try) opened.ensure_trial();
  viewer_state.set(std::move(opened));
}

}  // namespace

ui::Node LibraryTabProps::render(ui::Scope& s) const {
  auto open_error = s.use_signal(std::optional<std::string>());
  // The handler copies the signal instead of capturing `this`, so it does not depend on these
  // props staying alive.
  auto on_open = s.use_callback<void(std::filesystem::path, ViewerTab)>(
      [viewer_state = viewer_state, open_error](const std::filesystem::path& path, ViewerTab tab) {
        open_library_tab_lesson(viewer_state, open_error, path, tab);
      });
  const auto& error = open_error.read();
  // Keyed, so that the strip coming and going never takes the place of the browser's element (which would mount
  // a new browser and scan again).
  return ui::el("div")
      .style(css::kLibraryTab)
      .child(error ? ui::el("div")
                         .key("open-error")
                         .id("teacher-viewer-open-error")
                         .style(css::kOpenErrorStrip)
                         .child(ui::el("span").style(css::kOpenErrorText).text(*error),
                                ui::el("button")
                                    .style(css::kOpenErrorClose)
                                    .text("✕")
                                    .on_click([open_error] { open_error.set(std::nullopt); }))
                   : ui::Node(),
             ui::el("div").key("browser").style(css::kFill).child(
                 ui::component(LibraryBrowserProps{folder, "teacher-viewer-library-", on_open, rescan})));
}

}  // namespace app
