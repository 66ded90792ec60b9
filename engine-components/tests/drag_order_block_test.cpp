/*
 * Drives the drag order block through a test DOM and checks the visible order, card classes,
 * status, feedback, focus and outgoing events. Small helpers build Act values that address cards
 * and arrows by position, play runs them in sequence on a Harness, and the tests read the outcome
 * from the DOM or from the events the harness recorded. Positions are resolved as each act runs,
 * so up(1) means whichever card is second by then. The Setup decides who receives events and
 * whether there is a check button.
 */
#include <gtest/gtest.h>

#include "block_harness.hpp"
#include "player/components.hpp"

namespace player {
namespace {

using namespace harness;
using V = std::vector<std::string>;

// Starts as c, d, b, a (texts C D B A); the solution is a, b, c, d.
engine::DragOrderBlock drag_block() {
  return {.id = "d1",
          .prompt = "Order them",
          .items = {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
          .correct_order = {"a", "b", "c", "d"},
          .explanation = "Alphabet."};
}

// The path holds the card alone, so this is an event on the card itself and not on one of its
// arrows.
Act card(std::size_t i, std::string type) { return fire({{".zelk-drag__item", i}}, std::move(type)); }
Act tap(std::size_t i) { return card(i, "click"); }
// Each card has two arrows, ↑ before ↓, so card i owns arrows 2i and 2i + 1: up(1) presses arrow
// 2, down(1) arrow 3. The card follows in the path because a click would bubble to it, which
// exposes an arrow that also selects its card.
Act up(std::size_t i) { return fire({{".zelk-drag__move", 2 * i}, {".zelk-drag__item", i}}, "click"); }
Act down(std::size_t i) { return fire({{".zelk-drag__move", 2 * i + 1}, {".zelk-drag__item", i}}, "click"); }
Act check() { return click("button.zelk-btn-check"); }

// Joins the card texts from top to bottom without a separator, so a whole order compares as one
// string such as CDBA.
std::string shown_order(const ui::TestDom& dom) {
  std::string out;
  for (const auto& t : inner_texts(dom.html(), "<span class=\"zelk-drag__text\">")) out += t;
  return out;
}

// The ids are the complete new order as a JSON array, not just the card that moved, and must match
// the recorded text character for character.
std::string changed(const char* ids) { return std::string("changed d1 ") + ids; }

constexpr const char* kItem = "zelk-drag__item";
// The four status texts follow the block's state: kHint at rest, kSelected while a card is
// selected or dragged, kWrong after a failed check until the next change, kCorrect once solved.
constexpr const char* kHint = "Kéo thẻ (hoặc ↑↓) để sắp thứ tự · rồi bấm Kiểm tra.";
constexpr const char* kSelected = "Đã chọn một thẻ · chạm vị trí khác để đặt vào đó.";
constexpr const char* kWrong = "Chưa đúng — kéo hoặc ↑↓ để sắp lại, rồi kiểm tra.";
constexpr const char* kCorrect = "Thứ tự đúng — có thể tiếp tục.";

TEST(DragOrder, Markup) {
  engine::DragOrderBlock two{.id = "d1", .prompt = "Order", .items = {{"a", "A"}, {"b", "B"}}, .correct_order = {"a", "b"}};
  // The two cards start reversed, so B is on top. Its ↑ is disabled, and so is the ↓ of A at the
  // bottom, since neither could move further.
  Harness h(two, Setup::Nobody);
  const std::string row =
      R"(<span class="zelk-drag__handle">⠿</span><span class="zelk-drag__badge">%d</span><span class="zelk-drag__text">%s</span>)";
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--drag"><p class="zelk-block__prompt">Order</p><div class="zelk-drag">)"
            R"(<div class="zelk-drag__item" draggable="true"><span class="zelk-drag__handle">⠿</span>)"
            R"(<span class="zelk-drag__badge">1</span><span class="zelk-drag__text">B</span><div class="zelk-drag__moves">)"
            R"(<button class="zelk-drag__move" type="button" disabled title="Đưa lên">↑</button>)"
            R"(<button class="zelk-drag__move" type="button" title="Đưa xuống">↓</button></div></div>)"
            R"(<div class="zelk-drag__item" draggable="true"><span class="zelk-drag__handle">⠿</span>)"
            R"(<span class="zelk-drag__badge">2</span><span class="zelk-drag__text">A</span><div class="zelk-drag__moves">)"
            R"(<button class="zelk-drag__move" type="button" title="Đưa lên">↑</button>)"
            R"(<button class="zelk-drag__move" type="button" disabled title="Đưa xuống">↓</button></div></div>)"
            R"(<div class="zelk-drag__status">Kéo thẻ (hoặc ↑↓) để sắp thứ tự · rồi bấm Kiểm tra.</div></div>)"
            R"(<button class="zelk-btn-check zelk-btn-check--drag" type="button">Kiểm tra thứ tự</button></div>)");

  // With no items and no prompt, the prompt paragraph is left out, the hint remains and the check
  // button is disabled.
  Harness empty(engine::DragOrderBlock{.id = "e"}, Setup::Nobody);
  EXPECT_EQ(empty.dom.html(),
            R"(<div class="zelk-block zelk-block--drag"><div class="zelk-drag"><div class="zelk-drag__status">)"
            R"(Kéo thẻ (hoặc ↑↓) để sắp thứ tự · rồi bấm Kiểm tra.</div></div>)"
            R"(<button class="zelk-btn-check zelk-btn-check--drag is-disabled" type="button" disabled>Kiểm tra thứ tự</button></div>)");
  // A click on the disabled button must not count as an answer, so no feedback may appear.
  empty.dom.click("button");
  EXPECT_FALSE(empty.dom.exists(".zelk-block__feedback"));

  Harness shown(two, Setup::DisplayOnly);
  EXPECT_FALSE(shown.dom.exists("button.zelk-btn-check"));
  EXPECT_EQ(shown.dom.count(".zelk-drag__item"), 2u);
}

TEST(DragOrder, ACardMovedToAnEndKeepsTheFocusOnItsOtherButton) {
  // The button that took a card to the top or the bottom is disabled there; its other button takes the focus,
  // so that the next key press still works on that card.
  // Buttons in order: card 0's ↑ and ↓, card 1's ↑ and ↓, and so on.
  auto arrow = [](Harness& h, std::size_t n) { return h.dom.query_all(".zelk-drag__move")[n]; };
  Harness h(drag_block(), Setup::Nobody);
  EXPECT_EQ(h.dom.focused(), 0u);
  // D goes from 1 to 0. The ↑ just pressed is now disabled, so the focus must land on arrow 1, the
  // ↓ of the same card.
  play(h, {up(1)});
  EXPECT_EQ(shown_order(h.dom), "DCBA");
  const ui::NodeId on_top = h.dom.focused();
  EXPECT_EQ(on_top, arrow(h, 1)) << "the ↓ of the card now on top";
  // D goes back to position 1, where neither arrow is disabled. Its ↓ becomes arrow 2 * 1 + 1 = 3
  // and keeps the focus without any handover.
  play(h, {down(0)});
  EXPECT_EQ(shown_order(h.dom), "CDBA");
  EXPECT_EQ(arrow(h, 3), on_top) << "the focused ↓ moves down with its card, the same element";
  play(h, {up(1)});
  EXPECT_EQ(shown_order(h.dom), "DCBA");
  EXPECT_EQ(h.dom.focused(), arrow(h, 1)) << "on top again, its ↓ takes the focus again";
  // The ↓ of the top card is a different element from the one saved earlier, so look arrows up
  // again after a move instead of relying on an old id.
  EXPECT_NE(h.dom.focused(), on_top);
  // B goes from 2 to 3, the bottom, where its ↓ is disabled; the focus passes to its ↑, arrow 2 *
  // 3 = 6.
  play(h, {down(2)});
  EXPECT_EQ(shown_order(h.dom), "DCAB");
  EXPECT_EQ(h.dom.focused(), arrow(h, 6)) << "the ↑ of the card now at the bottom";
}

// What one scripted run must leave behind. `events` are what the context receives when it is the only receiver
// (moves and answers); with a host handler and no context the host gets only the answers; in DisplayOnly the
// context gets only the moves.
struct DragRow {
  const char* name;
  std::vector<Act> acts;
  std::string order;
  // The full class text of each card in shown order, so an unexpected extra class fails the row as
  // well.
  V classes;
  std::string status;
  V events;
  std::string button = "Kiểm tra thứ tự";  // "" when there is none
  std::string feedback = "";               // "" when there is none
  // Compared only under ContextOnly.
  bool solved = false;
};

TEST(DragOrder, Interactions) {
  const V plain(4, kItem);
  const std::string wrong = std::string(kItem) + " is-wrong";
  const std::string matched = std::string(kItem) + " is-matched";
  // Works on a copy of plain, so one marked card never leaks into another row.
  auto with = [&](std::size_t i, const char* suffix) {
    V c = plain;
    c[i] += suffix;
    return c;
  };
  // A move takes the card out and inserts it at the tapped position: tap(0), tap(2) turns CDBA
  // into DBA, then DBCA; tap(3), tap(1) gives CADB. A drag start selects the card too, which
  // explains the kSelected status during a drag and why a cancelled drag leaves a selection that
  // the next tap completes. While dragging, is-dragging stands in place of is-selected. In the
  // last row A goes to 0 (ACDB) and B to 1 (ABCD); after the correct check, further taps, arrows
  // and drops change nothing and send nothing.
  const std::vector<DragRow> rows = {
      {"tap selects", {tap(1)}, "CDBA", with(1, " is-selected"), kSelected, {}},
      {"second tap on the same card deselects", {tap(1), tap(1)}, "CDBA", plain, kHint, {}},
      {"tap then tap moves the card there", {tap(0), tap(2)}, "DBCA", plain, kHint, {changed(R"(["d","b","c","a"])")}},
      {"tap back to front", {tap(3), tap(1)}, "CADB", plain, kHint, {changed(R"(["c","a","d","b"])")}},
      {"up", {up(3)}, "CDAB", plain, kHint, {changed(R"(["c","d","a","b"])")}},
      {"down never selects the card", {down(0)}, "DCBA", plain, kHint, {changed(R"(["d","c","b","a"])")}},
      {"up at the top and down at the bottom do nothing", {up(0), down(3)}, "CDBA", plain, kHint, {}},
      {"drag and drop", {card(0, "dragstart"), card(2, "dragover"), card(2, "drop"), card(2, "dragend")}, "DBCA",
       plain, kHint, {changed(R"(["d","b","c","a"])")}},
      {"dragging marks source and target", {card(0, "dragstart"), card(2, "dragover")}, "CDBA",
       V{std::string(kItem) + " is-dragging", kItem, std::string(kItem) + " is-drop-target", kItem}, kSelected, {}},
      {"over the dragged card itself", {card(0, "dragstart"), card(0, "dragover")}, "CDBA",
       with(0, " is-dragging"), kSelected, {}},
      {"drag leave clears the target", {card(0, "dragstart"), card(2, "dragover"), card(2, "dragleave")}, "CDBA",
       with(0, " is-dragging"), kSelected, {}},
      {"leaving another card keeps the target", {card(0, "dragstart"), card(2, "dragover"), card(1, "dragleave")},
       "CDBA", V{std::string(kItem) + " is-dragging", kItem, std::string(kItem) + " is-drop-target", kItem}, kSelected, {}},
      {"drop on itself, then drag end", {card(1, "dragstart"), card(1, "dragover"), card(1, "drop"), card(1, "dragend")},
       "CDBA", with(1, " is-selected"), kSelected, {}},
      {"cancelled drag leaves the card selected", {card(0, "dragstart"), card(0, "dragend"), tap(2)}, "DBCA", plain,
       kHint, {changed(R"(["d","b","c","a"])")}},
      {"drop from outside changes nothing", {card(1, "drop")}, "CDBA", plain, kHint, {}},
      {"wrong check", {check()}, "CDBA", V(4, wrong), kWrong, {R"(answered d1 ["c","d","b","a"] wrong)"},
       "Kiểm tra lại", kWrongLine},
      {"check clears a selection", {tap(2), check()}, "CDBA", V(4, wrong), kWrong,
       {R"(answered d1 ["c","d","b","a"] wrong)"}, "Kiểm tra lại", kWrongLine},
      {"a move clears the wrong check", {check(), up(1)}, "DCBA", plain, kHint,
       {R"(answered d1 ["c","d","b","a"] wrong)", changed(R"(["d","c","b","a"])")}},
      {"a tap clears the wrong check", {check(), tap(1)}, "CDBA", with(1, " is-selected"), kSelected,
       {R"(answered d1 ["c","d","b","a"] wrong)"}},
      {"a drag start clears the wrong check", {check(), card(0, "dragstart")}, "CDBA", with(0, " is-dragging"),
       kSelected, {R"(answered d1 ["c","d","b","a"] wrong)"}},
      {"right order is final",
       {tap(3), tap(0), tap(3), tap(1), check(), tap(0), tap(1), up(1), card(0, "dragstart"), card(1, "dragover"),
        card(1, "drop")},
       "ABCD", V(4, matched), kCorrect,
       {changed(R"(["a","c","d","b"])"), changed(R"(["a","b","c","d"])"), R"(answered d1 ["a","b","c","d"] correct)"},
       "", "✓Chính xác!Alphabet.", true},
  };
  // What the user sees must not depend on who listens, so the rows run under each of these setups
  // with the same expected view.
  for (harness::Setup setup : {Setup::ContextOnly, Setup::HostHandler, Setup::Nobody, Setup::DisplayOnly}) {
    for (const auto& r : rows) {
      // DisplayOnly has no check button, so a row that presses it cannot be played there.
      if (setup == harness::Setup::DisplayOnly && has_check(r.acts)) continue;
      SCOPED_TRACE(std::string(r.name) + " / " + setup_name(setup));
      Harness h(drag_block(), setup);
      play(h, r.acts);
      EXPECT_EQ(shown_order(h.dom), r.order);
      EXPECT_EQ(classes_starting(h.dom.html(), kItem), r.classes);
      EXPECT_EQ(h.dom.text(".zelk-drag__status"), r.status);
      if (setup == Setup::DisplayOnly) {
        EXPECT_FALSE(h.dom.exists("button.zelk-btn-check"));
      } else {
        EXPECT_EQ(h.dom.text("button.zelk-btn-check"), r.button);
      }
      EXPECT_EQ(feedback_text(h.dom), r.feedback);
      V answers, moves;
      // Splits the expected events by kind and keeps the order within each kind, for the setups
      // whose receiver gets only one of them.
      for (const auto& e : r.events) (e.starts_with("answered") ? answers : moves).push_back(e);
      switch (setup) {
        case Setup::ContextOnly:
          // The unsplit list is compared here, so the order between moves and answers counts too.
          EXPECT_EQ(h.context_events, r.events);
          EXPECT_EQ(h.solved(), r.solved);
          break;
        case Setup::HostHandler: EXPECT_EQ(h.host_events, answers); break;
        case Setup::DisplayOnly:
          EXPECT_EQ(h.context_events, moves);
          EXPECT_TRUE(h.host_events.empty());
          break;
        // Nobody records events, so the view checks above are the whole test for it.
        case Setup::Nobody:
        case Setup::Both: break;
      }
    }
  }
}

TEST(DragOrder, EventFlags) {
  using F = std::optional<std::uint8_t>;
  Harness h(drag_block(), Setup::Nobody);
  // This is the element of card D, held across the moves below. Cards keep their elements when
  // reordered, so the same id still reaches D after the block is solved and D is last.
  const auto row = h.dom.query_all(".zelk-drag__item")[1];
  const auto up_button = h.dom.query_all(".zelk-drag__move")[2];
  // The values combine 1 for preventing the default and 2 for stopping propagation, so the 3 of
  // drop means both. A solved block expects 0 for dragstart, not an empty optional.
  struct Flag {
    const char* type;
    F unsolved;
    F solved;
  };
  // dragover prevents the default only while the card takes drops; drop is always swallowed.
  const Flag flags[] = {{"dragstart", 2, 0}, {"dragover", 1, 0}, {"dragleave", 0, 0},
                        {"drop", 3, 3},      {"dragend", 0, 0},  {"click", 0, 0}};
  for (const auto& f : flags) {
    SCOPED_TRACE(f.type);
    EXPECT_EQ(listen_flags(h.dom, row, f.type), f.unsolved);
  }
  // The arrow stops its click from reaching the card, which would otherwise take it as a tap and
  // select itself.
  EXPECT_EQ(listen_flags(h.dom, up_button, "click"), F(2));
  // No drag is under way here, yet the drop is still prevented and stopped.
  EXPECT_EQ(fire_path(h.dom, {{".zelk-drag__item", 1}}, "drop"), (Fired{.prevented = true, .stopped = true}));

  // CDBA becomes ACDB, then ABCD, so the check succeeds and the block locks.
  play(h, {tap(3), tap(0), tap(3), tap(1), check()});
  ASSERT_EQ(h.dom.attr(".zelk-drag__item", "draggable"), "false");
  for (const auto& f : flags) {
    SCOPED_TRACE(std::string("solved ") + f.type);
    EXPECT_EQ(listen_flags(h.dom, row, f.type), f.solved);
  }
  // Four cards with two arrows each: solving disables them all, not just the outer two.
  EXPECT_EQ(h.dom.count(".zelk-drag__move[disabled]"), 8u);
}

TEST(DragOrder, RepeatedItemIdsKeepEveryCard) {
  // Three cards share the id x, but their texts differ, so a lost or doubled card shows up in the
  // joined text.
  engine::DragOrderBlock b{.id = "d1",
                           .items = {{"x", "One"}, {"x", "Two"}, {"y", "Three"}, {"x", "Four"}},
                           .correct_order = {"y", "x", "x", "x"}};
  Harness h(b, Setup::ContextOnly);
  // The start order is read rather than spelled out, so the test holds for whatever order the
  // block begins with.
  const std::string start = shown_order(h.dom);
  ASSERT_EQ(h.dom.count(".zelk-drag__item"), 4u);
  // By start position the cards go 0123, 1023, 1032, 1302, so the result differs from any start.
  play(h, {down(0), up(3), down(1)});
  const std::string after = shown_order(h.dom);
  EXPECT_EQ(h.dom.count(".zelk-drag__item"), 4u);
  for (const char* t : {"One", "Two", "Three", "Four"}) EXPECT_NE(after.find(t), std::string::npos) << t;
  EXPECT_NE(after, start);
  // The y card can be in only one of the first two swaps, so at least one move exchanges two x
  // cards. The list of ids then stays the same, yet the move must still be reported.
  EXPECT_EQ(h.context_events.size(), 3u);
}

TEST(DragOrder, TheCardTappedOrDraggedIsTheOneMovedAlsoWhenItsIdRepeats) {
  // Starts as B, X2, X1, A: two cards share the id x.
  engine::DragOrderBlock b{.id = "d1",
                           .items = {{"a", "A"}, {"x", "X1"}, {"b", "B"}, {"x", "X2"}},
                           .correct_order = {"a", "x", "b", "x"}};
  const V plain(4, kItem);
  auto selected = [&](std::size_t i) {
    V c = plain;
    c[i] += " is-selected";
    return c;
  };
  struct Row {
    const char* name;
    std::vector<Act> acts;
    std::string order;
    V classes;
  };
  // Selection must follow the card and not its id. Comparing ids would mark both x cards after one
  // tap, and would take tap(1), tap(2) for a second tap on the same card and deselect it; instead
  // X2 goes to position 2, giving BX1X2A.
  const Row rows[] = {
      {"a tap marks that card alone", {tap(2)}, "BX2X1A", selected(2)},
      {"the first of them, too", {tap(1)}, "BX2X1A", selected(1)},
      {"tapped, then another card: it moves there", {tap(2), tap(0)}, "X1BX2A", plain},
      {"the first of them moves likewise", {tap(1), tap(3)}, "BX1AX2", plain},
      {"one, then the other with its id: it takes that place", {tap(1), tap(2)}, "BX1X2A", plain},
      {"tapped twice: deselected", {tap(2), tap(2)}, "BX2X1A", plain},
      {"a cancelled drag leaves that card selected", {card(2, "dragstart"), card(2, "dragend")}, "BX2X1A", selected(2)},
      {"and the next tap moves it", {card(2, "dragstart"), card(2, "dragend"), tap(0)}, "X1BX2A", plain},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Harness h(b, Setup::ContextOnly);
    // The expected orders below are traced from this start, so a row stops here if the start
    // differs.
    ASSERT_EQ(shown_order(h.dom), "BX2X1A");
    play(h, r.acts);
    EXPECT_EQ(shown_order(h.dom), r.order);
    EXPECT_EQ(classes_starting(h.dom.html(), kItem), r.classes);
  }
}

TEST(DragOrder, MovesKeepTheCardElements) {
  // Cards are keyed, so a move reorders the existing elements instead of rewriting their texts; repeated ids too.
  engine::DragOrderBlock repeated = drag_block();
  // Two cards now share the id a, so a key made from the id alone would not tell them apart.
  repeated.items[2].id = "a";
  for (const auto& block : {drag_block(), repeated}) {
    SCOPED_TRACE(block.items[2].id);
    Harness h(block, harness::Setup::Nobody);
    // Only element ids are compared, by their starting positions, so the test does not depend on
    // which card starts where.
    const auto before = h.dom.query_all(".zelk-drag__item");
    const auto texts = h.dom.query_all(".zelk-drag__text");
    play(h, {up(3), down(0)});
    // up(3) gives 0 1 3 2, down(0) then 1 0 3 2.
    EXPECT_EQ(h.dom.query_all(".zelk-drag__item"), (std::vector<ui::NodeId>{before[1], before[0], before[3], before[2]}));
    // The text elements must travel with their cards, which rules out a card that is kept while
    // its content is rebuilt.
    EXPECT_EQ(h.dom.query_all(".zelk-drag__text"), (std::vector<ui::NodeId>{texts[1], texts[0], texts[3], texts[2]}));
  }
}

TEST(DragOrder, SameIdKeepsTheOrderAnotherIdStartsFresh) {
  Harness h(drag_block(), Setup::HostHandler);
  // Moves A above B, giving CDAB, an order that can be told from the starting CDBA.
  play(h, {up(3)});
  auto same = drag_block();
  same.prompt = "Again";
  // The block keeps its id, so the new prompt is shown but the user's order stays; the added E
  // does not appear among the cards.
  same.items.push_back({"e", "E"});
  h.set_block(same);
  EXPECT_EQ(shown_order(h.dom), "CDAB");
  EXPECT_EQ(h.dom.text(".zelk-block__prompt"), "Again");
  auto other = drag_block();
  other.id = "d2";
  // A new id discards the old arrangement. The test asks only that the order differs and that four
  // cards are shown, not for one particular start order.
  h.set_block(other);
  EXPECT_NE(shown_order(h.dom), "CDAB");
  EXPECT_EQ(h.dom.count(".zelk-drag__item"), 4u);
}

}  // namespace
}  // namespace player
