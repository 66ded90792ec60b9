/*
 * Draws the form that sets a lesson's scope: which block types it includes, how many rotations
 * each concept gets, and the teaching style. The component keeps no state of its own: it reads
 * three signals from its props, and every input writes straight back to one of them. What the
 * controls show therefore comes from the signals, not from what the browser last had. The block
 * types and styles are laid out from tables, so their order on screen is the tables' order.
 */
#include "app/views/sections/scope_section.hpp"

#include <fmt/format.h>

#include "app/views/sections/parse_count.hpp"
#include "app/views/style/sections.hpp"

namespace app {

namespace {

namespace css = style::sections;

// Zero blocks give an error, one gives a warning, and two or more give the plain count. The 11 is
// part of the text and isn't taken from `kBlockTypeOptions`, so a change in that table's length
// needs a change here.
ui::Node count_line(std::size_t n) {
  if (n == 0) return ui::el("div").style(css::kCountNone).text("❌ Vui lòng chọn ít nhất 1 loại khối.");
  if (n == 1) {
    return ui::el("div")
        .style(css::kCountOne)
        .text("⚠️ Chỉ chọn 1 loại khối — bài học sẽ kém đa dạng. Bạn có muốn tiếp tục?");
  }
  return ui::el("p").style(css::kMutedLine).text(fmt::format("Đã bật {}/11 loại khối", n));
}

}  // namespace

// Flips membership by what the set holds at the moment of the write, not by the checkbox's own
// state, so two calls with one tag leave the set as it was. The signal is a handle taken by value;
// the write still reaches the set the form reads.
void scope_toggle_block_type(ui::Signal<BlockTypeSet> set, std::string_view tag) {
  set.with_mut([&](BlockTypeSet& s) {
    if (auto it = s.find(std::string(tag)); it != s.end()) s.erase(it);
    else s.emplace(tag);
  });
}

ui::Node ScopeSectionProps::render(ui::Scope&) const {
  const BlockTypeSet& enabled = enabled_block_types.read();
  const std::uint8_t rotations = rotation_count.read();
  const std::string& style = pedagogy_style.read();

  auto grid = ui::el("div").style(css::kKindGrid);
  // Each handler captures its own copy of `tag`, because the loop's binding is gone by the time
  // the box is changed.
  for (const auto& [tag, label] : kBlockTypeOptions) {
    const bool on = enabled.contains(std::string(tag));
    grid.child(ui::el("label")
                   .key(std::string(tag))
                   .style(css::either(on, css::kKindRowOn, css::kKindRowOff))
                   .child(ui::el("input")
                              .attr("type", "checkbox")
                              .attr("data-tag", std::string(tag))
                              .checked(on)
                              .on("change", [set = enabled_block_types, tag = tag] { scope_toggle_block_type(set, tag); }),
                          ui::el("span").style(css::kKindLabel).text(std::string(label))));
  }

  auto styles = ui::el("div").style(css::kColumn04);
  for (const auto& [value, label] : kPedagogyStyleOptions) {
    // Compared by the stored value, not the label. A style that matches no entry leaves every
    // radio button unchecked.
    const bool on = style == value;
    styles.child(ui::el("label")
                     .key(std::string(value))
                     .style(css::either(on, css::kStyleRowOn, css::kStyleRowOff))
                     .child(ui::el("input")
                                .attr("type", "radio")
                                .attr("name", "pedagogy_style")
                                .value(std::string(value))
                                .checked(on)
                                .on("change", [sig = pedagogy_style, value = value] { sig.set(std::string(value)); }))
                     .text(std::string(label)));
  }

  // `std::to_string` takes the 8-bit count as an int, so 7 becomes the text "7" and not the
  // character with code 7. The slider and the number beside it share this text and can't disagree.
  const std::string shown = std::to_string(rotations);
  return ui::el("div")
      .id("scope-section")
      .style(css::kColumn1)
      .child(ui::el("div")
                 .style(css::kColumn05)
                 .child(ui::el("div").style(css::kScopeHeading).text("Các loại khối bài học cần bao gồm"), std::move(grid),
                        count_line(enabled.size())),
             ui::el("div")
                 .style(css::kColumn04)
                 .child(ui::el("div").style(css::kScopeHeading).text("Số lượt xoay vòng cho mỗi khái niệm"),
                        ui::el("div")
                            .style(css::kRotationRow)
                            .child(ui::el("input")
                                       .id("scope-rotation-count")
                                       .attr("type", "range")
                                       .attr("min", "3")
                                       .attr("max", "10")
                                       .attr("step", "1")
                                       .style(css::kRotationRange)
                                       .value(shown)
                                       .on("input",
                                           [sig = rotation_count](const ui::Event& e) {
                                             // The limit of 255 is the largest value
                                             // `std::uint8_t` holds, so the cast below loses
                                             // nothing: "7" is stored as 7, while "256", an empty
                                             // text or "3.5" is refused and the signal keeps its
                                             // last count. The slider's range of 3 to 10 is set by
                                             // its attributes, not by this check.
                                             if (auto n = parse_count(e.value, 255))
                                               sig.set(static_cast<std::uint8_t>(*n));
                                           }),
                                   ui::el("span")
                                       .id("scope-rotation-value")
                                       .style(css::kRotationValue)
                                       .text(shown)),
                        ui::el("p")
                            .style(css::kMutedLine)
                            .text("Mỗi khái niệm sẽ có bấy nhiêu biến thể thực hành để luyện tập lặp lại ngắt "
                                  "quãng.")),
             ui::el("div")
                 .style(css::kColumn05)
                 .child(ui::el("div").style(css::kScopeHeading).text("Phong cách sư phạm"), std::move(styles)));
}

}  // namespace app
