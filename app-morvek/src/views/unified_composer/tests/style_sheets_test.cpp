// The composer's sheets against the lesson player's class contract: every class the player's blocks put on their
// elements (in their fresh, answered and wrong states) has a rule, the fixed keyframes and tokens are there, and
// the reduced-motion rule stops exactly the named motion.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "app/views/style/colors.hpp"
#include "app/views/unified_composer/style_sheets.hpp"
#include "engine/lesson.hpp"
#include "player/block_renderer.hpp"
#include "ui/test_dom.hpp"

namespace {

// Both sheets joined into one text, so a class or a keyframe counts as present whichever of the
// two defines it.
const std::string kSheets = std::string(app::kPolishSheet) + std::string(app::kLessonExperienceSheet);

// One block of each kind, with answers picked so that the fixed inputs of the class test miss
// them: choice "a" is not the correct "b", "7" is neither 2.5 nor "2x", and "Lyon" is not "Paris".
std::vector<engine::Block> every_kind() {
  return {
      engine::TextBlock{.id = "t", .content = "Đọc kỹ."},
      engine::MultipleChoiceBlock{.id = "mc", .prompt = "2 + 1 = ?", .choices = {{"a", "2"}, {"b", "3"}}, .correct_id = "b"},
      engine::NumericInputBlock{.id = "n", .prompt = "5 / 2 = ?", .expected = 2.5, .units = "m"},
      engine::MathDisplayBlock{.id = "md", .latex = "x^2"},
      engine::MathInputBlock{.id = "mi", .prompt = "x nhân 2", .expected = "2x"},
      engine::FlashcardBlock{.id = "f", .front = "Thủ đô?", .back = "Hà Nội"},
      engine::FillInBlankBlock{.id = "fib", .template_ = "Thủ đô của Pháp là ____.", .answers = {"Paris"}},
      engine::DragOrderBlock{.id = "d", .prompt = "Sắp xếp", .items = {{"one", "1"}, {"two", "2"}},
                             .correct_order = {"two", "one"}},
      engine::SliderExploreBlock{.id = "s", .prompt = "Chọn", .min = 0, .max = 10, .step = 1, .target_range = {3, 5}},
      engine::RevealLadderBlock{.id = "r", .prompt = "Gợi ý", .rungs = {{1, "Một"}, {2, "Hai"}, {3, "Ba"}}},
      engine::MatchPairsBlock{.id = "m", .prompt = "Ghép", .pairs = {{"Chó", "Gâu"}, {"Mèo", "Meo"}}},
  };
}

// Adds to `out` without clearing it, so one set can gather the classes of many renders. An
// attribute is split at whitespace: class="zelk-choice is-wrong" gives the two entries
// "zelk-choice" and "is-wrong".
void collect_classes(const std::string& html, std::set<std::string>& out) {
  static const std::regex attr("class=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), attr); it != std::sregex_iterator(); ++it) {
    std::istringstream words((*it)[1].str());
    for (std::string w; words >> w;) out.insert(w);
  }
}

// The lookahead demands that the name ends there: for "zelk-drag" a rule for ".zelk-drag__item"
// does not count. A class inside a compound selector does, so ".zelk-choice.is-wrong" covers
// "is-wrong" too. The name goes into the pattern unescaped, which holds for letters, digits, "-"
// and "_".
bool has_rule_for(const std::string& css_class) {
  const std::regex selector("\\." + css_class + "(?![-_a-zA-Z0-9])");
  return std::regex_search(kSheets, selector);
}

// The selectors of the rule whose "{" is at `brace`, split at commas.
std::set<std::string> selectors_before(const std::string& text, std::size_t brace) {
  // The selector list begins after whichever is nearer before `brace`: the "}" that ends the
  // previous rule, or the "{" of an enclosing block. For the first rule in a media block no "}"
  // precedes it, so the media query's own "{" is the start; for the second rule the previous "}"
  // lies later than any earlier "{" and wins.
  std::size_t start = text.rfind('}', brace);
  start = start == std::string::npos ? 0 : start + 1;
  const std::size_t open = text.rfind('{', brace - 1);
  if (open != std::string::npos && open > start) start = open + 1;
  std::set<std::string> out;
  std::istringstream list(text.substr(start, brace - start));
  for (std::string s; std::getline(list, s, ',');) {
    // Trims the line breaks and indentation around a selector. A piece of blanks alone, as after a
    // trailing comma, becomes an empty entry and so makes a comparison with the expected set fail.
    s.erase(0, s.find_first_not_of(" \n"));
    s.erase(s.find_last_not_of(" \n") + 1);
    out.insert(s);
  }
  return out;
}

// Mounts each kind in a DOM of its own and takes the classes at every stage, because a later event
// can replace the state classes of an earlier one. Each event is guarded by exists(), so one
// sequence serves all kinds.
TEST(StyleSheets, EveryClassOfThePlayersBlocksHasARule) {
  std::set<std::string> classes;
  for (const engine::Block& block : every_kind()) {
    ui::TestDom dom;
    dom.mount(player::BlockRendererProps{.block = block, .on_event = {}, .mode = player::RenderMode::Interactive});
    collect_classes(dom.html(), classes);
    // A wrong answer, where the kind can be answered by the test DOM's events.
    if (dom.exists("input[value=a]")) dom.toggle("input[value=a]", true);
    if (dom.exists(".zelk-input")) dom.input(".zelk-input", "7");
    if (dom.exists(".zelk-fib__blank")) dom.input(".zelk-fib__blank", "Lyon");
    if (dom.exists(".zelk-flash")) dom.click(".zelk-flash");
    if (dom.exists(".zelk-reveal__cta")) dom.click(".zelk-reveal__cta");
    if (dom.exists(".zelk-drag__item")) dom.click(".zelk-drag__item");
    if (dom.exists(".zelk-match__col--left .zelk-match__item")) {
      dom.click(".zelk-match__col--left .zelk-match__item");
      // Taken between the two clicks, while only the left item is picked; the second click
      // completes the pair and may remove that state.
      collect_classes(dom.html(), classes);
      dom.click(".zelk-match__col--right .zelk-match__item");
    }
    // The answered state before checking; the check button below can swap its classes for those of
    // the result.
    collect_classes(dom.html(), classes);
    if (dom.exists(".zelk-btn-check")) dom.click(".zelk-btn-check");
    collect_classes(dom.html(), classes);
  }
  // Guards against an empty pass: if the class pattern no longer matched the rendered HTML, the
  // loop below would have nothing to test.
  ASSERT_GT(classes.size(), 60u);
  for (const std::string& c : classes) EXPECT_TRUE(has_rule_for(c)) << c;
  // The state classes of the contract, also those the sequence above does not reach.
  for (const char* c : {"is-selected", "is-correct", "is-wrong", "is-dimmed", "is-disabled", "is-dragging",
                        "is-drop-target", "is-matched", "is-paired", "is-provisional", "is-open", "is-next",
                        "is-locked", "is-done", "is-mastered", "is-flipped"})
    EXPECT_TRUE(has_rule_for(c)) << c;
}

TEST(StyleSheets, TheFixedKeyframesAndTokensAreThere) {
  std::set<std::string> keyframes;
  static const std::regex named("@keyframes ([a-z-]+)");
  for (auto it = std::sregex_iterator(kSheets.begin(), kSheets.end(), named); it != std::sregex_iterator(); ++it)
    keyframes.insert((*it)[1].str());
  // Compared as whole sets, so an extra keyframe fails just as a missing one does. The pattern
  // takes lower-case letters and hyphens only; a digit in a name would cut it short here.
  EXPECT_EQ(keyframes, (std::set<std::string>{"block-fade-in", "event-slide-in", "feedback-pop", "lx-celebrate",
                                              "lx-fade-slide-in", "lx-overlay-ease", "lx-pulse-correct", "lx-shake",
                                              "mastery-pulse", "skeleton-shimmer", "step-slide-in"}));
  // The tokens are looked up in this sheet alone, not in the joined text.
  const std::string_view lx = app::kLessonExperienceSheet;
  // The colours are the views' colour tokens.
  namespace color = app::style::color;
  // Each entry runs from the name to the semicolon, so the value must match in full: "--lx-radius:
  // 8px;" is not satisfied by "--lx-radius-sm: 4px;". The spacing after the colon counts as well.
  const std::string tokens[] = {
      "--lx-space-1: 4px;", "--lx-space-2: 8px;", "--lx-space-3: 12px;", "--lx-space-4: 16px;",
      "--lx-space-6: 24px;", "--lx-radius: 8px;", "--lx-radius-sm: 4px;", "--lx-font-sm: 13px;",
      "--lx-font-md: 16px;", "--lx-font-lg: 20px;", "--lx-color-correct: " + color::green + ";",
      "--lx-color-wrong: " + color::red + ";", "--lx-color-accent: " + color::blue + ";",
      "--lx-color-muted: " + color::gray600 + ";", "--lx-color-surface: " + color::white_full + ";",
      "--lx-ease: cubic-bezier(0.16, 1, 0.3, 1);", "--lx-dur-fast: 120ms;", "--lx-dur: 220ms;",
      "--lx-dur-slow: 360ms;"};
  for (const std::string& token : tokens)
    EXPECT_NE(lx.find(token), std::string_view::npos) << token;
  // The skeleton's gradient is a background image, so the card's own background colour (inline) keeps it.
  EXPECT_NE(app::kPolishSheet.find("background-image: linear-gradient(90deg, rgba(0, 0, 0, 0.05) 0%, "
                                   "rgba(0, 0, 0, 0.12) 50%, rgba(0, 0, 0, 0.05) 100%);"),
            std::string_view::npos);
}

TEST(StyleSheets, ReducedMotionStopsExactlyTheNamedMotion) {
  const std::string lx(app::kLessonExperienceSheet);
  const std::size_t media = lx.find("@media (prefers-reduced-motion: reduce) {");
  ASSERT_NE(media, std::string::npos);
  // Cut at the media query, so that the searches below skip ordinary rules before it and
  // selectors_before cannot look back past its opening.
  const std::string block = lx.substr(media);
  // The match starts at the "{" itself, which is the offset selectors_before needs. The line break
  // and four spaces are part of the search, so reindenting the sheet breaks it, and the
  // declaration has to come first in its rule.
  const std::size_t animation = block.find("{\n    animation: none !important;");
  const std::size_t transition = block.find("{\n    transition: none !important;");
  ASSERT_NE(animation, std::string::npos);
  ASSERT_NE(transition, std::string::npos);
  // Equality works both ways: a selector added to the rule in the sheet must be added here, and
  // one dropped from it is reported.
  EXPECT_EQ(selectors_before(block, animation),
            (std::set<std::string>{".lx-shake", ".lx-pulse-correct", ".lx-fade-slide-in", ".lx-overlay-ease",
                                   ".lx-celebrate", ".zelk-reveal__rung.is-open", ".zelk-feedback--rule",
                                   ".zelk-choice.is-wrong", ".zelk-choice.is-correct", ".zelk-match__item.is-wrong",
                                   ".zelk-match__item.is-correct", ".zelk-match__item.is-matched",
                                   ".zelk-drag__item.is-wrong", ".zelk-drag__item.is-matched", ".zelk-block.is-wrong",
                                   ".zelk-block.is-correct", ".zelk-concept__badge.is-mastered"}));
  EXPECT_EQ(selectors_before(block, transition),
            (std::set<std::string>{".zelk-block", ".zelk-choice", ".zelk-input", ".zelk-fib__blank", ".zelk-flash",
                                   ".zelk-drag__item", ".zelk-match__item", ".zelk-reveal__cta", ".zelk-btn-check"}));
}

}  // namespace
