#include "app/views/curriculum/editor_state.hpp"

#include "app/views/curriculum/editor_tasks.hpp"

namespace app::curriculum {

void Selection::change(std::optional<std::string> graph_id) const {
  if (graph.peek() == graph_id) return;
  graph.set(std::move(graph_id));
  node_form_mode.set(FormMode::Closed);
  edge_form_mode.set(FormMode::Closed);
}

GraphContents shown(const ui::Resource<GraphContents>& contents, const std::optional<std::string>& selected) {
  if (!selected) return {};
  if (contents.loading()) return {LoadState<CurriculumNode>::loading(), LoadState<CurriculumEdge>::loading()};
  if (const auto& error = contents.error())
    return {LoadState<CurriculumNode>::failed(*error), LoadState<CurriculumEdge>::failed(*error)};
  return contents.value().value_or(GraphContents{});
}

Editor use_editor(ui::Scope& s) {
  auto state = s.use_signal([] { return std::make_shared<const EditorState>(); }).peek();
  // The graphs and the lessons load once, side by side; edits load the graphs again through `reload`.
  auto graphs = s.use_resource(0, [](int) { return load_graphs(); });
  auto lessons = s.use_resource(0, [](int) { return load_lessons(); });
  // Reading the selection here renders the editor again when it changes, and so starts the contents' load.
  auto contents = s.use_resource(state->selected_graph.read(),
                                 [](const std::optional<std::string>& graph_id) { return load_graph_contents(graph_id); });
  return Editor{state, EditorLists{graphs, lessons, contents}, s.spawner()};
}

}  // namespace app::curriculum
