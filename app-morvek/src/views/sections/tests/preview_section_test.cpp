// The preview section headless: its locked and empty states, the step walk with its counter, bar and buttons,
// the mastery dots, the rule overlay and the variants after a wrong answer, a new draft restarting the walk, the
// regenerate button, and every built-in template played through to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/templates/templates.hpp"
#include "app/views/lesson_walk/lesson_walk.hpp"
#include "app/views/sections/preview_section.hpp"
#include "app/views/style/double_click.hpp"
#include "app/views/style/sections.hpp"
#include "engine/lesson.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace json = engine::json;
using app::LessonPhase;

namespace css = app::style::sections;
const std::string kNextOn = css::kStepOn;
const std::string kNextOff = css::kStepOff;
constexpr const char* kEmpty = "Chưa có bài học. Vui lòng cấu hình mô hình & phạm vi, sau đó tạo bài học.";

// A multiple-choice question whose right choice is "r".
std::string mc(const std::string& id) {
  return R"({"type":"multiple_choice","id":")" + id + R"(","version":{"major":1,"minor":0},"prompt":"Câu )" + id +
         R"(","choices":[{"id":"r","text":"Đúng"},{"id":"w","text":"Sai"}],"correct_id":"r"})";
}

// A concept whose pool asks "{id}-q1" ... "{id}-q{n}".
std::string concept_json(const std::string& id, int rotations) {
  std::string pool;
  for (int i = 1; i <= rotations; ++i) {
    if (i > 1) pool += ",";
    pool += R"({"id":")" + id + "-" + std::to_string(i) + R"(","concept_id":")" + id + R"(","question_block":)" +
            mc(id + "-q" + std::to_string(i)) + R"(,"difficulty_variant":"beginner","surface_form":"v"})";
  }
  return R"({"id":")" + id + R"(","name":"Khái niệm )" + id + R"(","rule_explanation":{"id":")" + id +
         R"(-rule","concept_id":")" + id + R"(","rule_statement":"Quy tắc )" + id +
         R"(","pattern_examples":["Ví dụ )" + id + R"("]},"rotation_pool":[)" + pool + "]}";
}

struct StepSpec {
  std::string id;
  std::string title;
  std::string block;    // the step's own block
  std::string concept_; // empty: none
};

json::Value lesson(const std::string& title, const std::vector<StepSpec>& steps) {
  std::string list;
  for (const StepSpec& s : steps) {
    if (!list.empty()) list += ",";
    list += R"({"id":")" + s.id + R"(","title":")" + s.title + R"(","blocks":[)" + s.block + "]" +
            (s.concept_.empty() ? "" : R"(,"concept":)" + s.concept_) + "}";
  }
  auto v = json::parse(R"({"id":"l1","schema_version":{"major":1,"minor":0},"title":")" + title +
                       R"(","domain":"Toán","objective_id":"o1","estimated_seconds":60,"signals":{},"steps":[)" +
                       list + "]}");
  EXPECT_TRUE(v) << v.error().text();
  return *v;
}

json::Value plain_lesson(int steps) {
  std::vector<StepSpec> list;
  for (int i = 1; i <= steps; ++i) list.push_back({"s" + std::to_string(i), "Bước " + std::to_string(i), mc("own-" + std::to_string(i)), ""});
  return lesson("Phân số", list);
}

// Steps whose concepts have pools of three ("three"), two ("two") and one ("one") rotations.
json::Value pools_lesson() {
  return lesson("Phân số", {{"s1", "Ba biến thể", mc("own-1"), concept_json("three", 3)},
                            {"s2", "Hai biến thể", mc("own-2"), concept_json("two", 2)},
                            {"s3", "Một biến thể", mc("own-3"), concept_json("one", 1)}});
}

struct Preview {
  ui::Signal<std::optional<json::Value>> draft{std::nullopt};
  ui::Signal<std::optional<app::BookGenerationState>> book_state{std::nullopt};
  ui::TestDom dom;

  explicit Preview(std::optional<json::Value> d = std::nullopt) {
    draft.set(std::move(d));
    dom.mount(app::PreviewSectionProps{draft, book_state});
  }
  void show(json::Value d) {
    draft.set(std::move(d));
    dom.flush();
  }
  // The id of the multiple-choice question in the step frame ("" when none).
  std::string question() const {
    const std::string name = dom.attr(".step-frame .zelk-choice input", "name").value_or("");
    return name.empty() ? "" : name.substr(3);
  }
  void answer(const std::string& choice) {
    dom.toggle(".step-frame .zelk-choice input[value=" + choice + "]", true);
    dom.click(".step-frame .zelk-btn-check");
  }
  // The classes of the mastery dots in step order (the tooltip names the step from 0).
  std::vector<std::string> dots() const {
    std::vector<std::string> out(dom.count(".mastery-row .mastery-dot"));
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = dom.attr(".mastery-dot[title=\"Khái niệm " + std::to_string(i) + "\"]", "class").value_or("?");
    }
    return out;
  }
  bool next_disabled() const { return dom.attr("#preview-next", "disabled").has_value(); }
  // "Tiếp tục →" clicked as a person would go on: not as the second click of a double click.
  void next() {
    dom.advance(app::kDoubleClickTime);
    dom.click("#preview-next");
  }
  // Whether the section shows the progress row of step `shown` (from 0) of `count`: the walk's own row, counter
  // and bar, is found in its markup.
  bool shows_progress(std::size_t shown, std::size_t count) const {
    ui::TestDom row;
    row.mount(app::step_progress(shown, count));
    return dom.html("#preview-section").find(row.html()) != std::string::npos;
  }
  bool frame_says(std::string_view text) const { return dom.text(".step-frame").find(text) != std::string::npos; }
  // The next-variant prompt is up: its line and its button.
  bool rotating() const { return frame_says("Thử một ví dụ khác.Biến thể tiếp theo →"); }
  bool complete() const { return frame_says("✓ Hoàn thành bài học!"); }
  // "Biến thể tiếp theo →": the one button in the frame while the prompt is up (the block is shown for reading).
  void next_variant() {
    ASSERT_EQ(dom.count(".step-frame button"), 1u);
    ASSERT_EQ(dom.text(".step-frame button"), "Biến thể tiếp theo →");
    dom.click(".step-frame button");
  }
};

// The section in the states that draw each of its looks: a draft on its first step (the regenerate button, the
// next button on), a one-step draft (the next button off), a draft the validator refuses and no draft.
TEST(PreviewSection, Markup) {
  auto one_choice = json::parse(R"({"id":"l1","schema_version":{"major":1,"minor":0},"title":"T","domain":"d",)"
                                R"("objective_id":"o","estimated_seconds":1,"signals":{},"steps":[{"id":"s1",)"
                                R"("blocks":[{"type":"multiple_choice","id":"b1","version":{"major":1,"minor":0},)"
                                R"("prompt":"?","choices":[{"id":"a","text":"A"}],"correct_id":"a"}]}]})");
  ASSERT_TRUE(one_choice);
  struct Row {
    const char* golden;
    std::optional<json::Value> draft;
  };
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/preview_section.html", pools_lesson()},
      {ZELK_GOLDEN_DIR "/preview_section_last_step.html", plain_lesson(1)},
      {ZELK_GOLDEN_DIR "/preview_section_locked.html", *one_choice},
      {ZELK_GOLDEN_DIR "/preview_section_empty.html", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    Preview p(row.draft);
    EXPECT_GOLDEN(p.dom.html(), row.golden);
  }
}

TEST(PreviewSection, LockedAndEmptyStates) {
  struct Row {
    const char* name;
    std::optional<json::Value> draft;
    const char* locked;  // the red paragraph's text, or nullptr
  };
  auto one_choice = json::parse(R"({"id":"l1","schema_version":{"major":1,"minor":0},"title":"T","domain":"d",)"
                                R"("objective_id":"o","estimated_seconds":1,"signals":{},"steps":[{"id":"s1",)"
                                R"("blocks":[{"type":"multiple_choice","id":"b1","version":{"major":1,"minor":0},)"
                                R"("prompt":"?","choices":[{"id":"a","text":"A"}],"correct_id":"a"}]}]})");
  ASSERT_TRUE(one_choice);
  auto no_title = *one_choice;
  (*no_title.as_object())["title"] = json::Value("");
  const Row rows[] = {
      {"no draft", std::nullopt, nullptr},
      {"a choice question with one choice", *one_choice,
       "Bản xem trước bị khóa vì bản nháp chưa hợp lệ: validation error: step[0].block[0] multiple_choice must have "
       "at least 2 choices"},
      {"a draft that is not a lesson", json::Value("không phải bài học"),
       "Bản xem trước bị khóa vì bản nháp chưa hợp lệ: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Preview p(row.draft);
    if (!row.locked) {
      EXPECT_EQ(p.dom.text("#preview-empty"), kEmpty);
      EXPECT_FALSE(p.dom.exists("#preview-regenerate"));
      continue;
    }
    // Nothing else is shown, not even the regenerate button.
    EXPECT_EQ(p.dom.count("p"), 1u);
    EXPECT_TRUE(p.dom.text("#preview-locked").starts_with(row.locked)) << p.dom.text("#preview-locked");
    EXPECT_EQ(p.dom.attr("#preview-locked", "style"), std::string(css::kPreviewLocked));
    EXPECT_FALSE(p.dom.exists("button"));
  }
}

TEST(PreviewSection, StepsWithoutConceptsWalkToTheLastStep) {
  Preview p(plain_lesson(3));
  EXPECT_EQ(p.dom.text("h2"), "Phân số");
  EXPECT_NE(p.dom.text("#preview-section").find("Lĩnh vực: Toán"), std::string::npos);
  EXPECT_TRUE(p.dom.exists("#preview-regenerate"));
  EXPECT_EQ(p.dom.text("#preview-back"), "← Quay lại");
  EXPECT_TRUE(p.dom.attr("#preview-back", "disabled").has_value());

  struct Expect {
    const char* counter;
    std::vector<std::string> dots;
  };
  const Expect steps[] = {{"Bước 1/3", {"mastery-dot ", "mastery-dot ", "mastery-dot "}},
                          {"Bước 2/3", {"mastery-dot mastered", "mastery-dot ", "mastery-dot "}},
                          {"Bước 3/3", {"mastery-dot mastered", "mastery-dot mastered", "mastery-dot "}}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(steps[i].counter);
    EXPECT_NE(p.dom.text("#preview-section").find(steps[i].counter), std::string::npos);
    EXPECT_TRUE(p.shows_progress(i, 3));
    EXPECT_EQ(p.dots(), steps[i].dots);
    EXPECT_EQ(p.question(), "own-" + std::to_string(i + 1));
    EXPECT_EQ(p.dom.text(".step-frame h3"), "Bước " + std::to_string(i + 1));
    // An answer on a step without a concept moves nothing: no overlay, no variant box.
    p.answer("w");
    EXPECT_FALSE(p.dom.exists(".zelk-feedback--rule"));
    EXPECT_FALSE(p.rotating());
    const bool last = i == 2;
    EXPECT_EQ(p.next_disabled(), last);
    EXPECT_EQ(p.dom.attr("#preview-next", "style"), last ? kNextOff : kNextOn);
    if (!last) p.next();
  }
  EXPECT_TRUE(p.dom.errors().empty());
}

// The next step's "Tiếp tục →" is drawn where the clicked one was: the second click of a double click lands on it
// and leaves the author on the step just shown. Enter pressed twice on the button (the web view clicks after each
// keydown) moves on twice.
TEST(PreviewSection, TheSecondClickOfADoubleClickDoesNotSkipTheStepItShowed) {
  Preview p(plain_lesson(3));
  p.dom.click("#preview-next");
  p.dom.click("#preview-next");
  EXPECT_TRUE(p.shows_progress(1, 3));
  p.dom.advance(app::kDoubleClickTime);
  p.dom.click("#preview-next");
  EXPECT_TRUE(p.shows_progress(2, 3));

  Preview keys(plain_lesson(3));
  for (int i = 0; i < 2; ++i) {
    keys.dom.keydown("#preview-next", "Enter");
    keys.dom.click("#preview-next");
  }
  EXPECT_TRUE(keys.shows_progress(2, 3));
  EXPECT_TRUE(p.dom.errors().empty());
  EXPECT_TRUE(keys.dom.errors().empty());
}

TEST(PreviewSection, OneStepLessonIsFullFromTheStart) {
  Preview p(plain_lesson(1));
  EXPECT_NE(p.dom.text("#preview-section").find("Bước 1/1"), std::string::npos);
  EXPECT_TRUE(p.shows_progress(0, 1));
  EXPECT_TRUE(p.next_disabled());
}

TEST(PreviewSection, WrongAnswersShowTheRuleThenVariantsUntilThePoolIsUsedUp) {
  Preview p(pools_lesson());
  // The step's own block is not shown on a concept step: the first rotation's question is.
  EXPECT_EQ(p.question(), "three-q1");
  EXPECT_EQ(p.dots()[0], "mastery-dot ");

  p.answer("w");
  EXPECT_EQ(p.question(), "three-q2") << "the answer used the first rotation";
  ASSERT_TRUE(p.dom.exists(".zelk-feedback--rule"));
  EXPECT_EQ(p.dom.attr(".step-frame .zelk-feedback--rule", "class").value_or(""),
            "zelk-feedback zelk-feedback--rule lx-overlay-ease");
  EXPECT_NE(p.dom.text(".step-frame .zelk-feedback--rule").find("Quy tắc three"), std::string::npos);
  EXPECT_NE(p.dom.text(".step-frame .zelk-feedback--rule").find("Ví dụ three"), std::string::npos);
  EXPECT_EQ(p.dots()[0], "mastery-dot in-progress");

  // Dismissing acknowledges the rule and rotates at once: answering the second variant.
  p.dom.click(".step-frame .zelk-feedback--rule .zelk-feedback__dismiss");
  EXPECT_FALSE(p.dom.exists(".zelk-feedback--rule"));
  EXPECT_EQ(p.question(), "three-q2");
  EXPECT_EQ(p.dots()[0], "mastery-dot in-progress") << "attempts were made";

  // Once the rule was read, a wrong answer offers the next variant instead.
  p.answer("w");
  ASSERT_TRUE(p.rotating());
  EXPECT_EQ(p.question(), "three-q3");
  p.next_variant();
  EXPECT_FALSE(p.rotating());

  // A right answer masters the concept.
  p.answer("r");
  EXPECT_EQ(p.dots()[0], "mastery-dot mastered");
  EXPECT_EQ(p.question(), "") << "every rotation is used";
  EXPECT_EQ(p.dom.text(".step-frame p"), "Không có nội dung cho bước này.");

  // The last step's single rotation, answered wrong, leaves no variant and no content.
  p.next();
  p.next();
  EXPECT_EQ(p.question(), "one-q1");
  p.answer("w");
  EXPECT_EQ(p.dom.text(".step-frame p"), "Không có nội dung cho bước này.");
  EXPECT_FALSE(p.dom.exists(".zelk-feedback--rule"));
  EXPECT_TRUE(p.dom.errors().empty());
}

// Under the rule box and the next-variant prompt the session takes no answer, and the block offers none: no
// verdict is shown that the session refused, and once the box or the prompt is gone the question is answered
// afresh and masters the concept.
TEST(PreviewSection, TheBlockTakesAnswersOnlyWhenTheSessionDoes) {
  for (bool prompt : {false, true}) {
    SCOPED_TRACE(prompt ? "under the next-variant prompt" : "under the rule box");
    Preview p(pools_lesson());
    p.answer("w");
    if (prompt) {
      p.dom.click(".step-frame .zelk-feedback--rule .zelk-feedback__dismiss");
      p.answer("w");
      ASSERT_TRUE(p.rotating());
    } else {
      ASSERT_TRUE(p.dom.exists(".zelk-feedback--rule"));
    }
    const std::string waiting_on = p.question();
    EXPECT_FALSE(p.dom.exists(".step-frame .zelk-btn-check"));
    EXPECT_FALSE(p.dom.exists(".step-frame .zelk-choice.is-correct"));
    if (prompt) {
      p.next_variant();
    } else {
      p.dom.click(".step-frame .zelk-feedback--rule .zelk-feedback__dismiss");
    }
    EXPECT_EQ(p.question(), waiting_on);
    ASSERT_TRUE(p.dom.exists(".step-frame .zelk-btn-check")) << "the question is not left locked";
    p.answer("r");
    EXPECT_EQ(p.dots()[0], "mastery-dot mastered");
    EXPECT_TRUE(p.dom.errors().empty());
  }
}

TEST(PreviewSection, ARightAnswerOnTheLastStepCompletesTheLesson) {
  Preview p(pools_lesson());
  p.next();
  p.next();
  EXPECT_FALSE(p.complete());
  p.answer("r");
  EXPECT_TRUE(p.complete());
  EXPECT_EQ(p.dots()[2], "mastery-dot mastered");
}

TEST(PreviewSection, ANewDraftRestartsAtStepOne) {
  Preview p(pools_lesson());
  p.answer("r");
  p.next();
  p.next();
  EXPECT_TRUE(p.shows_progress(2, 3));
  // The same lesson again is a new draft all the same.
  p.show(pools_lesson());
  EXPECT_TRUE(p.shows_progress(0, 3));
  EXPECT_EQ(p.dots(), (std::vector<std::string>{"mastery-dot ", "mastery-dot ", "mastery-dot "}));
  EXPECT_EQ(p.question(), "three-q1");
}

// A new draft whose first question has the id of the one just answered (the same lesson again, or a generated one
// whose ids follow the same pattern) asks it afresh: the answer given to the old draft is not carried over.
TEST(PreviewSection, ANewDraftAsksItsFirstQuestionAfresh) {
  struct Case {
    const char* name;
    json::Value (*draft)();
    const char* answer;
    const char* question;
    const char* taken;  // what shows that the new draft's question took the right answer
  };
  const Case cases[] = {
      {"a step without a concept answered right", [] { return plain_lesson(2); }, "r", "own-1",
       ".step-frame .zelk-choice.is-correct"},
      {"a concept step answered wrong", [] { return pools_lesson(); }, "w", "three-q1",
       ".mastery-dot.mastered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preview p(c.draft());
    p.answer(c.answer);
    p.show(c.draft());
    EXPECT_EQ(p.question(), c.question);
    EXPECT_FALSE(p.dom.exists(".step-frame .zelk-choice.is-correct"));
    EXPECT_FALSE(p.dom.exists(".step-frame .zelk-choice.is-wrong"));
    EXPECT_FALSE(p.dom.exists(".step-frame .zelk-choice.is-selected"));
    ASSERT_TRUE(p.dom.exists(".step-frame .zelk-btn-check")) << "the new draft's question is not left locked";
    p.answer("r");
    EXPECT_TRUE(p.dom.exists(c.taken));
    EXPECT_TRUE(p.dom.errors().empty());
  }
}

TEST(PreviewSection, RegenerateClearsTheDraftAndIdlesTheBook) {
  Preview p(plain_lesson(2));
  EXPECT_EQ(p.dom.text("#preview-regenerate"), "🔄 Tạo lại bài học");
  p.dom.click("#preview-regenerate");
  EXPECT_FALSE(p.draft.peek().has_value());
  ASSERT_TRUE(p.book_state.peek().has_value());
  EXPECT_TRUE(std::holds_alternative<app::StatusIdle>(*p.book_state.peek()));
  EXPECT_EQ(p.dom.text("#preview-empty"), kEmpty);
}

TEST(MasteryDots, ClassFollowsConceptMasteryAndPhase) {
  auto read = engine::Lesson::from_value(pools_lesson());
  ASSERT_TRUE(read);
  auto with = [&](auto change) {
    app::LessonSession s(*read);
    change(s);
    return s;
  };
  auto attempt = [](app::LessonSession& s, bool mastered) {
    app::Mastery m = app::Mastery::fresh("three");
    m.attempts.push_back({"three-1", false, 1});
    m.mastered = mastered;
    s.mastery["three"] = m;
  };
  struct Row {
    const char* name;
    app::LessonSession session;
    std::size_t index;
    std::size_t shown;
    const char* cls;
  };
  const Row rows[] = {
      {"shown concept step before any answer", with([](auto&) {}), 0, 0, ""},
      {"shown, no record, phase past answering", with([](auto& s) { s.phase = LessonPhase::AwaitingRuleAck; }), 0, 0,
       "in-progress"},
      {"shown, an attempt made", with([&](auto& s) { attempt(s, false); }), 0, 0, "in-progress"},
      {"mastered, shown or not", with([&](auto& s) { attempt(s, true); }), 0, 1, "mastered"},
      {"not shown, attempted, not mastered", with([&](auto& s) { attempt(s, false); }), 0, 1, ""},
      {"not shown, phase past answering", with([](auto& s) { s.phase = LessonPhase::Rotating; }), 1, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::mastery_dot_class(row.session, row.index, row.shown), row.cls);
  }
}

// ---- the built-in templates, each played to its end ----

// Fires `type` with `value` at the nth match of `selector`, as the page reports an event on that element.
void fire_nth(ui::TestDom& dom, const std::string& selector, std::size_t nth, const char* type, std::string value = {}) {
  const auto ids = dom.query_all(selector);
  ASSERT_LT(nth, ids.size()) << selector;
  ui::HostEvent e{.target = ids[nth], .path = {ids[nth]}, .event = {}};
  e.event.type = type;
  e.event.value = std::move(value);
  dom.runtime().dispatch(e);
  dom.flush();
}

// The labels of the buttons in a match column, top to bottom.
std::vector<std::string> column_labels(const ui::TestDom& dom, const std::string& column) {
  const std::string html = dom.html(".step-frame " + column);
  const std::string mark = "<span class=\"zelk-match__item-label\">";
  std::vector<std::string> out;
  for (auto at = html.find(mark); at != std::string::npos; at = html.find(mark, at)) {
    at += mark.size();
    out.push_back(html.substr(at, html.find('<', at) - at));
  }
  return out;
}

// What shows that `block` is the one in the step frame.
void expect_shown(const Preview& p, const engine::Block& block) {
  switch (block.kind()) {
    case engine::BlockKind::MultipleChoice: EXPECT_EQ(p.question(), block.id()); break;
    case engine::BlockKind::Flashcard:
      EXPECT_EQ(p.dom.text(".step-frame .zelk-flash__text"), std::get<engine::FlashcardBlock>(block).front);
      break;
    case engine::BlockKind::FillInBlank: {
      const std::string& t = std::get<engine::FillInBlankBlock>(block).template_;
      EXPECT_EQ(p.dom.text(".step-frame .zelk-fib__text"), t.substr(0, t.find("____")));
      break;
    }
    case engine::BlockKind::SliderExplore:
      EXPECT_EQ(p.dom.text(".step-frame .zelk-block__prompt"), std::get<engine::SliderExploreBlock>(block).prompt);
      break;
    case engine::BlockKind::MatchPairs:
      EXPECT_EQ(p.dom.text(".step-frame .zelk-block__prompt"), std::get<engine::MatchPairsBlock>(block).prompt);
      break;
    default: ADD_FAILURE() << "no template asks a " << block.tag();
  }
}

// Answers the block in the step frame, right or wrong, as a learner does. Flashcards are turned: they are not
// graded. Returns whether an answer was given.
bool answer_block(Preview& p, const engine::Block& block, bool right) {
  switch (block.kind()) {
    case engine::BlockKind::MultipleChoice: {
      const std::string& correct = std::get<engine::MultipleChoiceBlock>(block).correct_id;
      p.answer(right ? correct : (correct == "A" ? "B" : "A"));
      return true;
    }
    case engine::BlockKind::FillInBlank: {
      const auto& answers = std::get<engine::FillInBlankBlock>(block).answers;
      for (std::size_t i = 0; i < answers.size(); ++i) {
        fire_nth(p.dom, ".step-frame .zelk-fib__blank", i, "input", right ? answers[i] : "?");
      }
      p.dom.click(".step-frame .zelk-btn-check");
      return true;
    }
    case engine::BlockKind::SliderExplore: {
      const auto& b = std::get<engine::SliderExploreBlock>(block);
      const double v = right ? b.target_range[0] : (b.target_range[1] < b.max ? b.max : b.min);
      fire_nth(p.dom, ".step-frame .zelk-slider__input", 0, "input", engine::json::format_double(v));
      p.dom.click(".step-frame .zelk-btn-check");
      return true;
    }
    case engine::BlockKind::MatchPairs: {
      const auto& pairs = std::get<engine::MatchPairsBlock>(block).pairs;
      const std::vector<std::string> left = column_labels(p.dom, ".zelk-match__col--left");
      const std::vector<std::string> shown_right = column_labels(p.dom, ".zelk-match__col--right");
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        // A wrong answer swaps the partners of the first two pairs.
        const std::string& wanted = pairs[right || i > 1 ? i : 1 - i].right;
        const auto l = std::find(left.begin(), left.end(), pairs[i].left) - left.begin();
        const auto r = std::find(shown_right.begin(), shown_right.end(), wanted) - shown_right.begin();
        fire_nth(p.dom, ".step-frame .zelk-match__col--left .zelk-match__item", static_cast<std::size_t>(l), "click");
        fire_nth(p.dom, ".step-frame .zelk-match__col--right .zelk-match__item", static_cast<std::size_t>(r),
                 "click");
      }
      p.dom.click(".step-frame .zelk-btn-check");
      return true;
    }
    case engine::BlockKind::Flashcard:
      p.dom.click(".step-frame .zelk-flash");
      EXPECT_EQ(p.dom.text(".step-frame .zelk-flash__text"), std::get<engine::FlashcardBlock>(block).back);
      return false;
    default: ADD_FAILURE() << "no template asks a " << block.tag(); return false;
  }
}

TEST(PreviewSection, EveryTemplatePlaysThroughToItsEnd) {
  for (const app::LessonTemplate& t : app::kLessonTemplates) {
    SCOPED_TRACE(t.slug);
    auto lesson = engine::Lesson::deserialize(t.lesson_json);
    ASSERT_TRUE(lesson);
    Preview p(app::template_lesson(t));
    const std::size_t n = lesson->steps.size();
    bool wrong_shown = false;
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(lesson->steps[i].id);
      const engine::Concept& c = *lesson->steps[i].concept_;
      EXPECT_TRUE(p.shows_progress(i, n));
      EXPECT_EQ(p.dom.text(".step-frame h3"), *lesson->steps[i].title);
      expect_shown(p, c.rotation_pool[0].question_block);
      std::size_t asked = 0;
      // The first answerable step is answered wrong once: the rule comes up with the second variant under it.
      if (!wrong_shown && c.rotation_pool[0].question_block.kind() != engine::BlockKind::Flashcard) {
        ASSERT_TRUE(answer_block(p, c.rotation_pool[0].question_block, false));
        ASSERT_TRUE(p.dom.exists(".step-frame .zelk-feedback--rule"));
        EXPECT_NE(p.dom.text(".step-frame .zelk-feedback--rule").find(c.rule_explanation.rule_statement),
                  std::string::npos);
        EXPECT_EQ(p.dots()[i], "mastery-dot in-progress");
        expect_shown(p, c.rotation_pool[1].question_block);
        p.dom.click(".step-frame .zelk-feedback--rule .zelk-feedback__dismiss");
        EXPECT_FALSE(p.dom.exists(".zelk-feedback--rule"));
        asked = 1;
        wrong_shown = true;
      }
      const bool graded = answer_block(p, c.rotation_pool[asked].question_block, true);
      EXPECT_EQ(p.dots()[i], graded ? "mastery-dot mastered" : "mastery-dot ");
      EXPECT_FALSE(p.dom.exists(".zelk-feedback--rule"));
      if (i + 1 < n) {
        EXPECT_FALSE(p.next_disabled());
        p.next();
      } else {
        EXPECT_TRUE(p.next_disabled());
        // A graded last step ends the lesson; a flashcard is only turned.
        EXPECT_EQ(p.complete(), graded);
      }
    }
    EXPECT_TRUE(wrong_shown);
    EXPECT_TRUE(p.dom.errors().empty()) << p.dom.errors().front();
  }
}

}  // namespace
