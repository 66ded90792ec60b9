// The skeleton card: its label per kind over the three lines the sheet animates.

#include <gtest/gtest.h>

#include "app/views/block_skeleton/block_skeleton.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

TEST(BlockSkeleton, ShowsTheLabelOfItsKindOverThreeLines) {
  struct Row {
    std::uint8_t kind;
    const char* label;
  };
  // The rows take both ends of the table, 0 and 10, two kinds between them, then 11 as the first
  // number past the end and 255 as the largest the field can hold.
  const Row rows[] = {{0, "📄 Generating explanation…"},
                      {3, "∑ Generating math display…"},
                      {8, "🎚️ Generating slider exploration…"},
                      {10, "🔗 Generating match-pairs task…"},
                      {11, "📄 Generating explanation…"},
                      {255, "📄 Generating explanation…"}};
  for (const Row& row : rows) {
    // The cast prints the kind as a number in a failure; a std::uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(static_cast<int>(row.kind));
    ui::TestDom dom;
    dom.mount(app::BlockSkeletonProps{.block_kind = row.kind});
    EXPECT_EQ(dom.text(".block-skeleton span"), row.label);
    // An exact count, so a fourth line fails even when the three width classes are present.
    EXPECT_EQ(dom.count(".block-skeleton .block-skeleton-line"), 3u);
    EXPECT_TRUE(dom.exists(".block-skeleton-line.long") && dom.exists(".block-skeleton-line.medium") &&
                dom.exists(".block-skeleton-line.short"));
  }
}

TEST(BlockSkeleton, Markup) {
  ui::TestDom dom;
  dom.mount(app::BlockSkeletonProps{.block_kind = 4});
  EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/block_skeleton.html");
}

}  // namespace
