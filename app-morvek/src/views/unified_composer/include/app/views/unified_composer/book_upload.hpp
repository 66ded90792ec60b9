#pragma once
// The upload button at the top of the book column.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "app/ipc/protocol.hpp"
#include "ui/component.hpp"

namespace app {

// The full-width blue upload button of the column's header, above the book select, with the last upload's error
// below it. A click clears the selection, asks for a file, imports it into its preview on a worker thread, adds
// the book to library.json, selects it and asks the daemon to plan its lessons. Of two uploads under way only
// the newest (`upload_revision`) adds its book. Its tasks run in the ComposerBackground when there is one.
struct BookUploadButtonProps {
  ui::Signal<BookLibrary> book_library;
  ui::Signal<std::optional<Uuid>> selected_book_id;
  ui::Signal<std::optional<std::string>> page_render_error;
  ui::Signal<bool> book_uploading;
  ui::Signal<std::uint64_t> upload_revision;
  ui::Signal<std::optional<std::string>> upload_error;  // shown under the button
  ui::Signal<std::optional<Uuid>> uploaded_book;        // the book added, for the composer shown when it ends
  // Whether the file dialog of an upload is open: a click meanwhile (the second of a double click, which comes
  // before the dialog shows) opens no second dialog.
  std::shared_ptr<bool> dialog_open;
  ui::Signal<std::uint64_t> library_revision;  // raised after the book is saved
  ui::Coroutine<DaemonRequest> generation_coroutine;

  bool operator==(const BookUploadButtonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The title of a picked book file: its name without the last extension, invalid UTF-8 replaced; empty when the
// path names no file.
std::string book_title_from_path(const std::filesystem::path& path);

}  // namespace app
