// The try tab: the trial session drawn through the lesson player, and the learner's actions mapped onto it.

#include "app/views/teacher_viewer/try_session.hpp"

#include <string>

#include "app/common/time.hpp"
#include "player/block_renderer.hpp"
#include "player/feedback.hpp"
#include "texts.hpp"

namespace app {

namespace {

// Changes the running trial in one write; nothing without an open viewer and a trial.
template <class F>
void update_trial(const ViewerSignal& viewer, F&& change) {
  const auto& st = viewer.peek();
  if (!st || !st->trial) return;
  viewer.with_mut([&](std::optional<TeacherViewerState>& s) { change(*s->trial); });
}

bool on_last_step(const LessonSession& trial) { return trial.current_step_idx + 1 >= trial.lesson.steps.size(); }

// The block the trial asks about: the current rotation's question on a step with a concept (none once the pool
// is used up; the step's own blocks do not stand in), else the step's first block.
const engine::Block* shown_block(const LessonSession& trial, const engine::Step& step) {
  if (step.concept_) {
    const engine::Rotation* r = trial.current_rotation();
    return r ? &r->question_block : nullptr;
  }
  return step.blocks.empty() ? nullptr : &step.blocks.front();
}

ui::Node phase_part(const LessonSession& trial, const engine::Step& step, const ui::Callback<void()>& on_dismiss,
                    const ui::Callback<void()>& on_next_variant) {
  switch (trial.phase) {
    case LessonPhase::Answering: return ui::el("div");
    case LessonPhase::AwaitingRuleAck: {
      player::RuleContent rule =
          step.concept_ ? player::RuleContent::from_concept(*step.concept_) : player::RuleContent::fallback();
      return ui::component(player::RuleOverlayProps{.statement = std::move(rule.statement),
                                                    .examples = std::move(rule.examples),
                                                    .class_ = "lx-overlay-ease",
                                                    .texts = player::EngineTexts{},
                                                    .on_dismiss = on_dismiss});
    }
    case LessonPhase::Rotating:
      return ui::el("div")
          .style("margin-top:0.75rem;padding:0.75rem;background:#e7f5ff;border-radius:6px;display:flex;"
                 "justify-content:space-between;align-items:center;")
          .child(ui::el("span").text("Thử một ví dụ khác."),
                 ui::el("button")
                     .style("padding:0.4rem 0.9rem;background:#0d6efd;color:white;border:none;border-radius:4px;"
                            "cursor:pointer;")
                     .text("Biến thể tiếp theo →")
                     .on_click([cb = on_next_variant] { cb(); }));
    case LessonPhase::Complete:
      return ui::el("div")
          .style("margin-top:0.75rem;padding:0.75rem;background:#d3f9d8;border-left:4px solid #2f9e44;"
                 "border-radius:6px;")
          .text("✓ Hoàn thành bài học!");
  }
  return ui::el("div");
}

}  // namespace

void try_ensure_trial(const ViewerSignal& viewer) {
  update_viewer(viewer, [](TeacherViewerState& st) { st.ensure_trial(); });
}

void try_submit_answer(const ViewerSignal& viewer, bool correct) {
  update_trial(viewer, [correct](LessonSession& trial) {
    auto outcome = trial.submit_answer_at(correct, now_ms());
    if (outcome && correct && on_last_step(trial)) trial.phase = LessonPhase::Complete;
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
  if (!state || !state->trial) {
    return ui::el("div").style(viewer_texts::kMutedBox).text("Đang chuẩn bị phiên học thử…");
  }
  const LessonSession& trial = *state->trial;
  const engine::Lesson& lesson = trial.lesson;
  const std::size_t n = lesson.steps.size();
  if (n == 0) return ui::el("p").style(viewer_texts::kMutedLine).text(viewer_texts::kNoSteps);
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(trial.current_step_idx, n - 1));
  const engine::Step& step = lesson.steps[shown];
  const engine::Block* block = shown_block(trial, step);
  const bool complete = trial.phase == LessonPhase::Complete;

  return ui::el("div")
      .style("flex:1;overflow-y:auto;padding:1.25rem;background:white;")
      .child(
          ui::el("h2").style("margin:0 0 0.25rem 0;color:#1a1a2e;").text(lesson.title),
          ui::el("p").style("color:#6c757d;font-size:13px;margin:0 0 0.75rem 0;").text("Lĩnh vực: " + lesson.domain),
          ui::el("div")
              .style("display:flex;align-items:center;gap:1rem;margin-bottom:1rem;")
              .child(ui::el("div")
                         .style("flex:1;height:6px;background:#e9ecef;border-radius:3px;overflow:hidden;")
                         .child(ui::el("div").style("height:100%;background:#0d6efd;width:" +
                                                    std::to_string((shown + 1) * 100 / n) +
                                                    "%;transition:width 250ms ease;")),
                     ui::el("span")
                         .style("color:#6c757d;font-size:13px;font-variant-numeric:tabular-nums;")
                         .text("Bước " + std::to_string(shown + 1) + "/" + std::to_string(n))),
          ui::el("div").cls("step-frame").child(
              ui::el("h3").style("color:#495057;margin:0.5rem 0;").text(step.title.value_or("")),
              block ? ui::component(player::BlockRendererProps{
                          .block = *block, .on_event = on_event, .mode = player::RenderMode::Interactive})
                    : ui::el("p").style(viewer_texts::kMutedLine).text(viewer_texts::kNoContent),
              phase_part(trial, step, on_dismiss, on_next_variant)),
          ui::el("div")
              .style("display:flex;justify-content:flex-end;margin-top:1.5rem;padding-top:1rem;"
                     "border-top:1px solid #dee2e6;")
              // On the last step the button completes the lesson, so it is off only once the lesson is done.
              .child(ui::el("button")
                         .style("padding:0.55rem 1.2rem;background:#0d6efd;color:white;border:none;"
                                "border-radius:6px;cursor:pointer;font-weight:600;")
                         .disabled(shown + 1 >= n && complete)
                         .text("Tiếp tục →")
                         .on_click([viewer = viewer_state] { try_next_step(viewer); })),
          ui::el("p")
              .style("margin-top:1rem;font-size:0.8rem;color:#868e96;")
              .text("Chế độ Học thử — tiến trình không được lưu."));
}

}  // namespace app
