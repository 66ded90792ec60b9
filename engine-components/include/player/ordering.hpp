#pragma once
// The deterministic start order of ordering blocks and the one move primitive of the drag-order block.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lesson.hpp"

namespace player {

// The FNV-1a 64 hash of the seed text with the lowest bit set, so the generator state is always odd.
std::uint64_t shuffle_seed(std::string_view seed_text);

// Fisher-Yates from the back, driven by the LCG state = state * 0x5851f42d4c957f2d + 1 (stepped before each draw)
// from `shuffle_seed(seed_text)`. Lists of fewer than two elements are left as they are.
template <class T>
void seeded_permute(std::string_view seed_text, std::vector<T>& items) {
  if (items.size() < 2) return;
  std::uint64_t state = shuffle_seed(seed_text);
  for (std::size_t i = items.size() - 1; i >= 1; --i) {
    state = state * 0x5851f42d4c957f2dULL + 1;
    auto j = static_cast<std::size_t>(state % (static_cast<std::uint64_t>(i) + 1));
    if (j != i) std::swap(items[i], items[j]);
  }
}

// A start order must not hand the learner the solution: when `items` line up with `solution` element by element
// (`key` of each item equal to the solution's element at the same place, and as many of them), the first and the
// last item are exchanged, once; the result is not compared again.
template <class T, class U, class Key>
void move_off_solution(std::vector<T>& items, const std::vector<U>& solution, Key key) {
  if (items.size() < 2 || items.size() != solution.size()) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!(key(items[i]) == solution[i])) return;
  }
  std::swap(items.front(), items.back());
}

// The start order of a drag-order block: its items permuted by `seeded_permute` seeded with the block's id, and
// moved off `correct_order` by `move_off_solution`.
std::vector<engine::DragItem> seeded_shuffle(const engine::DragOrderBlock& block);

// Moves the element at `from` so that it ends at `to`, the others keeping their relative order. Positions out of
// range, or equal, leave the list unchanged.
void move_item(std::vector<engine::DragItem>& items, std::size_t from, std::size_t to);

}  // namespace player
