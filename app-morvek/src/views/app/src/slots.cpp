#include "slots.hpp"

#include <utility>

#include "app/views/library/library_overlay.hpp"

namespace app::slots {

ui::Node unified_composer(const AppProps&) { return {}; }

ui::Node model_setup(ui::Signal<Settings>, ui::Signal<std::string>) { return {}; }

ui::Node update_banner(const UpdateStatus&, ui::Callback<void()>) { return {}; }

ui::Node library_overlay(const std::filesystem::path& folder, ui::Callback<void()> on_close,
                         ui::Callback<void(std::filesystem::path, std::uint8_t)> on_open) {
  return ui::component(LibraryOverlayProps{folder, std::move(on_close), std::move(on_open)});
}

ui::Node teacher_viewer(ui::Signal<std::optional<TeacherViewerState>>, const std::filesystem::path&,
                        ui::Callback<void()>) {
  return {};
}

void check_updates_now(ui::Signal<Settings>, ui::Signal<UpdateStatus>) {}

}  // namespace app::slots
