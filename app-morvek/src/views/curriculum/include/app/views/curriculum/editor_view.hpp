#pragma once
// The curriculum editor's element tree: status box, delete confirmation, graph toolbar with its picker, the graph
// form, and the nodes and edges panels with their lists and forms. Every element is styled inline.

#include "app/views/curriculum/editor_state.hpp"
#include "ui/node.hpp"

namespace app::curriculum {

// The whole editor as the state shows it now.
ui::Node editor_view(const Editor& editor);

// The forms, each shown only while its mode is not Closed.
ui::Node graph_form(const Editor& editor);
ui::Node node_form(const Editor& editor);
ui::Node edge_form(const Editor& editor);

// One option of a select: the record's id as value, "{title} ({id})" as text.
ui::Node graph_or_lesson_option(const CurriculumGraph& graph);
ui::Node graph_or_lesson_option(const LessonSummary& lesson);
ui::Node node_option(const CurriculumNode& node);

}  // namespace app::curriculum
