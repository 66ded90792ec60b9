#include "app/views/lesson_walk/lesson_walk.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "player/block_renderer.hpp"
#include "player/feedback.hpp"

namespace app {

namespace {

bool on_last_step(const LessonSession& s) { return s.current_step_idx + 1 >= s.lesson.steps.size(); }

const engine::Block* asked_block(const LessonSession& s, const engine::Step& shown) {
  if (s.current_concept()) {
    const engine::Rotation* r = s.current_rotation();
    return r ? &r->question_block : nullptr;
  }
  return shown.blocks.empty() ? nullptr : &shown.blocks.front();
}

ui::Node phase_part(const LessonSession& s, const StepFrameHandlers& h) {
  switch (s.phase) {
    case LessonPhase::Answering: break;
    case LessonPhase::AwaitingRuleAck: {
      const engine::Concept* c = s.current_concept();
      player::RuleContent rule = c ? player::RuleContent::from_concept(*c) : player::RuleContent::fallback();
      return ui::component(player::RuleOverlayProps{.statement = std::move(rule.statement),
                                                    .examples = std::move(rule.examples),
                                                    .class_ = "lx-overlay-ease",
                                                    .texts = player::EngineTexts{},
                                                    .on_dismiss = h.on_dismiss});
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
                     .on_click([cb = h.on_next_variant] { cb(); }));
    case LessonPhase::Complete:
      return ui::el("div")
          .style("margin-top:0.75rem;padding:0.75rem;background:#d3f9d8;border-left:4px solid #2f9e44;"
                 "border-radius:6px;")
          .text("✓ Hoàn thành bài học!");
  }
  return ui::el("div");
}

}  // namespace

std::size_t shown_step_index(const LessonSession& s) {
  const std::size_t n = s.lesson.steps.size();
  if (n == 0) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(s.current_step_idx, n - 1));
}

std::expected<SubmitOutcome, SessionError> answer_step(LessonSession& s, bool correct, std::uint64_t now_ms) {
  auto outcome = s.submit_answer_at(correct, now_ms);
  if (outcome && correct && on_last_step(s)) s.phase = LessonPhase::Complete;
  return outcome;
}

ui::Node lesson_heading(const engine::Lesson& lesson) {
  std::vector<ui::Node> parts;
  parts.push_back(ui::el("h2").style("margin:0 0 0.25rem 0;color:#1a1a2e;").text(lesson.title));
  parts.push_back(
      ui::el("p").style("color:#6c757d;font-size:13px;margin:0 0 0.75rem 0;").text("Lĩnh vực: " + lesson.domain));
  return ui::fragment(std::move(parts));
}

ui::Node step_progress(std::size_t shown, std::size_t count) {
  const std::size_t percent = (shown + 1) * 100 / count;
  return ui::el("div")
      .style("display:flex;align-items:center;gap:1rem;margin-bottom:1rem;")
      .child(ui::el("div")
                 .style("flex:1;height:6px;background:#e9ecef;border-radius:3px;overflow:hidden;")
                 .child(ui::el("div").style("height:100%;background:#0d6efd;width:" + std::to_string(percent) +
                                            "%;transition:width 250ms ease;")),
             ui::el("span")
                 .style("color:#6c757d;font-size:13px;font-variant-numeric:tabular-nums;")
                 .text("Bước " + std::to_string(shown + 1) + "/" + std::to_string(count)));
}

ui::Node step_frame(const LessonSession& s, const StepFrameHandlers& h) {
  const engine::Step& step = s.lesson.steps[shown_step_index(s)];
  const engine::Block* block = asked_block(s, step);
  // The session takes answers only while answering: under the rule box, the next-variant prompt or a completed
  // lesson the block is shown for reading, so that it never shows a verdict the session refused (and then stays
  // locked). Coming back to answering mounts the block afresh, ready to be answered.
  const bool answering = s.phase == LessonPhase::Answering;
  return ui::el("div").cls("step-frame").child(
      ui::el("h3").style("color:#495057;margin:0.5rem 0;").text(step.title.value_or("")),
      block ? ui::component(player::BlockRendererProps{
                                .block = *block,
                                .on_event = answering ? h.on_event : player::BlockEventHandler(),
                                .mode = answering ? player::RenderMode::Interactive : player::RenderMode::DisplayOnly})
                  .key(answering ? "answer" : "read")
            : ui::el("p").style("color:#6c757d;").text("Không có nội dung cho bước này."),
      phase_part(s, h));
}

}  // namespace app
