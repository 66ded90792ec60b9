#pragma once
// The curriculum editor's remote work: three loads, three saves and one delete, each a task on the UI loop that
// reads the remote configuration afresh and builds a client of its own. A load gives its lists as LoadStates; a
// save or delete reports in `status`, clears `busy` when it ends, whatever the outcome, and asks the lists it
// changed to load again. Nothing is retried or cached.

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
  // The edge list of the graph when it is loaded: a new edge it already holds is refused before anything is sent.
  std::optional<std::vector<CurriculumEdge>> listed;
};

// The graphs, and the lessons a node can be attached to.
ui::Task<LoadState<CurriculumGraph>> load_graphs();
ui::Task<LoadState<LessonSummary>> load_lessons();
// The nodes, then the edges of one graph; without a graph, both Idle and nothing is asked.
ui::Task<GraphContents> load_graph_contents(std::optional<std::string> graph_id);

// Deletes a graph (with its edges and nodes first), a node (with the edges that name it first) or an edge, then
// reports "Đã xóa {kind} {id}." and reloads what changed; clears `busy` and `pending` at its end.
ui::Task<void> delete_curriculum_item(EditSinks sinks, ui::Signal<std::optional<PendingDelete>> pending,
                                      std::string kind, std::string id);

// Checks and stores the graph, then closes its form (`form_mode`), selects the graph and loads its lists; on
// failure the form stays open.
ui::Task<void> save_graph(EditSinks sinks, ui::Signal<FormMode> form_mode, GraphSave save);
// Checks and stores the node, closes the form and reloads the graph's lists.
ui::Task<void> save_node(EditSinks sinks, NodeSave save);
// Checks (a self-loop, an edge the list already holds) and stores the edge, closes the form and reloads.
ui::Task<void> save_edge(EditSinks sinks, EdgeSave save);

}  // namespace app::curriculum
