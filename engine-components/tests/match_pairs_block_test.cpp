/*
 * Plays click sequences on a match-pairs block and compares what it shows and reports after them.
 * A left click selects, a right click then links, and once all pairs are linked the check button
 * grades them. Each sequence is replayed under several harness setups, since where the answer goes
 * depends on whether a host handler, a context or neither is present. The remaining tests cover
 * the order of the right column, the height of the lines, repeated texts and the state kept when
 * the block is replaced.
 */
#include <gtest/gtest.h>

#include "block_harness.hpp"
#include "player/components.hpp"

namespace player {
namespace {

using namespace harness;
using V = std::vector<std::string>;

// The right column starts as Moo, Meow, Woof.
engine::MatchPairsBlock animals() {
  // The order of the right column follows from the id and the pairs, so changing either here can
  // invalidate the indices and line positions used throughout these tests.
  return {.id = "m1",
          .prompt = "Match",
          .pairs = {{"Dog", "Woof"}, {"Cat", "Meow"}, {"Cow", "Moo"}},
          .explanation = "Sounds."};
}

// The index counts buttons from the top of the column as shown. For the right column that is the
// shuffled order, so Dog and Woof are linked by `left(0)` and `right(2)`. The result is only a
// description of a click, which `play` carries out later.
Act left(std::size_t i) { return fire({{".zelk-match__col--left button", i}}, "click"); }
Act right(std::size_t i) { return fire({{".zelk-match__col--right button", i}}, "click"); }
Act check() { return click("button.zelk-btn-check"); }

// The state suffix of every item button, left column first.
V item_states(const ui::TestDom& dom) {
  V out;
  // The base class has 16 characters, and position 17 skips the space after it. The size check is
  // needed because `substr` throws when the start lies beyond the end, as it would for a button
  // without a state.
  for (const auto& c : classes_starting(dom.html(), "zelk-match__item")) {
    out.push_back(c.size() > 16 ? c.substr(17) : "");
  }
  return out;
}

// The horizontal ends are fixed, so a line is told apart by its state and two heights alone. The
// heights are passed as text because the markup is compared as text.
std::string line(const char* state, const char* y1, const char* y2) {
  return std::string(R"(<line class="zelk-match__link )") + state + R"(" x1="2" y1=")" + y1 + R"(" x2="38" y2=")" + y2 +
         R"("></line>)";
}

std::string lines_of(const ui::TestDom& dom) {
  std::string svg = dom.html(".zelk-match__svg");
  // Keeps what lies between the opening tag and the closing `</svg>`, whose 6 characters are cut
  // off at the end. An svg without lines gives an empty string.
  const std::size_t open = svg.find('>') + 1;
  return svg.substr(open, svg.size() - open - 6);
}

TEST(MatchPairs, Markup) {
  Harness h(animals(), harness::Setup::Nobody);
  auto button = [](const char* text) {
    return std::string(R"(<button class="zelk-match__item" type="button"><span class="zelk-match__item-label">)") + text +
           "</span></button>";
  };
  // The left column follows the order of the pairs and the right one the shuffle. The button is
  // disabled by attribute as well as marked by class, and its label counts the pairs still
  // missing.
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--match"><p class="zelk-block__prompt">Match</p>)"
            R"(<div class="zelk-match zelk-match--linked"><div class="zelk-match__col zelk-match__col--left">)" +
                button("Dog") + button("Cat") + button("Cow") +
                R"(</div><div class="zelk-match__links" aria-hidden="true">)"
                R"(<svg class="zelk-match__svg" viewBox="0 0 40 100" preserveAspectRatio="none"></svg></div>)"
                R"(<div class="zelk-match__col zelk-match__col--right">)" +
                button("Moo") + button("Meow") + button("Woof") +
                R"(</div><div class="zelk-match__status">0 / 3 cặp đã ghép</div></div>)"
                R"(<button class="zelk-btn-check zelk-btn-check--match is-disabled" type="button" disabled>Còn 3 cặp</button></div>)");
  play(h, {left(0), right(2)});
  // The selector matches three buttons and the first one, Dog, is returned. After linking it
  // carries the text of its partner.
  EXPECT_EQ(h.dom.html(".zelk-match__col--left button"),
            R"(<button class="zelk-match__item is-paired" type="button"><span class="zelk-match__item-label">Dog</span>)"
            R"(<span class="zelk-match__item-pair">↔ Woof</span></button>)");
  EXPECT_EQ(h.dom.html(".zelk-match__links"),
            R"(<div class="zelk-match__links" aria-hidden="true"><svg class="zelk-match__svg" viewBox="0 0 40 100" )"
            R"(preserveAspectRatio="none">)" +
                line("is-provisional", "16.666668", "83.33333") + "</svg></div>");

  // A block without pairs still renders both columns and the button, but it has nothing to check
  // and the button stays disabled.
  Harness none(engine::MatchPairsBlock{.id = "e"}, harness::Setup::Nobody);
  EXPECT_EQ(none.dom.html(),
            R"(<div class="zelk-block zelk-block--match"><div class="zelk-match zelk-match--linked">)"
            R"(<div class="zelk-match__col zelk-match__col--left"></div><div class="zelk-match__links" aria-hidden="true">)"
            R"(<svg class="zelk-match__svg" viewBox="0 0 40 100" preserveAspectRatio="none"></svg></div>)"
            R"(<div class="zelk-match__col zelk-match__col--right"></div><div class="zelk-match__status">Chưa có cặp để ghép.</div>)"
            R"(</div><button class="zelk-btn-check zelk-btn-check--match is-disabled" type="button" disabled>Không có cặp</button></div>)");
}

// One click sequence with the complete state expected after it. The same row serves all setups,
// and the test derives from it what each receiver should hear.
struct MatchRow {
  const char* name;
  std::vector<Act> acts;
  V states;  // left Dog Cat Cow, then right Moo Meow Woof
  std::string lines;
  // The partner texts shown on linked left buttons, from top to bottom. They disappear once a
  // check has marked the links.
  V tags;
  std::string status;
  std::string button;  // "" when there is none
  V events;            // as the context hears them when it is the only receiver
  std::string feedback = "";
  bool solved = false;
};

TEST(MatchPairs, Interactions) {
  const Act dog_woof[] = {left(0), right(2)}, cat_meow[] = {left(1), right(1)}, cow_moo[] = {left(2), right(0)};
  // Joins groups of clicks into one vector. The elements are copied at once, while the braced
  // lists passed in are still alive.
  auto acts = [](std::initializer_list<std::initializer_list<Act>> groups) {
    std::vector<Act> out;
    for (auto g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
  };
  const std::initializer_list<Act> dw{dog_woof[0], dog_woof[1]}, cm{cat_meow[0], cat_meow[1]}, cw{cow_moo[0], cow_moo[1]};
  // Links level buttons: Dog with Moo, Cat with Meow, Cow with Woof. Cat is therefore right and
  // the other two are wrong, so a check of these links shows both kinds of mark.
  const std::initializer_list<Act> wrong_links{left(0), right(0), left(1), right(1), left(2), right(2)};
  // A change reports the whole list of links after the click, not just the new one.
  const std::string c1 = R"(changed m1 [["Dog","Woof"]])";
  const std::string c2 = R"(changed m1 [["Dog","Woof"],["Cat","Meow"]])";
  const std::string c3 = R"(changed m1 [["Dog","Woof"],["Cat","Meow"],["Cow","Moo"]])";
  const V wrong_changes = {R"(changed m1 [["Dog","Moo"]])", R"(changed m1 [["Dog","Moo"],["Cat","Meow"]])",
                           R"(changed m1 [["Dog","Moo"],["Cat","Meow"],["Cow","Woof"]])"};
  const std::string wrong_answer = R"(answered m1 [["Dog","Moo"],["Cat","Meow"],["Cow","Woof"]] wrong)";
  const std::string dog_woof_line = line("is-provisional", "16.666668", "83.33333");
  auto with = [](V base, std::initializer_list<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const V six(6, "");
  // Lines come in the alphabetical order of their left texts, whatever the click order: Cat at 50,
  // Cow at 83.33333, then Dog at 16.666668. Tags follow the column instead. A text holds one link
  // at most: when Cat takes Woof from Dog, Dog becomes free and the count stays at 1. After a
  // wrong check any click on an item clears the marks but keeps the links. The corrected run first
  // links Dog to Woof, which also breaks Cow's link, so its first new change lists two pairs.
  const std::vector<MatchRow> rows = {
      {"select", {left(0)}, {"is-selected", "", "", "", "", ""}, "", {}, "0 / 3 cặp đã ghép", "Còn 3 cặp", {}},
      {"another left click moves the selection", {left(0), left(1), left(1)}, {"", "is-selected", "", "", "", ""}, "",
       {}, "0 / 3 cặp đã ghép", "Còn 3 cặp", {}},
      {"link", acts({dw}), {"is-paired", "", "", "", "", "is-paired"}, dog_woof_line, {"↔ Woof"},
       "1 / 3 cặp đã ghép", "Còn 2 cặp", {c1}},
      {"two of three", acts({dw, cm}), {"is-paired", "is-paired", "", "", "is-paired", "is-paired"},
       line("is-provisional", "50", "50") + dog_woof_line, {"↔ Woof", "↔ Meow"}, "2 / 3 cặp đã ghép", "Còn 1 cặp",
       {c1, c2}},
      {"a right click without a selection does nothing", {right(1)}, six, "", {}, "0 / 3 cặp đã ghép", "Còn 3 cặp", {}},
      {"taking a linked right text moves its link", acts({dw, {left(1), right(2)}}),
       {"", "is-paired", "", "", "", "is-paired"}, line("is-provisional", "50", "83.33333"), {"↔ Woof"},
       "1 / 3 cặp đã ghép", "Còn 2 cặp", {c1, R"(changed m1 [["Cat","Woof"]])"}},
      {"relinking a left text frees its old right text", acts({dw, {left(0), right(1)}}),
       {"is-paired", "", "", "", "is-paired", ""}, line("is-provisional", "16.666668", "50"), {"↔ Meow"},
       "1 / 3 cặp đã ghép", "Còn 2 cặp", {c1, R"(changed m1 [["Dog","Meow"]])"}},
      {"the same link again still reports", acts({dw, dw}), {"is-paired", "", "", "", "", "is-paired"}, dog_woof_line,
       {"↔ Woof"}, "1 / 3 cặp đã ghép", "Còn 2 cặp", {c1, c1}},
      {"all linked", acts({dw, cm, cw}), V{"is-paired", "is-paired", "is-paired", "is-paired", "is-paired", "is-paired"},
       line("is-provisional", "50", "50") + line("is-provisional", "83.33333", "16.666668") + dog_woof_line,
       {"↔ Woof", "↔ Meow", "↔ Moo"}, "3 / 3 cặp đã ghép", "Kiểm tra đáp án", {c1, c2, c3}},
      {"a check with a missing link does nothing", acts({dw, cm, {check()}}),
       {"is-paired", "is-paired", "", "", "is-paired", "is-paired"},
       line("is-provisional", "50", "50") + dog_woof_line, {"↔ Woof", "↔ Meow"}, "2 / 3 cặp đã ghép", "Còn 1 cặp",
       {c1, c2}},
      {"wrong check", acts({wrong_links, {check()}}),
       {"is-wrong", "is-paired is-correct", "is-wrong", "is-wrong", "is-paired is-correct", "is-wrong"},
       line("is-correct", "50", "50") + line("is-wrong", "83.33333", "83.33333") + line("is-wrong", "16.666668", "16.666668"),
       {}, "3 / 3 cặp đã ghép", "Kiểm tra đáp án", with(wrong_changes, {wrong_answer}), kWrongLine},
      {"a left click after a wrong check clears the marks", acts({wrong_links, {check(), left(0)}}),
       {"is-selected", "is-paired", "is-paired", "is-paired", "is-paired", "is-paired"},
       line("is-provisional", "50", "50") + line("is-provisional", "83.33333", "83.33333") +
           line("is-provisional", "16.666668", "16.666668"),
       {"↔ Moo", "↔ Meow", "↔ Woof"}, "3 / 3 cặp đã ghép", "Kiểm tra đáp án", with(wrong_changes, {wrong_answer})},
      {"a right click without a selection clears the marks", acts({wrong_links, {check(), right(1)}}),
       V(6, "is-paired"),
       line("is-provisional", "50", "50") + line("is-provisional", "83.33333", "83.33333") +
           line("is-provisional", "16.666668", "16.666668"),
       {"↔ Moo", "↔ Meow", "↔ Woof"}, "3 / 3 cặp đã ghép", "Kiểm tra đáp án", with(wrong_changes, {wrong_answer})},
      {"fixing after a wrong check", acts({wrong_links, {check()}, dw, cw, {check()}}), V(6, "is-matched"),
       line("is-correct", "50", "50") + line("is-correct", "83.33333", "16.666668") +
           line("is-correct", "16.666668", "83.33333"),
       {}, "Đã ghép đủ tất cả các cặp.", "",
       with(wrong_changes, {wrong_answer, R"(changed m1 [["Dog","Woof"],["Cat","Meow"]])", c3,
                            R"(answered m1 [["Dog","Woof"],["Cat","Meow"],["Cow","Moo"]] correct)", "pair m1 Dog Woof",
                            "pair m1 Cat Meow", "pair m1 Cow Moo"}),
       "✓Chính xác!Sounds.", true},
      {"a right check is final", acts({dw, cm, cw, {check(), left(0), right(0)}}), V(6, "is-matched"),
       line("is-correct", "50", "50") + line("is-correct", "83.33333", "16.666668") +
           line("is-correct", "16.666668", "83.33333"),
       {}, "Đã ghép đủ tất cả các cặp.", "",
       {c1, c2, c3, R"(answered m1 [["Dog","Woof"],["Cat","Meow"],["Cow","Moo"]] correct)", "pair m1 Dog Woof",
        "pair m1 Cat Meow", "pair m1 Cow Moo"},
       "✓Chính xác!Sounds.", true},
  };
  for (harness::Setup setup :
       {harness::Setup::ContextOnly, harness::Setup::HostHandler, harness::Setup::Nobody, harness::Setup::DisplayOnly}) {
    for (const auto& r : rows) {
      // The display-only setup has no check button, so sequences that press it cannot be played
      // there.
      if (setup == harness::Setup::DisplayOnly && has_check(r.acts)) continue;
      SCOPED_TRACE(std::string(r.name) + " / " + setup_name(setup));
      // A new block for each row and setup keeps links and heard events from leaking into the next
      // run.
      Harness h(animals(), setup);
      play(h, r.acts);
      EXPECT_EQ(item_states(h.dom), r.states);
      EXPECT_EQ(lines_of(h.dom), r.lines);
      EXPECT_EQ(inner_texts(h.dom.html(), R"(<span class="zelk-match__item-pair">)"), r.tags);
      EXPECT_EQ(h.dom.text(".zelk-match__status"), r.status);
      if (setup == harness::Setup::DisplayOnly) {
        EXPECT_FALSE(h.dom.exists("button.zelk-btn-check"));
      } else {
        EXPECT_EQ(h.dom.text("button.zelk-btn-check"), r.button);
        // An empty label stands for a missing button, as after a right check, and then there is no
        // disabled attribute to examine.
        if (!r.button.empty()) {
          // The button is enabled exactly when it bears the check label; the other labels count
          // missing pairs and belong to the disabled state.
          EXPECT_EQ(h.dom.exists("button.zelk-btn-check[disabled]"), r.button != "Kiểm tra đáp án");
        }
      }
      EXPECT_EQ(feedback_text(h.dom), r.feedback);
      // A right check disables all six items, which is why the clicks after it leave no trace in
      // the last row.
      EXPECT_EQ(h.dom.count(".zelk-match__item[disabled]"), r.solved ? 6u : 0u);
      V answers, context_only;
      // Splits the row's events by receiver. Answers go to the host handler when there is one,
      // while changes and confirmed pairs are meant for the context.
      for (const auto& e : r.events) (e.starts_with("answered") ? answers : context_only).push_back(e);
      switch (setup) {
        case harness::Setup::ContextOnly:
          EXPECT_EQ(h.context_events, r.events);
          // The solved flag is examined only where a context receives every event.
          EXPECT_EQ(h.solved(), r.solved);
          break;
        case harness::Setup::HostHandler: EXPECT_EQ(h.host_events, answers); break;
        case harness::Setup::DisplayOnly:
          // Rows with a check are skipped in this setup, so no answer is due and the context hears
          // just the changes.
          EXPECT_EQ(h.context_events, context_only);
          EXPECT_TRUE(h.host_events.empty());
          break;
        default: break;
      }
    }
  }
}

TEST(MatchPairs, HostHandlerAndContext) {
  // The answer goes to the host; the changes, the confirmed pairs and the solved flag to the context.
  Harness h(animals(), harness::Setup::Both);
  play(h, {left(0), right(2), left(1), right(1), left(2), right(0), check()});
  EXPECT_EQ(h.host_events, (V{R"(answered m1 [["Dog","Woof"],["Cat","Meow"],["Cow","Moo"]] correct)"}));
  EXPECT_EQ(h.context_events,
            (V{R"(changed m1 [["Dog","Woof"]])", R"(changed m1 [["Dog","Woof"],["Cat","Meow"]])",
               R"(changed m1 [["Dog","Woof"],["Cat","Meow"],["Cow","Moo"]])", "pair m1 Dog Woof", "pair m1 Cat Meow",
               "pair m1 Cow Moo"}));
  // The context marks the block solved although the answer itself went to the host handler.
  EXPECT_TRUE(h.solved());
}

TEST(MatchPairs, RightColumnOrder) {
  // Renders a new block and reads the labels of its right column from top to bottom, so each call
  // shows the starting order afresh.
  auto right_column = [](const char* id, std::vector<engine::Pair> pairs) {
    Harness h(engine::MatchPairsBlock{.id = id, .pairs = std::move(pairs)}, harness::Setup::Nobody);
    return inner_texts(h.dom.html(".zelk-match__col--right"), R"(<span class="zelk-match__item-label">)");
  };
  const std::vector<engine::Pair> three = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  const std::vector<engine::Pair> four = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  const std::vector<engine::Pair> five = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};
  struct Row {
    const char* name;
    const char* id;
    std::vector<engine::Pair> pairs;
    V right;
  };
  // The starting order depends on the id, but it must not leave every right text beside its own
  // left text. In that case the first and last entries are exchanged: 1 2 3 4 5 becomes 5 2 3 4 1,
  // and the middle three stay level. The comparison is by text, so swapping two equal texts does
  // not count as a move. With equal texts at both ends, or with one pair, the exchange changes
  // nothing.
  const Row rows[] = {
      {"two texts are always reversed", "any", {{"a", "1"}, {"b", "2"}}, {"2", "1"}},
      {"two texts, another id", "other", {{"a", "1"}, {"b", "2"}}, {"2", "1"}},
      {"a shuffle that moves the texts stands", "abc", four, {"3", "4", "2", "1"}},
      {"another id, another order", "m1", three, {"3", "2", "1"}},
      // These ids leave every right text level with its own left text: the answer would be in view before a link.
      {"level with the left column: the ends are exchanged", "abc", three, {"3", "2", "1"}},
      {"the same for a common question id", "q2", three, {"3", "2", "1"}},
      {"and for five pairs", "q0", five, {"5", "2", "3", "4", "1"}},
      {"level by text, though two equal texts changed places", "m4", {{"a", "1"}, {"b", "2"}, {"c", "2"}}, {"2", "2", "1"}},
      {"equal texts at both ends cannot be moved off", "abc", {{"a", "1"}, {"b", "2"}, {"c", "1"}}, {"1", "2", "1"}},
      {"one pair", "abc", {{"a", "1"}}, {"1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(right_column(r.id, r.pairs), r.right);
    // The same block starts in the same order every time it is shown.
    EXPECT_EQ(right_column(r.id, r.pairs), right_column(r.id, r.pairs));
  }
}

TEST(MatchPairs, LineCoordinates) {
  struct Row {
    std::size_t index, rows;
    const char* y;
  };
  // A height is the middle of a row on a scale of 100: index 1 of 5 gives 1.5 / 5 * 100, about 30.
  // The last digits are those of single precision, so a different order of the operations could
  // change the text and fail the test. Zero rows give the centre, 50, instead of a division by
  // zero.
  const Row rows[] = {{0, 3, "16.666668"}, {1, 3, "50"}, {2, 3, "83.33333"}, {0, 5, "10"}, {1, 5, "30.000002"},
                      {2, 5, "50"},        {3, 5, "70"}, {4, 5, "90"},       {0, 0, "50"}, {0, 1, "50"}};
  for (const auto& r : rows) EXPECT_EQ(match_line_y(r.index, r.rows), r.y) << r.index << " of " << r.rows;
}

TEST(MatchPairs, RepeatedTexts) {
  // Two pairs with the same left text: one link at most, so the block never becomes checkable.
  Harness same_left(engine::MatchPairsBlock{.id = "m1", .pairs = {{"X", "1"}, {"X", "2"}}}, harness::Setup::ContextOnly);
  play(same_left, {left(1), right(0)});
  EXPECT_EQ(same_left.dom.count(".zelk-match__col--left button"), 2u);
  // Links are kept by text, not by button, so linking the second X marks both X buttons. With two
  // pairs the right column is reversed: the button at index 0 reads 2, and 1 stays free.
  EXPECT_EQ(item_states(same_left.dom), (V{"is-paired", "is-paired", "is-paired", ""}));
  EXPECT_EQ(same_left.dom.text("button.zelk-btn-check"), "Còn 1 cặp");
  play(same_left, {left(0), right(1), check()});
  EXPECT_EQ(same_left.dom.text(".zelk-match__status"), "1 / 2 cặp đã ghép");
  // The single link from X to 1 is reported once for each pair whose left text is X. The new link
  // replaced the one to 2, so the status still says 1 of 2, and the press on the disabled button
  // adds no answer after this change.
  EXPECT_EQ(same_left.context_events.back(), R"(changed m1 [["X","1"],["X","1"]])");
  EXPECT_EQ(feedback_text(same_left.dom), "");

  // Two pairs with the same right text: both buttons share a state, the line ends at the first one.
  Harness same_right(engine::MatchPairsBlock{.id = "m1", .pairs = {{"A", "Z"}, {"B", "Z"}}}, harness::Setup::Nobody);
  play(same_right, {left(1), right(1)});
  EXPECT_EQ(item_states(same_right.dom), (V{"", "is-paired", "is-paired", "is-paired"}));
  // B is in the second of two rows, at 75. The click was on the second Z, but the line is drawn to
  // the first one, at 25.
  EXPECT_EQ(lines_of(same_right.dom), line("is-provisional", "75", "25"));
  play(same_right, {left(0), right(0)});
  // A takes Z over from B, because a right text belongs to one link only. One pair therefore
  // remains missing however often the two are relinked.
  EXPECT_EQ(item_states(same_right.dom), (V{"is-paired", "", "is-paired", "is-paired"}));
  EXPECT_EQ(same_right.dom.text("button.zelk-btn-check"), "Còn 1 cặp");

  // Links whose joined texts read alike still draw two lines.
  Harness joined(engine::MatchPairsBlock{.id = "m1", .pairs = {{"a::b", "c"}, {"a", "b::c"}}}, harness::Setup::Nobody);
  play(joined, {left(0), fire({{".zelk-match__col--right button[type=button]", 0}}, "click")});
  play(joined, {left(1), right(1)});
  EXPECT_EQ(joined.dom.count(".zelk-match__svg line"), 2u);
}

TEST(MatchPairs, SameIdKeepsLinksAnotherIdStartsFresh) {
  Harness h(animals(), harness::Setup::Nobody);
  play(h, {left(0), right(2)});
  auto same = animals();
  same.prompt = "Again";
  same.pairs.push_back({"Hen", "Cluck"});
  h.set_block(same);
  // With the same id the columns keep the pairs they started with, so the fourth pair is not shown
  // and the link from Dog to Woof survives. Different pairs need a different id to appear.
  EXPECT_EQ(h.dom.count(".zelk-match__col--left button"), 3u);
  EXPECT_EQ(h.dom.text(".zelk-match__item-pair"), "↔ Woof");
  auto other = animals();
  other.id = "m2";
  h.set_block(other);
  // The pairs are unchanged here, so the new id alone is what drops the link, both its tag and its
  // line.
  EXPECT_FALSE(h.dom.exists(".zelk-match__item-pair"));
  EXPECT_EQ(lines_of(h.dom), "");
}

}  // namespace
}  // namespace player
