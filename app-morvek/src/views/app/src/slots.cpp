#include "slots.hpp"

#include "app/views/teacher_viewer/teacher_viewer.hpp"

namespace app::slots {

ui::Node unified_composer(const AppProps&) { return {}; }

ui::Node model_setup(ui::Signal<Settings>, ui::Signal<std::string>) { return {}; }

ui::Node update_banner(const UpdateStatus&, ui::Callback<void()>) { return {}; }

ui::Node library_overlay(const std::filesystem::path&, ui::Callback<void()>,
                         ui::Callback<void(std::filesystem::path, std::uint8_t)>) {
  return {};
}

ui::Node teacher_viewer(ui::Signal<std::optional<TeacherViewerState>> viewer_state, const std::filesystem::path& folder,
                        ui::Callback<void()> on_close) {
  return ui::component(
      TeacherViewerProps{.folder = folder, .viewer_state = std::move(viewer_state), .on_close = std::move(on_close)});
}

ui::Node player_style_sheets() { return {}; }

void check_updates_now(ui::Signal<Settings>, ui::Signal<UpdateStatus>) {}

}  // namespace app::slots
