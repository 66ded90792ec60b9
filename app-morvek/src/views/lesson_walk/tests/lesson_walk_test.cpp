// The pieces of a walked lesson as a host draws them: heading, progress row and step frame in every phase.

#include <gtest/gtest.h>

#include <string>

#include "app/views/lesson_walk/lesson_walk.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

engine::Block question(const std::string& id) {
  return engine::MultipleChoiceBlock{
      .id = id, .prompt = "Câu " + id, .choices = {{"r", "Đúng"}, {"w", "Sai"}}, .correct_id = "r"};
}

// Step 1 has a concept of two rotations over a text block of its own; step 2 has neither title nor blocks.
engine::Lesson two_step_lesson() {
  engine::Concept c{.id = "two",
                    .name = "Khái niệm two",
                    .rule_explanation = {.id = "two-rule",
                                         .concept_id = "two",
                                         .rule_statement = "Quy tắc two",
                                         .pattern_examples = {"Ví dụ two"}},
                    .rotation_pool = {}};
  for (int i = 1; i <= 2; ++i) {
    c.rotation_pool.push_back(engine::Rotation{.id = "two-" + std::to_string(i),
                                               .concept_id = "two",
                                               .question_block = question("two-q" + std::to_string(i))});
  }
  engine::Lesson l;
  l.id = "l1";
  l.title = "Phân số cơ bản";
  l.domain = "Toán";
  l.objective_id = "o1";
  l.steps = {engine::Step{.id = "s1",
                          .title = "Hai biến thể",
                          .blocks = {engine::TextBlock{.id = "own-1", .content = "Đọc own-1"}},
                          .concept_ = std::move(c)},
             engine::Step{.id = "s2", .title = std::nullopt, .blocks = {}, .concept_ = std::nullopt}};
  return l;
}

// A host that draws the session as the try tab does: heading, progress, frame.
struct WalkHost {
  app::LessonSession session;
  bool operator==(const WalkHost&) const = default;
  ui::Node render(ui::Scope&) const {
    const std::size_t shown = app::shown_step_index(session);
    return ui::el("div").child(app::lesson_heading(session.lesson),
                               app::step_progress(shown, session.lesson.steps.size()),
                               app::step_frame(session, app::StepFrameHandlers{}));
  }
};

TEST(LessonWalk, Markup) {
  struct Row {
    const char* golden;
    std::uint64_t step;
    app::LessonPhase phase;
  };
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/lesson_walk_answering.html", 0, app::LessonPhase::Answering},
      {ZELK_GOLDEN_DIR "/lesson_walk_rule.html", 0, app::LessonPhase::AwaitingRuleAck},
      {ZELK_GOLDEN_DIR "/lesson_walk_rotating.html", 0, app::LessonPhase::Rotating},
      {ZELK_GOLDEN_DIR "/lesson_walk_complete.html", 1, app::LessonPhase::Complete},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    app::LessonSession session(two_step_lesson());
    session.current_step_idx = row.step;
    session.phase = row.phase;
    ui::TestDom dom;
    dom.mount(WalkHost{session});
    EXPECT_GOLDEN(dom.html(), row.golden);
  }
}

}  // namespace
