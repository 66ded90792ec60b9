/*
 * Hands each call on to the component or function that does the work and keeps nothing between
 * calls. The view functions pack their arguments into a component's props and return the node made
 * from them, while the style sheets come ready from the composer. The two update checks go to the
 * functions of the same name in the app namespace, with the caller's spawner and signals passed
 * along.
 */
#include "slots.hpp"

#include <utility>

#include "app/update/update_check.hpp"
#include "app/views/library/library_overlay.hpp"
#include "app/views/model_setup/model_setup.hpp"
#include "app/views/teacher_viewer/teacher_viewer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "app/views/unified_composer/style_sheets.hpp"
#include "app/views/update_banner/update_banner.hpp"

namespace app::slots {

ui::Node unified_composer(const AppProps& props) {
  return ui::component(UnifiedComposerProps{.settings = props.settings,
                                            .generation_coroutine = props.generation_coroutine,
                                            .lesson_draft = props.lesson_draft,
                                            .daemon_status = props.daemon_status,
                                            .pack_run_view = props.pack_run_view,
                                            .library_revision = props.library_revision});
}

ui::Node model_setup(ui::Signal<Settings> settings, ui::Signal<std::string> settings_notice) {
  return ui::component(ModelSetupProps{.settings = settings, .settings_notice = settings_notice});
}

ui::Node update_banner(const UpdateStatus& status, ui::Callback<void()> on_later) {
  return ui::component(UpdateBannerProps{.status = status, .on_later = on_later});
}

ui::Node library_overlay(const std::filesystem::path& folder, ui::Callback<void()> on_close,
                         ui::Callback<void(std::filesystem::path, std::uint8_t)> on_open) {
  // These props are filled by position, so the order here must follow the order of the fields in
  // LibraryOverlayProps; the two callbacks are taken by value and moved in.
  return ui::component(LibraryOverlayProps{folder, std::move(on_close), std::move(on_open)});
}

ui::Node teacher_viewer(ui::Signal<std::optional<TeacherViewerState>> viewer_state, const std::filesystem::path& folder,
                        ui::Callback<void()> on_close) {
  return ui::component(
      TeacherViewerProps{.folder = folder, .viewer_state = std::move(viewer_state), .on_close = std::move(on_close)});
}

ui::Node player_style_sheets() { return composer_style_sheets(); }

void check_updates_on_start(const ui::Spawner& tasks, ui::Signal<Settings> settings,
                            ui::Signal<UpdateStatus> update_status) {
  // The app:: prefix is needed: without it the name would also find this very function in
  // app::slots.
  app::check_updates_on_start(tasks, settings, update_status);
}

void check_updates_now(const ui::Spawner& tasks, ui::Signal<Settings> settings, ui::Signal<UpdateStatus> update_status) {
  app::check_updates_now(tasks, settings, update_status);
}

}  // namespace app::slots
