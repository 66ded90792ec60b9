/*
 * Turns the curriculum editor's user actions into changes of its shared signals and into
 * background tasks. Opening a form fills its signals and sets its mode; submitting copies those
 * signals into a save record, sets `busy` and spawns the task that stores it. Nothing here waits
 * for the result: the task clears `busy`, reports the status and, on success, closes the form if
 * it still shows the saved record. A delete takes two steps, first parked in `pending_delete`,
 * then started by `confirm_delete`.
 */
#include "app/views/curriculum/editor_actions.hpp"

#include "app/views/curriculum/editor_tasks.hpp"
#include "engine/utf8.hpp"

namespace app::curriculum {

namespace {

// Opens a form for a new record: the mode Create, every text field empty.
void open_empty(const ui::Signal<FormMode>& mode, const auto&... texts) {
  mode.set(FormMode::Create);
  (texts.set(std::string()), ...);
}

}  // namespace

// An empty `value` clears the selection. A changed selection also closes the node and edge forms,
// through `Selection::change`; picking the same graph again leaves those two open.
void select_graph(const Editor& editor, const std::string& value) {
  const Selection selection = editor->selection();
  std::optional<std::string> graph_id;
  if (!value.empty()) graph_id = value;
  // Picking the selected graph again loads its lists again; another pick loads those of the new selection.
  if (graph_id && selection.graph.peek() == graph_id) editor.lists.contents.reload();
  else selection.change(std::move(graph_id));
  editor->graph_form.mode.set(FormMode::Closed);
}

void new_graph_form(const Editor& editor) {
  const GraphFormFields& form = editor->graph_form;
  open_empty(form.mode, form.id, form.title, form.domain);
}

// Fills the form from the loaded list. Without a selection, a loaded list or a match in it, the
// form stays as it was.
void edit_graph_form(const Editor& editor) {
  const GraphFormFields& form = editor->graph_form;
  const auto& selected = editor->selected_graph.peek();
  const auto graphs = shown(editor.lists.graphs);
  if (!selected || graphs.kind != LoadState<CurriculumGraph>::Kind::Loaded) return;
  for (const auto& graph : graphs.items) {
    if (graph.id != *selected) continue;
    form.id.set(graph.id);
    form.title.set(graph.title);
    form.domain.set(graph.domain);
    form.mode.set(FormMode::Edit);
    return;
  }
}

void close_graph_form(const Editor& editor) { editor->graph_form.mode.set(FormMode::Closed); }

void submit_graph_form(const Editor& editor) {
  const GraphFormFields& form = editor->graph_form;
  // Set before the spawn, because `save_graph` clears it when the storing ends, whether it
  // succeeded or failed.
  editor->busy.set(true);
  editor.spawner.spawn(save_graph(editor.sinks(), form.mode,
                                  GraphSave{form.mode.peek(), form.id.peek(), form.title.peek(), form.domain.peek()}));
}

void new_node_form(const Editor& editor) {
  const NodeFormFields& form = editor->node_form;
  open_empty(form.mode, form.id, form.topic, form.title, form.tags, form.lesson_id);
  form.difficulty.set("beginner");
  form.loaded_tags.set(std::nullopt);
}

// The form's `id` must be the record's own: the save updates the document of that id, and a delete
// uses it to find forms to close.
void edit_node_form(const Editor& editor, const CurriculumNode& node) {
  const NodeFormFields& form = editor->node_form;
  form.id.set(node.id);
  form.topic.set(node.topic);
  form.title.set(node.title);
  form.difficulty.set(node.difficulty);
  std::string tags = join_tags(node.tags);
  // Keeps the text beside the original list, copied before `tags` is moved away below. For the
  // tags "a, b" and "c" the text is "a, b, c", which `split_tags` would turn into three tags.
  form.loaded_tags.set(LoadedTags{tags, node.tags});
  form.tags.set(std::move(tags));
  // No lesson is held as empty text; submitting turns that back into no value, which an update
  // sends as null.
  form.lesson_id.set(node.lesson_id.value_or(""));
  form.mode.set(FormMode::Edit);
}

void close_node_form(const Editor& editor) { editor->node_form.mode.set(FormMode::Closed); }

void submit_node_form(const Editor& editor) {
  const NodeFormFields& form = editor->node_form;
  const auto& graph_id = editor->selected_graph.peek();
  // Must return before `busy` is set: with no task spawned, nothing would clear it.
  if (!graph_id) return;
  editor->busy.set(true);
  NodeSave save{form.mode.peek(), *graph_id, form.id.peek(), form.topic.peek(), form.title.peek(),
                form.difficulty.peek(), {}, std::nullopt};
  // Tags left as they were loaded go back whole; splitting their joined text again would cut a tag that holds
  // a comma in two.
  const std::string& text = form.tags.peek();
  const auto& loaded = form.loaded_tags.peek();
  save.tags = loaded && loaded->text == text ? loaded->tags : split_tags(text);
  if (const std::string& lesson = form.lesson_id.peek(); !lesson.empty()) save.lesson_id = lesson;
  editor.spawner.spawn(save_node(editor.sinks(), std::move(save)));
}

void new_edge_form(const Editor& editor) {
  const EdgeFormFields& form = editor->edge_form;
  open_empty(form.mode, form.from, form.to);
  form.relation.set("prerequisite");
  form.edit_id.set(std::nullopt);
  form.ends_refused.set(false);
}

void edit_edge_form(const Editor& editor, const CurriculumEdge& edge) {
  const EdgeFormFields& form = editor->edge_form;
  form.edit_id.set(edge.id);
  form.from.set(edge.from_node);
  form.to.set(edge.to_node);
  form.relation.set(edge.relation);
  form.mode.set(FormMode::Edit);
  form.ends_refused.set(false);
}

void close_edge_form(const Editor& editor) { editor->edge_form.mode.set(FormMode::Closed); }

void submit_edge_form(const Editor& editor) {
  const EdgeFormFields& form = editor->edge_form;
  const auto& graph_id = editor->selected_graph.peek();
  if (!graph_id) return;
  // An edge with an end left on "— chọn —" would be stored pointing nowhere, and could then neither be listed
  // nor removed: it is refused here, before anything is sent.
  const bool ends_missing = form.from.peek().empty() || form.to.peek().empty();
  // An edit passes even with an empty end, since its update sends only the relation.
  if (form.mode.peek() == FormMode::Create && ends_missing) {
    form.ends_refused.set(true);
    return;
  }
  form.ends_refused.set(false);
  editor->busy.set(true);
  EdgeSave save{form.mode.peek(),     *graph_id,           form.from.peek(), form.to.peek(),
                form.relation.peek(), form.edit_id.peek(), std::nullopt};
  // Without a loaded list `listed` stays empty, and `store_edge` skips its check for an existing
  // edge of the same pair.
  if (auto edges = editor.contents().edges; edges.kind == LoadState<CurriculumEdge>::Kind::Loaded)
    save.listed = std::move(edges.items);
  editor.spawner.spawn(save_edge(editor.sinks(), std::move(save)));
}

void request_delete_graph(const Editor& editor) {
  if (const auto& selected = editor->selected_graph.peek()) request_delete(editor, "graph", *selected);
}

void request_delete(const Editor& editor, std::string kind, std::string id) {
  editor->pending_delete.set(PendingDelete{std::move(kind), std::move(id)});
}

// The request stays in `pending_delete` while the task runs; the task resets it at the end, even
// after a failure.
void confirm_delete(const Editor& editor, const PendingDelete& pending) {
  editor->busy.set(true);
  editor.spawner.spawn(delete_curriculum_item(editor.sinks(), editor->pending_delete, pending.kind, pending.id));
}

void cancel_delete(const Editor& editor) { editor->pending_delete.set(std::nullopt); }

// Pieces are trimmed and empty ones dropped; duplicates and order are kept. "a, ,b" gives "a" and
// "b", and an empty text gives no tags.
std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  // `start` may equal the size, as after a final comma; that pass finds an empty piece, then
  // `start` becomes size + 1 and the loop ends.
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
