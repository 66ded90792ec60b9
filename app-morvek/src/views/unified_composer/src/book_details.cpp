#include "app/views/unified_composer/book_column.hpp"

namespace app {

// The details block and its page preview are built with the PDF page renderer; until then the column ends with
// the book select and no page is rendered.
ui::Node BookDetailsProps::render(ui::Scope&) const { return {}; }

void open_pdf_preview(const ComposerState&) {}

}  // namespace app
