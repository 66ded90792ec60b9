#pragma once
// The built-in lesson templates in the live section's template picker: the options after its placeholder and
// the change action that puts a template straight into the draft.

#include <string_view>

#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"

namespace app {

// The value of the picker's first option, which loads nothing.
inline constexpr std::string_view kNoTemplateValue = "__none__";

// One `option` per built-in template (value: its slug, text: its title), in table order.
struct TemplateOptionsProps {
  bool operator==(const TemplateOptionsProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The picker's change action with the chosen value: the template's lesson becomes the draft, the form takes its
// slug, difficulty and marker text, and the log restarts with one line. While a generation is under way
// (`generation_busy`) the status and the pack view are left as they are.
void load_lesson_template(const LiveHandles& live, std::string_view value);

}  // namespace app
