#include "slots.hpp"

#include "app/views/unified_composer/composer.hpp"

namespace app::slots {

ui::Node unified_composer(const AppProps& props) {
  return ui::component(UnifiedComposerProps{.settings = props.settings,
                                            .generation_coroutine = props.generation_coroutine,
                                            .lesson_draft = props.lesson_draft,
                                            .daemon_status = props.daemon_status,
                                            .pack_run_view = props.pack_run_view,
                                            .library_revision = props.library_revision});
}

ui::Node model_setup(ui::Signal<Settings>, ui::Signal<std::string>) { return {}; }

ui::Node update_banner(const UpdateStatus&, ui::Callback<void()>) { return {}; }

ui::Node library_overlay(const std::filesystem::path&, ui::Callback<void()>,
                         ui::Callback<void(std::filesystem::path, std::uint8_t)>) {
  return {};
}

ui::Node teacher_viewer(ui::Signal<std::optional<TeacherViewerState>>, const std::filesystem::path&,
                        ui::Callback<void()>) {
  return {};
}

void check_updates_now(ui::Signal<Settings>, ui::Signal<UpdateStatus>) {}

}  // namespace app::slots
