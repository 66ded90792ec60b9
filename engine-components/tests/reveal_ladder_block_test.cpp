/*
 * Drives a ladder of hints through clicks and checks its markup, its status line and the events it
 * sends. Rungs are shown by ascending level; the first is open from the start, the one after the
 * open rungs has a working button, and the rest are locked. Each press opens one rung and unlocks
 * the next, and the press that opens the last one solves the block. Progress belongs to the block
 * id, so new props under the same id do not reset it.
 */
#include <gtest/gtest.h>

#include "block_harness.hpp"
#include "player/components.hpp"

namespace player {
namespace {

using namespace harness;
using V = std::vector<std::string>;

// Stored as levels 3, 1, 2: shown as 1, 2, 3.
engine::RevealLadderBlock ladder() {
  return {.id = "r1", .prompt = "Hints", .rungs = {{3, "third"}, {1, "first"}, {2, "second"}}};
}

TEST(RevealLadder, Markup) {
  Harness h(ladder(), harness::Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--reveal"><p class="zelk-block__prompt">Hints</p><div class="zelk-reveal">)"
            R"(<div class="zelk-reveal__rung is-open"><div class="zelk-reveal__rung-head">)"
            R"(<span class="zelk-reveal__badge">1</span><span class="zelk-reveal__label">Bậc 1</span></div>)"
            R"(<p class="zelk-reveal__text">first</p></div>)"
            R"(<div class="zelk-reveal__rung is-next"><button class="zelk-reveal__cta" type="button">Mở bậc 2</button></div>)"
            R"(<div class="zelk-reveal__rung is-locked"><button class="zelk-reveal__cta is-disabled" type="button" disabled>)"
            R"(Bậc 3 · chưa tới</button></div>)"
            R"(<div class="zelk-reveal__status">Đã mở 1 / 3 bậc · chạm để mở bậc tiếp.</div></div></div>)");
  // An open rung has no button, so the first press hits the button of rung 2 and the second press
  // that of rung 3, which the first one unlocked. No button is left afterwards.
  h.dom.click("button");
  h.dom.click("button");
  EXPECT_EQ(h.dom.html(".zelk-reveal"),
            R"(<div class="zelk-reveal"><div class="zelk-reveal__rung is-open"><div class="zelk-reveal__rung-head">)"
            R"(<span class="zelk-reveal__badge">1</span><span class="zelk-reveal__label">Bậc 1</span></div>)"
            R"(<p class="zelk-reveal__text">first</p></div><div class="zelk-reveal__rung is-open">)"
            R"(<div class="zelk-reveal__rung-head"><span class="zelk-reveal__badge">2</span>)"
            R"(<span class="zelk-reveal__label">Bậc 2</span></div><p class="zelk-reveal__text">second</p></div>)"
            R"(<div class="zelk-reveal__rung is-open"><div class="zelk-reveal__rung-head">)"
            R"(<span class="zelk-reveal__badge">3</span><span class="zelk-reveal__label">Bậc 3</span></div>)"
            R"(<p class="zelk-reveal__text">third</p></div><div class="zelk-reveal__status">Đã mở đủ 3 bậc.</div></div>)");
}

// One scripted run: the block, the presses, and what must be seen after the last of them. The
// events and the solved flag apply to setups that have a context; without one, no events and no
// solving are expected.
struct LadderRow {
  const char* name;
  engine::RevealLadderBlock block;
  std::vector<Act> acts;
  V rungs;  // class suffix after "zelk-reveal__rung " per row
  V texts;  // the open rungs' texts
  std::string status;
  V events;
  bool solved = false;
};

TEST(RevealLadder, Opening) {
  // The act holds a selector, not an element, so playing it twice opens two rungs: after the first
  // press, is-next matches the following rung.
  const Act next = click(".is-next button");
  const Act locked = click(".is-locked button");
  // The number in an event is the rung's position in sorted order, counted from 0, not its level.
  // Levels 5, 2, 5, 9 sort to a, b, c, d; a is open already, so two presses report 1 and 2
  // although both rungs have level 5. A single rung is open without any press, so nothing is
  // reported and the block is not solved.
  const std::vector<LadderRow> rows = {
      {"start", ladder(), {}, {"is-open", "is-next", "is-locked"}, {"first"}, "Đã mở 1 / 3 bậc · chạm để mở bậc tiếp.", {}},
      {"a locked rung does not open", ladder(), {locked}, {"is-open", "is-next", "is-locked"}, {"first"},
       "Đã mở 1 / 3 bậc · chạm để mở bậc tiếp.", {}},
      {"one press", ladder(), {next}, {"is-open", "is-open", "is-next"}, {"first", "second"},
       "Đã mở 2 / 3 bậc · chạm để mở bậc tiếp.", {"rung r1 1"}},
      {"the last press solves", ladder(), {next, next}, {"is-open", "is-open", "is-open"}, {"first", "second", "third"},
       "Đã mở đủ 3 bậc.", {"rung r1 1", "rung r1 2"}, true},
      {"no rungs", {.id = "r0"}, {}, {}, {}, "Chưa có bậc để khám phá.", {}},
      {"one rung is open at once and never solves", {.id = "r1", .rungs = {{7, "only"}}}, {}, {"is-open"}, {"only"},
       "Đã mở đủ 1 bậc.", {}},
      {"equal levels keep their stored order",
       {.id = "r1", .rungs = {{5, "b"}, {2, "a"}, {5, "c"}, {9, "d"}}},
       {next, next},
       {"is-open", "is-open", "is-open", "is-next"},
       {"a", "b", "c"},
       "Đã mở 3 / 4 bậc · chạm để mở bậc tiếp.",
       {"rung r1 1", "rung r1 2"}},
  };
  // The ladder must look and open the same way in all three setups. Even with a host handler
  // present, openings are not reported to the host.
  for (harness::Setup setup : {harness::Setup::ContextOnly, harness::Setup::DisplayOnly, harness::Setup::HostHandler}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.name) + " / " + setup_name(setup));
      Harness h(r.block, setup);
      play(h, r.acts);
      V rungs;
      // The prefix with its trailing space is 18 characters, so "zelk-reveal__rung is-open" leaves
      // "is-open". A rung without a state class would be only 17 long and make substr throw.
      for (const auto& c : classes_starting(h.dom.html(), "zelk-reveal__rung")) rungs.push_back(c.substr(18));
      EXPECT_EQ(rungs, r.rungs);
      EXPECT_EQ(inner_texts(h.dom.html(), R"(<p class="zelk-reveal__text">)"), r.texts);
      EXPECT_EQ(h.dom.text(".zelk-reveal__status"), r.status);
      EXPECT_TRUE(h.host_events.empty());
      EXPECT_EQ(h.context_events, h.context ? r.events : V{});
      EXPECT_EQ(h.solved(), h.context && r.solved);
    }
  }
}

// The pressed button disappears when its rung opens, so a keyboard user would lose their place
// unless the focus went to the next button. Zero stands for no focused element.
TEST(RevealLadder, TheFocusMovesOnToTheNextRung) {
  Harness h(ladder(), harness::Setup::Nobody);
  EXPECT_EQ(h.dom.focused(), 0u) << "a ladder that has just been shown takes no focus";
  h.dom.click(".is-next button");
  ASSERT_NE(h.dom.focused(), 0u);
  EXPECT_EQ(h.dom.focused(), h.dom.query(".is-next button"));
  EXPECT_EQ(h.dom.text(".is-next button"), "Mở bậc 3");
}

TEST(RevealLadder, LabelsShowLevelsCountsShowPositions) {
  // Sorted, the levels are 10, 40 and 4000000000. The last is above the signed 32-bit maximum of
  // 2147483647, so it would show as another number if a level were narrowed to int on the way to
  // its label.
  Harness h(engine::RevealLadderBlock{.id = "r", .rungs = {{40, "x"}, {10, "y"}, {4000000000u, "z"}}},
            harness::Setup::Nobody);
  EXPECT_EQ(inner_texts(h.dom.html(), R"(<span class="zelk-reveal__badge">)"), (V{"10"}));
  EXPECT_EQ(h.dom.text(".is-next button"), "Mở bậc 40");
  EXPECT_EQ(h.dom.text(".is-locked button"), "Bậc 4000000000 · chưa tới");
  h.dom.click(".is-next button");
  EXPECT_EQ(inner_texts(h.dom.html(), R"(<span class="zelk-reveal__label">)"), (V{"Bậc 10", "Bậc 40"}));
  EXPECT_EQ(h.dom.text(".zelk-reveal__status"), "Đã mở 2 / 3 bậc · chạm để mở bậc tiếp.");
  // The same id keeps the ladder it was created with; another id starts again.
  h.set_block(engine::RevealLadderBlock{.id = "r", .prompt = "new", .rungs = {{1, "other"}}});
  // The prompt is taken from the new props, while the three old rungs stay although the new block
  // brings just one.
  EXPECT_EQ(h.dom.text(".zelk-block__prompt"), "new");
  EXPECT_EQ(h.dom.count(".zelk-reveal__rung"), 3u);
  h.set_block(engine::RevealLadderBlock{.id = "r2", .rungs = {{1, "other"}, {2, "more"}}});
  // Two rungs had been opened under the old id, so a single open one shows that the progress was
  // dropped together with the rungs.
  EXPECT_EQ(h.dom.count(".zelk-reveal__rung.is-open"), 1u);
  EXPECT_EQ(h.dom.text(".zelk-reveal__text"), "other");
}

}  // namespace
}  // namespace player
