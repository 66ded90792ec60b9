// The overview tab: the step list with its titles and highlight, the chosen step's concept, rule box and block in
// display mode, the fallbacks of steps without a concept, a pool or blocks, and that the trial never shows here.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/views/style/teacher_viewer.hpp"
#include "app/views/teacher_viewer/overview.hpp"
#include "app/views/teacher_viewer/try_session.hpp"
#include "lessons.hpp"

namespace {

using app::TeacherViewerState;
using namespace viewer_test;
namespace css = app::style::teacher_viewer;

// The chosen item and the others look apart.
const std::string kChosen(css::kChosenStep);
const std::string kOther(css::kOtherStep);
const std::string kList = "#teacher-viewer-steps";
const std::string kContent = "#teacher-viewer-step";
const std::string kRuleBox = "div[style=\"" + std::string(css::kRuleBox) + "\"]";

// Five steps: a concept with a pool, an untitled one with an empty pool, an empty title without a concept, one
// without a concept or blocks, and a titled one again.
engine::Lesson overview_lesson() {
  return lesson_of({step("s1", "Hai biến thể", {text_block("own-1")}, concept_with("two", 2)),
                    step("s2", std::nullopt, {text_block("own-2")}, concept_with("empty", 0)),
                    step("s3", "", {question("plain"), text_block("second")}),
                    step("s4", "Trống", {}),
                    step("s5", "Cuối", {text_block("end")}, concept_with("one", 1))});
}

struct OverviewHost {
  app::ViewerSignal viewer;
  ui::TestDom dom;
  explicit OverviewHost(TeacherViewerState st) : viewer(std::move(st)) {
    dom.mount(app::OverviewTabProps{.viewer_state = viewer});
  }
  static std::string item(const std::string& style) { return kList + " button[style=\"" + style + "\"]"; }
  std::string chosen() const { return dom.text(item(kChosen)); }
  void select(std::size_t i) {
    app::select_overview_step(viewer, i);
    dom.flush();
  }
};

TEST(OverviewTab, EachStepShowsItsConceptRuleAndBlock) {
  struct Row {
    const char* name;
    std::size_t step;
    const char* label;
    const char* concept_id;  // nullptr: no heading and no rule box
    const char* block;       // the content's block selector, or nullptr for the no-content line
  };
  const Row rows[] = {
      {"the concept's first rotation", 0, "Hai biến thể", "two", "input[name=mc_two-q1]"},
      {"an empty pool falls back to the step's first block", 1, "Bước 2", "empty", ".zelk-block--text"},
      {"no concept: the first block only", 2, "Bước 3", nullptr, "input[name=mc_plain]"},
      {"no concept and no blocks", 3, "Trống", nullptr, nullptr},
      {"a one-rotation pool", 4, "Cuối", "one", "input[name=mc_one-q1]"},
      {"an index past the end shows the last step", 9, "Cuối", "one", "input[name=mc_one-q1]"},
  };
  OverviewHost h(state_of(overview_lesson(), app::ViewerTab::Overview));
  EXPECT_EQ(h.dom.text(kList), "Hai biến thểBước 2Bước 3TrốngCuối");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    h.select(row.step);
    EXPECT_EQ(h.dom.count(kList + " button"), 5u);
    EXPECT_EQ(h.dom.count(h.item(kChosen)), 1u);
    EXPECT_EQ(h.chosen(), row.label);
    if (row.concept_id) {
      EXPECT_EQ(h.dom.text(kContent + " h3"), "Khái niệm " + std::string(row.concept_id));
      EXPECT_EQ(h.dom.text(kContent + " " + kRuleBox), "Quy tắc " + std::string(row.concept_id));
    } else {
      EXPECT_FALSE(h.dom.exists(kContent + " h3"));
      EXPECT_FALSE(h.dom.exists(kContent + " " + kRuleBox));
    }
    if (row.block) {
      EXPECT_EQ(h.dom.count(kContent + " .zelk-block"), 1u);
      EXPECT_TRUE(h.dom.exists(kContent + " " + row.block));
    } else {
      EXPECT_EQ(h.dom.text(kContent), "Không có nội dung cho bước này.");
    }
    EXPECT_FALSE(h.dom.exists(".zelk-btn-check")) << "display only: nothing to check";
  }
}

TEST(OverviewTab, AClickChoosesAStepAndReplacesTheContent) {
  OverviewHost h(state_of(overview_lesson(), app::ViewerTab::Overview));
  EXPECT_EQ(h.chosen(), "Hai biến thể");
  // The first item that is not chosen is the second step's.
  h.dom.click(h.item(kOther));
  EXPECT_EQ(h.viewer.peek()->selected_step, 1u);
  EXPECT_EQ(h.chosen(), "Bước 2");
  EXPECT_FALSE(h.dom.exists("input[name=mc_two-q1]")) << "the previous step's block is unmounted";
  EXPECT_TRUE(h.dom.exists(kContent + " .zelk-block--text"));
  EXPECT_FALSE(h.viewer.peek()->trial) << "choosing a step starts no trial";
}

TEST(OverviewTab, ShowsTheFileNotTheTrial) {
  OverviewHost h(state_of(overview_lesson(), app::ViewerTab::Try));
  app::try_submit_answer(h.viewer, false);
  app::try_acknowledge_rule(h.viewer);
  app::try_submit_answer(h.viewer, true);
  ASSERT_EQ(h.viewer.peek()->trial->mastery.at("two").rotations_used.size(), 2u);
  h.dom.flush();
  EXPECT_TRUE(h.dom.exists(kContent + " input[name=mc_two-q1]")) << "still the first rotation";
}

// The tab's whole markup when it shows `text` alone.
std::string muted_box(const std::string& text) {
  return "<div style=\"" + std::string(css::kMutedBox) + "\">" + text + "</div>";
}

TEST(OverviewTab, EmptyStates) {
  {
    app::ViewerSignal viewer(std::nullopt);
    ui::TestDom dom;
    dom.mount(app::OverviewTabProps{.viewer_state = viewer});
    EXPECT_EQ(dom.html(), muted_box("Chưa nạp bài học."));
    app::select_overview_step(viewer, 2);
    EXPECT_FALSE(viewer.peek());
  }
  OverviewHost h(state_of(lesson_of({}), app::ViewerTab::Overview));
  EXPECT_EQ(h.dom.html(), muted_box("Bài học không có bước nào."));
}

// Every match of the first group of `pattern` in the HTML of `selector`'s element, in order.
std::vector<std::string> all(const ui::TestDom& dom, const std::string& selector, const std::string& pattern) {
  const std::string html = dom.html(selector);
  const std::regex re(pattern);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// Generated lessons give the blocks of every step the same ids ("b1", "q1"), so a block's id names no step: choosing
// another step must show that step's own items, not those of the block drawn before it.
TEST(OverviewTab, AStepWhoseBlockHasTheIdOfThePreviousOneShowsItsOwnContent) {
  auto drag = [](const std::string& id, std::vector<std::string> texts) {
    engine::DragOrderBlock b{.id = id, .prompt = "Sắp xếp"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      b.items.push_back({"i" + std::to_string(i), texts[i]});
      b.correct_order.push_back("i" + std::to_string(i));
    }
    return engine::Block(b);
  };
  auto ladder = [](const std::string& first_rung) {
    return engine::Block(engine::RevealLadderBlock{.id = "b1", .prompt = "Gợi ý", .rungs = {{1, first_rung}, {2, "…"}}});
  };
  auto with_rotation = [](const std::string& id, engine::Block question_block) {
    engine::Concept c = concept_with(id, 0);
    c.rotation_pool.push_back(engine::Rotation{.id = id + "-1", .concept_id = id, .question_block = question_block});
    return c;
  };
  // The item texts of the shown drag-order block, in name order (they are drawn shuffled).
  auto sorted_items = [](const ui::TestDom& dom) {
    std::vector<std::string> texts = all(dom, kContent, "<span class=\"zelk-drag__text\">([^<]*)</span>");
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& t : texts) joined += t + ";";
    return joined;
  };
  OverviewHost h(state_of(lesson_of({step("s1", "Một", {drag("b1", {"A1", "A2", "A3"})}),
                                     step("s2", "Hai", {drag("b1", {"B1", "B2"})}),
                                     step("s3", "Ba", {}, with_rotation("c", drag("b1", {"C1", "C2", "C3", "C4"}))),
                                     step("s4", "Bốn", {ladder("Bậc đầu của bước bốn")}),
                                     step("s5", "Năm", {ladder("Bậc đầu của bước năm")})}),
                          app::ViewerTab::Overview));
  struct Row {
    std::size_t step;
    const char* items;  // the drag-order items, or nullptr for the ladder's first rung below
    const char* rung;
  };
  const Row rows[] = {
      {0, "A1;A2;A3;", nullptr}, {1, "B1;B2;", nullptr}, {2, "C1;C2;C3;C4;", nullptr}, {0, "A1;A2;A3;", nullptr},
      {3, nullptr, "Bậc đầu của bước bốn"}, {4, nullptr, "Bậc đầu của bước năm"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("step " + std::to_string(row.step + 1));
    h.select(row.step);
    if (row.items) {
      EXPECT_EQ(sorted_items(h.dom), row.items);
    } else {
      EXPECT_NE(h.dom.html(kContent).find(row.rung), std::string::npos) << h.dom.html(kContent);
    }
  }
  EXPECT_TRUE(h.dom.errors().empty());
}

// A long lesson draws only the items near the visible part of the list; the rest of its height is empty space.
TEST(OverviewTab, ALongStepListDrawsAWindowThatFollowsTheScroll) {
  std::vector<engine::Step> steps;
  for (int i = 0; i < 10'000; ++i) steps.push_back(step("s" + std::to_string(i), std::nullopt, {text_block("b")}));
  OverviewHost h(state_of(lesson_of(std::move(steps)), app::ViewerTab::Overview));
  auto spacers = [&] { return all(h.dom, kList, "<div style=\"height:(\\d+)px;\"></div>"); };
  auto first_and_last = [&] {
    auto labels = all(h.dom, kList, "<button[^>]*>([^<]*)</button>");
    return labels.empty() ? std::string() : labels.front() + ".." + labels.back() + " " + std::to_string(labels.size());
  };
  auto scroll_to = [&](double y) {
    ui::Event e;
    e.type = "scroll";
    e.y = y;
    h.dom.fire(kList, e);
  };
  EXPECT_EQ(first_and_last(), "Bước 1..Bước 60 60");
  EXPECT_EQ(spacers(), (std::vector<std::string>{"0", std::to_string(9'940 * 40)}));
  EXPECT_EQ(h.chosen(), "Bước 1");

  scroll_to(40 * 5'000 + 15);  // step 5001 at the top of the view
  EXPECT_EQ(first_and_last(), "Bước 4991..Bước 5050 60");
  EXPECT_EQ(spacers(), (std::vector<std::string>{std::to_string(4'990 * 40), std::to_string(4'950 * 40)}));
  // An item of the window is chosen as any other; the chosen one stays highlighted while it is drawn.
  h.dom.click(h.item(kOther));
  EXPECT_EQ(h.viewer.peek()->selected_step, 4'990u);
  EXPECT_EQ(h.chosen(), "Bước 4991");
  EXPECT_EQ(h.dom.count(h.item(kChosen)), 1u);

  scroll_to(40 * 10'000);  // the end
  EXPECT_EQ(first_and_last(), "Bước 9941..Bước 10000 60");
  EXPECT_EQ(spacers(), (std::vector<std::string>{std::to_string(9'940 * 40), "0"}));
  EXPECT_FALSE(h.dom.exists(h.item(kChosen))) << "the chosen item is far above the window";
  EXPECT_TRUE(h.dom.exists(kContent + " .zelk-block--text")) << "the chosen step is still shown on the right";

  // A shorter lesson opened in its place pulls the window back within its length.
  h.viewer.set(state_of(overview_lesson(), app::ViewerTab::Overview));
  h.dom.flush();
  EXPECT_EQ(h.dom.text(kList), "Hai biến thểBước 2Bước 3TrốngCuối");
  EXPECT_EQ(spacers(), (std::vector<std::string>{"0", "0"}));
  EXPECT_TRUE(h.dom.errors().empty());
}

}  // namespace
