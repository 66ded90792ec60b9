#pragma once
// Pieces that the book run card and the pack card draw alike in their item rows.

#include <fmt/format.h>

#include <string>

#include "ui/node.hpp"

namespace app::item_row {

// A state badge: its text on a coloured, rounded ground.
struct Badge {
  const char* text;
  const char* colour;
};

inline ui::Node badge(const char* cls, Badge b) {
  return ui::el("span")
      .cls(cls)
      .style(fmt::format("color:white;background:{};padding:0.15rem 0.5rem;border-radius:10px;font-size:12px;"
                         "white-space:nowrap;",
                         b.colour))
      .text(b.text);
}

// The red line under an item's title that tells why it failed.
inline ui::Node error_line(const char* cls, std::string text) {
  return ui::el("div")
      .cls(cls)
      .style("color:#dc3545;font-size:12px;margin-top:0.15rem;overflow-wrap:anywhere;")
      .text(std::move(text));
}

// The small button of a row that makes its item again: red text and border on white; the caller adds the click.
inline ui::Node again_button(const char* cls, const char* text) {
  return ui::el("button")
      .cls(cls)
      .attr("type", "button")
      .style("background:white;color:#dc3545;border:1px solid #dc3545;border-radius:4px;padding:0.15rem 0.5rem;"
             "font-size:12px;cursor:pointer;white-space:nowrap;")
      .text(text);
}

}  // namespace app::item_row
