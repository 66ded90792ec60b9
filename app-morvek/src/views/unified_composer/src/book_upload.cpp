#include "app/views/unified_composer/book_column.hpp"

namespace app {

// The upload is built with the book import and planning; until then the header has no button.
ui::Node BookUploadButtonProps::render(ui::Scope&) const { return {}; }

}  // namespace app
