#pragma once
// The curriculum editor's element tree: status box, delete confirmation, graph toolbar with its picker, the graph
// form, and the nodes and edges panels with their lists and forms. Each part is a component that gets the
// signals and loads it shows and the handlers it calls, so typing in one form or loading one list renders that
// part alone.

#include "app/views/curriculum/editor_state.hpp"
#include "ui/component.hpp"

namespace app::curriculum {

// The editor as a component: its state (`use_editor`) lives as long as it is mounted.
struct CurriculumEditorProps {
  bool operator==(const CurriculumEditorProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The whole editor as its state shows it now. Uses hooks of the calling component (one stable callback per
// handler), so the caller calls it at every render, after `use_editor`.
ui::Node editor_view(ui::Scope& scope, const Editor& editor);

}  // namespace app::curriculum
