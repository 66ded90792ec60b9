/*
 * Checks the start order of drag-to-order blocks and the moving of one item within a list. Small
 * lists built from letters go through the shuffle or the move, and the resulting ids are compared
 * with a written-out order. The block id drives the shuffle, while the solution serves to keep the
 * start from already showing it.
 */
#include "player/ordering.hpp"

#include <gtest/gtest.h>

namespace player {
namespace {

std::vector<engine::DragItem> items_of(std::initializer_list<const char*> ids) {
  std::vector<engine::DragItem> out;
  for (const char* id : ids) out.push_back({id, std::string("text ") + id});
  return out;
}

std::vector<std::string> ids_of(const std::vector<engine::DragItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// Exact values are pinned because a changed hash would give existing block ids another start
// order.
TEST(SeededShuffle, Seed) {
  EXPECT_EQ(shuffle_seed("abc"), 0xe71fa2190541574bULL);
  EXPECT_EQ(shuffle_seed(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(shuffle_seed("a") & 1, 1u);
}

TEST(SeededShuffle, StartOrders) {
  struct Row {
    const char* name;
    const char* id;
    std::vector<engine::DragItem> items;
    std::vector<std::string> correct;
    std::vector<std::string> expected;
  };
  // For id abc the three-item permutation is a, b, c, as the row with a two-id solution shows.
  // When the solution is also a, b, c, the ends change places and give c, b, a. With a, b, a that
  // exchange cannot be seen, so the solution stays on show.
  const Row rows[] = {
      {"no items", "abc", {}, {}, {}},
      {"one item, no guard", "abc", items_of({"a"}), {"a"}, {"a"}},
      {"two items are reversed", "x", items_of({"a", "b"}), {"a", "b"}, {"b", "a"}},
      {"reverse is the solution: guard swaps back", "x", items_of({"a", "b"}), {"b", "a"}, {"a", "b"}},
      {"identity permutation hits the guard", "abc", items_of({"a", "b", "c"}), {"a", "b", "c"}, {"c", "b", "a"}},
      {"four items", "abc", items_of({"a", "b", "c", "d"}), {"a", "b", "c", "d"}, {"c", "d", "b", "a"}},
      {"solution of another length never matches", "abc", items_of({"a", "b", "c"}), {"a", "b"}, {"a", "b", "c"}},
      {"repeated ids at both ends keep reading as the solution", "abc", items_of({"a", "b", "a"}), {"a", "b", "a"},
       {"a", "b", "a"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    engine::DragOrderBlock block{.id = r.id, .items = r.items, .correct_order = r.correct};
    const auto before = block;
    auto order = seeded_shuffle(block);
    EXPECT_EQ(ids_of(order), r.expected);
    EXPECT_EQ(block, before);
    EXPECT_EQ(seeded_shuffle(block), order);  // the same every time
  }
}

TEST(SeededShuffle, DependsOnIdNotTexts) {
  engine::DragOrderBlock a{.id = "abc", .items = items_of({"a", "b", "c", "d", "e"})};
  engine::DragOrderBlock b = a;
  for (auto& i : b.items) i.text = "other";
  EXPECT_EQ(ids_of(seeded_shuffle(a)), ids_of(seeded_shuffle(b)));
  b.id = "abd";
  EXPECT_NE(ids_of(seeded_shuffle(a)), ids_of(seeded_shuffle(b)));
}

TEST(MoveItem, Moves) {
  struct Row {
    std::size_t from, to;
    std::vector<std::string> expected;
  };
  // The target is the index the item ends up at: 0 to 2 takes a out of a, b, c, d and gives b, c,
  // a, d. Index 4 equals the size, so as source or target it leaves the list alone.
  const Row rows[] = {
      {0, 2, {"b", "c", "a", "d"}}, {3, 1, {"a", "d", "b", "c"}}, {1, 2, {"a", "c", "b", "d"}},
      {2, 2, {"a", "b", "c", "d"}}, {4, 0, {"a", "b", "c", "d"}}, {0, 4, {"a", "b", "c", "d"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + "->" + std::to_string(r.to));
    auto items = items_of({"a", "b", "c", "d"});
    move_item(items, r.from, r.to);
    EXPECT_EQ(ids_of(items), r.expected);
  }
}

}  // namespace
}  // namespace player
