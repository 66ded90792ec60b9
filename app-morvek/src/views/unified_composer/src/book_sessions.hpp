#pragma once
// The planned sessions of the selected book, at the bottom of its details block.

#include <optional>

#include "app/views/unified_composer/composer.hpp"

namespace app {

// The session box while the book's OCR is ready and it has planned lessons (nothing otherwise): a header with the
// count and the select-all button, the progress line, and one row per planned lesson in list order. A tick is
// saved to library.json at once; a click on a row shows its source text in the OCR viewer.
ui::Node planned_sessions_box(const ComposerState& state, const BookSession& book, const std::optional<Uuid>& viewed);

}  // namespace app
