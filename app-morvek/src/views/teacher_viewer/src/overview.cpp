// The overview tab: the step list and the chosen step's concept, rule and question, read-only.

#include "app/views/teacher_viewer/overview.hpp"

#include <string>

#include "player/block_renderer.hpp"
#include "texts.hpp"

namespace app {

namespace {

constexpr const char* kChosenItem =
    "display:block;width:100%;text-align:left;padding:0.5rem 0.75rem;margin-bottom:0.25rem;border-radius:6px;"
    "border:none;cursor:pointer;background:#e7f5ff;color:#1971c2;font-weight:600;";
constexpr const char* kOtherItem =
    "display:block;width:100%;text-align:left;padding:0.5rem 0.75rem;margin-bottom:0.25rem;border-radius:6px;"
    "border:none;cursor:pointer;background:transparent;color:#495057;";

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

ui::Node OverviewTabProps::render(ui::Scope&) const {
  const auto& state = viewer_state.read();
  if (!state) return ui::el("div").style(viewer_texts::kMutedBox).text("Chưa nạp bài học.");
  const std::vector<engine::Step>& steps = state->file.lesson.lesson.steps;
  if (steps.empty()) return ui::el("div").style(viewer_texts::kMutedBox).text(viewer_texts::kNoSteps);
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(state->selected_step, steps.size() - 1));

  auto list = ui::el("div").style(
      "width:240px;flex-shrink:0;border-right:1px solid #dee2e6;background:white;overflow-y:auto;padding:0.75rem;");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string title = steps[i].title.value_or("");
    list.child(ui::el("button")
                   .key(std::to_string(i))
                   .style(i == shown ? kChosenItem : kOtherItem)
                   .text(title.empty() ? "Bước " + std::to_string(i + 1) : title)
                   .on_click([viewer = viewer_state, i] { select_overview_step(viewer, i); }));
  }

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
