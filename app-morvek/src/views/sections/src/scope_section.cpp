#include "app/views/sections/scope_section.hpp"

#include <fmt/format.h>

#include "app/views/sections/parse_count.hpp"

namespace app {

namespace {

constexpr const char* kHeading = "font-weight:600;font-size:14px;color:#343a40;";
constexpr const char* kNote = "margin:0;padding:0.4rem 0.6rem;border-radius:4px;font-size:13px;";

// Ticked rows and the chosen style row are blue, the others white.
std::string row_style(const char* shape, bool on) {
  return fmt::format("{}border:1px solid {};border-radius:4px;cursor:pointer;background:{};", shape,
                     on ? "#0d6efd" : "#dee2e6", on ? "#e7f5ff" : "white");
}

ui::Node count_line(std::size_t n) {
  if (n == 0) {
    return ui::el("div")
        .style(std::string(kNote) + "background:#ffc9c9;color:#842029;")
        .text("❌ Vui lòng chọn ít nhất 1 loại khối.");
  }
  if (n == 1) {
    return ui::el("div")
        .style(std::string(kNote) + "background:#fff3bf;color:#5c4400;")
        .text("⚠️ Chỉ chọn 1 loại khối — bài học sẽ kém đa dạng. Bạn có muốn tiếp tục?");
  }
  return ui::el("p").style("margin:0;color:#6c757d;font-size:13px;").text(fmt::format("Đã bật {}/11 loại khối", n));
}

}  // namespace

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

  auto grid = ui::el("div").style("display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:0.4rem;");
  for (const auto& [tag, label] : kBlockTypeOptions) {
    const bool on = enabled.contains(std::string(tag));
    grid.child(ui::el("label")
                   .key(std::string(tag))
                   .style(row_style("display:flex;align-items:center;gap:0.4rem;padding:0.4rem 0.6rem;", on))
                   .child(ui::el("input")
                              .attr("type", "checkbox")
                              .attr("data-tag", std::string(tag))
                              .checked(on)
                              .on("change", [set = enabled_block_types, tag = tag] { scope_toggle_block_type(set, tag); }),
                          ui::el("span").style("font-size:14px;").text(std::string(label))));
  }

  auto styles = ui::el("div").style("display:flex;flex-direction:column;gap:0.4rem;");
  for (const auto& [value, label] : kPedagogyStyleOptions) {
    const bool on = style == value;
    styles.child(ui::el("label")
                     .key(std::string(value))
                     .style(row_style("display:flex;align-items:center;gap:0.5rem;padding:0.5rem 0.75rem;", on))
                     .child(ui::el("input")
                                .attr("type", "radio")
                                .attr("name", "pedagogy_style")
                                .value(std::string(value))
                                .checked(on)
                                .on("change", [sig = pedagogy_style, value = value] { sig.set(std::string(value)); }))
                     .text(std::string(label)));
  }

  const std::string shown = std::to_string(rotations);
  return ui::el("div")
      .id("scope-section")
      .style("display:flex;flex-direction:column;gap:1rem;")
      .child(ui::el("div")
                 .style("display:flex;flex-direction:column;gap:0.5rem;")
                 .child(ui::el("div").style(kHeading).text("Các loại khối bài học cần bao gồm"), std::move(grid),
                        count_line(enabled.size())),
             ui::el("div")
                 .style("display:flex;flex-direction:column;gap:0.4rem;")
                 .child(ui::el("div").style(kHeading).text("Số lượt xoay vòng cho mỗi khái niệm"),
                        ui::el("div")
                            .style("display:flex;align-items:center;gap:0.75rem;")
                            .child(ui::el("input")
                                       .id("scope-rotation-count")
                                       .attr("type", "range")
                                       .attr("min", "3")
                                       .attr("max", "10")
                                       .attr("step", "1")
                                       .style("flex:1;accent-color:#0d6efd;")
                                       .value(shown)
                                       .on("input",
                                           [sig = rotation_count](const ui::Event& e) {
                                             if (auto n = parse_count(e.value, 255))
                                               sig.set(static_cast<std::uint8_t>(*n));
                                           }),
                                   ui::el("span")
                                       .id("scope-rotation-value")
                                       .style("font-weight:700;font-variant-numeric:tabular-nums;min-width:1em;"
                                              "text-align:center;")
                                       .text(shown)),
                        ui::el("p")
                            .style("margin:0;color:#6c757d;font-size:13px;")
                            .text("Mỗi khái niệm sẽ có bấy nhiêu biến thể thực hành để luyện tập lặp lại ngắt "
                                  "quãng.")),
             ui::el("div")
                 .style("display:flex;flex-direction:column;gap:0.5rem;")
                 .child(ui::el("div").style(kHeading).text("Phong cách sư phạm"), std::move(styles)));
}

}  // namespace app
