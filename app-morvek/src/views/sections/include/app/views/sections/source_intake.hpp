#pragma once
// How text gets into the source field and out of it: typing or pasting, a dropped file, the file dialog and the
// loaded-file strip's clear button.

#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"

namespace app {

// Typing or pasting: the field's whole value becomes the source, named as pasted text.
void source_text_input(const LiveForm& form, const ui::Event& event);

// "🗑️ Xóa tệp": an empty source named as pasted text.
void clear_source_file(const LiveForm& form);

// A drop onto the source field (its default is prevented by the field): reads the first dropped file into the
// source and logs it. Renders through the form's signals only.
void drop_source_file(const LiveHandles& live, const ui::Event& event, ui::Spawner tasks);

// "📁 Chọn tệp": the native file dialog for a source document.
void pick_source_file(const LiveHandles& live, ui::Platform platform, ui::Spawner tasks);

}  // namespace app
