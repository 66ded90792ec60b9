#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "app/views/curriculum/editor_actions.hpp"
#include "app/views/curriculum/editor_view.hpp"
#include "styles.hpp"

namespace app::curriculum {

namespace {

using style::button;
using style::field;
using style::line;

constexpr std::array<std::string_view, 3> kDifficulties{"beginner", "intermediate", "advanced"};
constexpr std::array<std::string_view, 3> kRelations{"prerequisite", "recommended", "related"};

// A controlled text input: it shows the signal and writes every keystroke into it unchanged.
ui::Node text_input(const ui::Signal<std::string>& text) {
  return ui::el("input").style(style::kField).value(text.read()).on("input", [text](const ui::Event& e) {
    text.set(e.value);
  });
}

// A controlled select of `options` (built by the caller) that writes the chosen value into the signal.
ui::Node select(const ui::Signal<std::string>& chosen, std::vector<ui::Node> options) {
  return ui::el("select")
      .style(style::kField)
      .value(chosen.read())
      .on("change", [chosen](const ui::Event& e) { chosen.set(e.value); })
      .children(std::move(options));
}

std::vector<ui::Node> word_options(const std::array<std::string_view, 3>& words) {
  std::vector<ui::Node> options;
  for (auto word : words) options.push_back(ui::el("option").attr("value", std::string(word)).text(std::string(word)));
  return options;
}

ui::Node placeholder(const char* text) { return ui::el("option").attr("value", "").text(text); }

// The save button (disabled while `disabled`) and the cancel button of a form.
ui::Node form_buttons(const char* save, bool disabled, std::function<void()> on_save,
                      std::function<void()> on_cancel) {
  return ui::el("div").style("display:flex;gap:0.5rem;").child(
      button(save, style::kPrimaryButton).disabled(disabled).on_click(std::move(on_save)),
      button("Hủy", style::kSecondaryButton).on_click(std::move(on_cancel)));
}

constexpr const char* kEndsMissing = "Chọn cả From node và To node trước khi lưu edge.";

constexpr const char* kSubForm =
    "background:#f8f9fa;border:1px solid #e9ecef;border-radius:6px;padding:0.6rem;display:flex;"
    "flex-direction:column;gap:0.4rem;";

struct GraphFormProps {
  Editor editor;
  bool operator==(const GraphFormProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const EditorState& e = *editor;
    const FormMode mode = e.graph_form_mode.read();
    if (mode == FormMode::Closed) return {};
    return ui::el("div")
        .style("background:#f8f9fa;border:1px solid #dee2e6;border-radius:8px;padding:0.75rem;display:grid;"
               "grid-template-columns:repeat(auto-fit,minmax(10rem,1fr));gap:0.5rem;align-items:end;")
        .child(mode == FormMode::Create ? field("ID (slug)", text_input(e.graph_form_id)) : ui::Node(),
               field("Title", text_input(e.graph_form_title)), field("Domain", text_input(e.graph_form_domain)),
               form_buttons("Lưu graph", e.busy.read(), [editor = editor] { submit_graph_form(editor); },
                            [editor = editor] { close_graph_form(editor); }));
  }
};

ui::Node lesson_picker(const EditorState& e) {
  const auto& lessons = e.lessons.state.read();
  using Kind = LoadState<LessonSummary>::Kind;
  if (lessons.kind == Kind::Failed) return line(style::kSmallErrorLine, lessons.error);
  if (lessons.kind != Kind::Loaded) return line(style::kSmallMutedLine, "Đang tải lesson…");
  std::vector<ui::Node> options;
  options.push_back(placeholder("— không gắn —"));
  for (const auto& lesson : lessons.items) options.push_back(graph_or_lesson_option(lesson));
  return select(e.node_form_lesson_id, std::move(options));
}

struct NodeFormProps {
  Editor editor;
  bool operator==(const NodeFormProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const EditorState& e = *editor;
    const FormMode mode = e.node_form_mode.read();
    if (mode == FormMode::Closed) return {};
    return ui::el("div").style(kSubForm).child(
        mode == FormMode::Create ? field("ID (slug)", text_input(e.node_form_id))
                                 : line(style::kSmallInfoLine, "ID: " + e.node_form_id.read()),
        field("Topic", text_input(e.node_form_topic)), field("Title", text_input(e.node_form_title)),
        field("Difficulty", select(e.node_form_difficulty, word_options(kDifficulties))),
        field("Tags (comma-separated)", text_input(e.node_form_tags)), field("Lesson", lesson_picker(e)),
        form_buttons("Lưu node", e.busy.read() || !e.selected_graph.read(),
                     [editor = editor] { submit_node_form(editor); }, [editor = editor] { close_node_form(editor); }));
  }
};

ui::Node end_picker(const EditorState& e, const ui::Signal<std::string>& end) {
  const auto& nodes = e.nodes.state.read();
  if (nodes.kind != LoadState<CurriculumNode>::Kind::Loaded) return line(style::kSmallMutedLine, "Cần có node.");
  std::vector<ui::Node> options;
  options.push_back(placeholder("— chọn —"));
  for (const auto& node : nodes.items) options.push_back(node_option(node));
  return select(end, std::move(options));
}

struct EdgeFormProps {
  Editor editor;
  bool operator==(const EdgeFormProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const EditorState& e = *editor;
    const FormMode mode = e.edge_form_mode.read();
    if (mode == FormMode::Closed) return {};
    ui::Node ends;
    if (mode == FormMode::Create) {
      std::vector<ui::Node> pickers;
      pickers.push_back(field("From node", end_picker(e, e.edge_form_from)));
      pickers.push_back(field("To node", end_picker(e, e.edge_form_to)));
      ends = ui::fragment(std::move(pickers));
    } else if (const auto& id = e.edge_form_edit_id.read()) {
      ends = line(style::kSmallInfoLine,
                  "Edge: " + *id + " (" + e.edge_form_from.read() + " → " + e.edge_form_to.read() + ")");
    }
    const bool ends_missing = e.edge_form_from.read().empty() || e.edge_form_to.read().empty();
    const bool refused = mode == FormMode::Create && e.edge_form_ends_refused.read() && ends_missing;
    return ui::el("div").style(kSubForm).child(
        std::move(ends), field("Relation", select(e.edge_form_relation, word_options(kRelations))),
        form_buttons("Lưu edge", e.busy.read() || !e.selected_graph.read(),
                     [editor = editor] { submit_edge_form(editor); }, [editor = editor] { close_edge_form(editor); }),
        refused ? line(style::kSmallErrorLine, kEndsMissing) : ui::Node());
  }
};

}  // namespace

ui::Node graph_form(const Editor& editor) { return ui::component(GraphFormProps{editor}); }
ui::Node node_form(const Editor& editor) { return ui::component(NodeFormProps{editor}); }
ui::Node edge_form(const Editor& editor) { return ui::component(EdgeFormProps{editor}); }

}  // namespace app::curriculum
