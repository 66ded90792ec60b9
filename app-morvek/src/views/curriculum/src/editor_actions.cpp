#include "app/views/curriculum/editor_actions.hpp"

#include "app/views/curriculum/editor_tasks.hpp"
#include "engine/utf8.hpp"

namespace app::curriculum {

void select_graph(const Editor& editor, const std::string& value) {
  const EditorState& e = *editor;
  if (!value.empty()) {
    e.change_selection(value);
    e.spawner.spawn(load_graph_contents(editor, value));
  } else {
    e.change_selection(std::nullopt);
    e.nodes.reset();
    e.edges.reset();
  }
  e.graph_form_mode.set(FormMode::Closed);
}

void new_graph_form(const Editor& editor) {
  const EditorState& e = *editor;
  e.graph_form_mode.set(FormMode::Create);
  e.graph_form_id.set(std::string());
  e.graph_form_title.set(std::string());
  e.graph_form_domain.set(std::string());
}

void edit_graph_form(const Editor& editor) {
  const EditorState& e = *editor;
  const auto& selected = e.selected_graph.peek();
  const auto& graphs = e.graphs.state.peek();
  if (!selected || graphs.kind != LoadState<CurriculumGraph>::Kind::Loaded) return;
  for (const auto& graph : graphs.items) {
    if (graph.id != *selected) continue;
    e.graph_form_id.set(graph.id);
    e.graph_form_title.set(graph.title);
    e.graph_form_domain.set(graph.domain);
    e.graph_form_mode.set(FormMode::Edit);
    return;
  }
}

void close_graph_form(const Editor& editor) { editor->graph_form_mode.set(FormMode::Closed); }

void submit_graph_form(const Editor& editor) {
  const EditorState& e = *editor;
  e.busy.set(true);
  e.spawner.spawn(save_graph(editor, GraphSave{e.graph_form_mode.peek(), e.graph_form_id.peek(),
                                               e.graph_form_title.peek(), e.graph_form_domain.peek()}));
}

void new_node_form(const Editor& editor) {
  const EditorState& e = *editor;
  e.node_form_mode.set(FormMode::Create);
  e.node_form_id.set(std::string());
  e.node_form_topic.set(std::string());
  e.node_form_title.set(std::string());
  e.node_form_difficulty.set("beginner");
  e.node_form_tags.set(std::string());
  e.node_form_lesson_id.set(std::string());
  e.node_form_loaded_tags.set(std::nullopt);
}

void edit_node_form(const Editor& editor, const CurriculumNode& node) {
  const EditorState& e = *editor;
  e.node_form_id.set(node.id);
  e.node_form_topic.set(node.topic);
  e.node_form_title.set(node.title);
  e.node_form_difficulty.set(node.difficulty);
  std::string tags = join_tags(node.tags);
  e.node_form_loaded_tags.set(LoadedTags{tags, node.tags});
  e.node_form_tags.set(std::move(tags));
  e.node_form_lesson_id.set(node.lesson_id.value_or(""));
  e.node_form_mode.set(FormMode::Edit);
}

void close_node_form(const Editor& editor) { editor->node_form_mode.set(FormMode::Closed); }

void submit_node_form(const Editor& editor) {
  const EditorState& e = *editor;
  const auto& graph_id = e.selected_graph.peek();
  if (!graph_id) return;
  e.busy.set(true);
  NodeSave save{e.node_form_mode.peek(), *graph_id, e.node_form_id.peek(), e.node_form_topic.peek(),
                e.node_form_title.peek(), e.node_form_difficulty.peek(), {}, std::nullopt};
  // Tags left as they were loaded go back whole; splitting their joined text again would cut a tag that holds
  // a comma in two.
  const std::string& text = e.node_form_tags.peek();
  const auto& loaded = e.node_form_loaded_tags.peek();
  save.tags = loaded && loaded->text == text ? loaded->tags : split_tags(text);
  if (const std::string& lesson = e.node_form_lesson_id.peek(); !lesson.empty()) save.lesson_id = lesson;
  e.spawner.spawn(save_node(editor, std::move(save)));
}

void new_edge_form(const Editor& editor) {
  const EditorState& e = *editor;
  e.edge_form_mode.set(FormMode::Create);
  e.edge_form_from.set(std::string());
  e.edge_form_to.set(std::string());
  e.edge_form_relation.set("prerequisite");
  e.edge_form_edit_id.set(std::nullopt);
  e.edge_form_ends_refused.set(false);
}

void edit_edge_form(const Editor& editor, const CurriculumEdge& edge) {
  const EditorState& e = *editor;
  e.edge_form_edit_id.set(edge.id);
  e.edge_form_from.set(edge.from_node);
  e.edge_form_to.set(edge.to_node);
  e.edge_form_relation.set(edge.relation);
  e.edge_form_mode.set(FormMode::Edit);
  e.edge_form_ends_refused.set(false);
}

void close_edge_form(const Editor& editor) { editor->edge_form_mode.set(FormMode::Closed); }

void submit_edge_form(const Editor& editor) {
  const EditorState& e = *editor;
  const auto& graph_id = e.selected_graph.peek();
  if (!graph_id) return;
  // An edge with an end left on "— chọn —" would be stored pointing nowhere, and could then neither be listed
  // nor removed: it is refused here, before anything is sent.
  const bool ends_missing = e.edge_form_from.peek().empty() || e.edge_form_to.peek().empty();
  if (e.edge_form_mode.peek() == FormMode::Create && ends_missing) {
    e.edge_form_ends_refused.set(true);
    return;
  }
  e.edge_form_ends_refused.set(false);
  e.busy.set(true);
  e.spawner.spawn(save_edge(editor, EdgeSave{e.edge_form_mode.peek(), *graph_id, e.edge_form_from.peek(),
                                             e.edge_form_to.peek(), e.edge_form_relation.peek(),
                                             e.edge_form_edit_id.peek()}));
}

void request_delete_graph(const Editor& editor) {
  if (const auto& selected = editor->selected_graph.peek()) request_delete(editor, "graph", *selected);
}

void request_delete(const Editor& editor, std::string kind, std::string id) {
  editor->pending_delete.set(PendingDelete{std::move(kind), std::move(id)});
}

void confirm_delete(const Editor& editor, const PendingDelete& pending) {
  editor->busy.set(true);
  editor->spawner.spawn(delete_curriculum_item(editor, pending.kind, pending.id));
}

void cancel_delete(const Editor& editor) { editor->pending_delete.set(std::nullopt); }

std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = engine::utf8::trim(text.substr(start, comma - start));
    if (!piece.empty()) tags.emplace_back(piece);
    start = comma + 1;
  }
  return tags;
}

std::string join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out += ", ";
    out += tags[i];
  }
  return out;
}

}  // namespace app::curriculum
