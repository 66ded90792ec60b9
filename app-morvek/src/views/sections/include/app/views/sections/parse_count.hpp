#pragma once
// The numbers typed into the composer's count fields (rotation range, maximum lesson count, page range).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/component.hpp"

namespace app {

// `text` read as an unsigned decimal number: an optional single "+", then one or more ASCII digits and nothing
// else (no sign "-", no spaces), at most `max`. Nothing when it is no such number.
[[nodiscard]] std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max);

// A number input (type "number") that shows what the author types until it is a number the field takes: `shown`
// is the text of the number it stands for, `on_input` gets every text typed, decides what the number becomes and
// returns that number's text (what `shown` will be).
// While that number stays the one the text was typed for, the typed text stands (an emptied field stays empty, a
// "-" or a stray letter stays as typed), so a refused text is never joined to the old value; once the number
// changes otherwise (another book, a template), its own text is shown again.
struct CountInputProps {
  std::string id;
  std::string shown;
  std::string style;
  std::string min = "1";
  std::optional<std::string> max = std::nullopt;
  std::optional<std::string> placeholder = std::nullopt;
  ui::Callback<std::string(const std::string&)> on_input;
  bool operator==(const CountInputProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
