#include "app/views/lesson_walk/lesson_walk.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/views/style/double_click.hpp"
#include "app/views/style/lesson_walk.hpp"
#include "player/block_renderer.hpp"
#include "player/feedback.hpp"

namespace app {

namespace {

namespace css = style::lesson_walk;

bool on_last_step(const LessonSession& s) { return s.current_step_idx + 1 >= s.lesson.steps.size(); }

const engine::Block* asked_block(const LessonSession& s, const engine::Step& shown) {
  if (s.current_concept()) {
    const engine::Rotation* r = s.current_rotation();
    return r ? &r->question_block : nullptr;
  }
  return shown.blocks.empty() ? nullptr : &shown.blocks.front();
}

// The question the frame asks, as a key: the host's walk, the shown step and, on a step with a concept, the
// position of the rotation in its pool. Block ids need not differ from one step or variant to the next, so the block renderer's own
// key (the block's id) alone would carry the last question's answer over to the next one.
std::string question_key(const LessonSession& s, std::uint64_t walk) {
  std::string key = std::to_string(walk) + ":" + std::to_string(shown_step_index(s));
  if (const engine::Concept* c = s.current_concept()) {
    if (const engine::Rotation* r = s.current_rotation()) key += "/" + std::to_string(r - c->rotation_pool.data());
  }
  return key;
}

// The number of answers to the current concept when the learner is to try again after a wrong one: answering, on a
// question of the concept, with the last answer wrong. Zero otherwise.
std::size_t retry_count(const LessonSession& s, const engine::Block* block) {
  const engine::Concept* c = s.current_concept();
  if (!c || !block || s.phase != LessonPhase::Answering) return 0;
  auto it = s.mastery.find(c->id);
  if (it == s.mastery.end() || it->second.attempts.empty() || it->second.attempts.back().correct) return 0;
  return it->second.attempts.size();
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
          .style(css::kRotatingBox)
          .child(ui::el("span").text("Thử một ví dụ khác."),
                 ui::el("button")
                     .style(css::kNextVariant)
                     .text("Biến thể tiếp theo →")
                     .on_click([cb = h.on_next_variant] { cb(); }));
    case LessonPhase::Complete:
      return ui::el("div")
          .style(css::kCompleteBox)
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
  parts.push_back(ui::el("h2").style(css::kTitle).text(lesson.title));
  parts.push_back(ui::el("p").style(css::kDomain).text("Lĩnh vực: " + lesson.domain));
  return ui::fragment(std::move(parts));
}

ui::Node step_progress(std::size_t shown, std::size_t count) {
  const std::size_t percent = (shown + 1) * 100 / count;
  return ui::el("div")
      .style(css::kProgressRow)
      .child(ui::el("div")
                 .style(css::kProgressTrack)
                 .child(ui::el("div").style(std::string(css::kProgressFillStart) + std::to_string(percent) +
                                            std::string(css::kProgressFillEnd))),
             ui::el("span")
                 .style(css::kCounter)
                 .text("Bước " + std::to_string(shown + 1) + "/" + std::to_string(count)));
}

ui::Node step_frame(const LessonSession& s, const StepFrameHandlers& h, std::uint64_t walk) {
  const engine::Step& step = s.lesson.steps[shown_step_index(s)];
  const engine::Block* block = asked_block(s, step);
  // The session takes answers only while answering: under the rule box, the next-variant prompt or a completed
  // lesson the block is shown for reading, without a check button, so that it never shows a verdict the session
  // refused (and then stays locked). The block stays mounted while its question stays, so what the learner typed,
  // moved or answered is kept as the phase changes around it; every new question is mounted afresh.
  const bool answering = s.phase == LessonPhase::Answering;
  // After a wrong answer the learner tries again on another variant: the button that said so ("Đã hiểu — Thử lại →",
  // "Biến thể tiếp theo →") goes away, and the step's title takes the focus instead, mounted afresh for every retry,
  // so that Tab goes on into the new question rather than to the controls under it.
  auto title = ui::el("h3").style(css::kStepTitle).text(step.title.value_or(""));
  if (const std::size_t retry = retry_count(s, block)) {
    title.key("retry-" + std::to_string(retry)).attr("tabindex", "-1").focus_on_mount();
  }
  return ui::el("div").cls("step-frame").child(
      std::move(title),
      block ? ui::component(player::BlockRendererProps{
                                .block = *block,
                                .on_event = answering ? h.on_event : player::BlockEventHandler(),
                                .mode = answering ? player::RenderMode::Interactive : player::RenderMode::DisplayOnly})
                  .key(question_key(s, walk))
            : ui::el("p").style(css::kNoContent).text("Không có nội dung cho bước này."),
      phase_part(s, h));
}

void ContinuePress::key_down(const ui::Event& e) const {
  keyed_.set(e.key == "Enter" || e.key == " ");
}

bool ContinuePress::take_click() const {
  const bool keyed = keyed_.peek();
  if (keyed) keyed_.set(false);
  return keyed || settled_.peek();
}

ContinuePress use_continue_press(ui::Scope& s, std::size_t shown) {
  ContinuePress press;
  press.settled_ = use_moment_past(s, shown, /*mounting_counts=*/false);
  press.keyed_ = s.use_signal(false);
  return press;
}

}  // namespace app
