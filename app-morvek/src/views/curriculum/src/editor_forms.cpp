#include "editor_forms.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "elements.hpp"

namespace app::curriculum {

namespace {

using elements::button;
using elements::field;
using elements::line;
using elements::option;
namespace css = style::curriculum;

constexpr std::array<std::string_view, 3> kDifficulties{"beginner", "intermediate", "advanced"};
constexpr std::array<std::string_view, 3> kRelations{"prerequisite", "recommended", "related"};

// A controlled text input: it shows the signal and writes every keystroke into it unchanged.
ui::Node text_input(const ui::Signal<std::string>& text) {
  return ui::el("input").style(css::kField).value(text.read()).on("input", [text](const ui::Event& e) {
    text.set(e.value);
  });
}

bool offers(const std::vector<ui::Node>& options, const std::string& value) {
  for (const auto& o : options)
    for (const auto& a : o.attrs())
      if (a.name == "value" && a.value == value) return true;
  return false;
}

// A controlled select of `options` (built by the caller) that writes the chosen value into the signal. A record
// read from the database may hold a value that no option offers (a level or relation written by another tool, a
// lesson no longer listed): it gets an option of its own at the end, so that the select shows what the record
// holds and what a save keeps, rather than a blank that looks like "none".
ui::Node select(const ui::Signal<std::string>& chosen, std::vector<ui::Node> options) {
  const std::string& value = chosen.read();
  if (!offers(options, value)) options.push_back(ui::el("option").attr("value", value).text(value));
  return ui::el("select")
      .style(css::kField)
      .value(value)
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
ui::Node form_buttons(const char* save, bool disabled, const FormActions& actions) {
  return ui::el("div").style(css::kFormButtons).child(
      button(save, css::kPrimaryButton).disabled(disabled).on_click([on_save = actions.save] { on_save(); }),
      button("Hủy", css::kSecondaryButton).on_click([on_close = actions.close] { on_close(); }));
}

constexpr const char* kEndsMissing = "Chọn cả From node và To node trước khi lưu edge.";

// Before the lessons are there the picker is a note, in the small line styles the forms use.
const LoadLines kLessonLines{"Đang tải lesson…", "Đang tải lesson…", css::kSmallMutedLine, css::kSmallErrorLine};

ui::Node lesson_picker(const NodeFormProps& p) {
  return draw_load_state(shown(p.lessons), kLessonLines, [&](const std::vector<LessonSummary>& lessons) {
    std::vector<ui::Node> options;
    options.push_back(placeholder("— không gắn —"));
    for (const auto& lesson : lessons) options.push_back(option(lesson));
    return select(p.form.lesson_id, std::move(options));
  });
}

ui::Node end_picker(const std::vector<CurriculumNode>* nodes, const ui::Signal<std::string>& end) {
  // The ends are picked from a loaded node list only; a list still loading or failed says so in one line.
  if (nodes == nullptr) return line(css::kSmallMutedLine, "Cần có node.");
  std::vector<ui::Node> options;
  options.push_back(placeholder("— chọn —"));
  for (const auto& node : *nodes) options.push_back(option(node));
  return select(end, std::move(options));
}

}  // namespace

ui::Node GraphFormProps::render(ui::Scope&) const {
  const FormMode mode = form.mode.read();
  if (mode == FormMode::Closed) return {};
  return ui::el("div").style(css::kGraphForm).child(
      mode == FormMode::Create ? field("ID (slug)", text_input(form.id)) : ui::Node(),
      field("Title", text_input(form.title)), field("Domain", text_input(form.domain)),
      form_buttons("Lưu graph", busy.read(), actions));
}

ui::Node NodeFormProps::render(ui::Scope&) const {
  const FormMode mode = form.mode.read();
  if (mode == FormMode::Closed) return {};
  return ui::el("div").style(css::kSubForm).child(
      mode == FormMode::Create ? field("ID (slug)", text_input(form.id))
                               : line(css::kSmallInfoLine, "ID: " + form.id.read()),
      field("Topic", text_input(form.topic)), field("Title", text_input(form.title)),
      field("Difficulty", select(form.difficulty, word_options(kDifficulties))),
      field("Tags (comma-separated)", text_input(form.tags)), field("Lesson", lesson_picker(*this)),
      form_buttons("Lưu node", busy.read() || !selected_graph.read(), actions));
}

ui::Node EdgeFormProps::render(ui::Scope&) const {
  const FormMode mode = form.mode.read();
  if (mode == FormMode::Closed) return {};
  ui::Node ends;
  if (mode == FormMode::Create) {
    const auto nodes = shown(contents, selected_graph.read()).nodes;
    const auto* loaded = nodes.kind == LoadState<CurriculumNode>::Kind::Loaded ? &nodes.items : nullptr;
    std::vector<ui::Node> pickers;
    pickers.push_back(field("From node", end_picker(loaded, form.from)));
    pickers.push_back(field("To node", end_picker(loaded, form.to)));
    ends = ui::fragment(std::move(pickers));
  } else if (const auto& id = form.edit_id.read()) {
    ends = line(css::kSmallInfoLine, "Edge: " + *id + " (" + form.from.read() + " → " + form.to.read() + ")");
  }
  const bool ends_missing = form.from.read().empty() || form.to.read().empty();
  const bool refused = mode == FormMode::Create && form.ends_refused.read() && ends_missing;
  return ui::el("div").style(css::kSubForm).child(
      std::move(ends), field("Relation", select(form.relation, word_options(kRelations))),
      form_buttons("Lưu edge", busy.read() || !selected_graph.read(), actions),
      refused ? line(css::kSmallErrorLine, kEndsMissing) : ui::Node());
}

}  // namespace app::curriculum
