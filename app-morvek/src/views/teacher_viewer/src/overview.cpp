// The overview tab: the step list and the chosen step's concept, rule and question, read-only.

#include "app/views/teacher_viewer/overview.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "player/block_renderer.hpp"
#include "texts.hpp"

namespace app {

namespace {

// The step list draws a window of items, moved in steps as the list scrolls, with empty space standing in for
// the items above and below it, so that a lesson of 100,000 steps costs what one of 60 does. Items have one fixed
// height (a long title is cut short with an ellipsis) so that a scroll offset tells which items are in view: 36
// pixels and the 0.25rem (4 pixels) below each. The window covers a view of up to 2,000 pixels.
constexpr int kItemPitchPx = 40;
constexpr std::size_t kWindowStep = 10;
constexpr std::size_t kWindowItems = 60;

constexpr const char* kChosenItem =
    "display:block;width:100%;text-align:left;padding:0.5rem 0.75rem;margin-bottom:0.25rem;border-radius:6px;"
    "border:none;cursor:pointer;background:#e7f5ff;color:#1971c2;font-weight:600;"
    "box-sizing:border-box;height:36px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;";
constexpr const char* kOtherItem =
    "display:block;width:100%;text-align:left;padding:0.5rem 0.75rem;margin-bottom:0.25rem;border-radius:6px;"
    "border:none;cursor:pointer;background:transparent;color:#495057;"
    "box-sizing:border-box;height:36px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;";

ui::Node spacer(const char* key, std::size_t items) {
  return ui::el("div").key(key).style("height:" + std::to_string(items * kItemPitchPx) + "px;");
}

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
  if (!state) return ui::el("div").style(viewer_texts::kMutedBox).text("Chưa nạp bài học.");
  const std::vector<engine::Step>& steps = state->file.lesson.lesson.steps;
  if (steps.empty()) return ui::el("div").style(viewer_texts::kMutedBox).text(viewer_texts::kNoSteps);
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(state->selected_step, steps.size() - 1));

  // The window follows the scroll offset; a shorter lesson pulls it back within its length.
  const std::size_t total = steps.size();
  const std::size_t last_start = total > kWindowItems ? total - kWindowItems : 0;
  const std::size_t start = std::min(window_start.read(), last_start);
  const std::size_t end = std::min(total, start + kWindowItems);
  std::vector<ui::Node> items;
  items.reserve(end - start + 2);
  items.push_back(spacer("above", start));
  for (std::size_t i = start; i < end; ++i) {
    const std::string title = steps[i].title.value_or("");
    items.push_back(ui::el("button")
                        .key(std::to_string(i))
                        .style(i == shown ? kChosenItem : kOtherItem)
                        .text(title.empty() ? "Bước " + std::to_string(i + 1) : title)
                        .on_click([viewer = viewer_state, i] { select_overview_step(viewer, i); }));
  }
  items.push_back(spacer("below", total - end));
  auto list = ui::el("div")
                  .style("width:240px;flex-shrink:0;border-right:1px solid #dee2e6;background:white;"
                         "overflow-y:auto;padding:0.75rem;")
                  .children(std::move(items))
                  .on("scroll", [window_start](const ui::Event& e) {
                    const auto first_in_view = static_cast<std::size_t>(std::max(0.0, e.y) / kItemPitchPx);
                    const std::size_t at = first_in_view / kWindowStep * kWindowStep;
                    const std::size_t wanted = at >= kWindowStep ? at - kWindowStep : 0;
                    if (wanted != window_start.peek()) window_start.set(wanted);
                  });

  const engine::Step& step = steps[shown];
  const engine::Block* block = overview_block(step);
  auto content = ui::el("div").style("flex:1;overflow-y:auto;padding:1.25rem;background:#f8f9fa;");
  if (step.concept_) {
    content.child(ui::el("h3").style("margin:0 0 0.5rem 0;color:#495057;").text(step.concept_->name),
                  ui::el("div")
                      .style("padding:0.85rem 1rem;background:#fff3bf;border-left:4px solid #f08c00;"
                             "border-radius:6px;margin-bottom:1rem;color:#5c4400;")
                      .text(step.concept_->rule_explanation.rule_statement));
  } else {
    // Empty slots keep the block in the same place of the diff whether or not the step has a concept.
    content.child(ui::Node(), ui::Node());
  }
  content.child(block ? ui::component(player::BlockRendererProps{
                            .block = *block, .on_event = {}, .mode = player::RenderMode::DisplayOnly})
                      : ui::el("p").style(viewer_texts::kMutedLine).text(viewer_texts::kNoContent));

  return ui::el("div").style("display:flex;flex:1;min-height:0;").child(std::move(list), std::move(content));
}

}  // namespace app
