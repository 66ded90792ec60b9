#pragma once
// The App's header. It keeps no state: it shows `mode` and `update_checking` and hands every click back to the
// App, which decides what happens (a refused mode switch leaves the highlighted tab where it was).

#include "app/lesson_file/lesson_file.hpp"
#include "ui/component.hpp"

namespace app {

struct HeaderProps {
  ui::Signal<OpenAs> mode;                  // read only
  ui::Callback<void(OpenAs)> on_mode;       // a tab was clicked (also the tab of the current mode)
  ui::Callback<void()> on_open_library;     // the library button was clicked
  ui::Callback<void()> on_check_update;     // the update-check button was clicked
  bool update_checking = false;             // a check runs: the button is disabled and says so

  bool operator==(const HeaderProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
