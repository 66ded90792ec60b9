/*
 * Draws the curriculum editor as a tree of components: a status box, a delete confirmation, a
 * graph toolbar with its form, and two side panels listing the nodes and edges of the selected
 * graph. editor_view binds the editor's handlers into callbacks and passes them down as props,
 * together with signals and loaded resources. The components read those signals when they render,
 * and a click goes back through a callback to a handler that changes the shared state. Deleting
 * takes two steps: a button records a pending deletion, and the confirmation box then hands that
 * record to confirm_delete.
 */
#include "app/views/curriculum/editor_view.hpp"

#include "app/views/curriculum/editor_actions.hpp"
#include "editor_forms.hpp"
#include "elements.hpp"

namespace app::curriculum {

namespace {

using elements::button;
using elements::line;
namespace css = style::curriculum;

// The result of the last save or delete; while one runs, that it waits for the database instead (its answer may
// take up to the client's time limit, and the last result is about an earlier action).
struct StatusBoxProps {
  ui::Signal<std::optional<EditorStatus>> status;
  ui::Signal<bool> busy;
  bool operator==(const StatusBoxProps&) const = default;
  ui::Node render(ui::Scope&) const {
    if (busy.read()) return ui::el("div").style(css::kStatusWaiting).text("⏳ Đang chờ Appwrite trả lời…");
    const auto& shown = status.read();
    // Without a result yet there is nothing to report, so the box yields an empty node and not an
    // empty styled div.
    if (!shown) return {};
    return ui::el("div")
        .style(shown->kind == EditorStatus::Kind::Info ? css::kStatusInfo : css::kStatusError)
        .text(shown->text);
  }
};

// Asks before a deletion goes ahead and draws nothing while none is pending. PendingDelete{"node",
// "a"} gives the question "Xóa node «a»?", followed by a note that the deletion may cascade.
struct ConfirmDeleteProps {
  ui::Signal<std::optional<PendingDelete>> pending;
  ui::Signal<bool> busy;  // disables the confirmation
  ui::Callback<void(const PendingDelete&)> confirm;
  ui::Callback<void()> cancel;
  bool operator==(const ConfirmDeleteProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto& asked = pending.read();
    if (!asked) return {};
    // `asked` refers to the signal's own value, which a later request can replace, so the click
    // handler takes a copy. What is confirmed is then the record named in the text beside the
    // button. Cancelling stays possible while the database is busy; confirming does not.
    return ui::el("div").style(css::kConfirmBox).child(
        ui::el("span")
            .style(css::kConfirmText)
            .text("Xóa " + asked->kind + " «" + asked->id + "»? Thao tác có thể cascade trên Appwrite."),
        button("Xác nhận xóa", css::kDangerButton)
            .disabled(busy.read())
            .on_click([confirm = confirm, p = *asked] { confirm(p); }),
        button("Hủy", css::kSecondaryButton).on_click([cancel = cancel] { cancel(); }));
  }
};

// The handlers of the toolbar's picker and buttons.
struct ToolbarActions {
  ui::Callback<void(const std::string&)> pick;  // a graph id, or "" for the placeholder
  ui::Callback<void()> add;
  ui::Callback<void()> edit;
  ui::Callback<void()> remove;
  bool operator==(const ToolbarActions&) const = default;
};

// The first text is for a load that has not started, the second for one that runs. Both are the
// same here because the graph list depends on no selection, unlike the lists drawn by record_list.
const LoadLines kGraphLines{"Đang tải graph…", "Đang tải graph…", css::kMutedLine, css::kErrorLine};

// Lets the user pick a graph and act on it. Editing and deleting need a selection; deleting also
// waits until no save or delete runs, while adding a graph is possible at any time.
struct GraphToolbarProps {
  ui::Resource<LoadState<CurriculumGraph>> graphs;
  ui::Signal<std::optional<std::string>> selected;
  ui::Signal<bool> busy;
  ToolbarActions actions;
  bool operator==(const GraphToolbarProps&) const = default;

  // The select exists once the graphs have loaded; until then, or after a failure, one of
  // kGraphLines takes its place. Its id must stay equal to the label's "for" in render, or the
  // label loses its control.
  ui::Node picker() const {
    return draw_load_state(shown(graphs), kGraphLines, [&](const std::vector<CurriculumGraph>& list) {
      // No selection becomes "", the value of the placeholder option, so the select shows the
      // placeholder.
      auto select = ui::el("select")
                        .id("curriculum-graph-select")
                        .style(css::kField)
                        .value(selected.read().value_or(""))
                        .on("change", [pick = actions.pick](const ui::Event& e) { pick(e.value); });
      // Picking the placeholder sends "" through `pick`, which select_graph takes as clearing the
      // selection.
      select.child(ui::el("option").attr("value", "").text("— Chọn graph —"));
      for (const auto& graph : list) select.child(elements::option(graph));
      return select;
    });
  }

  ui::Node render(ui::Scope&) const {
    const bool none = !selected.read();
    return ui::el("div").style(css::kToolbar).child(
        ui::el("div").style(css::kPickerBox).child(ui::el("label")
                                                       .style(css::kFieldLabel)
                                                       .attr("for", "curriculum-graph-select")
                                                       .text("Curriculum graph"),
                                                   picker()),
        button("+ Graph mới", css::kPrimaryButton).on_click([add = actions.add] { add(); }),
        button("Sửa", css::kSecondaryButton).disabled(none).on_click([edit = actions.edit] { edit(); }),
        button("Xóa…", css::kDangerButton)
            .disabled(none || busy.read())
            .on_click([remove = actions.remove] { remove(); }));
  }
};

// The handlers of a row's two buttons.
template <class T>
struct RowActions {
  // Gets the whole record, so the form can be filled without looking it up again; removing needs
  // no more than the id.
  ui::Callback<void(const T&)> edit;
  ui::Callback<void(const std::string&)> remove;  // asks to delete the record of this id
  bool operator==(const RowActions&) const = default;
};

// One row of the node list; a component, so that a list render touches only the rows whose node changed.
struct NodeRowProps {
  // A copy of the record. The defaulted comparison covers it and both callbacks, so a row equals
  // its earlier self only if the callbacks do too; that is why they come from use_handler and are
  // not made afresh per row.
  CurriculumNode node;
  RowActions<CurriculumNode> actions;
  bool operator==(const NodeRowProps&) const = default;
  ui::Node render(ui::Scope&) const {
    // The handlers capture copies of the node and its id, so they do not depend on these props
    // still existing when the click comes. A node "a" on "fractions" at "beginner" has the meta
    // line "a · fractions · beginner".
    return ui::el("li").style(css::kRow).child(
        ui::el("div").style(css::kRowText).child(
            ui::el("div").style(css::kStrong).text(node.title),
            ui::el("div").style(css::kRowMeta).text(node.id + " · " + node.topic + " · " + node.difficulty),
            ui::el("div")
                .style(css::kRowLesson)
                .text(node.lesson_id ? "Lesson: " + *node.lesson_id : std::string("Chưa gắn lesson"))),
        ui::el("div").style(css::kRecordRowButtons).child(
            button("Sửa", css::kSecondaryButton).on_click([edit = actions.edit, node = node] { edit(node); }),
            button("Xóa", css::kDangerButton).on_click([remove = actions.remove, id = node.id] { remove(id); })));
  }
};

// One row of the edge list. The ends are drawn as the edge stores them, by node id and not by
// title, so the row needs no node list: an edge from "a" to "b" reads "a → b (recommended)".
struct EdgeRowProps {
  CurriculumEdge edge;
  RowActions<CurriculumEdge> actions;
  bool operator==(const EdgeRowProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("li").style(css::kRow).child(
        ui::el("div").style(css::kRowText).child(
            ui::el("span").style(css::kStrong).text(edge.from_node), ui::text(" → "),
            ui::el("span").style(css::kStrong).text(edge.to_node),
            ui::el("span").style(css::kRelation).text(" (" + edge.relation + ")")),
        ui::el("div").style(css::kRecordRowButtons).child(
            button("Sửa", css::kSecondaryButton).on_click([edit = actions.edit, edge = edge] { edit(edge); }),
            button("Xóa", css::kDangerButton).on_click([remove = actions.remove, id = edge.id] { remove(id); })));
  }
};

// The list of a panel by the state of its load; `Row` builds one keyed row per record.
template <class Row, class T>
ui::Node record_list(const LoadState<T>& list, const RowActions<T>& actions, const char* loading, const char* empty) {
  // The first text shows while no graph is selected and nothing has been asked for; `empty` is for
  // a load that succeeded without records.
  return draw_load_state(list, LoadLines{"Chọn graph trước.", loading, css::kMutedLine, css::kErrorLine},
                         [&](const std::vector<T>& records) {
                           if (records.empty()) return line(css::kMutedLine, empty);
                           auto ul = ui::el("ul").style(css::kList);
                           // `Row` is built by position, so a row type must declare its record
                           // first and its RowActions second. The record id as key ties a row to
                           // its record when others are added or removed.
                           for (const auto& record : records)
                             ul.child(ui::component(Row{record, actions}).key(record.id));
                           return ul;
                         });
}

// A panel: its title with its add button, then its list and its form.
ui::Node panel(const char* title, ui::Node add, ui::Node list, ui::Node form) {
  return ui::el("div").style(css::kPanel).child(
      ui::el("div")
          .style(css::kPanelHead)
          .child(ui::el("h3").style(css::kPanelTitle).text(title), std::move(add)),
      std::move(list), std::move(form));
}

// The node side of the selected graph. Adding is disabled without a graph, since a new node must
// belong to one. The form is mounted on each render, open or closed, and keeps its mode in its own
// state.
struct NodesPanelProps {
  ui::Resource<GraphContents> contents;
  ui::Signal<std::optional<std::string>> selected;
  ui::Callback<void()> add;
  RowActions<CurriculumNode> rows;
  NodeFormProps form;
  bool operator==(const NodesPanelProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto& graph = selected.read();
    return panel("Nodes",
                 button("+ Node", css::kPrimaryButton).disabled(!graph).on_click([add = add] { add(); }),
                 record_list<NodeRowProps>(shown(contents, graph).nodes, rows, "Đang tải node…", "Chưa có node."),
                 ui::component(form));
  }
};

// The edge counterpart of NodesPanelProps, drawing from the same loaded contents, so one load
// serves both panels.
struct EdgesPanelProps {
  ui::Resource<GraphContents> contents;
  ui::Signal<std::optional<std::string>> selected;
  ui::Callback<void()> add;
  RowActions<CurriculumEdge> rows;
  EdgeFormProps form;
  bool operator==(const EdgesPanelProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto& graph = selected.read();
    return panel("Edges",
                 button("+ Edge", css::kPrimaryButton).disabled(!graph).on_click([add = add] { add(); }),
                 record_list<EdgeRowProps>(shown(contents, graph).edges, rows, "Đang tải edge…", "Chưa có edge."),
                 ui::component(form));
  }
};

// A stable callback that runs `handler` on the editor.
template <class... Args>
ui::Callback<void(Args...)> use_handler(ui::Scope& s, const Editor& editor, void (*handler)(const Editor&, Args...)) {
  // The callback holds its own copy of the editor, not the reference passed in. `Args` is deduced
  // from the handler: request_node_delete yields a Callback<void(const std::string&)>, the type of
  // RowActions::remove. As this calls a hook, it must not be called under a condition or in a loop
  // of varying length.
  return s.use_callback<void(Args...)>([editor, handler](Args... args) { handler(editor, args...); });
}

// Fixes the kind, leaving the one-id signature that a row's remove callback needs. Nothing is
// deleted here; kind and id become the pending deletion that the confirmation box shows.
void request_node_delete(const Editor& editor, const std::string& id) { request_delete(editor, "node", id); }
void request_edge_delete(const Editor& editor, const std::string& id) { request_delete(editor, "edge", id); }

}  // namespace

// use_editor and the hooks of editor_view share this scope, so the editor must be obtained first
// in each render.
ui::Node CurriculumEditorProps::render(ui::Scope& s) const {
  const Editor editor = use_editor(s);
  return editor_view(s, editor);
}

// Kept apart from the component so that a caller holding the Editor itself can draw the same tree,
// as the tests' probe does.
ui::Node editor_view(ui::Scope& s, const Editor& editor) {
  // The hooks first, in a fixed order, then the tree.
  const EditorState& e = *editor;
  // Members are filled by position, and `add`, `edit` and `remove` share one type, so a swap would
  // compile and wire a button to the wrong handler. Braces also evaluate their elements left to
  // right, which keeps the hook order fixed; arguments of a call in parentheses have no such
  // guarantee.
  const ToolbarActions toolbar{use_handler(s, editor, select_graph), use_handler(s, editor, new_graph_form),
                               use_handler(s, editor, edit_graph_form), use_handler(s, editor, request_delete_graph)};
  const auto confirm = use_handler(s, editor, confirm_delete);
  const auto cancel = use_handler(s, editor, cancel_delete);
  const FormActions graph_form{use_handler(s, editor, submit_graph_form), use_handler(s, editor, close_graph_form)};
  const auto add_node = use_handler(s, editor, new_node_form);
  // The edit handler takes the record and the remove handler its id, matching the order in
  // RowActions.
  const RowActions<CurriculumNode> node_rows{use_handler(s, editor, edit_node_form),
                                             use_handler(s, editor, request_node_delete)};
  const FormActions node_form{use_handler(s, editor, submit_node_form), use_handler(s, editor, close_node_form)};
  const auto add_edge = use_handler(s, editor, new_edge_form);
  const RowActions<CurriculumEdge> edge_rows{use_handler(s, editor, edit_edge_form),
                                             use_handler(s, editor, request_edge_delete)};
  const FormActions edge_form{use_handler(s, editor, submit_edge_form), use_handler(s, editor, close_edge_form)};
  const EditorLists& lists = editor.lists;
  // No signal is read while building this tree: signals and resources go down as handles, and the
  // component that draws a value reads it. The same busy flag reaches the status box, the
  // confirmation, the toolbar and all three forms, so they agree on whether an action runs. The
  // node form also gets the lessons, the edge form the graph's contents.
  return ui::el("div").id("curriculum-tab").style(css::kPage).child(
      ui::component(StatusBoxProps{e.status, e.busy}),
      ui::component(ConfirmDeleteProps{e.pending_delete, e.busy, confirm, cancel}),
      ui::component(GraphToolbarProps{lists.graphs, e.selected_graph, e.busy, toolbar}),
      ui::component(GraphFormProps{e.graph_form, e.busy, graph_form}),
      ui::el("div").style(css::kPanels).child(
          ui::component(NodesPanelProps{lists.contents, e.selected_graph, add_node, node_rows,
                                        NodeFormProps{e.node_form, e.busy, e.selected_graph, lists.lessons, node_form}}),
          ui::component(EdgesPanelProps{lists.contents, e.selected_graph, add_edge, edge_rows,
                                        EdgeFormProps{e.edge_form, e.busy, e.selected_graph, lists.contents,
                                                      edge_form}})));
}

}  // namespace app::curriculum
