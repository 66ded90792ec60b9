#pragma once
// The small element builders the curriculum editor's parts share.

#include <string>

#include "app/views/curriculum/editor_state.hpp"
#include "app/views/style/curriculum.hpp"
#include "ui/node.hpp"

namespace app::curriculum::elements {

namespace css = style::curriculum;

// A one-line note: a "p" in one of the line styles.
inline ui::Node line(std::string style, std::string text) {
  return ui::el("p").style(std::move(style)).text(std::move(text));
}

// A button with its text and style.
inline ui::Node button(std::string text, std::string style) {
  return ui::el("button").style(std::move(style)).text(std::move(text));
}

// A label in the field label style above its control, the two in a div of their own.
inline ui::Node field(std::string label, ui::Node control) {
  return ui::el("div").child(ui::el("label").style(css::kFieldLabel).text(std::move(label)), std::move(control));
}

// One option of a select: the record's id as value, "{title} ({id})" as text.
inline ui::Node option(const std::string& id, const std::string& title) {
  return ui::el("option").attr("value", id).text(title + " (" + id + ")");
}
template <class Record>
ui::Node option(const Record& record) {
  return option(record.id, record.title);
}

}  // namespace app::curriculum::elements
