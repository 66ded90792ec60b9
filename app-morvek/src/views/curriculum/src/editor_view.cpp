#include "app/views/curriculum/editor_view.hpp"

#include "app/views/curriculum/editor_actions.hpp"
#include "styles.hpp"

namespace app::curriculum {

namespace {

using style::button;
using style::line;

// Each part of the editor is a component of its own that reads only the signals it shows, so typing in one form
// or loading one list renders that part alone. Their props are the shared state, which never changes.

struct StatusBoxProps {
  Editor editor;
  bool operator==(const StatusBoxProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto& status = editor->status.read();
    if (!status) return {};
    const bool info = status->kind == EditorStatus::Kind::Info;
    return ui::el("div")
        .style(info ? "background:#d1e7dd;border:1px solid #badbcc;color:#0f5132;padding:0.5rem 0.75rem;"
                      "border-radius:6px;font-size:0.85rem;"
                    : "background:#f8d7da;border:1px solid #f5c2c7;color:#842029;padding:0.5rem 0.75rem;"
                      "border-radius:6px;font-size:0.85rem;")
        .text(status->text);
  }
};

struct ConfirmDeleteProps {
  Editor editor;
  bool operator==(const ConfirmDeleteProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto& pending = editor->pending_delete.read();
    if (!pending) return {};
    return ui::el("div")
        .style("background:#fff3cd;border:1px solid #ffecb5;padding:0.75rem;border-radius:8px;display:flex;"
               "align-items:center;gap:0.75rem;flex-wrap:wrap;")
        .child(ui::el("span")
                   .style("font-size:0.9rem;")
                   .text("Xóa " + pending->kind + " «" + pending->id + "»? Thao tác có thể cascade trên Appwrite."),
               button("Xác nhận xóa", style::kDangerButton)
                   .disabled(editor->busy.read())
                   .on_click([editor = editor, p = *pending] { confirm_delete(editor, p); }),
               button("Hủy", style::kSecondaryButton).on_click([editor = editor] { cancel_delete(editor); }));
  }
};

ui::Node graph_picker(const Editor& editor) {
  const auto& graphs = editor->graphs.state.read();
  using Kind = LoadState<CurriculumGraph>::Kind;
  if (graphs.kind == Kind::Failed) return line(style::kErrorLine, graphs.error);
  if (graphs.kind != Kind::Loaded) return line(style::kMutedLine, "Đang tải graph…");
  auto select = ui::el("select")
                    .id("curriculum-graph-select")
                    .style(style::kField)
                    .value(editor->selected_graph.read().value_or(""))
                    .on("change", [editor](const ui::Event& e) { select_graph(editor, e.value); });
  select.child(ui::el("option").attr("value", "").text("— Chọn graph —"));
  for (const auto& graph : graphs.items) select.child(graph_or_lesson_option(graph));
  return select;
}

struct GraphToolbarProps {
  Editor editor;
  bool operator==(const GraphToolbarProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const bool none = !editor->selected_graph.read();
    return ui::el("div")
        .style("background:white;border:1px solid #dee2e6;border-radius:8px;padding:0.75rem 1rem;display:flex;"
               "flex-wrap:wrap;gap:0.5rem;align-items:flex-end;")
        .child(ui::el("div")
                   .style("flex:1;min-width:12rem;")
                   .child(ui::el("label")
                              .style(style::kFieldLabel)
                              .attr("for", "curriculum-graph-select")
                              .text("Curriculum graph"),
                          graph_picker(editor)),
               button("+ Graph mới", style::kPrimaryButton).on_click([editor = editor] { new_graph_form(editor); }),
               button("Sửa", style::kSecondaryButton)
                   .disabled(none)
                   .on_click([editor = editor] { edit_graph_form(editor); }),
               button("Xóa…", style::kDangerButton)
                   .disabled(none || editor->busy.read())
                   .on_click([editor = editor] { request_delete_graph(editor); }));
  }
};

constexpr const char* kRowStyle =
    "display:flex;justify-content:space-between;gap:0.5rem;padding:0.5rem 0;border-bottom:1px solid #f1f3f5;"
    "font-size:0.85rem;";
constexpr const char* kListStyle = "list-style:none;margin:0;padding:0;overflow:auto;flex:1;";

// One row of the node list; a component, so that a list render touches only the rows whose node changed.
struct NodeRowProps {
  Editor editor;
  CurriculumNode node;
  bool operator==(const NodeRowProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("li").style(kRowStyle).child(
        ui::el("div").style("min-width:0;").child(
            ui::el("div").style("font-weight:600;").text(node.title),
            ui::el("div")
                .style("color:#6c757d;font-size:0.75rem;")
                .text(node.id + " · " + node.topic + " · " + node.difficulty),
            ui::el("div")
                .style("color:#495057;font-size:0.75rem;")
                .text(node.lesson_id ? "Lesson: " + *node.lesson_id : std::string("Chưa gắn lesson"))),
        ui::el("div").style("display:flex;gap:0.35rem;flex-shrink:0;").child(
            button("Sửa", style::kSecondaryButton).on_click([editor = editor, node = node] {
              edit_node_form(editor, node);
            }),
            button("Xóa", style::kDangerButton).on_click([editor = editor, id = node.id] {
              request_delete(editor, "node", id);
            })));
  }
};

struct EdgeRowProps {
  Editor editor;
  CurriculumEdge edge;
  bool operator==(const EdgeRowProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("li").style(kRowStyle).child(
        ui::el("div").child(ui::el("span").style("font-weight:600;").text(edge.from_node), ui::text(" → "),
                            ui::el("span").style("font-weight:600;").text(edge.to_node),
                            ui::el("span").style("color:#6c757d;").text(" (" + edge.relation + ")")),
        ui::el("div").style("display:flex;gap:0.35rem;").child(
            button("Sửa", style::kSecondaryButton).on_click([editor = editor, edge = edge] {
              edit_edge_form(editor, edge);
            }),
            button("Xóa", style::kDangerButton).on_click([editor = editor, id = edge.id] {
              request_delete(editor, "edge", id);
            })));
  }
};

// The list of a panel by the state of its load; `Row` builds one keyed row per record.
template <class Row, class T>
ui::Node record_list(const Editor& editor, const LoadState<T>& list, const char* loading, const char* empty) {
  using Kind = typename LoadState<T>::Kind;
  switch (list.kind) {
    case Kind::Idle: return line(style::kMutedLine, "Chọn graph trước.");
    case Kind::Loading: return line(style::kMutedLine, loading);
    case Kind::Failed: return line(style::kErrorLine, list.error);
    case Kind::Loaded: break;
  }
  if (list.items.empty()) return line(style::kMutedLine, empty);
  auto ul = ui::el("ul").style(kListStyle);
  for (const auto& record : list.items) ul.child(ui::component(Row{editor, record}).key(record.id));
  return ul;
}

// A panel: its title with its add button, then its list and its form.
ui::Node panel(const char* title, ui::Node add, ui::Node list, ui::Node form) {
  return ui::el("div").style(style::kPanel).child(
      ui::el("div")
          .style("display:flex;justify-content:space-between;align-items:center;")
          .child(ui::el("h3").style("margin:0;font-size:1rem;").text(title), std::move(add)),
      std::move(list), std::move(form));
}

struct NodesPanelProps {
  Editor editor;
  bool operator==(const NodesPanelProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return panel("Nodes",
                 button("+ Node", style::kPrimaryButton)
                     .disabled(!editor->selected_graph.read())
                     .on_click([editor = editor] { new_node_form(editor); }),
                 record_list<NodeRowProps>(editor, editor->nodes.state.read(), "Đang tải node…", "Chưa có node."),
                 node_form(editor));
  }
};

struct EdgesPanelProps {
  Editor editor;
  bool operator==(const EdgesPanelProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return panel("Edges",
                 button("+ Edge", style::kPrimaryButton)
                     .disabled(!editor->selected_graph.read())
                     .on_click([editor = editor] { new_edge_form(editor); }),
                 record_list<EdgeRowProps>(editor, editor->edges.state.read(), "Đang tải edge…", "Chưa có edge."),
                 edge_form(editor));
  }
};

ui::Node option(const std::string& id, const std::string& title) {
  return ui::el("option").attr("value", id).text(title + " (" + id + ")");
}

}  // namespace

ui::Node editor_view(const Editor& editor) {
  return ui::el("div").id("curriculum-tab").style(style::kPage).child(
      ui::component(StatusBoxProps{editor}), ui::component(ConfirmDeleteProps{editor}),
      ui::component(GraphToolbarProps{editor}), graph_form(editor),
      ui::el("div")
          .style("display:flex;gap:1rem;flex:1;min-height:0;align-items:stretch;flex-wrap:wrap;")
          .child(ui::component(NodesPanelProps{editor}), ui::component(EdgesPanelProps{editor})));
}

ui::Node graph_or_lesson_option(const CurriculumGraph& graph) { return option(graph.id, graph.title); }
ui::Node graph_or_lesson_option(const LessonSummary& lesson) { return option(lesson.id, lesson.title); }
ui::Node node_option(const CurriculumNode& node) { return option(node.id, node.title); }

}  // namespace app::curriculum
