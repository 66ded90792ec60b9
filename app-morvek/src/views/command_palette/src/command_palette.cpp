/*
 * Filters the commands and builds the modal that lists them. Both public filter functions
 * lower-case the query and pass it to one shared test, which searches labels lowered the same way,
 * so the single check and the list cannot disagree. Each listed command becomes a button that
 * hands its index to the callback and then closes the palette.
 */
#include "app/views/command_palette/command_palette.hpp"

#include <string>

#include "app/views/style/command_palette.hpp"
#include "player/grading.hpp"

namespace app {

namespace {

namespace css = style::command_palette;

// The labels lower-cased (and composed, as queries are) once: they never change.
const std::array<std::string, kAppCommandLabels.size()>& lowered_labels() {
  // Built at the first call and kept until the program ends; the language makes this
  // initialization safe across threads.
  static const auto labels = [] {
    std::array<std::string, kAppCommandLabels.size()> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = player::lower_composed(kAppCommandLabels[i]);
    return out;
  }();
  return labels;
}

// Indexes 0 and 1 follow the order of kAppCommandLabels, so reordering the labels means changing
// this too.
bool hidden_in(std::size_t index, OpenAs mode) {
  return (mode == OpenAs::Author && index == 0) || (mode == OpenAs::Learner && index == 1);
}

bool matches_lowered(std::size_t index, OpenAs mode, std::string_view lowered_query) {
  // The range check guards the array access below.
  if (index >= kAppCommandLabels.size() || hidden_in(index, mode)) return false;
  return lowered_query.empty() || lowered_labels()[index].find(lowered_query) != std::string::npos;
}

}  // namespace

bool palette_command_matches(std::size_t index, OpenAs mode, std::string_view query) {
  return matches_lowered(index, mode, player::lower_composed(query));
}

std::vector<std::size_t> palette_matches(OpenAs mode, std::string_view query) {
  const std::string lowered = player::lower_composed(query);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kAppCommandLabels.size(); ++i) {
    if (matches_lowered(i, mode, lowered)) out.push_back(i);
  }
  return out;
}

ui::Node CommandPaletteProps::render(ui::Scope& s) const {
  // Created before the early return, so the query outlives renders in which the palette is closed.
  auto query = s.use_signal(std::string());
  if (!open.read()) return {};

  // Captures copies of the signals, not the props, because the handlers run after this render has
  // returned.
  auto close = [open = open, query] {
    open.set(false);
    query.set(std::string());
  };
  auto list = ui::el("div").style(css::kList);
  const std::vector<std::size_t> shown = palette_matches(mode.read(), query.read());
  for (std::size_t index : shown) {
    list.child(ui::el("button")
                   .key(std::to_string(index))
                   .style(css::kCommand)
                   .text(std::string(kAppCommandLabels[index]))
                   .on_click([cb = on_command, close, index] {
                     cb(static_cast<std::uint8_t>(index));
                     close();
                   }));
  }
  if (shown.empty()) {
    list.child(ui::el("div").style(css::kNoMatch).text("Không tìm thấy lệnh phù hợp"));
  }
  // The panel lies inside the backdrop, so its clicks would bubble up to `close`; its own click
  // entry has no handler and only stops them.
  return ui::el("div")
      .id("command-palette-backdrop")
      .style(css::kBackdrop)
      .on_click(close)
      .child(ui::el("div")
                 .id("command-palette-panel")
                 .style(css::kPanel)
                 .on("click", nullptr, {.stop_propagation = true})
                 .child(ui::el("input")
                            .id("command-palette-input")
                            .attr("type", "text")
                            .attr("placeholder", "Nhập lệnh để tìm kiếm…")
                            .value(query.read())
                            .flag("autofocus", true)
                            .style(css::kInput)
                            // Every opening mounts a fresh input, so the focus moves into it each time.
                            .focus_on_mount()
                            .on("input", [query](const ui::Event& e) { query.set(e.value); }),
                        std::move(list)));
}

}  // namespace app
