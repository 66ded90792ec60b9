// The window of a long list: which items it draws for a start asked and a length, where a scroll offset puts its
// start, and the list it draws following the scroll in a mounted component.

#include "app/views/style/scroll_window.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ui/test_dom.hpp"

namespace {

using app::ScrollWindow;
using Range = ScrollWindow::Range;

constexpr ScrollWindow kWindow{.pitch_px = 40, .step = 10};

TEST(ScrollWindow, RangeStaysFullAndWithinTheList) {
  struct Case {
    const char* name;
    std::size_t total, size, wanted;
    Range range;
  };
  const Case cases[] = {
      {"an empty list", 0, 60, 0, {0, 0}},
      {"shorter than the window", 5, 60, 30, {0, 5}},
      {"the top", 1000, 60, 0, {0, 60}},
      {"the middle", 1000, 60, 490, {490, 550}},
      {"past the end: pulled back to a full window", 1000, 60, 990, {940, 1000}},
      {"the window exactly as long as the list", 60, 60, 10, {0, 60}},
      {"a narrower window", 251, 20, 0, {0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kWindow.range(c.total, c.size, c.wanted), c.range);
  }
}

TEST(ScrollWindow, StartIsAStepAboveTheFirstItemInView) {
  struct Case {
    double y;
    std::size_t start;
  };
  const Case cases[] = {
      {-25, 0},       {0, 0},         {39, 0},          {40 * 10 - 1, 0}, {40 * 10, 0},
      {40 * 19, 0},   {40 * 20, 10},  {40 * 25 + 15, 10}, {40 * 5'000 + 15, 4'990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(kWindow.start_for(c.y), c.start);
  }
  constexpr ScrollWindow rows{.pitch_px = 52, .step = 10};
  static_assert(rows.start_for(52 * 130 + 10) == 120);
}

// A list of `total` numbered items in a window of 30 that follows the scroll.
struct ListProps {
  std::size_t total = 0;
  bool operator==(const ListProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto start = s.use_signal(std::size_t{0});
    const Range shown = kWindow.range(total, 30, start.read());
    return ui::el("div")
        .id("list")
        .children(kWindow.children(shown, total,
                                   [](std::size_t i) { return ui::el("p").key(std::to_string(i)).text(std::to_string(i)); }))
        .on("scroll", kWindow.on_scroll(start));
  }
};

// What the list draws: the space above, the first and last item and how many, the space below.
std::string drawn(const ui::TestDom& dom) {
  const std::string html = dom.html();
  const std::regex re(R"(^<div id="list"><div style="height:(\d+)px;"></div>(?:<p>(\d+)</p>)?(?:<p>\d+</p>)*?)"
                      R"((?:<p>(\d+)</p>)?<div style="height:(\d+)px;"></div></div>$)");
  std::smatch m;
  if (!std::regex_match(html, m, re)) return html;
  return m[1].str() + " " + m[2].str() + ".." + m[3].str() + " " + std::to_string(dom.count("#list p")) + " " +
         m[4].str();
}

TEST(ScrollWindow, AMountedListFollowsTheScroll) {
  ui::TestDom dom;
  dom.mount(ListProps{1000});
  EXPECT_EQ(drawn(dom), "0 0..29 30 " + std::to_string(970 * 40));
  ui::Event scroll;
  scroll.type = "scroll";
  scroll.y = 40 * 500 + 3;
  dom.fire("#list", scroll);
  EXPECT_EQ(drawn(dom), std::to_string(490 * 40) + " 490..519 30 " + std::to_string(480 * 40));
  // A scroll within the same step draws nothing new.
  dom.take_batches();
  scroll.y = 40 * 505;
  dom.fire("#list", scroll);
  EXPECT_TRUE(dom.take_batches().empty());
  scroll.y = 40 * 2'000;
  dom.fire("#list", scroll);
  EXPECT_EQ(drawn(dom), std::to_string(970 * 40) + " 970..999 30 0");
  EXPECT_TRUE(dom.errors().empty());
}

}  // namespace
