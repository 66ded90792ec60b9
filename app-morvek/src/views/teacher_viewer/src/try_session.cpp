// The try tab: the trial session drawn through the lesson player, and the learner's actions mapped onto it.

#include "app/views/teacher_viewer/try_session.hpp"

#include <string>

#include "app/common/time.hpp"
#include "app/views/lesson_walk/lesson_walk.hpp"
#include "app/views/style/teacher_viewer.hpp"
#include "player/render_mode.hpp"
#include "texts.hpp"

namespace app {

namespace {

namespace css = style::teacher_viewer;

// Changes the running trial in one write; nothing without an open viewer and a trial.
template <class F>
void update_trial(const ViewerSignal& viewer, F&& change) {
  const auto& st = viewer.peek();
  if (!st || !st->trial) return;
  viewer.with_mut([&](std::optional<TeacherViewerState>& s) { change(*s->trial); });
}

bool on_last_step(const LessonSession& trial) { return trial.current_step_idx + 1 >= trial.lesson.steps.size(); }

}  // namespace

void try_ensure_trial(const ViewerSignal& viewer) {
  update_viewer(viewer, [](TeacherViewerState& st) { st.ensure_trial(); });
}

void try_submit_answer(const ViewerSignal& viewer, bool correct) {
  update_trial(viewer, [correct](LessonSession& trial) {
    (void)answer_step(trial, correct, now_ms());
  });
}

void try_acknowledge_rule(const ViewerSignal& viewer) {
  update_trial(viewer, [](LessonSession& trial) {
    (void)trial.acknowledge_rule();
    (void)trial.rotate();
  });
}

void try_next_variant(const ViewerSignal& viewer) {
  update_trial(viewer, [](LessonSession& trial) { (void)trial.rotate(); });
}

void try_next_step(const ViewerSignal& viewer) {
  update_trial(viewer, [](LessonSession& trial) {
    // Past the last step there is nothing to go on to: the lesson is done.
    if (on_last_step(trial)) trial.phase = LessonPhase::Complete;
    else trial.advance_step();
  });
}

ui::Node TryTabProps::render(ui::Scope& s) const {
  auto on_event = s.use_callback<void(player::BlockEvent)>([viewer = viewer_state](const player::BlockEvent& e) {
    if (const auto* answered = std::get_if<player::Answered>(&e)) try_submit_answer(viewer, answered->correct);
  });
  auto on_dismiss = s.use_callback<void()>([viewer = viewer_state] { try_acknowledge_rule(viewer); });
  auto on_next_variant = s.use_callback<void()>([viewer = viewer_state] { try_next_variant(viewer); });
  // Once, after the first render; peeking inside keeps the effect from following the signal.
  s.use_effect([viewer = viewer_state] { try_ensure_trial(viewer); });

  const auto& state = viewer_state.read();
  const ContinuePress press =
      use_continue_press(s, state && state->trial ? shown_step_index(*state->trial) : std::size_t{0});
  if (!state || !state->trial) {
    return ui::el("div").style(css::kMutedBox).text("Đang chuẩn bị phiên học thử…");
  }
  const LessonSession& trial = *state->trial;
  const std::size_t n = trial.lesson.steps.size();
  if (n == 0) return ui::el("p").style(css::kMutedLine).text(viewer_texts::kNoSteps);
  const std::size_t shown = shown_step_index(trial);
  const bool complete = trial.phase == LessonPhase::Complete;

  return ui::el("div")
      .style(css::kTryBody)
      .child(
          lesson_heading(trial.lesson), step_progress(shown, n),
          step_frame(trial, {.on_event = on_event, .on_dismiss = on_dismiss, .on_next_variant = on_next_variant}),
          ui::el("div")
              .style(css::kTryFooter)
              // On the last step the button completes the lesson, so it is off only once the lesson is done.
              .child(ui::el("button")
                         .id("teacher-viewer-try-continue")
                         .style(css::kContinueButton)
                         .disabled(shown + 1 >= n && complete)
                         .text("Tiếp tục →")
                         .on("keydown", [press](const ui::Event& e) { press.key_down(e); })
                         .on_click([press, viewer = viewer_state] {
                           if (press.take_click()) try_next_step(viewer);
                         })),
          ui::el("p").style(css::kTryNote).text("Chế độ Học thử — tiến trình không được lưu."));
}

}  // namespace app
