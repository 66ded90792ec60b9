/*
 * Drives a slider that must be set inside a target range and checked with a button. Typed text
 * goes through the number parser, a valid value is shown and reported as changed, and a press on
 * the button reports the value as correct or wrong. A wrong check lasts until the next input,
 * whereas a right one locks the value. The formatting of numbers for display and for attributes is
 * tested on its own, since the two follow different rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "block_harness.hpp"
#include "player/components.hpp"

namespace player {
namespace {

using namespace harness;
using V = std::vector<std::string>;

// Starts at 0, outside the target, so a check without a move is wrong. Both ends of the target
// count as inside.
engine::SliderExploreBlock slider() {
  return {.id = "s1", .prompt = "Set x", .min = 0, .max = 10, .step = 1, .target_range = {3, 5}};
}

// The 3 and 5 in this text come from the target range of slider(), so the two have to be changed
// together.
constexpr const char* kHint = "Kéo thanh trượt · mục tiêu nằm trong khoảng 3 – 5";
constexpr const char* kWrong = "Chưa khớp · kéo lại rồi kiểm tra.";
constexpr const char* kRight = "Đúng khoảng mục tiêu — có thể tiếp tục.";

TEST(SliderExplore, Markup) {
  Harness h(slider(), harness::Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--slider"><p class="zelk-block__prompt">Set x</p><div class="zelk-slider">)"
            R"(<div class="zelk-slider__value">0</div>)"
            R"(<input class="zelk-slider__input" type="range" min="0" max="10" step="1" value="0">)"
            R"(<div class="zelk-slider__scale"><span>0</span><span>10</span></div>)"
            R"(<div class="zelk-slider__status">Kéo thanh trượt · mục tiêu nằm trong khoảng 3 – 5</div></div>)"
            R"(<button class="zelk-btn-check zelk-btn-check--slider" type="button">Kiểm tra đáp án</button></div>)");
  // Attributes carry the plain number, such as -1.5, while the visible texts are rounded to two
  // decimals at this fine step. The step must not be written as 1e-07 in the attribute. The
  // display-only setup leaves out the check button.
  Harness fine(engine::SliderExploreBlock{.id = "s2", .min = -1.5, .max = 2, .step = 0.0000001, .target_range = {0.25, 1}},
               harness::Setup::DisplayOnly);
  EXPECT_EQ(fine.dom.html(),
            R"(<div class="zelk-block zelk-block--slider"><div class="zelk-slider">)"
            R"(<div class="zelk-slider__value">-1.50</div>)"
            R"(<input class="zelk-slider__input" type="range" min="-1.5" max="2" step="0.0000001" value="-1.5">)"
            R"(<div class="zelk-slider__scale"><span>-1.50</span><span>2.00</span></div>)"
            R"(<div class="zelk-slider__status">Kéo thanh trượt · mục tiêu nằm trong khoảng 0.25 – 1.00</div></div></div>)");
}

TEST(SliderExplore, NumberTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double x;
    double step;
    const char* display;
  };
  // The step picks the decimals: none for a nearly whole value at step 1 or 2, one for 0.5 and
  // 0.1, two for 0.05 and for NaN. A value off the whole numbers still gets one decimal at step 1,
  // so 2.00001 reads 2.0. Rounding works on the stored double: 0.25 and 0.75 are exact ties and go
  // to the even digit, giving 0.2 and 0.8, while 0.35 is stored slightly below and 0.45 slightly
  // above the tie. Whole values beyond the 64-bit range stop at its limits.
  const Row rows[] = {
      {3, 1, "3"},          {2.5, 1, "2.5"},          {3, 0.5, "3.0"},       {0.15, 0.05, "0.15"},
      {3, 0.05, "3.00"},    {3, 0.1, "3.0"},          {0.25, 0.1, "0.2"},    {0.75, 0.1, "0.8"},
      {0.35, 0.1, "0.3"},   {0.45, 0.1, "0.5"},       {1, nan, "1.00"},      {-2.5, 1, "-2.5"},
      {-3, 2, "-3"},        {2.0000000001, 1, "2"},   {2.00001, 1, "2.0"},   {1e30, 1, "9223372036854775807"},
      {-1e30, 1, "-9223372036854775808"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + " step " + std::to_string(r.step));
    EXPECT_EQ(slider_display_text(r.x, r.step), r.display);
  }
  // These texts use as many digits as the number needs and no exponent, however small or large it
  // is.
  const std::pair<double, const char*> plain[] = {
      {0.1, "0.1"}, {5, "5"}, {1e-7, "0.0000001"}, {-2.5, "-2.5"}, {1e21, "1000000000000000000000"}, {0, "0"}};
  for (const auto& [x, text] : plain) EXPECT_EQ(plain_number_text(x), text) << text;
}

// The boundary is inclusive: with a range 1 wide, step 1 is kept and 1.5 becomes "any". Negative
// zero compares equal to zero, so it is not a usable step either.
TEST(SliderExplore, StepAttribute) {
  // The page moves a range input by its step only when the step is above zero; any other step makes it fall back
  // to whole units, which a slider from 0 to 1 aimed at 0.4 to 0.6 could then never reach; a step wider than the
  // range would hold it at 0.
  const std::pair<double, const char*> rows[] = {{1, "1"},      {0.25, "0.25"}, {1e-7, "0.0000001"}, {0, "any"},
                                                 {-0.0, "any"}, {-0.1, "any"},  {-5, "any"},         {1.5, "any"},
                                                 {5, "any"}};
  for (const auto& [step, attr] : rows) {
    SCOPED_TRACE(step);
    Harness h(engine::SliderExploreBlock{.id = "s", .min = 0, .max = 1, .step = step, .target_range = {0.4, 0.6}},
              harness::Setup::HostHandler);
    EXPECT_EQ(h.dom.attr("input", "step"), attr);
  }
}

TEST(SliderExplore, Scripts) {
  const std::string box = "input";
  const Act check = click("button");
  // Keeps id s1 but moves the target to 6 through 9, so a value of 7 set under the old props,
  // where it was too high, is now correct.
  auto same = slider();
  same.max = 20;
  same.target_range = {6, 9};
  auto other = slider();
  other.id = "s2";
  // Each row gives the acts, the final class of the block, the events in order, the solved flag
  // and some texts to look up. The scale text "020" is the two labels 0 and 20 read together. Text
  // that is no number still counts as input: it removes the wrong mark but leaves the value at 6
  // and sends no event.
  auto check_rows = std::vector<Script>{
      {"check at min right away", {check}, "zelk-block zelk-block--slider is-wrong", {"answered s1 0.0 wrong"}, false,
       {{".zelk-slider__status", kWrong}, {"button", "Kiểm tra lại"}, {".zelk-block__feedback", kWrongLine},
        {".zelk-slider__value", "0"}}},
      {"inside the range", {type(box, "4"), check}, "zelk-block zelk-block--slider is-correct",
       {"changed s1 4.0", "answered s1 4.0 correct"}, true,
       {{".zelk-slider__status", kRight}, {"button", ""}, {".zelk-slider__value", "4"}, {".zelk-feedback__title", "Chính xác!"}}},
      {"low end included", {type(box, "3"), check}, "zelk-block zelk-block--slider is-correct",
       {"changed s1 3.0", "answered s1 3.0 correct"}, true, {}},
      {"high end included", {type(box, "5"), check}, "zelk-block zelk-block--slider is-correct",
       {"changed s1 5.0", "answered s1 5.0 correct"}, true, {}},
      {"outside the range", {type(box, "6"), check}, "zelk-block zelk-block--slider is-wrong",
       {"changed s1 6.0", "answered s1 6.0 wrong"}, false, {{".zelk-slider__value", "6"}}},
      {"a move clears the wrong check", {type(box, "6"), check, type(box, "7")}, "zelk-block zelk-block--slider",
       {"changed s1 6.0", "answered s1 6.0 wrong", "changed s1 7.0"}, false,
       {{".zelk-slider__status", kHint}, {"button", "Kiểm tra đáp án"}, {".zelk-block__feedback", ""}}},
      {"text that is no number only clears the check", {type(box, "6"), check, type(box, "six")},
       "zelk-block zelk-block--slider", {"changed s1 6.0", "answered s1 6.0 wrong"}, false,
       {{".zelk-slider__value", "6"}, {".zelk-slider__status", kHint}}},
      {"check again without moving", {type(box, "9"), check, check}, "zelk-block zelk-block--slider is-wrong",
       {"changed s1 9.0", "answered s1 9.0 wrong", "answered s1 9.0 wrong"}, false, {}},
      {"input after a right check is ignored", {type(box, "4"), check, type(box, "8")},
       "zelk-block zelk-block--slider is-correct", {"changed s1 4.0", "answered s1 4.0 correct"}, true,
       {{".zelk-slider__value", "4"}}},
      {"same id keeps the value, the rest follows the props", {type(box, "7"), set_block(same), check},
       "zelk-block zelk-block--slider is-correct", {"changed s1 7.0", "answered s1 7.0 correct"}, true,
       {{".zelk-slider__scale", "020"}, {".zelk-slider__value", "7"}}},
      {"another id starts at min", {type(box, "7"), set_block(other)}, "zelk-block zelk-block--slider",
       {"changed s1 7.0"}, false, {{".zelk-slider__value", "0"}}},
  };
  // The display-only setup is not in this list because it has no button for the check act to
  // press.
  run_scripts(slider(), ".zelk-block", check_rows,
              {harness::Setup::HostHandler, harness::Setup::ContextOnly, harness::Setup::Nobody, harness::Setup::Both});
}

TEST(SliderExplore, SolvedFlagAndDisplayOnly) {
  // With a host handler the events go there, yet a right check still marks the context solved.
  Harness both(slider(), harness::Setup::Both);
  both.dom.input("input", "4");
  both.dom.click("button");
  EXPECT_EQ(both.host_events, (V{"changed s1 4.0", "answered s1 4.0 correct"}));
  EXPECT_TRUE(both.context_events.empty());
  EXPECT_TRUE(both.solved());
  EXPECT_EQ(both.dom.attr("input", "disabled"), "");

  // The slider can still be moved here and shows its new value, but it reports nothing to either
  // side.
  Harness shown(slider(), harness::Setup::DisplayOnly);
  shown.dom.input("input", "4");
  EXPECT_EQ(shown.dom.text(".zelk-slider__value"), "4");
  EXPECT_FALSE(shown.dom.exists("button"));
  EXPECT_TRUE(shown.host_events.empty());
  EXPECT_TRUE(shown.context_events.empty());

  // With the ends the wrong way round, no value is both at least 5 and at most 3, so even the ends
  // themselves are wrong.
  auto empty_range = slider();
  empty_range.target_range = {5, 3};
  Harness never(empty_range, harness::Setup::HostHandler);
  for (const char* v : {"3", "4", "5"}) {
    never.dom.input("input", v);
    never.dom.click("button");
  }
  // Looking at the last event is enough: had 3 or 4 been accepted, the slider would have ignored
  // later input and this event could not carry 5.0.
  EXPECT_EQ(never.host_events.back(), "answered s1 5.0 wrong");
}

TEST(SliderExplore, InputSyntax) {
  struct Row {
    const char* typed;
    std::optional<double> taken;
  };
  // The whole text has to be a decimal number, so a blank at either end, a comma, a hex prefix or
  // an exponent without digits rejects it. A leading plus and a missing digit on one side of the
  // point are allowed. 1e999 is well formed but too large for a double. An empty optional means
  // the input is ignored.
  const Row rows[] = {{"4", 4},          {"+4", 4},         {"-0.5", -0.5},     {".5", 0.5},        {"5.", 5},
                      {"1e1", 10},       {"2.5E-1", 0.25},  {" 4", std::nullopt}, {"4 ", std::nullopt},
                      {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e", std::nullopt},
                      {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"1e999", std::nullopt}, {".", std::nullopt},
                      {"--1", std::nullopt}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    // The range from -1 to 20 holds all the accepted values, so none of them is rejected or
    // changed for being out of bounds.
    Harness h(engine::SliderExploreBlock{.id = "s", .min = -1, .max = 20, .step = 0.01, .target_range = {0, 1}},
              harness::Setup::HostHandler);
    h.dom.input("input", r.typed);
    if (r.taken) {
      ASSERT_EQ(h.host_events.size(), 1u);
      // The expected number goes through the JSON writer, so a typed "+4" or "4" is looked for as
      // 4.0.
      EXPECT_EQ(h.host_events[0], "changed s " + json::write(json::Value(*r.taken)));
    } else {
      EXPECT_TRUE(h.host_events.empty());
      // The value is still the minimum, with two decimals because of the step of 0.01.
      EXPECT_EQ(h.dom.text(".zelk-slider__value"), "-1.00");
    }
  }
}

}  // namespace
}  // namespace player
