#pragma once
// The curriculum editor's three forms, parts of its view (editor_view.hpp): each a component shown only while
// its mode is not Closed.

#include <optional>
#include <string>

#include "app/views/curriculum/editor_state.hpp"
#include "ui/component.hpp"

namespace app::curriculum {

// A form's two buttons: "Lưu …" and "Hủy".
struct FormActions {
  ui::Callback<void()> save;
  ui::Callback<void()> close;
  bool operator==(const FormActions&) const = default;
};

struct GraphFormProps {
  GraphFormFields form;
  ui::Signal<bool> busy;  // disables the save
  FormActions actions;
  bool operator==(const GraphFormProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

struct NodeFormProps {
  NodeFormFields form;
  ui::Signal<bool> busy;
  ui::Signal<std::optional<std::string>> selected_graph;  // the save needs one
  ui::Resource<LoadState<LessonSummary>> lessons;          // the lesson picker's options
  FormActions actions;
  bool operator==(const NodeFormProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

struct EdgeFormProps {
  EdgeFormFields form;
  ui::Signal<bool> busy;
  ui::Signal<std::optional<std::string>> selected_graph;
  ui::Resource<GraphContents> contents;  // the nodes the ends are picked from
  FormActions actions;
  bool operator==(const EdgeFormProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app::curriculum
