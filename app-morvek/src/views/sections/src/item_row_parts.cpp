/*
 * Builds the three small nodes that item rows share: the look is fixed here or carried by the
 * badge, while the caller gives class and text.
 */
#include "item_row_parts.hpp"

#include "app/views/style/sections.hpp"

namespace app::item_row {

ui::Node badge(const char* cls, Badge b) { return ui::el("span").cls(cls).style(std::string(b.look)).text(b.text); }

ui::Node error_line(const char* cls, std::string text) {
  return ui::el("div").cls(cls).style(style::sections::kItemError).text(std::move(text));
}

ui::Node again_button(const char* cls, const char* text) {
  return ui::el("button").cls(cls).attr("type", "button").style(style::sections::kItemAgain).text(text);
}

}  // namespace app::item_row
