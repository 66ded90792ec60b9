// The try tab over lessons with one-, two- and three-rotation pools: what each phase shows, how answers, the rule
// overlay, the next variant and "Tiếp tục →" move the trial, the completion of the lesson, and that the file's
// lesson is never touched.

#include <gtest/gtest.h>

#include "app/common/time.hpp"
#include "app/views/style/double_click.hpp"
#include "app/views/style/lesson_walk.hpp"
#include "app/views/style/teacher_viewer.hpp"
#include "app/views/teacher_viewer/try_session.hpp"
#include "lessons.hpp"

namespace {

using app::LessonPhase;
using app::TeacherViewerState;
using namespace viewer_test;

constexpr const char* kRule = ".zelk-feedback--rule";
namespace css = app::style::teacher_viewer;
constexpr const char* kContinue = "#teacher-viewer-try-continue";
namespace walk = app::style::lesson_walk;
// The lesson walk's parts, found by the styles they are drawn with.
std::string styled(const char* element, std::string_view style) {
  return std::string(element) + "[style=\"" + std::string(style) + "\"]";
}
const std::string kRotating = ".step-frame " + styled("div", walk::kRotatingBox);
const std::string kComplete = ".step-frame " + styled("div", walk::kCompleteBox);
const std::string kNoContent = ".step-frame " + styled("p", walk::kNoContent);

struct TryHost {
  app::ViewerSignal viewer;
  ui::TestDom dom;
  explicit TryHost(engine::Lesson lesson) : viewer(state_of(std::move(lesson), app::ViewerTab::Try)) {
    dom.mount(app::TryTabProps{.viewer_state = viewer});
  }
  const app::LessonSession& trial() const { return *viewer.peek()->trial; }
  // The id of the question the step frame shows ("" when none is shown).
  std::string question() const {
    const std::string name = dom.attr(".step-frame .zelk-choice input", "name").value_or("");
    return name.empty() ? "" : name.substr(3);
  }
  std::string counter() const {
    return dom.text(styled("span", walk::kCounter));
  }
  std::string bar_style() const {
    return dom.attr(styled("div", walk::kProgressTrack) + " div", "style").value_or("");
  }
  // The phase part, the step frame's last child, is an empty div while answering.
  bool answering_part() const {
    const std::string frame = dom.html(".step-frame");
    return frame.ends_with("<div></div></div>");
  }
  bool continue_disabled() const { return dom.attr(kContinue, "disabled").has_value(); }
  // "Tiếp tục →" clicked as a person would go on: not as the second click of a double click.
  void next() {
    dom.advance(app::kDoubleClickTime);
    dom.click(kContinue);
  }
};

TEST(TryTab, StepCounterAndProgressBar) {
  struct Row {
    const char* name;
    engine::Lesson lesson;
    int continues;
    const char* counter;
    int width;
  };
  const engine::Step plain = step("p", "Đọc", {text_block("t")});
  const Row rows[] = {
      {"one step", lesson_of({plain}), 0, "Bước 1/1", 100},
      {"first of three", pools_lesson(), 0, "Bước 1/3", 33},
      {"second of three, integer division", pools_lesson(), 1, "Bước 2/3", 66},
      {"last of three", pools_lesson(), 2, "Bước 3/3", 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TryHost h(row.lesson);
    for (int i = 0; i < row.continues; ++i) h.next();
    EXPECT_EQ(h.counter(), row.counter);
    EXPECT_EQ(h.bar_style(), std::string(walk::kProgressFillStart) + std::to_string(row.width) +
                                 std::string(walk::kProgressFillEnd));
    EXPECT_FALSE(h.continue_disabled()) << "the last step's button completes the lesson";
  }
}

TEST(TryTab, HeaderAndFrameOfAStep) {
  TryHost h(pools_lesson());
  EXPECT_EQ(h.dom.text("h2"), "Phân số cơ bản");
  EXPECT_EQ(h.dom.text(styled("p", walk::kDomain)), "Lĩnh vực: Toán");
  EXPECT_EQ(h.dom.text(".step-frame h3"), "Hai biến thể");
  EXPECT_EQ(h.question(), "two-q1") << "the concept's rotation, not the step's own block";
  EXPECT_FALSE(h.dom.exists(".zelk-block--text"));
  EXPECT_TRUE(h.answering_part());
  EXPECT_EQ(h.dom.text("p[style=\"" + std::string(css::kTryNote) + "\"]"),
            "Chế độ Học thử — tiến trình không được lưu.");
  h.next();
  EXPECT_EQ(h.dom.text(".step-frame h3"), "") << "a step without a title";
}

TEST(TryTab, WrongAnswerShowsTheRuleUnderTheNextVariantAndDismissingRotates) {
  TryHost h(pools_lesson());
  answer(h.dom, false);
  EXPECT_EQ(h.trial().phase, LessonPhase::AwaitingRuleAck);
  EXPECT_EQ(h.question(), "two-q2") << "the rule shows under the next rotation's block";
  ASSERT_TRUE(h.dom.exists(kRule));
  EXPECT_EQ(h.dom.attr(kRule, "class"), "zelk-feedback zelk-feedback--rule lx-overlay-ease");
  EXPECT_EQ(h.dom.text(".zelk-feedback__statement"), "Quy tắc two");
  EXPECT_EQ(h.dom.text(".zelk-feedback__example"), "Ví dụ two");
  EXPECT_FALSE(h.dom.exists(".zelk-choice.is-wrong")) << "the new block starts unanswered";

  // While the rule waits the session takes no answer, so the block offers none.
  EXPECT_FALSE(h.dom.exists(".step-frame .zelk-btn-check"));

  h.dom.click(".zelk-feedback__dismiss");
  EXPECT_EQ(h.trial().phase, LessonPhase::Answering);
  EXPECT_TRUE(h.trial().mastery.at("two").rule_revealed);
  EXPECT_FALSE(h.dom.exists(kRule));
  EXPECT_TRUE(h.answering_part());
  EXPECT_EQ(h.question(), "two-q2");
}

TEST(TryTab, AWrongAnswerAfterTheRuleOffersTheNextVariant) {
  TryHost h(pools_lesson());
  h.next();
  ASSERT_EQ(h.question(), "three-q1");
  answer(h.dom, false);
  h.dom.click(".zelk-feedback__dismiss");
  answer(h.dom, false);
  EXPECT_EQ(h.trial().phase, LessonPhase::Rotating);
  EXPECT_FALSE(h.dom.exists(kRule));
  EXPECT_EQ(h.question(), "three-q3");
  EXPECT_EQ(h.dom.text(std::string(kRotating) + " span"), "Thử một ví dụ khác.");
  EXPECT_EQ(h.dom.text(std::string(kRotating) + " button"), "Biến thể tiếp theo →");
  h.dom.click(std::string(kRotating) + " button");
  EXPECT_EQ(h.trial().phase, LessonPhase::Answering);
  EXPECT_TRUE(h.answering_part());
  EXPECT_EQ(h.question(), "three-q3");
}

// The block is answerable only while the session takes answers: under the rule box and the next-variant prompt
// it shows no check button (so no verdict the session refused), and once the box or prompt is gone the same
// question is answered afresh and counts.
TEST(TryTab, TheBlockTakesAnswersOnlyWhenTheSessionDoes) {
  struct Row {
    const char* name;
    int step;
    int wrong_before;   // wrong answers (the rule box dismissed after the first) before the check
    const char* leave;  // what ends the waiting: the rule box's or the prompt's button
    const char* concept_id;
  } rows[] = {
      {"under the rule box", 0, 1, ".zelk-feedback__dismiss", "two"},
      {"under the next-variant prompt", 1, 2, "kRotating", "three"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TryHost h(pools_lesson());
    for (int i = 0; i < row.step; ++i) h.next();
    for (int i = 0; i < row.wrong_before; ++i) {
      if (i > 0) h.dom.click(".zelk-feedback__dismiss");
      answer(h.dom, false);
    }
    ASSERT_NE(h.trial().phase, LessonPhase::Answering);
    const std::string waiting_on = h.question();
    EXPECT_FALSE(h.dom.exists(".step-frame .zelk-btn-check"));
    EXPECT_FALSE(h.dom.exists(".zelk-choice.is-correct"));
    h.dom.click(std::string_view(row.leave) == "kRotating" ? std::string(kRotating) + " button" : row.leave);
    ASSERT_EQ(h.trial().phase, LessonPhase::Answering);
    EXPECT_EQ(h.question(), waiting_on);
    ASSERT_TRUE(h.dom.exists(".step-frame .zelk-btn-check")) << "the question is not left locked";
    answer(h.dom, true);
    EXPECT_TRUE(h.trial().mastery.at(row.concept_id).mastered);
  }
}

TEST(TryTab, AUsedUpPoolShowsNoContentAndContinueStillMovesOn) {
  struct Row {
    const char* name;
    int step;  // continues before the answers
    std::vector<bool> answers;
  };
  const Row rows[] = {
      {"one rotation, answered wrong", 2, {false}},
      {"one rotation, answered right", 2, {true}},
      {"two rotations, both wrong", 0, {false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::Lesson lesson = pools_lesson();
    lesson.steps.push_back(step("s4", "Sau", {text_block("after")}));
    TryHost h(lesson);
    for (int i = 0; i < row.step; ++i) h.next();
    for (bool right : row.answers) {
      answer(h.dom, right);
      if (h.dom.exists(kRule)) h.dom.click(".zelk-feedback__dismiss");
    }
    EXPECT_EQ(h.trial().phase, LessonPhase::Answering);
    EXPECT_EQ(h.dom.text(kNoContent), "Không có nội dung cho bước này.");
    EXPECT_FALSE(h.dom.exists(".step-frame .zelk-block"));
    EXPECT_FALSE(h.dom.exists(kRule));
    h.next();
    EXPECT_EQ(h.trial().current_step_idx, static_cast<std::uint64_t>(row.step + 1));
  }
}

TEST(TryTab, StepsWithoutAConcept) {
  TryHost h(lesson_of({step("a", "Câu hỏi", {question("plain"), text_block("second")}), step("b", "Trống", {}),
                       step("c", "Cuối", {text_block("end")})}));
  EXPECT_EQ(h.question(), "plain") << "the step's first block";
  const app::LessonSession before = h.trial();
  answer(h.dom, false);
  EXPECT_EQ(h.trial(), before) << "answers on a step without a concept change nothing";
  EXPECT_FALSE(h.dom.exists(kRule));
  h.next();
  EXPECT_EQ(h.dom.text(kNoContent), "Không có nội dung cho bước này.");
  EXPECT_TRUE(h.answering_part());
}

TEST(TryTab, TheLessonCompletes) {
  struct Row {
    const char* name;
    engine::Lesson lesson;
    bool answer_right;  // answered right on the last step, else "Tiếp tục →" pressed there
  };
  const Row rows[] = {
      {"a right answer on the last step's concept", pools_lesson(), true},
      {"a right answer on a last step without a concept", lesson_of({step("a", "A", {question("q")})}), true},
      {"continue on a last step that asks nothing", lesson_of({step("a", "A", {text_block("t")})}), false},
      {"continue on the last step after its pool was used up", pools_lesson(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TryHost h(row.lesson);
    const std::size_t n = h.trial().lesson.steps.size();
    for (std::size_t i = 0; i + 1 < n; ++i) h.next();
    if (row.answer_right) {
      answer(h.dom, true);
    } else {
      if (h.dom.exists(".zelk-choice")) answer(h.dom, false);
      EXPECT_NE(h.trial().phase, LessonPhase::Complete) << "a wrong answer does not finish the lesson";
      h.next();
    }
    EXPECT_EQ(h.trial().phase, LessonPhase::Complete);
    EXPECT_EQ(h.trial().current_step_idx, n - 1);
    EXPECT_EQ(h.counter(), "Bước " + std::to_string(n) + "/" + std::to_string(n));
    EXPECT_EQ(h.dom.text(kComplete), "✓ Hoàn thành bài học!");
    EXPECT_TRUE(h.continue_disabled());
  }
}

TEST(TryTab, ARightAnswerBeforeTheLastStepDoesNotComplete) {
  TryHost h(pools_lesson());
  answer(h.dom, true);
  EXPECT_EQ(h.trial().phase, LessonPhase::Answering);
  EXPECT_TRUE(h.trial().mastery.at("two").mastered);
  EXPECT_EQ(h.question(), "two-q2");
}

TEST(TryTab, AnswersGoIntoTheTrialOnly) {
  TryHost h(pools_lesson());
  const app::LessonFile file = h.viewer.peek()->file;
  const std::uint64_t before = app::now_ms();
  answer(h.dom, false);
  h.dom.click(".zelk-feedback__dismiss");
  answer(h.dom, true);
  const app::Mastery& m = h.trial().mastery.at("two");
  EXPECT_EQ(m.rotations_used, (std::vector<std::string>{"two-1", "two-2"}));
  EXPECT_GE(m.last_reviewed_ms, before);
  EXPECT_LE(m.last_reviewed_ms, app::now_ms());
  EXPECT_EQ(h.viewer.peek()->file, file);
}

// Block ids need not differ between steps, nor between the rotations of a concept: a lesson may number its blocks
// afresh in every step. The next step or the next variant is still a new question, asked afresh, not one that
// shows the verdict of the question before it.
TEST(TryTab, ANewQuestionWithTheIdOfTheLastOneStartsUnanswered) {
  auto asking = [](const std::string& prompt) {
    return engine::Block(engine::MultipleChoiceBlock{
        .id = "q", .prompt = prompt, .choices = {{"r", "Đúng"}, {"w", "Sai"}}, .correct_id = "r"});
  };
  engine::Concept c = concept_with("c", 2);
  c.rotation_pool[0].question_block = asking("Câu một");
  c.rotation_pool[1].question_block = asking("Câu hai");
  struct Row {
    const char* name;
    engine::Lesson lesson;
    bool continue_after;  // the next question is on the next step
  } rows[] = {
      {"the next step", lesson_of({step("a", "A", {asking("Câu một")}), step("b", "B", {asking("Câu hai")}),
                                   step("c", "C", {text_block("t")})}), true},
      {"the concept's next variant", lesson_of({step("a", "A", {}, c), step("b", "B", {text_block("t")})}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TryHost h(row.lesson);
    answer(h.dom, true);
    if (row.continue_after) {
      ASSERT_TRUE(h.dom.exists(".step-frame .zelk-feedback--correct"));
      h.next();
    }
    ASSERT_EQ(h.dom.text(".step-frame .zelk-block__prompt"), "Câu hai");
    EXPECT_FALSE(h.dom.exists(".step-frame .zelk-feedback")) << "no verdict on the new question";
    EXPECT_FALSE(h.dom.exists(".step-frame .zelk-choice.is-correct"));
    EXPECT_FALSE(h.dom.attr(".step-frame .zelk-choice input[value=r]", "checked").has_value());
    EXPECT_TRUE(h.dom.exists(".step-frame .zelk-btn-check")) << "the new question can be answered";
  }
}

// The same question stays the same block while the phase moves on around it: what the learner did to it is kept.
// A right answer that finishes the lesson keeps its verdict and the block's explanation in view.
TEST(TryTab, TheLastRightAnswerStaysInViewWhenTheLessonCompletes) {
  engine::Block last = engine::MultipleChoiceBlock{.id = "q",
                                                   .prompt = "Câu cuối",
                                                   .choices = {{"r", "Đúng"}, {"w", "Sai"}},
                                                   .correct_id = "r",
                                                   .explanation = "Vì đúng là đúng."};
  TryHost h(lesson_of({step("a", "A", {last})}));
  answer(h.dom, true);
  ASSERT_EQ(h.trial().phase, LessonPhase::Complete);
  EXPECT_EQ(h.dom.text(kComplete), "✓ Hoàn thành bài học!");
  EXPECT_TRUE(h.dom.exists(".step-frame .zelk-choice.is-correct"));
  EXPECT_EQ(h.dom.text(".step-frame .zelk-feedback__reasoning"), "Vì đúng là đúng.");
}

// Under the rule box the next variant can already be typed into; dismissing the rule keeps what was typed.
TEST(TryTab, WhatWasTypedUnderTheRuleIsKeptWhenTheRuleIsDismissed) {
  engine::Concept c = concept_with("n", 3);
  for (std::size_t i = 0; i < c.rotation_pool.size(); ++i) {
    c.rotation_pool[i].question_block = engine::NumericInputBlock{
        .id = "n-q" + std::to_string(i + 1), .prompt = "Số " + std::to_string(i + 1), .expected = double(i + 1)};
  }
  TryHost h(lesson_of({step("a", "A", {}, c), step("b", "B", {text_block("t")})}));
  h.dom.input(".step-frame .zelk-input", "7");
  h.dom.click(".step-frame .zelk-btn-check");
  ASSERT_EQ(h.trial().phase, LessonPhase::AwaitingRuleAck);
  ASSERT_EQ(h.dom.text(".step-frame .zelk-block__prompt"), "Số 2");
  h.dom.input(".step-frame .zelk-input", "2");
  h.dom.click(".zelk-feedback__dismiss");
  ASSERT_EQ(h.trial().phase, LessonPhase::Answering);
  EXPECT_EQ(h.dom.attr(".step-frame .zelk-input", "value"), "2");
  h.dom.click(".step-frame .zelk-btn-check");
  EXPECT_TRUE(h.trial().mastery.at("n").mastered) << "the kept text is what gets checked";
}

TEST(TryTab, MountingStartsATrialAndEmptyStatesRenderSafely) {
  {
    app::TeacherViewerState st = state_of(pools_lesson(), app::ViewerTab::Overview);
    app::ViewerSignal viewer(st);
    ui::TestDom dom;
    dom.mount(app::TryTabProps{.viewer_state = viewer});
    ASSERT_TRUE(viewer.peek()->trial) << "the mount effect starts the trial";
    EXPECT_EQ(dom.text("h2"), "Phân số cơ bản");
  }
  {
    app::ViewerSignal viewer(std::nullopt);
    ui::TestDom dom;
    dom.mount(app::TryTabProps{.viewer_state = viewer});
    EXPECT_EQ(dom.html(), "<div style=\"" + std::string(css::kMutedBox) + "\">Đang chuẩn bị phiên học thử…</div>");
    app::try_submit_answer(viewer, true);
    app::try_next_step(viewer);
    EXPECT_FALSE(viewer.peek());
  }
  {
    TryHost h(lesson_of({}));
    EXPECT_EQ(h.dom.html(), "<p style=\"" + std::string(css::kMutedLine) + "\">Bài học không có bước nào.</p>");
  }
}

}  // namespace

// The next step's "Tiếp tục →" is drawn where the clicked one was, on for a step that asks nothing: the second
// click of a double click lands on it and must leave the learner on the step just shown. A click once the
// double-click time is past, and each press of Enter or Space (the web view clicks after the keydown), moves on.
TEST(TryTab, TheSecondClickOfADoubleClickDoesNotSkipTheStepItShowed) {
  using std::chrono::milliseconds;
  struct Row {
    const char* name;
    const char* key;  // pressed on the button before each click, "" for a mouse click
    milliseconds gap;
    const char* counter;
  };
  const Row rows[] = {
      {"double click", "", milliseconds(0), "Bước 2/3"},
      {"double click, slowest", "", app::kDoubleClickTime - milliseconds(1), "Bước 2/3"},
      {"two deliberate clicks", "", app::kDoubleClickTime, "Bước 3/3"},
      {"Enter twice", "Enter", milliseconds(0), "Bước 3/3"},
      {"Space twice", " ", milliseconds(0), "Bước 3/3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TryHost h(lesson_of({step("a", "Một", {text_block("one")}), step("b", "Hai", {text_block("two")}),
                         step("c", "Ba", {text_block("three")})}));
    for (int i = 0; i < 2; ++i) {
      if (i > 0) h.dom.advance(row.gap);
      if (*row.key != '\0') h.dom.keydown(kContinue, row.key);
      h.dom.click(kContinue);
    }
    EXPECT_EQ(h.counter(), row.counter);
    EXPECT_TRUE(h.dom.errors().empty());
  }
}
