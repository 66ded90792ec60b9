#include "app/views/sections/source_intake.hpp"

namespace app {

void source_text_input(const LiveForm& form, const ui::Event& event) {
  form.source_text.set(event.value);
  form.source_name.set(std::string(kPastedSourceName));
}

void clear_source_file(const LiveForm& form) {
  form.source_text.set(std::string());
  form.source_name.set(std::string(kPastedSourceName));
}

// Reading dropped files and the file dialog come with the source reader; until then a drop and the button change
// nothing.
void drop_source_file(const LiveHandles&, const ui::Event&, ui::Spawner) {}

void pick_source_file(const LiveHandles&, ui::Platform, ui::Spawner) {}

}  // namespace app
