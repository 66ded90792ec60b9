// The book generation box in the live section: the selected book's errored or generating state while there is no
// current run.

#include <gtest/gtest.h>

#include "app/views/sections/book_generation_box.hpp"
#include "live_props.hpp"
#include "testing/golden.hpp"

namespace {

using testing_support::LiveFixture;

// A live section without a current run, for a book in `state`.
struct Box {
  // Declared before `dom`, so it is destroyed after it: the signals outlive the mounted section
  // that uses them.
  LiveFixture fx;
  ui::TestDom dom;
  explicit Box(std::optional<app::BookGenerationState> state) {
    // Set before mounting, so the first drawing already has the state and no flush is needed.
    fx.book_state.set(std::move(state));
    dom.mount(fx.props());
  }
};

TEST(BookGenerationBox, Markup) {
  struct Row {
    const char* golden;
    app::BookGenerationState state;
  };
  // One row for each of the two looks the box has; the full markup is compared here, while the
  // test below checks only the text.
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/book_generation_box_errored.html", app::BookErrored{"PDF hỏng"}},
      {ZELK_GOLDEN_DIR "/book_generation_box_generating.html", app::BookGenerating{0.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    // A new fixture and a new DOM for each row, so no state carries over from the one before.
    Box b(row.state);
    EXPECT_GOLDEN(b.dom.html("#book-generation-box"), row.golden);
  }
}

TEST(BookGenerationBox, ShowsAnErroredOrGeneratingBookAndNothingElse) {
  struct Row {
    const char* name;
    std::optional<app::BookGenerationState> state;
    const char* text;  // nullptr: no box
  };
  // The share is shown as a whole percent: 0.5 gives 50%, and 0.004, which is 0.4%, gives 0%. At
  // 1.0 the box still stands, since only a change of state removes it, not a full share.
  const Row rows[] = {
      {"errored", app::BookGenerationState(app::BookErrored{"PDF hỏng"}), "❌ Lỗi tạo sách: PDF hỏng"},
      {"half way", app::BookGenerationState(app::BookGenerating{0.5f}), "🔄 Đang tạo sách: 50%"},
      {"just begun", app::BookGenerationState(app::BookGenerating{0.004f}), "🔄 Đang tạo sách: 0%"},
      {"done", app::BookGenerationState(app::BookGenerating{1.0f}), "🔄 Đang tạo sách: 100%"},
      {"idle", app::BookGenerationState(app::StatusIdle{}), nullptr},
      {"ready", app::BookGenerationState(app::StatusReady{}), nullptr},
      {"no book", std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Box b(row.state);
    // Holds for every row: a book's state alone must not bring up the run card, which needs a
    // current run.
    EXPECT_FALSE(b.dom.exists("#book-run-card"));
    if (row.text) {
      EXPECT_EQ(b.dom.text("#book-generation-box"), row.text);
    } else {
      EXPECT_FALSE(b.dom.exists("#book-generation-box"));
    }
  }
}

}  // namespace
