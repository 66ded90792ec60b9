#include "app/views/sections/template_select.hpp"

namespace app {

// The template table comes with its own module; until then the picker offers only its placeholder.
ui::Node TemplateOptionsProps::render(ui::Scope&) const { return {}; }

void load_lesson_template(const LiveHandles&, std::string_view) {}

}  // namespace app
