#include "app/views/unified_composer/book_column.hpp"

namespace app {

// Removal is built with the book's derivatives; until then the column offers none.
ui::Node BookRemoveButtonProps::render(ui::Scope&) const { return {}; }

}  // namespace app
