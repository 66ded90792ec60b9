#pragma once
// The pieces of the book column below its heading: the upload button, the removal button of the selected book
// and the details block with the page preview, the page range, the OCR status and the planned sessions. Each
// acts on the composer's state; every change of library.json goes through apply_library_change.

#include "app/views/unified_composer/composer.hpp"

namespace app {

// The full-width blue upload button of the column's header, above the book select.
struct BookUploadButtonProps {
  ComposerState state;
  bool operator==(const BookUploadButtonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The removal button, right after the column's header, while a book id is selected.
struct BookRemoveButtonProps {
  ComposerState state;
  bool operator==(const BookRemoveButtonProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The selected book's details, below the removal button, while the library has the selected book.
struct BookDetailsProps {
  ComposerState state;
  bool operator==(const BookDetailsProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
