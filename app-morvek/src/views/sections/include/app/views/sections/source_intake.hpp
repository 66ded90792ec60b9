#pragma once
// How text gets into the source field and out of it: typing or pasting, a dropped file, the file dialog and the
// loaded-file strip's clear button.
//
// A dropped or chosen file is read and turned into text on a worker thread, so the window stays live while a
// large PDF or DOCX converts. Files above kSourceFileLimit are refused. While the newest read runs, and after it
// failed, a line under the field says so; every outcome is also a line of the event log. Reads do not wait for
// one another: the result of a read that a newer one has replaced, or whose source was changed meanwhile (typed
// over, cleared, a template loaded, another book selected), is dropped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"

namespace app {

// The largest source file that is read: 50 MB.
inline constexpr std::uint64_t kSourceFileLimit = 50ull * 1024 * 1024;

// Drops the result of the read under way, if any: called by everything else that writes the source (typing,
// clearing, a template, another book), since the text that now stands must not be overwritten when it ends.
void abandon_source_read(const LiveForm& form);

// Typing or pasting: the field's whole value becomes the source, named as pasted text.
void source_text_input(const LiveForm& form, const ui::Event& event);

// "🗑️ Xóa tệp": an empty source named as pasted text.
void clear_source_file(const LiveForm& form);

// A drop onto the source field (its default is prevented by the field): reads the first dropped file into the
// source and logs it; further files of the drop are ignored, a drop without files does nothing.
void drop_source_file(const LiveHandles& live, const ui::Event& event, ui::Spawner tasks);

// "📁 Chọn tệp": the native file dialog for a source document; the chosen file is read like a dropped one. A
// click while the dialog is open (the second of a double click) opens none.
void pick_source_file(const LiveHandles& live, ui::Platform platform, ui::Spawner tasks);

// The extension of a file name as the source reader takes it: the text after the last "."; empty when the name
// has no "." or its only "." is the first character ("README", ".profile").
std::string_view source_extension(std::string_view name);

// What a read of a source file gives: its text, or why it failed (the file could not be read, or its content
// could not be turned into text).
struct SourceFileText {
  enum class Kind : std::uint8_t { Text, ReadFailed, ConversionFailed };
  Kind kind = Kind::Text;
  std::string text;  // the source text, or the error message
};

// Reads `path` (blocking) and turns its content into text by the extension of `name`; `storage_root` is where
// the PDF engine is looked for. Only a regular file is read (links followed), opened without waiting, so a FIFO
// or a device fails at once; one above kSourceFileLimit, by its size or by what a read gives, fails to read with
// "file is larger than 50 MB ({:.1f} MB)".
SourceFileText read_source_file(const std::filesystem::path& path, std::string_view name,
                                const std::filesystem::path& storage_root);

// The line under the source field: "⏳ Đang đọc tệp {}…" while the newest read runs; after it failed, "❌ Không
// đọc được tệp {}: {}" until the source changes or another file is read; otherwise nothing.
struct SourceIntakeNoticeProps {
  LiveForm form;
  bool operator==(const SourceIntakeNoticeProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
