#pragma once
// The places in the App view that the composer, the model settings form, the update banner, the library overlay,
// the teacher viewer and the player's style sheets fill. Each takes what its component is handed and renders
// nothing until that component is built.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/views/app/app.hpp"

namespace app::slots {

ui::Node unified_composer(const AppProps& props);
ui::Node model_setup(ui::Signal<Settings> settings, ui::Signal<std::string> settings_notice);
ui::Node update_banner(const UpdateStatus& status, ui::Callback<void()> on_later);
ui::Node library_overlay(const std::filesystem::path& folder, ui::Callback<void()> on_close,
                         ui::Callback<void(std::filesystem::path, std::uint8_t)> on_open);
ui::Node teacher_viewer(ui::Signal<std::optional<TeacherViewerState>> viewer_state, const std::filesystem::path& folder,
                        ui::Callback<void()> on_close);
// The style sheets that give the lesson player's blocks their look, put in the page once by the App whatever the
// mode, so blocks are styled wherever they show (the composer's preview, the teacher viewer).
ui::Node player_style_sheets();

// The update check once at start-up, and the one the user asks for (header button, palette command); their tasks
// belong to the App.
void check_updates_on_start(const ui::Spawner& tasks, ui::Signal<Settings> settings,
                            ui::Signal<UpdateStatus> update_status);
void check_updates_now(const ui::Spawner& tasks, ui::Signal<Settings> settings, ui::Signal<UpdateStatus> update_status);

}  // namespace app::slots
