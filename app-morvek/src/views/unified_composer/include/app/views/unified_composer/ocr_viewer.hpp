#pragma once
// The OCR text viewer above the sections: while the selected book's OCR is ready and it has planned lessons, the
// source text of the planned session chosen in the session list (its order, title and word count over it), or a
// hint to choose one.

#include <optional>

#include "app/book/library/records.hpp"
#include "ui/component.hpp"

namespace app {

struct OcrViewerProps {
  BookSession book;
  std::optional<Uuid> viewed;  // the chosen planned session

  bool operator==(const OcrViewerProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
