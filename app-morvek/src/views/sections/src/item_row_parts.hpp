#pragma once
// Pieces that the book run card and the pack card draw alike in their item rows.

#include <string>
#include <string_view>

#include "ui/node.hpp"

namespace app::item_row {

// A state badge: its text on the state's ground (one of the badge styles of the sections' style vocabulary).
struct Badge {
  const char* text;
  std::string_view look;
};

ui::Node badge(const char* cls, Badge b);

// The red line under an item's title that tells why it failed.
ui::Node error_line(const char* cls, std::string text);

// The small button of a row that makes its item again: red text and border on white; the caller adds the click.
ui::Node again_button(const char* cls, const char* text);

}  // namespace app::item_row
