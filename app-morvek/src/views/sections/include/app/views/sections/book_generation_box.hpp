#pragma once
// The book generation box, in the place after the generate button while the selected book has no current run.

#include <optional>

#include "app/book/library/records.hpp"
#include "ui/component.hpp"

namespace app {

// The errored or generating state of the selected book, or nothing. The progress is a fraction and shows as a
// whole percentage ("🔄 Đang tạo sách: 50%").
struct BookGenerationBoxProps {
  ui::Signal<std::optional<BookGenerationState>> generation_state;
  bool operator==(const BookGenerationBoxProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
