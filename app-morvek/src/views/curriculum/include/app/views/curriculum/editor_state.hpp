#pragma once
// The state of the curriculum editor. The editor component owns it all: the signals of its selection, status,
// busy flag, pending deletion and three forms (`EditorState`), and the loads of its remote lists
// (`EditorLists`). `Editor` holds both for the handlers of editor_actions.hpp; the parts of the view and the
// remote tasks get only the pieces they use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/appwrite/curriculum.hpp"
#include "app/views/style/load_state.hpp"
#include "ui/component.hpp"

namespace app::curriculum {

using appwrite::CurriculumEdge;
using appwrite::CurriculumGraph;
using appwrite::CurriculumNode;
using appwrite::LessonSummary;

enum class FormMode : std::uint8_t { Closed = 0, Create = 1, Edit = 2 };

// The one-line result at the top of the editor: green for Info, red for Error.
struct EditorStatus {
  enum class Kind : std::uint8_t { Info, Error };
  Kind kind = Kind::Info;
  std::string text;

  static EditorStatus info(std::string text) { return {Kind::Info, std::move(text)}; }
  static EditorStatus error(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const EditorStatus&) const = default;
};

// A deletion that waits for confirmation: kind "graph", "node" or "edge", and the document's id.
struct PendingDelete {
  std::string kind;
  std::string id;
  bool operator==(const PendingDelete&) const = default;
};

// The tags of the node being edited as the server had them, with the text the form showed for them. While the
// form's text is still that text, the node is saved with these tags, so a tag holding a comma stays one tag.
struct LoadedTags {
  std::string text;
  std::vector<std::string> tags;
  bool operator==(const LoadedTags&) const = default;
};

// The fields of the graph form. Copies share the signals.
struct GraphFormFields {
  ui::Signal<FormMode> mode{FormMode::Closed};
  ui::Signal<std::string> id{std::string()};
  ui::Signal<std::string> title{std::string()};
  ui::Signal<std::string> domain{std::string()};
  bool operator==(const GraphFormFields&) const = default;
};

// The fields of the node form. Copies share the signals.
struct NodeFormFields {
  ui::Signal<FormMode> mode{FormMode::Closed};
  ui::Signal<std::string> id{std::string()};
  ui::Signal<std::string> topic{std::string()};
  ui::Signal<std::string> title{std::string()};
  ui::Signal<std::string> difficulty{std::string("beginner")};
  ui::Signal<std::string> tags{std::string()};
  ui::Signal<std::string> lesson_id{std::string()};  // empty: no lesson
  ui::Signal<std::optional<LoadedTags>> loaded_tags{std::nullopt};
  bool operator==(const NodeFormFields&) const = default;
};

// The fields of the edge form. Copies share the signals.
struct EdgeFormFields {
  ui::Signal<FormMode> mode{FormMode::Closed};
  ui::Signal<std::string> from{std::string()};  // empty: not chosen
  ui::Signal<std::string> to{std::string()};
  ui::Signal<std::string> relation{std::string("prerequisite")};
  ui::Signal<std::optional<std::string>> edit_id{std::nullopt};
  // "Lưu edge" was refused because an end of the new edge was not chosen; the form says so while one is missing.
  ui::Signal<bool> ends_refused{false};
  bool operator==(const EdgeFormFields&) const = default;
};

// The graph selection with the two forms that belong to the selected graph.
struct Selection {
  ui::Signal<std::optional<std::string>> graph;
  ui::Signal<FormMode> node_form_mode;
  ui::Signal<FormMode> edge_form_mode;

  // Moves the selection. When it really changes, the node and edge forms close: what they hold belongs to the
  // graph that was selected, and must not be saved into another one.
  void change(std::optional<std::string> graph_id) const;
  bool operator==(const Selection&) const = default;
};

// The editor's signals, created in declaration order when the editor is made.
struct EditorState {
  ui::Signal<std::optional<std::string>> selected_graph{std::nullopt};
  ui::Signal<std::optional<EditorStatus>> status{std::nullopt};
  ui::Signal<bool> busy{false};  // a save or delete runs
  ui::Signal<std::optional<PendingDelete>> pending_delete{std::nullopt};
  GraphFormFields graph_form;
  NodeFormFields node_form;
  EdgeFormFields edge_form;

  Selection selection() const { return {selected_graph, node_form.mode, edge_form.mode}; }
};

// The two lists of one graph; they load together and succeed or fail apart.
struct GraphContents {
  LoadState<CurriculumNode> nodes;
  LoadState<CurriculumEdge> edges;
  bool operator==(const GraphContents&) const = default;
};

// A list as its load shows it: Loading while a load runs, else what the last load gave (a load that threw shows
// the text it threw).
template <class T>
LoadState<T> shown(const ui::Resource<LoadState<T>>& list) {
  if (list.loading()) return LoadState<T>::loading();
  if (const auto& error = list.error()) return LoadState<T>::failed(*error);
  return list.value().value_or(LoadState<T>{});
}

// The contents of the selected graph as their load shows them: both Idle without a selection, both Loading while
// the load runs. `selected` is the selection the load is keyed by.
GraphContents shown(const ui::Resource<GraphContents>& contents, const std::optional<std::string>& selected);

// The editor's remote lists: the graphs and the lessons, loaded when the editor starts, and the contents of the
// selected graph, loaded whenever the selection changes. A load that a newer one overtook never shows; a list
// read in a render subscribes it. Copies share the loads.
struct EditorLists {
  ui::Resource<LoadState<CurriculumGraph>> graphs;
  ui::Resource<LoadState<LessonSummary>> lessons;
  ui::Resource<GraphContents> contents;  // keyed by the selected graph
  bool operator==(const EditorLists&) const = default;
};

// What a save or delete reports into and what it reloads afterwards.
struct EditSinks {
  ui::Signal<bool> busy;
  ui::Signal<std::optional<EditorStatus>> status;
  Selection selection;
  EditorLists lists;
  // Each closed when the record it edits is deleted.
  GraphFormFields graph_form;
  NodeFormFields node_form;
  EdgeFormFields edge_form;
};

// The whole editor, for the handlers: its signals, its lists and the starter of its tasks (which end with it).
struct Editor {
  std::shared_ptr<const EditorState> state;
  EditorLists lists;
  ui::Spawner spawner;

  const EditorState* operator->() const { return state.get(); }
  const EditorState& operator*() const { return *state; }
  EditSinks sinks() const {
    return {state->busy, state->status, state->selection(), lists, state->graph_form, state->node_form,
            state->edge_form};
  }
  // The contents of the selected graph as they show now.
  GraphContents contents() const { return shown(lists.contents, state->selected_graph.peek()); }
};

// The editor of the calling component: its signals are made at the first render and kept for its life, and its
// loads start after the first render (the contents again after every render that sees another selection).
Editor use_editor(ui::Scope& scope);

}  // namespace app::curriculum
