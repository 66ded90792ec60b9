// Failures of view code: a render, a handler or an effect that throws is reported, and the runtime goes on with
// the last good tree, its event table and the queue of components waiting to render.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/test_dom.hpp"

namespace {

// Throws while `broken` holds; the click toggles it.
struct FragileProps {
  ui::Signal<bool> broken;
  ui::Signal<int> clicks;
  bool operator==(const FragileProps&) const = default;
  ui::Node render(ui::Scope&) const {
    if (broken.read()) throw std::runtime_error("no data");
    auto b = broken;
    auto c = clicks;
    return ui::el("button").id("fragile").text("clicked " + std::to_string(clicks.read())).on_click([b, c] {
      c.set(c.peek() + 1);
      b.set(!b.peek());
    });
  }
};

struct CounterProps {
  ui::Signal<int> clicks;
  bool operator==(const CounterProps&) const = default;
  ui::Node render(ui::Scope&) const { return ui::el("p").id("count").text(std::to_string(clicks.read())); }
};

struct PairProps {
  ui::Signal<bool> broken;
  ui::Signal<int> clicks;
  bool operator==(const PairProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("div").child(ui::component(FragileProps{broken, clicks}), ui::component(CounterProps{clicks}));
  }
};

TEST(Failures, ARenderThatThrowsKeepsTheLastTreeAndTheOtherRendersOfItsFlush) {
  ui::Signal<bool> broken(false);
  ui::Signal<int> clicks(0);
  ui::TestDom dom;
  dom.mount(PairProps{broken, clicks});
  dom.click("#fragile");  // counts, then breaks the button's render
  EXPECT_EQ(dom.errors(), std::vector<std::string>{"render of (anonymous namespace)::FragileProps failed: no data"});
  EXPECT_EQ(dom.text("#fragile"), "clicked 0");  // the last good output stays
  EXPECT_EQ(dom.text("#count"), "1");            // the sibling waiting in the same flush rendered
  dom.click("#fragile");  // the kept tree still dispatches: the handler mends the render
  EXPECT_EQ(dom.text("#fragile"), "clicked 2");
  EXPECT_EQ(dom.text("#count"), "2");
  EXPECT_EQ(dom.errors().size(), 1u);
}

struct HolderProps {
  ui::Signal<bool> broken;
  ui::Signal<int> clicks;
  bool operator==(const HolderProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("section").child(ui::component(FragileProps{broken, clicks}), ui::el("i").text("after"));
  }
};

TEST(Failures, AComponentWhoseFirstRenderThrowsShowsNothingUntilItRenders) {
  ui::Signal<bool> broken(true);
  ui::Signal<int> clicks(0);
  ui::TestDom dom;
  dom.mount(HolderProps{broken, clicks});
  EXPECT_EQ(dom.html(), "<section><i>after</i></section>");
  EXPECT_EQ(dom.errors().size(), 1u);
  broken.set(false);
  dom.flush();
  EXPECT_EQ(dom.html(), "<section><button id=\"fragile\">clicked 0</button><i>after</i></section>");
}

struct ThrowingHandlerProps {
  ui::Signal<int> n;
  std::shared_ptr<int> outer;
  bool operator==(const ThrowingHandlerProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto v = n;
    auto o = outer;
    s.use_effect([v] {
      if (v.read() == 2) throw std::logic_error("effect saw 2");
    });
    return ui::el("div").on_click([o] { ++*o; }).child(
        ui::el("button").id("b").text(std::to_string(n.read())).on_click([v] {
          v.set(v.peek() + 1);
          throw std::runtime_error("handler gave up");
        }));
  }
};

TEST(Failures, AHandlerThatThrowsEndsItsBubblingAndAnEffectThatThrowsRunsAgain) {
  ui::Signal<int> n(0);
  auto outer = std::make_shared<int>(0);
  ui::TestDom dom;
  dom.mount(ThrowingHandlerProps{n, outer});
  dom.click("#b");
  EXPECT_EQ(dom.text("#b"), "1");
  EXPECT_EQ(*outer, 0);  // the event stopped at the handler that threw
  dom.click("#b");       // the effect throws on 2; the next write still runs it again
  dom.click("#b");
  EXPECT_EQ(dom.text("#b"), "3");
  EXPECT_EQ(dom.errors(), (std::vector<std::string>{"handler of click failed: handler gave up",
                                                    "handler of click failed: handler gave up",
                                                    "effect failed: effect saw 2",
                                                    "handler of click failed: handler gave up"}));
}

}  // namespace
