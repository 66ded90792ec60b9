#include <gtest/gtest.h>

#include "ui/test_dom.hpp"

namespace {

struct CounterProps {
  int start = 0;
  bool operator==(const CounterProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto n = s.use_signal([&] { return start; });
    return ui::el("button").id("inc").text(std::to_string(n.read())).on_click([n] { n.set(n.peek() + 1); });
  }
};

TEST(Hooks, CounterSmoke) {
  ui::TestDom dom;
  dom.mount(CounterProps{.start = 1});
  EXPECT_EQ(dom.html(), "<button id=\"inc\">1</button>");
  dom.click("#inc");
  EXPECT_EQ(dom.html(), "<button id=\"inc\">2</button>");
}

}  // namespace
