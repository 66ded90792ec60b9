// The scope section headless: the kinds grid and its count line, the rotation range, the style radios.

#include <gtest/gtest.h>

#include "app/views/sections/parse_count.hpp"
#include "app/views/sections/scope_section.hpp"
#include "app/views/style/sections.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::BlockTypeSet;
namespace css = app::style::sections;

// Drives a mounted scope section through a test DOM and compares the three signals it is given
// with what it draws, then checks parse_count on its own. Scope owns those signals, starting from
// the app's defaults, and props() hands them to the section, so a test can read an edit back with
// peek() or set a value itself. A value set before the mount is part of the first drawing; one set
// afterwards needs dom.flush() before the DOM is read. The Scope is declared before the TestDom,
// so the signals outlive the section that uses them.
struct Scope {
  ui::Signal<BlockTypeSet> kinds{app::default_enabled_block_types()};
  ui::Signal<std::uint8_t> rotations{app::kDefaultRotationCount};
  ui::Signal<std::string> style{std::string(app::kDefaultPedagogyStyle)};
  app::ScopeSectionProps props() const { return {kinds, rotations, style}; }
};

// The tag stands unquoted in the selector, which works because the tags are plain letters and
// underscores; one with a space or a dot would need quotes.
std::string row_of(const std::string& tag) { return "input[data-tag=" + tag + "]"; }

// The whole markup in the states that draw each of its looks: every kind ticked with the default style, a single
// kind (the warning line) with another style chosen, and no kind (the error line) with a style none of the four.
TEST(ScopeSection, Markup) {
  struct Row {
    const char* golden;
    BlockTypeSet kinds;
    std::uint8_t rotations;
    const char* style;
  };
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/scope_section.html", app::default_enabled_block_types(), 3, "brilliant"},
      {ZELK_GOLDEN_DIR "/scope_section_one_kind.html", {"flashcard"}, 7, "socratic"},
      {ZELK_GOLDEN_DIR "/scope_section_no_kind.html", {}, 10, "Spaced"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    Scope sc;
    // All three are set before the mount, so the golden holds a first drawing and no flush is
    // needed.
    sc.kinds.set(row.kinds);
    sc.rotations.set(row.rotations);
    sc.style.set(row.style);
    ui::TestDom dom;
    dom.mount(sc.props());
    EXPECT_GOLDEN(dom.html(), row.golden);
  }
}

TEST(ScopeSection, TogglingKindsKeepsTheSetInByteOrderAndPicksTheCountLine) {
  // The default set in byte order. It serves both as an expected result and, in the "none left"
  // row, as the list of clicks that unticks every kind in turn.
  const std::vector<std::string> all = {"drag_order",   "fill_in_blank",   "flashcard",     "match_pairs",
                                        "math_display", "math_input",      "multiple_choice", "numeric_input",
                                        "reveal_ladder", "slider_explore", "text"};
  struct Row {
    const char* name;
    std::vector<std::string> clicks;  // rows clicked in turn, starting from all eleven
    std::vector<std::string> left;    // the set afterwards, in its own order
    const char* line;
  };
  // The line depends on how many kinds are left: 11 - 2 clicks gives "9/11", two left still gives
  // a count, one left gives the warning and none the error.
  const Row rows[] = {
      {"all enabled", {}, all, "Đã bật 11/11 loại khối"},
      {"two unticked",
       {"text", "reveal_ladder"},
       {"drag_order", "fill_in_blank", "flashcard", "match_pairs", "math_display", "math_input", "multiple_choice",
        "numeric_input", "slider_explore"},
       "Đã bật 9/11 loại khối"},
      {"one toggled twice", {"flashcard", "flashcard"}, all, "Đã bật 11/11 loại khối"},
      {"two left",
       {"text", "multiple_choice", "numeric_input", "math_display", "math_input", "flashcard", "fill_in_blank",
        "slider_explore", "reveal_ladder"},
       {"drag_order", "match_pairs"},
       "Đã bật 2/11 loại khối"},
      {"one left",
       {"text", "multiple_choice", "numeric_input", "math_display", "math_input", "flashcard", "fill_in_blank",
        "slider_explore", "reveal_ladder", "match_pairs"},
       {"drag_order"},
       "⚠️ Chỉ chọn 1 loại khối — bài học sẽ kém đa dạng. Bạn có muốn tiếp tục?"},
      {"none left", all, {}, "❌ Vui lòng chọn ít nhất 1 loại khối."},
      {"re-ticked out of display order", {"text", "drag_order", "match_pairs", "text", "match_pairs", "drag_order"},
       all, "Đã bật 11/11 loại khối"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scope sc;
    ui::TestDom dom;
    dom.mount(sc.props());
    // The new state is the opposite of what the set holds at this click, not at the start, so
    // "flashcard" clicked twice goes off and then on again.
    for (const auto& tag : row.clicks) dom.toggle(row_of(tag), !sc.kinds.peek().contains(tag));
    // Comparing as vectors checks the order too: kinds ticked again as text, match_pairs,
    // drag_order must still come out in byte order.
    EXPECT_EQ(std::vector<std::string>(sc.kinds.peek().begin(), sc.kinds.peek().end()), row.left);
    EXPECT_NE(dom.html("#scope-section").find(row.line), std::string::npos);
    for (const auto& [tag, label] : app::kBlockTypeOptions) {
      const bool on = sc.kinds.peek().contains(std::string(tag));
      // A checkbox without the property counts as unticked, so a missing value and "false" pass
      // alike.
      EXPECT_EQ(dom.prop(row_of(std::string(tag)), "checked").value_or("false"), on ? "true" : "false") << tag;
    }
  }
}

TEST(ScopeSection, ATagOutsideTheElevenCountsButShowsNoRow) {
  Scope sc;
  // No row could be clicked to add "video", so the set is written directly. The count line goes by
  // the size of the set: 2, though one of the two has a row.
  sc.kinds.set({"text", "video"});
  ui::TestDom dom;
  dom.mount(sc.props());
  EXPECT_EQ(dom.text("#scope-section p"), "Đã bật 2/11 loại khối");
  EXPECT_EQ(dom.count("#scope-section input[type=checkbox]"), 11u);
  EXPECT_EQ(dom.attr("#scope-section label", "style"), std::string(css::kKindRowOn));
}

TEST(ScopeSection, TheRotationRangeTakesOnlyAnEightBitCount) {
  struct Row {
    const char* typed;
    std::uint8_t after;
  };
  // Refused text leaves the starting 3 and is refused whole: "7a" does not become 7, and "256"
  // does not wrap to 0. 255 is the largest value the type holds.
  const Row rows[] = {{"10", 10}, {"+7", 7}, {"", 3}, {"+", 3}, {"-3", 3}, {"7a", 3}, {" 5", 3}, {"256", 3}, {"255", 255}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    Scope sc;
    ui::TestDom dom;
    dom.mount(sc.props());
    dom.input("#scope-rotation-count", row.typed);
    EXPECT_EQ(sc.rotations.peek(), row.after);
    // The label follows the stored count, not the typed text: after "256" it reads 3.
    // std::to_string promotes the eight-bit value to int, so it gives digits and not a character.
    EXPECT_EQ(dom.text("#scope-rotation-value"), std::to_string(row.after));
  }
}

TEST(ScopeSection, AChosenStyleStoresItsValueAndTurnsItsRowBlue) {
  Scope sc;
  ui::TestDom dom;
  dom.mount(sc.props());
  // The default is checked before the click, so the loop below shows that choosing another style
  // also turns this one off.
  EXPECT_EQ(dom.prop("input[value=brilliant]", "checked").value_or("false"), "true");
  dom.toggle("input[value=spaced]", true);
  EXPECT_EQ(sc.style.peek(), "spaced");
  for (const auto& [value, label] : app::kPedagogyStyleOptions) {
    const bool on = value == "spaced";
    EXPECT_EQ(dom.prop("input[value=" + std::string(value) + "]", "checked").value_or("false"), on ? "true" : "false") << value;
  }
  // Only the chosen row is blue.
  for (const auto& [value, label] : app::kPedagogyStyleOptions) {
    // The style attribute runs straight into the radio with its value, which ties each colour to
    // its own row. A change in the order of these attributes breaks the match even if the page
    // looks the same.
    const std::string row = "style=\"" + css::either(value == "spaced", css::kStyleRowOn, css::kStyleRowOff) +
                            "\"><input type=\"radio\" name=\"pedagogy_style\" value=\"" + std::string(value) + "\"";
    EXPECT_NE(dom.html("#scope-section").find(row), std::string::npos) << value;
  }
  // A value that is none of the four leaves every radio unchecked.
  sc.style.set("Spaced");
  // The signal was set from outside an event, so the redraw has to be run before the radios are
  // read. "Spaced" differs from a real value by its capital alone: the match is case-sensitive.
  dom.flush();
  for (const auto& [value, label] : app::kPedagogyStyleOptions)
    EXPECT_EQ(dom.prop("input[value=" + std::string(value) + "]", "checked").value_or("false"), "false") << value;
}

TEST(ParseCount, AcceptsAnOptionalPlusAndDigitsUpToTheLimit) {
  struct Row {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  // An empty {} means no value. Leading zeros are fine, so "007" gives 7, but digits outside ASCII
  // are not. 4294967296 fits 64 bits and is refused by the limit alone, while the run of nines
  // exceeds 64 bits and must not wrap into range.
  const Row rows[] = {
      {"5", 255, 5},           {"+7", 255, 7},           {"007", 255, 7},          {"255", 255, 255},
      {"256", 255, {}},        {"", 255, {}},            {"+", 255, {}},           {"-", 255, {}},
      {"-3", 255, {}},         {"++3", 255, {}},         {"3 ", 255, {}},          {"1e3", 255, {}},
      {"4294967295", UINT32_MAX, 4294967295u},           {"4294967296", UINT32_MAX, {}},
      {"99999999999999999999999", UINT32_MAX, {}},       {"٣", 255, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(app::parse_count(row.text, row.max), row.value);
  }
}

}  // namespace
