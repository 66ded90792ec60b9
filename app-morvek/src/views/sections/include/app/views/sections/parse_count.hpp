#pragma once
// The numbers typed into the composer's count fields (rotation range, maximum lesson count, page range).

#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

// `text` read as an unsigned decimal number: an optional single "+", then one or more ASCII digits and nothing
// else (no sign "-", no spaces), at most `max`. Nothing when it is no such number.
[[nodiscard]] std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max);

}  // namespace app
