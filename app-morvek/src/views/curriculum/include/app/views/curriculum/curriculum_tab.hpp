#pragma once
// The teacher viewer's curriculum tab. It shows a notice when the remote database is not configured, and the
// curriculum editor (editor_view.hpp) otherwise. The editor's state and tasks live as long as the tab is mounted:
// leaving the tab drops them, and coming back starts a fresh editor with a fresh load.

#include "ui/component.hpp"

namespace app::curriculum {

struct CurriculumTabProps {
  bool operator==(const CurriculumTabProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app::curriculum
