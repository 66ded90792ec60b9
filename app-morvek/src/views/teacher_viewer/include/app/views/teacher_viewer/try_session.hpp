#pragma once
// The viewer's try tab: the opened lesson played as a learner through the trial session of the viewer's state,
// with grading, the rule overlay after a wrong answer and further question variants. Nothing is saved.

#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "ui/component.hpp"

namespace app {

// The tab keeps no state: everything it shows is read from the trial at each render. Once mounted it starts a
// trial unless one runs.
struct TryTabProps {
  ViewerSignal viewer_state;

  bool operator==(const TryTabProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The handlers of the tab. Each makes one write of the signal and acts only on an open viewer; all but
// `try_ensure_trial` also need a running trial. Refused session operations leave the trial as it was.

// Starts a trial unless one runs.
void try_ensure_trial(const ViewerSignal& viewer);
// Records an answer at the current time. A right answer on the last step completes the lesson.
void try_submit_answer(const ViewerSignal& viewer, bool correct);
// Dismissing the rule: acknowledges it, then asks for the next variant.
void try_acknowledge_rule(const ViewerSignal& viewer);
// Asks for the next variant of the step's concept.
void try_next_variant(const ViewerSignal& viewer);
// Goes on to the next step in Answering, mastery kept; on the last step it completes the lesson instead.
void try_next_step(const ViewerSignal& viewer);

}  // namespace app
