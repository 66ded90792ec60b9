/*
 * Gives the items of an ordering exercise a starting order derived from the block id, and moves
 * single items within such a list.
 */
#include "player/ordering.hpp"

namespace player {

// Xors in each byte and then multiplies, wrapping modulo 2^64. The lowest bit is always set at the
// end, so the seed is never zero.
std::uint64_t shuffle_seed(std::string_view seed_text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : seed_text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // The offset basis is odd already, so an empty text needs nothing.
  if (!seed_text.empty()) h |= 1;
  return h;
}

std::vector<engine::DragItem> seeded_shuffle(const engine::DragOrderBlock& block) {
  std::vector<engine::DragItem> items = block.items;
  seeded_permute(block.id, items);
  move_off_solution(items, block.correct_order, [](const engine::DragItem& item) -> const std::string& { return item.id; });
  return items;
}

void move_item(std::vector<engine::DragItem>& items, std::size_t from, std::size_t to) {
  if (from == to || from >= items.size() || to >= items.size()) return;
  engine::DragItem moved = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  // Because the erase comes first, `to` is the index where the item ends up: in A B C D, moving 0
  // to 2 gives B C A D.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

}  // namespace player
