#pragma once
// A long list drawn as a window of its items: only the items in and near the visible part are elements, with empty
// space standing in for the items above and below. Items have one fixed height (`pitch_px`, the space below an item
// included), so that a scroll offset tells which items are in view; the window moves in steps of `step` items, so
// that a scroll of a few pixels draws nothing new.
//
//   constexpr ScrollWindow kWindow{.pitch_px = 40, .step = 10};
//   auto start = s.use_signal(std::size_t{0});
//   const auto shown = kWindow.range(total, 60, start.read());
//   list.children(kWindow.children(shown, total, [&](std::size_t i) { return item(i); }))
//       .on("scroll", kWindow.on_scroll(start));

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ui/node.hpp"
#include "ui/signal.hpp"

namespace app {

struct ScrollWindow {
  int pitch_px = 0;       // the height of one item and the space below it
  std::size_t step = 10;  // the window begins at a multiple of this many items

  // The items drawn, [start, end).
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
  };

  // The window of up to `size` items of `total` that begins at `wanted`, or as near it as the list's length allows
  // (a list that got shorter pulls the window back so that it stays full).
  constexpr Range range(std::size_t total, std::size_t size, std::size_t wanted) const {
    const std::size_t last_start = total > size ? total - size : 0;
    const std::size_t start = std::min(wanted, last_start);
    return {start, std::min(total, start + size)};
  }

  // Where the window begins for the scroll offset `y` (pixels from the top; negative as 0): a step above the step
  // of the first item in view, so that some items are ready above it too.
  constexpr std::size_t start_for(double y) const {
    const auto first_in_view = static_cast<std::size_t>(std::max(0.0, y) / pitch_px);
    const std::size_t at = first_in_view / step * step;
    return at >= step ? at - step : 0;
  }

  // The empty space that stands for `items` items, keyed `key`.
  ui::Node spacer(const char* key, std::size_t items) const {
    return ui::el("div").key(key).style("height:" + std::to_string(items * static_cast<std::size_t>(pitch_px)) + "px;");
  }

  // The list's children for the items of `shown` of `total`: the space above ("above"), `item(i)` for each item in
  // order, the space below ("below").
  template <class Item>
  std::vector<ui::Node> children(Range shown, std::size_t total, Item&& item) const {
    std::vector<ui::Node> out;
    out.reserve(shown.end - shown.start + 2);
    out.push_back(spacer("above", shown.start));
    for (std::size_t i = shown.start; i < shown.end; ++i) out.push_back(item(i));
    out.push_back(spacer("below", total - shown.end));
    return out;
  }

  // The list's "scroll" handler: moves the window's start in `start`, which it writes only when that changes.
  auto on_scroll(ui::Signal<std::size_t> start) const {
    return [window = *this, start = std::move(start)](const ui::Event& e) {
      const std::size_t wanted = window.start_for(e.y);
      if (wanted != start.peek()) start.set(wanted);
    };
  }
};

}  // namespace app
