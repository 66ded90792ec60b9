#pragma once
// What the curriculum editor's clicks and picks do. The handlers never talk to the remote database and never
// report anything: they change the editor's signals and start the tasks of editor_tasks.hpp, which check the
// form values and report in `status`.

#include <string>
#include <string_view>
#include <vector>

#include "app/views/curriculum/editor_state.hpp"

namespace app::curriculum {

// The graph picker: a graph id selects that graph and loads its lists; the empty value (the placeholder) clears
// the selection and empties the lists. Either closes the graph form, and, when the selection changes, the node
// and edge forms, so that nothing typed for one graph is saved into another.
void select_graph(const Editor& editor, const std::string& value);

void new_graph_form(const Editor& editor);
// Opens the graph form on the selected graph when the graph list is loaded and holds it; otherwise nothing.
void edit_graph_form(const Editor& editor);
void close_graph_form(const Editor& editor);
void submit_graph_form(const Editor& editor);

void new_node_form(const Editor& editor);
void edit_node_form(const Editor& editor, const CurriculumNode& node);
void close_node_form(const Editor& editor);
// Does nothing while no graph is selected.
void submit_node_form(const Editor& editor);

void new_edge_form(const Editor& editor);
void edit_edge_form(const Editor& editor, const CurriculumEdge& edge);
void close_edge_form(const Editor& editor);
// Does nothing while no graph is selected.
void submit_edge_form(const Editor& editor);

// The toolbar's "Xóa…": asks to delete the selected graph; nothing without a selection.
void request_delete_graph(const Editor& editor);
// A row's "Xóa": asks to delete that node or edge, replacing any pending request.
void request_delete(const Editor& editor, std::string kind, std::string id);
void confirm_delete(const Editor& editor, const PendingDelete& pending);
void cancel_delete(const Editor& editor);

// The tags text of the node form split at commas, each piece trimmed of white space, empty pieces dropped.
std::vector<std::string> split_tags(std::string_view text);
// Tags as the node form shows them: joined with ", ".
std::string join_tags(const std::vector<std::string>& tags);

}  // namespace app::curriculum
