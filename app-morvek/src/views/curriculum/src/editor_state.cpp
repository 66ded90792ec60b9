#include "app/views/curriculum/editor_state.hpp"

#include "app/views/curriculum/editor_tasks.hpp"

namespace app::curriculum {

void EditorState::change_selection(std::optional<std::string> graph_id) const {
  if (selected_graph.peek() == graph_id) return;
  selected_graph.set(std::move(graph_id));
  node_form_mode.set(FormMode::Closed);
  edge_form_mode.set(FormMode::Closed);
}

Editor use_editor_state(ui::Scope& s) {
  auto editor = s.use_signal([&] { return std::make_shared<const EditorState>(s.spawner()); }).peek();
  // The start-up load, started once: the hook's initialiser runs at the first render only.
  s.use_signal([&] {
    s.spawn(load_graphs_and_lessons(editor));
    return true;
  });
  return editor;
}

}  // namespace app::curriculum
