// The overview tab: the step list and the chosen step's concept, rule and question, read-only.

#include "app/views/teacher_viewer/overview.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/views/style/scroll_window.hpp"
#include "app/views/style/teacher_viewer.hpp"
#include "player/block_renderer.hpp"
#include "texts.hpp"

namespace app {

namespace {

namespace css = style::teacher_viewer;

// The step list draws a window of items, so that a lesson of 100,000 steps costs what one of 60 does. Items have
// one fixed height (a long title is cut short with an ellipsis). The window covers a view of up to 2,000 pixels.
constexpr ScrollWindow kWindow{.pitch_px = css::kStepPitchPx, .step = 10};
constexpr std::size_t kWindowItems = 60;

// What a teacher sees of a step: the first rotation's question of its concept, else its own first block.
const engine::Block* overview_block(const engine::Step& step) {
  if (step.concept_ && !step.concept_->rotation_pool.empty()) {
    return &step.concept_->rotation_pool.front().question_block;
  }
  return step.blocks.empty() ? nullptr : &step.blocks.front();
}

}  // namespace

void select_overview_step(const ViewerSignal& viewer, std::uint64_t index) {
  update_viewer(viewer, [index](TeacherViewerState& st) { st.selected_step = index; });
}

ui::Node OverviewTabProps::render(ui::Scope& s) const {
  auto window_start = s.use_signal(std::size_t{0});
  const auto& state = viewer_state.read();
  if (!state) return ui::el("div").style(css::kMutedBox).text("Chưa nạp bài học.");
  const std::vector<engine::Step>& steps = state->file.lesson.lesson.steps;
  if (steps.empty()) return ui::el("div").style(css::kMutedBox).text(viewer_texts::kNoSteps);
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(state->selected_step, steps.size() - 1));

  // A shorter lesson pulls the window back within its length.
  const std::size_t total = steps.size();
  const auto item = [&](std::size_t i) {
    const std::string title = steps[i].title.value_or("");
    return ui::el("button")
        .key(std::to_string(i))
        .style(i == shown ? std::string(css::kChosenStep) : std::string(css::kOtherStep))
        .text(title.empty() ? "Bước " + std::to_string(i + 1) : title)
        .on_click([viewer = viewer_state, i] { select_overview_step(viewer, i); });
  };
  auto list = ui::el("div")
                  .id("teacher-viewer-steps")
                  .style(css::kStepList)
                  .children(kWindow.children(kWindow.range(total, kWindowItems, window_start.read()), total, item))
                  .on("scroll", kWindow.on_scroll(window_start));

  const engine::Step& step = steps[shown];
  const engine::Block* block = overview_block(step);
  auto content = ui::el("div").id("teacher-viewer-step").style(css::kStepContent);
  if (step.concept_) {
    content.child(ui::el("h3").style(css::kConceptName).text(step.concept_->name),
                  ui::el("div").style(css::kRuleBox).text(step.concept_->rule_explanation.rule_statement));
  } else {
    // Empty slots keep the block in the same place of the diff whether or not the step has a concept.
    content.child(ui::Node(), ui::Node());
  }
  // Keyed by the step as well: block ids repeat from one step to the next (generated lessons number them alike), and
  // a block kept mounted under the same id would go on showing the previous step's items.
  content.child(block ? ui::component(player::BlockRendererProps{
                            .block = *block, .on_event = {}, .mode = player::RenderMode::DisplayOnly})
                            .key("step-" + std::to_string(shown))
                      : ui::el("p").style(css::kMutedLine).text(viewer_texts::kNoContent));

  return ui::el("div").style(css::kFill).child(std::move(list), std::move(content));
}

}  // namespace app
