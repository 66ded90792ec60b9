#include "app/views/sections/book_run_card.hpp"

namespace app {

// Both are built with the book runs; until then their place stays empty.
ui::Node BookRunCardProps::render(ui::Scope&) const { return {}; }

ui::Node BookGenerationBoxProps::render(ui::Scope&) const { return {}; }

}  // namespace app
