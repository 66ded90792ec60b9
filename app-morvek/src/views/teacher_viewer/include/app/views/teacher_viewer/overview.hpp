#pragma once
// The viewer's overview tab: the opened lesson's steps in a list, and for the chosen one its concept, the rule a
// learner sees after a wrong answer, and its question shown read-only. It shows the file's lesson, never the
// trial, and changes nothing but the chosen step.

#include <cstdint>

#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "ui/component.hpp"

namespace app {

struct OverviewTabProps {
  ViewerSignal viewer_state;

  bool operator==(const OverviewTabProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Chooses the step shown on the right; the trial is not touched. Nothing happens while no viewer is open.
void select_overview_step(const ViewerSignal& viewer, std::uint64_t index);

}  // namespace app
