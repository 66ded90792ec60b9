/*
 * Drives a flashcard through the block harness and checks its markup, the turns it reports and the
 * state it keeps. A press swaps the sides and, where a context exists, reports the card's id with
 * true for the back and false for the front. The turned state goes with the block's id, while the
 * texts are read from the current block.
 */
#include <gtest/gtest.h>

#include "block_harness.hpp"
#include "player/components.hpp"

namespace player {
namespace {

using namespace harness;
using V = std::vector<std::string>;

TEST(Flashcard, TurnsBackAndForth) {
  const std::string front =
      R"(<div class="zelk-block zelk-block--flash"><button class="zelk-flash" type="button">)"
      R"(<span class="zelk-flash__eyebrow">Mặt trước</span><div class="zelk-flash__body">)"
      R"(<span class="zelk-flash__text">2 + 2</span></div><span class="zelk-flash__hint">Chạm để lật thẻ</span></button></div>)";
  // The back text `<4>` must come out escaped. The turned card also differs in the button class,
  // the eyebrow, the text class and the hint.
  const std::string back =
      R"(<div class="zelk-block zelk-block--flash"><button class="zelk-flash is-flipped" type="button">)"
      R"(<span class="zelk-flash__eyebrow">Mặt sau</span><div class="zelk-flash__body">)"
      R"(<span class="zelk-flash__text zelk-flash__text--back">&lt;4&gt;</span></div>)"
      R"(<span class="zelk-flash__hint">Chạm để lật lại mặt trước</span></button></div>)";
  // The card ignores the render mode and the host handler: only a context hears the turns.
  for (harness::Setup setup :
       {harness::Setup::ContextOnly, harness::Setup::DisplayOnly, harness::Setup::HostHandler, harness::Setup::Nobody}) {
    SCOPED_TRACE(setup_name(setup));
    Harness h(engine::FlashcardBlock{.id = "c1", .front = "2 + 2", .back = "<4>"}, setup);
    EXPECT_EQ(h.dom.html(), front);
    h.dom.click("button");
    EXPECT_EQ(h.dom.html(), back);
    h.dom.click(".zelk-flash__text");  // a press anywhere on the card turns it
    EXPECT_EQ(h.dom.html(), front);
    // A turn is not an answer, so the host handler hears nothing even in the setup that has one,
    // and the block never becomes solved.
    EXPECT_TRUE(h.host_events.empty());
    const V heard = h.context ? V{"flipped c1 true", "flipped c1 false"} : V{};
    EXPECT_EQ(h.context_events, heard);
    EXPECT_FALSE(h.solved());
  }
}

TEST(Flashcard, EmptySidesAndKeptState) {
  Harness h(engine::FlashcardBlock{.id = "c1", .front = "", .back = ""}, harness::Setup::Nobody);
  // An empty side still renders its span, so the card keeps its structure.
  EXPECT_EQ(h.dom.html(".zelk-flash__body"), R"(<div class="zelk-flash__body"><span class="zelk-flash__text"></span></div>)");
  h.dom.click("button");
  EXPECT_EQ(h.dom.text(".zelk-flash__eyebrow"), "Mặt sau");
  EXPECT_EQ(h.dom.html(".zelk-flash__body"),
            R"(<div class="zelk-flash__body"><span class="zelk-flash__text zelk-flash__text--back"></span></div>)");
  // The same id keeps the card turned and shows the new back; another id starts on the front.
  h.set_block(engine::FlashcardBlock{.id = "c1", .front = "f", .back = "b"});
  // Reading `b` shows two things at once: the turn survived the new block, and the text did not
  // stay with the old one.
  EXPECT_EQ(h.dom.text(".zelk-flash__text"), "b");
  h.set_block(engine::FlashcardBlock{.id = "c2", .front = "f", .back = "b"});
  EXPECT_EQ(h.dom.attr("button", "class"), "zelk-flash");
  EXPECT_EQ(h.dom.text(".zelk-flash__text"), "f");
}

}  // namespace
}  // namespace player
