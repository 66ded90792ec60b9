// The palette's filter and how choosing, clicking outside and the App's shortcut close it.

#include <gtest/gtest.h>

#include "app/views/command_palette/command_palette.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::OpenAs;

TEST(CommandPalette, FilterByModeAndQuery) {
  struct Row {
    const char* name;
    OpenAs mode;
    std::string query;
    std::vector<std::size_t> expected;
  };
  // Expected numbers are positions in kAppCommandLabels. "bài học" finds 2 and 3 but not 0, whose
  // label ends at "bài"; " lưu" finds nothing because label 2 starts with that word and has no
  // space before it.
  const Row rows[] = {
      {"empty in Author hides the Author command", OpenAs::Author, "", {1, 2, 3, 4}},
      {"empty in Learner hides the Learner command", OpenAs::Learner, "", {0, 2, 3, 4}},
      {"empty in Settings lists all", OpenAs::Settings, "", {0, 1, 2, 3, 4}},
      {"capitals with diacritics match in Learner", OpenAs::Learner, "SOẠN", {0}},
      {"a hidden command stays hidden", OpenAs::Author, "SOẠN", {}},
      {"diacritics are not folded", OpenAs::Settings, "soan", {}},
      {"one space matches every visible label", OpenAs::Author, " ", {1, 2, 3, 4}},
      {"a space is matched like any character", OpenAs::Settings, "bài học", {2, 3}},
      {"the query is not trimmed", OpenAs::Settings, " lưu", {}},
      {"substring anywhere", OpenAs::Settings, "cập", {4}},
      {"upper-case Vietnamese letters", OpenAs::Settings, "THƯ VIỆN", {3}},
      // Typed with combining marks, as some Vietnamese input methods send letters: the same words.
      {"a combining horn", OpenAs::Settings, "lu\u031Bu", {2}},
      {"capitals with a combining dot below", OpenAs::Learner, "SOA\u0323N", {0}},
      {"two combining marks on one letter", OpenAs::Settings, "vie\u0302\u0323n", {3}},
      {"combining marks still keep their letters apart", OpenAs::Settings, "so\u0300an", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::palette_matches(row.mode, row.query), row.expected);
  }
  // 5 is one past the last label. Settings hides nothing and an empty query lists everything, so
  // only the range check can give false here.
  EXPECT_FALSE(app::palette_command_matches(5, OpenAs::Settings, ""));
}

// Mounts the palette closed in Author mode and plays the App's part: tests write the same signals
// the component was given, and the chosen indexes collect in `ran`.
struct Fixture {
  ui::Signal<bool> open{false};
  ui::Signal<OpenAs> mode{OpenAs::Author};
  std::shared_ptr<std::vector<int>> ran = std::make_shared<std::vector<int>>();
  ui::TestDom dom;

  Fixture() {
    // The callback shares ownership of the vector, so it needs no pointer to the fixture.
    auto r = ran;
    dom.mount(app::CommandPaletteProps{
        .open = open, .mode = mode, .on_command = [r](std::uint8_t i) { r->push_back(i); }});
  }
  void show() {
    open.set(true);
    // Tests look at the DOM right after this returns, so the render caused by the write has to
    // happen first.
    dom.flush();
  }
};

TEST(CommandPalette, RendersNothingWhileClosedAndFocusesTheInputAtEveryOpening) {
  Fixture f;
  EXPECT_FALSE(f.dom.exists("#command-palette-backdrop"));
  // The second round shows that focus moves at a later opening too, not just at the first one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    f.show();
    ASSERT_TRUE(f.dom.exists("#command-palette-input"));
    EXPECT_EQ(f.dom.focused(), f.dom.query("#command-palette-input"));
    EXPECT_EQ(f.dom.attr("#command-palette-input", "placeholder"), "Nhập lệnh để tìm kiếm…");
    f.open.set(false);
    f.dom.flush();
    EXPECT_FALSE(f.dom.exists("#command-palette-backdrop"));
  }
}

TEST(CommandPalette, TypingFiltersAndTheEmptyTextShowsForNoMatch) {
  Fixture f;
  f.show();
  // Author mode hides command 0, which leaves four of the five.
  EXPECT_EQ(f.dom.count("#command-palette-panel button"), 4u);
  f.dom.input("#command-palette-input", "lưu");
  EXPECT_EQ(f.dom.count("#command-palette-panel button"), 1u);
  EXPECT_EQ(f.dom.text("#command-palette-panel button"), "Lưu bài học");
  f.dom.input("#command-palette-input", "xyz");
  EXPECT_EQ(f.dom.count("#command-palette-panel button"), 0u);
  EXPECT_NE(f.dom.text("#command-palette-panel").find("Không tìm thấy lệnh phù hợp"), std::string::npos);
  // A mode change filters again.
  f.dom.input("#command-palette-input", "soạn");
  // Only label 0 contains "soạn", and Author hides it. Learner hides 1 instead, so the unchanged
  // query finds it after the mode switch.
  EXPECT_EQ(f.dom.count("#command-palette-panel button"), 0u);
  f.mode.set(OpenAs::Learner);
  f.dom.flush();
  EXPECT_EQ(f.dom.text("#command-palette-panel button"), "Chuyển sang chế độ Soạn bài");
}

TEST(CommandPalette, ChoosingRunsTheCommandThenClosesAndEmptiesTheQuery) {
  Fixture f;
  f.show();
  f.dom.input("#command-palette-input", "thư");
  // "thư" leaves a single button, the library command, so the click must report index 3.
  f.dom.click("#command-palette-panel button");
  EXPECT_EQ(*f.ran, std::vector<int>{3});
  EXPECT_FALSE(f.open.peek());
  f.show();
  EXPECT_EQ(f.dom.prop("#command-palette-input", "value"), "");
  EXPECT_EQ(f.dom.count("#command-palette-panel button"), 4u);
}

TEST(CommandPalette, ClicksInsideThePanelKeepItOpenAndTheBackdropClosesIt) {
  Fixture f;
  f.show();
  // A query without a match puts the empty text into the list, which gives the test a place inside
  // the panel that is not a button.
  f.dom.input("#command-palette-input", "xyz");
  f.dom.click("#command-palette-input");
  f.dom.click("#command-palette-panel div div");  // the empty text
  EXPECT_TRUE(f.open.peek());
  f.dom.click("#command-palette-backdrop");
  EXPECT_FALSE(f.open.peek());
  // Closing by the backdrop must not run a command.
  EXPECT_TRUE(f.ran->empty());
  f.show();
  EXPECT_EQ(f.dom.prop("#command-palette-input", "value"), "");
}

TEST(CommandPalette, ClosedFromOutsideItKeepsTheQuery) {
  Fixture f;
  f.show();
  f.dom.input("#command-palette-input", "kiểm");
  // Writing the signal directly bypasses the palette's own close handler, which is what empties
  // the query, so the text is still there at the next opening.
  f.open.set(false);
  f.dom.flush();
  f.show();
  EXPECT_EQ(f.dom.prop("#command-palette-input", "value"), "kiểm");
  // The kept query filters as well: of the five labels only the last contains "kiểm".
  EXPECT_EQ(f.dom.text("#command-palette-panel button"), "Kiểm tra cập nhật");
}

// The exact markup: open in Author mode with every command listed, then with a query that matches nothing.
TEST(CommandPalette, Markup) {
  Fixture f;
  f.show();
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/command_palette.html");
  // Changes the query while the palette stays open, so the second golden differs by the typed
  // value and by the empty text in place of the buttons.
  f.dom.input("#command-palette-input", "không có lệnh này");
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/command_palette_no_match.html");
}

}  // namespace
