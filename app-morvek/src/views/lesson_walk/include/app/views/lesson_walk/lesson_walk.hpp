#pragma once
// A lesson played as a learner plays it, through a lesson session: what the hosts that walk a session step by
// step (the teacher viewer's try tab, the composer's preview) draw and do alike.

#include <cstddef>
#include <cstdint>
#include <expected>

#include "app/session/session.hpp"
#include "engine/lesson.hpp"
#include "player/render_mode.hpp"
#include "ui/component.hpp"
#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace app {

// The index of the step shown: the session's current step, at most the last one; 0 for a lesson without steps.
std::size_t shown_step_index(const LessonSession& session);

// Records an answer to the current step at `now_ms` (milliseconds since the epoch). A right answer on the last
// step completes the lesson, since no session operation ever enters Complete. A refused answer leaves the session
// as it was and is returned.
[[nodiscard]] std::expected<SubmitOutcome, SessionError> answer_step(LessonSession& session, bool correct,
                                                                    std::uint64_t now_ms);

// The lesson's title (`h2`) and the line "Lĩnh vực: {domain}".
ui::Node lesson_heading(const engine::Lesson& lesson);

// The progress row: a bar filled to (shown + 1) of `count` steps and the counter "Bước {}/{}". `count` > 0.
ui::Node step_progress(std::size_t shown, std::size_t count);

// What the learner works on: a `div.step-frame` with the title of the shown step, the block the session asks
// about and the part of the session's phase.
//  - The block: on a current step with a concept, the question of the rotation the session picks, or "Không có
//    nội dung cho bước này." once every rotation was used (the step's own blocks do not stand in); otherwise the
//    shown step's first block. It is drawn interactive, its events going to `on_event`.
//  - The phase part: nothing while answering; the rule overlay of the current step's concept (or the fallback
//    rule) while the rule waits to be read, its dismiss button calling `on_dismiss`; the box "Thử một ví dụ
//    khác." with "Biến thể tiếp theo →" (`on_next_variant`) while rotating; "✓ Hoàn thành bài học!" once the
//    lesson is complete.
// The session's lesson has at least one step. `walk` tells the host's sessions apart: a host that starts a new
// session in the same place (another lesson, or the same one again) gives it another number, so that the block of
// its first question is drawn afresh rather than keeping what was answered in the last one.
struct StepFrameHandlers {
  player::BlockEventHandler on_event;
  ui::Callback<void()> on_dismiss;
  ui::Callback<void()> on_next_variant;
};
ui::Node step_frame(const LessonSession& session, const StepFrameHandlers& handlers, std::uint64_t walk = 0);

// The presses of "Tiếp tục →". The next step is drawn where the button stands, and on a step that asks nothing
// its own "Tiếp tục →" is on, so the second click of a double click would skip that step before it was seen: a
// click within kDoubleClickTime of the shown step changing (not of the first one being drawn) does not move on.
// Enter or Space on the focused button moves on each time, since the click the web view makes of them follows
// their keydown.
class ContinuePress {
 public:
  // The button's keydown listener.
  void key_down(const ui::Event& e) const;
  // Whether the click the button just heard moves on; false for the second click of a double click.
  [[nodiscard]] bool take_click() const;

 private:
  friend ContinuePress use_continue_press(ui::Scope& s, std::size_t shown);
  ui::Signal<bool> settled_;
  ui::Signal<bool> keyed_;
};
// `shown` is the index of the step shown (see shown_step_index).
ContinuePress use_continue_press(ui::Scope& s, std::size_t shown);

}  // namespace app
