#pragma once
// The command palette: a modal list of the App's commands with a filter. The App keeps it mounted and opens it
// by writing `open`; it renders nothing while `open` is false. Its query survives closing by the App (the
// shortcut) and is emptied when a command runs or the backdrop is clicked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/lesson_file/lesson_file.hpp"
#include "ui/component.hpp"

namespace app {

// The App's commands by index: switch to Author, switch to Learner, save the lesson, open the library, check for
// updates.
inline constexpr std::array<std::string_view, 5> kAppCommandLabels{
    "Chuyển sang chế độ Soạn bài", "Chuyển sang chế độ Học viên", "Lưu bài học", "Mở thư viện bài học",
    "Kiểm tra cập nhật"};

// Whether command `index` is listed in `mode` for `query`: the command that switches to the current mode is never
// listed; otherwise an empty query lists everything, and any other lists the labels that contain it, both
// lower-cased by full Unicode rules (diacritics are not folded; spaces count like any character).
bool palette_command_matches(std::size_t index, OpenAs mode, std::string_view query);

// The indexes `palette_command_matches` lists, in index order.
std::vector<std::size_t> palette_matches(OpenAs mode, std::string_view query);

struct CommandPaletteProps {
  ui::Signal<bool> open;                       // written false when the palette closes itself
  ui::Signal<OpenAs> mode;                     // read only
  ui::Callback<void(std::uint8_t)> on_command; // runs the chosen command; called before the palette closes

  bool operator==(const CommandPaletteProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
