/*
 * Plays the drafted lesson inside the editor. An effect parses the draft into a session held in a
 * signal; the render reads that signal and draws the current step, and the step's callbacks change
 * the session through `update_session`, which leads to the next drawing. The draft is the source
 * and the session is derived from it: clearing or replacing the draft discards the walk made so
 * far. Failures of session calls go to stderr and are not drawn.
 */
#include "app/views/sections/preview_section.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "app/common/time.hpp"
#include "app/views/lesson_walk/lesson_walk.hpp"
#include "app/views/style/sections.hpp"
#include "player/render_mode.hpp"

namespace app {

namespace {

using SessionSignal = ui::Signal<std::optional<LessonSession>>;

namespace css = style::sections;

void report(const char* what, const SessionError& error) {
  std::fprintf(stderr, "PreviewSection: %s failed: %s\n", what, error.debug_text().c_str());
}

// Changes the session in one write; nothing while there is none.
template <class F>
void update_session(const SessionSignal& session, F&& change) {
  if (!session.peek()) return;
  session.with_mut([&](std::optional<LessonSession>& s) { change(*s); });
}

// Every session built here is a new walk of the preview (see `step_frame`), counted by `walks`.
void preview_parse_draft(const ui::Signal<std::optional<engine::json::Value>>& draft, const SessionSignal& session,
                         const ui::Signal<std::uint64_t>& walks) {
  const std::optional<engine::json::Value>& value = draft.read();
  if (!value) {
    session.set(std::nullopt);
    return;
  }
  auto lesson = engine::Lesson::from_value(*value);
  if (!lesson) {
    std::fprintf(stderr, "PreviewSection: failed to parse lesson: %s\n", lesson.error().text().c_str());
    // Dropping the session keeps the previous lesson from staying on show under a draft that no
    // longer parses.
    session.set(std::nullopt);
    return;
  }
  // Counted only once a lesson has parsed, so a cleared or broken draft leaves the number as it
  // was; the first session gets 1.
  walks.set(walks.peek() + 1);
  session.set(LessonSession(std::move(*lesson)));
}

// Block events other than an answer are ignored. The step is judged by the event's own `correct`
// flag, and the time of the answer is taken here.
void preview_submit_answer(const SessionSignal& session, const player::BlockEvent& event) {
  const auto* answered = std::get_if<player::Answered>(&event);
  if (!answered) return;
  update_session(session, [&](LessonSession& s) {
    if (auto outcome = answer_step(s, answered->correct, now_ms()); !outcome) report("submit_answer_at", outcome.error());
  });
}

// Both calls happen in one write of the session. The rotation is tried even when the
// acknowledgement failed, and each failure gets its own log line.
void preview_acknowledge_rule(const SessionSignal& session) {
  update_session(session, [](LessonSession& s) {
    if (auto r = s.acknowledge_rule(); !r) report("acknowledge_rule", r.error());
    if (auto r = s.rotate(); !r) report("rotate", r.error());
  });
}

void preview_next_variant(const SessionSignal& session) {
  update_session(session, [](LessonSession& s) {
    if (auto r = s.rotate(); !r) report("rotate", r.error());
  });
}

// No bound check: the button is disabled on the last step and the render clamps the shown index.
void preview_advance(const SessionSignal& session) {
  update_session(session, [](LessonSession& s) { s.advance_step(); });
}

// Writes only the draft and the generation state. The session follows by way of
// `preview_parse_draft`, which sets it to none when the draft is empty, and the render then ends
// at the "no lesson yet" text.
void preview_regenerate(const PreviewSectionProps& props) {
  props.lesson_draft.set(std::nullopt);
  props.generation_state.set(BookGenerationState(StatusIdle{}));
}

ui::Node locked(std::string text) {
  return ui::el("p").id("preview-locked").style(css::kPreviewLocked).text(std::move(text));
}

ui::Node muted(const char* text) {
  return ui::el("p").id("preview-empty").style(css::kPreviewEmpty).text(text);
}

// One dot for each step in lesson order, keyed by its index. The titles count from 0, so the first
// dot reads "Khái niệm 0".
ui::Node mastery_row(const LessonSession& s, std::size_t shown) {
  std::vector<ui::Node> dots;
  dots.reserve(s.lesson.steps.size());
  for (std::size_t i = 0; i < s.lesson.steps.size(); ++i) {
    dots.push_back(ui::el("div")
                       .key(std::to_string(i))
                       .cls("mastery-dot " + mastery_dot_class(s, i, shown))
                       .attr("title", fmt::format("Khái niệm {}", i)));
  }
  return ui::el("div").cls("mastery-row").children(std::move(dots));
}

}  // namespace

// Gives the CSS class that follows "mastery-dot", or an empty string for a plain dot. `i` must be
// below the number of steps, as it indexes them unchecked. Mastery is looked up by concept id, so
// two steps with the same concept share one record and turn "mastered" together.
std::string mastery_dot_class(const LessonSession& s, std::size_t i, std::size_t shown) {
  const std::optional<engine::Concept>& concept_ = s.lesson.steps[i].concept_;
  // A step without a concept has no mastery record, so its position decides: with `shown` at 2,
  // steps 0 and 1 count as mastered, and step 2 onwards stays plain.
  if (!concept_) return i < shown ? "mastered" : "";
  const bool answering = s.phase == LessonPhase::Answering;
  auto it = s.mastery.find(concept_->id);
  // No record yet for this concept: the shown step becomes "in-progress" only once the session has
  // left the Answering phase.
  if (it == s.mastery.end()) return i == shown && !answering ? "in-progress" : "";
  if (it->second.mastered) return "mastered";
  // A recorded attempt keeps the shown step "in-progress" even when the phase is back to Answering
  // for another variant.
  if (i == shown && (!it->second.attempts.empty() || !answering)) return "in-progress";
  return "";
}

ui::Node PreviewSectionProps::render(ui::Scope& scope) const {
  auto session = scope.use_signal(std::optional<LessonSession>());
  auto walks = scope.use_signal(std::uint64_t{0});
  // The session is built in this effect and not in the render body, so a render can meet a draft
  // whose session isn't there yet; the `!current` check below covers that.
  scope.use_effect([draft = lesson_draft, session, walks] { preview_parse_draft(draft, session, walks); });
  auto on_event =
      scope.use_callback<void(player::BlockEvent)>([session](const player::BlockEvent& e) { preview_submit_answer(session, e); });
  auto on_dismiss = scope.use_callback<void()>([session] { preview_acknowledge_rule(session); });
  auto on_next_variant = scope.use_callback<void()>([session] { preview_next_variant(session); });

  const std::optional<LessonSession>& current = session.read();
  // All the `use_` calls stand above the first return, so every render makes the same ones in the
  // same order, whichever branch it ends in.
  const ContinuePress press = use_continue_press(scope, current ? shown_step_index(*current) : std::size_t{0});

  // The draft is checked as it is now at every render, not the lesson the session was built from.
  const std::optional<engine::json::Value>& draft = lesson_draft.read();
  if (draft) {
    // Validation works on JSON text, so the draft is written out again for it. An invalid draft
    // locks the preview even when a session exists.
    if (auto valid = engine::validate_lesson(engine::json::write(*draft)); !valid) {
      return locked("Bản xem trước bị khóa vì bản nháp chưa hợp lệ: " + valid.error());
    }
  }
  // Reached with no draft, and also with a draft that passes validation but gave no session.
  if (!current) return muted("Chưa có bài học. Vui lòng cấu hình mô hình & phạm vi, sau đó tạo bài học.");
  const LessonSession& s = *current;
  const std::size_t count = s.lesson.steps.size();
  // An empty lesson has to leave here, since the code below draws a shown step and needs at least
  // one.
  if (count == 0) return ui::el("p").id("preview-empty").style(css::kMutedText).text("Bài học không có bước nào.");
  const std::size_t shown = shown_step_index(s);
  // With 3 steps, `shown` 1 gives 2 < 3 and the button is on; `shown` 2 gives 3 < 3 and it is off.
  const bool has_next = shown + 1 < count;

  ui::Node regenerate;
  // Without a draft `regenerate` stays an empty node. The click handler holds a copy of the props,
  // so it does not depend on this object outliving the render.
  if (draft) {
    regenerate = ui::el("div")
                     .style(css::kRegenerateRow)
                     .child(ui::el("button")
                                .id("preview-regenerate")
                                .attr("type", "button")
                                .style(css::kRegenerate)
                                .text("🔄 Tạo lại bài học")
                                .on_click([props = *this] { preview_regenerate(props); }));
  }
  return ui::el("div")
      .id("preview-section")
      .child(std::move(regenerate), lesson_heading(s.lesson), mastery_row(s, shown), step_progress(shown, count),
             step_frame(s, {.on_event = on_event, .on_dismiss = on_dismiss, .on_next_variant = on_next_variant},
                        walks.read()),
             ui::el("div")
                 .style(css::kStepNav)
                 .child(ui::el("button")
                            .id("preview-back")
                            .attr("type", "button")
                            .style(css::kStepOff)
                            .disabled(true)
                            .text("← Quay lại"),
                        ui::el("button")
                            .id("preview-next")
                            .attr("type", "button")
                            .style(css::either(has_next, css::kStepOn, css::kStepOff))
                            .disabled(!has_next)
                            .text("Tiếp tục →")
                            .on("keydown", [press](const ui::Event& e) { press.key_down(e); })
                            .on_click([press, session] {
                              // Key presses and clicks go to the same `press`, which decides
                              // whether a click counts; the session moves on only when
                              // `take_click` agrees.
                              if (press.take_click()) preview_advance(session);
                            })));
}

}  // namespace app
