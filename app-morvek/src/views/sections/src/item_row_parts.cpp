#include "item_row_parts.hpp"

#include <fmt/format.h>

namespace app::item_row {

ui::Node badge(const char* cls, Badge b) {
  return ui::el("span")
      .cls(cls)
      .style(fmt::format("color:white;background:{};padding:0.15rem 0.5rem;border-radius:10px;font-size:12px;"
                         "white-space:nowrap;",
                         b.colour))
      .text(b.text);
}

ui::Node error_line(const char* cls, std::string text) {
  return ui::el("div")
      .cls(cls)
      .style("color:#dc3545;font-size:12px;margin-top:0.15rem;overflow-wrap:anywhere;")
      .text(std::move(text));
}

ui::Node again_button(const char* cls, const char* text) {
  return ui::el("button")
      .cls(cls)
      .attr("type", "button")
      .style("background:white;color:#dc3545;border:1px solid #dc3545;border-radius:4px;padding:0.15rem 0.5rem;"
             "font-size:12px;cursor:pointer;white-space:nowrap;")
      .text(text);
}

}  // namespace app::item_row
