#pragma once
// The curriculum editor's remote work: three loads, three saves and one delete, each a task on the UI loop that
// reads the remote configuration afresh, builds a client of its own and writes its outcome into the editor's
// signals (lists as LoadStates, results of saves and deletes in `status`). A save or delete clears `busy` when it
// ends, whatever the outcome. Nothing is retried or cached.

#include <optional>
#include <string>
#include <vector>

#include "app/views/curriculum/editor_state.hpp"
#include "ui/task.hpp"

namespace app::curriculum {

// What the graph form hands its save.
struct GraphSave {
  FormMode mode = FormMode::Closed;
  std::string id;
  std::string title;
  std::string domain;
};

// What the node form hands its save.
struct NodeSave {
  FormMode mode = FormMode::Closed;
  std::string graph_id;
  std::string id;
  std::string topic;
  std::string title;
  std::string difficulty;
  std::vector<std::string> tags;
  std::optional<std::string> lesson_id;
};

// What the edge form hands its save.
struct EdgeSave {
  FormMode mode = FormMode::Closed;
  std::string graph_id;
  std::string from_node;
  std::string to_node;
  std::string relation;
  std::optional<std::string> edit_id;
};

// Fills `graphs` and `lessons`; the two succeed or fail apart.
ui::Task<void> load_graphs_and_lessons(Editor editor);
// Fills `nodes` and `edges` with those of one graph; the two succeed or fail apart.
ui::Task<void> load_graph_contents(Editor editor, std::string graph_id);
// Fills `graphs` again.
ui::Task<void> reload_graphs(Editor editor);

// Deletes a graph (with its edges and nodes first), a node (with the edges that name it first) or an edge, then
// reports "Đã xóa {kind} {id}." and reloads what changed; clears `busy` and `pending_delete` at its end.
ui::Task<void> delete_curriculum_item(Editor editor, std::string kind, std::string id);

// Checks and stores the graph, then selects it and loads its lists; on failure the form stays open.
ui::Task<void> save_graph(Editor editor, GraphSave save);
// Checks and stores the node, closes the form and reloads the graph's lists.
ui::Task<void> save_node(Editor editor, NodeSave save);
// Checks (a self-loop, an edge the list already holds) and stores the edge, closes the form and reloads.
ui::Task<void> save_edge(Editor editor, EdgeSave save);

}  // namespace app::curriculum
