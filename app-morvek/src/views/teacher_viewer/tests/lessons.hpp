#pragma once
// Small lessons for the viewer's tests: multiple-choice questions whose right choice is "r", concepts with pools of
// one, two or three rotations, and the viewer state and DOM actions that drive them.

#include <optional>
#include <string>
#include <vector>

#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "engine/lesson.hpp"
#include "ui/test_dom.hpp"

namespace viewer_test {

inline engine::Block question(const std::string& id) {
  return engine::MultipleChoiceBlock{
      .id = id, .prompt = "Câu " + id, .choices = {{"r", "Đúng"}, {"w", "Sai"}}, .correct_id = "r"};
}

inline engine::Block text_block(const std::string& id) { return engine::TextBlock{.id = id, .content = "Đọc " + id}; }

// Concept `id` whose rotations "{id}-1" ... ask the questions "{id}-q1" ...
inline engine::Concept concept_with(const std::string& id, int rotations) {
  engine::Concept c{.id = id,
                    .name = "Khái niệm " + id,
                    .rule_explanation = {.id = id + "-rule",
                                         .concept_id = id,
                                         .rule_statement = "Quy tắc " + id,
                                         .pattern_examples = {"Ví dụ " + id}},
                    .rotation_pool = {}};
  for (int i = 1; i <= rotations; ++i) {
    c.rotation_pool.push_back(engine::Rotation{.id = id + "-" + std::to_string(i),
                                               .concept_id = id,
                                               .question_block = question(id + "-q" + std::to_string(i))});
  }
  return c;
}

inline engine::Step step(const std::string& id, std::optional<std::string> title, std::vector<engine::Block> blocks,
                         std::optional<engine::Concept> c = std::nullopt) {
  return engine::Step{.id = id, .title = std::move(title), .blocks = std::move(blocks), .concept_ = std::move(c)};
}

inline engine::Lesson lesson_of(std::vector<engine::Step> steps) {
  engine::Lesson l;
  l.id = "l1";
  l.title = "Phân số cơ bản";
  l.domain = "Toán";
  l.objective_id = "o1";
  l.steps = std::move(steps);
  return l;
}

// Three steps whose concepts have pools of two ("two"), three ("three") and one ("one") rotations.
inline engine::Lesson pools_lesson() {
  return lesson_of({step("s1", "Hai biến thể", {text_block("own-1")}, concept_with("two", 2)),
                    step("s2", std::nullopt, {}, concept_with("three", 3)),
                    step("s3", "Một biến thể", {}, concept_with("one", 1))});
}

inline app::TeacherViewerState state_of(engine::Lesson lesson, app::ViewerTab tab,
                                        app::LessonGenerationState generation = app::GenerationReady{}) {
  app::LessonFile file = app::LessonFile::make(app::LessonSession(std::move(lesson)));
  file.generation_state = std::move(generation);
  app::TeacherViewerState st{.path = "/lessons/phan-so-l1.json", .file = std::move(file), .tab = tab};
  if (tab == app::ViewerTab::Try) st.ensure_trial();
  return st;
}

// Chooses a choice of the shown question and checks it, as a learner does.
inline void answer(ui::TestDom& dom, bool right) {
  dom.toggle(right ? ".zelk-choice input[value=r]" : ".zelk-choice input[value=w]", true);
  dom.click(".zelk-btn-check");
}

}  // namespace viewer_test
