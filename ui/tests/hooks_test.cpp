// Hook semantics: signal subscription, the effect re-run rule, memos, context lookup, batching, local state
// across prop changes, stable callbacks, unmounting from a handler, and the hook-order check.

#include <gtest/gtest.h>

#include "ui/test_dom.hpp"

namespace {

// The click handler holds its own copy of the signal handle and writes through it, which reaches
// the state the component renders from. It uses peek because a handler needs the current value,
// not a subscription.
struct CounterProps {
  int start = 0;
  bool operator==(const CounterProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The initial value counts for the first render of an instance. Later renders get the existing
    // signal back, so a changed `start` has no effect on it.
    auto n = s.use_signal([&] { return start; });
    return ui::el("button").id("inc").text(std::to_string(n.read())).on_click([n] { n.set(n.peek() + 1); });
  }
};

// Reading `start` during render subscribes this parent, so a write to it renders the parent again
// and hands the child new props.
struct LocalStateSurvivesPropChanges_Parent {
  ui::Signal<int> start;
  bool operator==(const LocalStateSurvivesPropChanges_Parent&) const = default;
  ui::Node render(ui::Scope&) const { return ui::component(CounterProps{start.read()}); }
};

TEST(Hooks, LocalStateSurvivesPropChanges) {
  ui::Signal<int> start(5);
  ui::TestDom dom;
  dom.mount(LocalStateSurvivesPropChanges_Parent{start});
  // 5 becomes 6 here. If the prop change below recreated the instance or ran the initializer
  // again, the text would turn to 100.
  dom.click("#inc");
  EXPECT_EQ(dom.text("#inc"), "6");
  start.set(100);  // new props, same instance: the state is not reset
  dom.flush();
  EXPECT_EQ(dom.text("#inc"), "6");
}

// Counts its renders; reads `a` with subscription and `b` without.
struct ReaderProps {
  ui::Signal<int> a, b;
  std::shared_ptr<int> renders;
  // The counter is compared as a pointer, so incrementing it never makes two props values differ.
  bool operator==(const ReaderProps&) const = default;
  ui::Node render(ui::Scope&) const {
    ++*renders;
    return ui::el("p").text(std::to_string(a.read()) + "/" + std::to_string(b.peek()));
  }
};

// `renders` is the total, with the render done by mount included: 1 means the write caused no
// render, 2 means it caused one.
struct ReadSubscribesAndPeekDoesNot_Row {
  const char* name;
  std::function<void(ui::Signal<int>&, ui::Signal<int>&)> write;
  int renders;
};

TEST(Hooks, ReadSubscribesAndPeekDoesNot) {
  // Writing an equal value still counts as a write, so setting 0 over 0 gives a second render. Two
  // writes before one flush share a single render, since renders wait for the flush.
  const ReadSubscribesAndPeekDoesNot_Row rows[] = {
      {"write a read signal", [](auto& a, auto&) { a.set(1); }, 2},
      {"write a peeked signal", [](auto&, auto& b) { b.set(1); }, 1},
      {"write the same value", [](auto& a, auto&) { a.set(0); }, 2},
      {"update in place", [](auto& a, auto&) { a.with_mut([](int& v) { v += 3; }); }, 2},
      {"two writes outside a handler", [](auto& a, auto&) { a.set(1); a.set(2); }, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Signals, counter and dom are new for each row, so every row starts at 0/0 with no renders
    // counted.
    ui::Signal<int> a(0), b(0);
    auto renders = std::make_shared<int>(0);
    ui::TestDom dom;
    dom.mount(ReaderProps{a, b, renders});
    row.write(a, b);
    dom.flush();
    EXPECT_EQ(*renders, row.renders);
    // With one render the text still shows the 0 that `b` had at mount, although `b` now holds 1.
    // After a second render the text would show the current `b`, even though a write to `b` alone
    // does not cause that render.
    EXPECT_EQ(dom.text("p"), std::to_string(a.peek()) + "/" + std::to_string(*renders == 1 ? 0 : b.peek()));
  }
}

struct EffectsRunAfterRenderAndOnWritesOfWhatTheyLastRead_P {
  ui::Signal<bool> use_a;
  ui::Signal<int> a, b;
  std::shared_ptr<std::vector<std::string>> log;
  bool operator==(const EffectsRunAfterRenderAndOnWritesOfWhatTheyLastRead_P&) const = default;
  ui::Node render(ui::Scope& s) const {
    log->push_back("render");
    // The effect runs after render returns and again on later writes, so it takes a copy of the
    // props instead of pointing at this object.
    s.use_effect([*this] {
      // Dependencies are captured anew on each run: only the branch taken counts.
      if (use_a.read()) {
        log->push_back("first a=" + std::to_string(a.read()));
      } else {
        log->push_back("first b=" + std::to_string(b.read()));
      }
    });
    // This one reads no signal, so no write in the test runs it again. Its place in the log after
    // "first" shows that effects run in the order they were declared.
    s.use_effect([*this] { log->push_back("second"); });
    return ui::el("p");
  }
};

TEST(Hooks, EffectsRunAfterRenderAndOnWritesOfWhatTheyLastRead) {
  ui::Signal<bool> use_a(true);
  ui::Signal<int> a(0), b(0);
  auto log = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(EffectsRunAfterRenderAndOnWritesOfWhatTheyLastRead_P{use_a, a, b, log});
  // Both effects come after "render", and render itself reads no signal, so "render" does not
  // appear in the log again.
  EXPECT_EQ(*log, (std::vector<std::string>{"render", "first a=0", "second"}));

  log->clear();
  b.set(1);  // not read by the last run
  dom.flush();
  EXPECT_TRUE(log->empty());

  a.set(2);
  dom.flush();
  EXPECT_EQ(*log, (std::vector<std::string>{"first a=2"}));

  log->clear();
  // The effect reads `use_a` on every run, so this write makes it switch branches. It then logs
  // b=1, the value written earlier while nobody was subscribed to `b`.
  use_a.set(false);
  dom.flush();
  a.set(3);  // no longer read
  dom.flush();
  b.set(4);
  dom.flush();
  // The log is not cleared between the three writes, so a run caused by a.set(3) would show up as
  // an extra entry between these two.
  EXPECT_EQ(*log, (std::vector<std::string>{"first b=1", "first b=4"}));
}

struct AnEffectThatFeedsItselfIsStopped_P {
  ui::Signal<int> n;
  bool operator==(const AnEffectThatFeedsItselfIsStopped_P&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The effect reads the signal it writes, so each run schedules the next one and only the
    // runtime's limit ends the loop.
    s.use_effect([n = n] { n.set(n.read() + 1); });
    return ui::el("p").text(std::to_string(n.read()));
  }
};

TEST(Hooks, AnEffectThatFeedsItselfIsStopped) {
  ui::Signal<int> n(0);
  ui::TestDom dom;
  dom.mount(AnEffectThatFeedsItselfIsStopped_P{n});
  ASSERT_EQ(dom.errors().size(), 1u);
  EXPECT_NE(dom.errors()[0].find("stopped after 100 rounds"), std::string::npos);
  // Each run adds one, so 100 is the number of effect runs. The last render saw 99, then the last
  // effect wrote 100, and the loop was stopped before that value was rendered.
  EXPECT_EQ(n.peek(), 100);
  EXPECT_EQ(dom.text("p"), "99");
}

struct MemoRecomputesOnlyAfterItsInputsChange_P {
  ui::Signal<int> a, other;
  std::shared_ptr<int> computes;
  bool operator==(const MemoRecomputesOnlyAfterItsInputsChange_P&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The memo reads `a` and the component reads `other`, so a write to `other` renders the
    // component without making the memo's value stale.
    auto doubled = s.use_memo([a = a, c = computes] {
      ++*c;
      return a.read() * 2;
    });
    return ui::el("p").text(std::to_string(doubled.read()) + " " + std::to_string(other.read()));
  }
};

TEST(Hooks, MemoRecomputesOnlyAfterItsInputsChange) {
  ui::Signal<int> a(1), other(0);
  auto computes = std::make_shared<int>(0);
  ui::TestDom dom;
  dom.mount(MemoRecomputesOnlyAfterItsInputsChange_P{a, other, computes});
  EXPECT_EQ(dom.text("p"), "2 0");
  other.set(1);
  dom.flush();
  // The component depends on `other`, yet the count stays at 1 because the memo hands out its
  // stored value.
  EXPECT_EQ(*computes, 1);
  a.set(5);
  dom.flush();
  // 5 * 2 gives 10, and the 1 is the earlier write to `other`.
  EXPECT_EQ(dom.text("p"), "10 1");
  EXPECT_EQ(*computes, 2);
}

struct Theme {
  std::string name;
};

struct ThemedProps {
  std::string id;
  bool operator==(const ThemedProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The result tests false when no ancestor provides a Theme, so it must be checked before it is
    // dereferenced.
    auto t = s.use_context<Theme>();
    return ui::el("span").id(id).text(t ? t->name : "none");
  }
};

struct ContextComesFromTheNearestProvider_Inner {
  bool operator==(const ContextComesFromTheNearestProvider_Inner&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The provider covers the components below this one, so "deep" finds this Theme before the one
    // set further up.
    s.provide_context(Theme{"inner"});
    return ui::component(ThemedProps{"deep"});
  }
};

struct ContextComesFromTheNearestProvider_Outer {
  bool operator==(const ContextComesFromTheNearestProvider_Outer&) const = default;
  ui::Node render(ui::Scope& s) const {
    s.provide_context(Theme{"outer"});
    return ui::el("div").children({ui::component(ThemedProps{"near"}), ui::component(ContextComesFromTheNearestProvider_Inner{})});
  }
};

TEST(Hooks, ContextComesFromTheNearestProvider) {
  ui::TestDom dom;
  // "bare" is a sibling of the outer provider and not its descendant, so it finds no Theme.
  // Context goes down the tree, not sideways.
  dom.mount(ui::el("main").children({ui::component(ContextComesFromTheNearestProvider_Outer{}), ui::component(ThemedProps{"bare"})}));
  EXPECT_EQ(dom.text("#near"), "outer");
  EXPECT_EQ(dom.text("#deep"), "inner");
  EXPECT_EQ(dom.text("#bare"), "none");
}

struct WritesInOneHandlerGiveOneRenderAndOneBatch_P {
  std::shared_ptr<int> renders;
  bool operator==(const WritesInOneHandlerGiveOneRenderAndOneBatch_P&) const = default;
  ui::Node render(ui::Scope& s) const {
    ++*renders;
    auto a = s.use_signal(0);
    auto b = s.use_signal(0);
    // The handler writes `a` twice, and the rendered sum shows which write lasted: 3 + 2 = 5,
    // where keeping the first would give 3.
    return ui::el("button").text(std::to_string(a.read() + b.read())).on_click([a, b] {
      a.set(1);
      b.set(2);
      a.set(3);
    });
  }
};

TEST(Hooks, WritesInOneHandlerGiveOneRenderAndOneBatch) {
  auto renders = std::make_shared<int>(0);
  ui::TestDom dom;
  dom.mount(WritesInOneHandlerGiveOneRenderAndOneBatch_P{renders});
  // Drops the batches that mount produced, so that the count below covers the click alone.
  dom.take_batches();
  dom.click("button");
  // One render from mount and one for all three writes. The click flushes by itself, so no flush
  // call is needed.
  EXPECT_EQ(*renders, 2);
  ASSERT_EQ(dom.batches().size(), 1u);
  EXPECT_EQ(ui::to_strings(dom.batches()[0]), std::vector<std::string>{"settext 2 \"5\""});
}

struct AHandlerMayUnmountItsOwnComponent_Child {
  ui::Signal<bool> shown;
  bool operator==(const AHandlerMayUnmountItsOwnComponent_Child&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto mine = s.use_signal(0);
    // This signal belongs to the instance the handler is about to remove, which makes the write
    // after `shown` the case under test.
    return ui::el("button").id("close").on_click([shown = shown, mine] {
      shown.set(false);
      mine.set(1);  // still valid: the instance goes away only at the flush
    });
  }
};

struct AHandlerMayUnmountItsOwnComponent_Parent {
  ui::Signal<bool> shown;
  bool operator==(const AHandlerMayUnmountItsOwnComponent_Parent&) const = default;
  ui::Node render(ui::Scope&) const {
    auto d = ui::el("div");
    // Reading `shown` here subscribes the parent, so its next render leaves the child out and the
    // instance is removed.
    if (shown.read()) d.child(ui::component(AHandlerMayUnmountItsOwnComponent_Child{shown}));
    return d;
  }
};

TEST(Hooks, AHandlerMayUnmountItsOwnComponent) {
  ui::Signal<bool> shown(true);
  ui::TestDom dom;
  dom.mount(AHandlerMayUnmountItsOwnComponent_Parent{shown});
  dom.click("#close");
  EXPECT_EQ(dom.html(), "<div></div>");
}

// The child is skipped on a parent render only if its props compare equal, and that includes
// `on_pick`.
struct StableCallbacksKeepChildPropsEqualAndCallTheLatestRender_Child {
  ui::Callback<void(int)> on_pick;
  std::shared_ptr<int> renders;
  bool operator==(const StableCallbacksKeepChildPropsEqualAndCallTheLatestRender_Child&) const = default;
  ui::Node render(ui::Scope&) const {
    ++*renders;
    return ui::el("button").id("pick").on_click([cb = on_pick] { cb(7); });
  }
};

struct StableCallbacksKeepChildPropsEqualAndCallTheLatestRender_Parent {
  std::shared_ptr<int> renders;
  std::shared_ptr<std::vector<std::string>> log;
  bool operator==(const StableCallbacksKeepChildPropsEqualAndCallTheLatestRender_Parent&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto gen = s.use_signal(0);
    const int g = gen.read();
    // The returned callback stays equal from render to render while the function behind it is
    // replaced. `g` is captured by value, so the logged prefix tells which render's function was
    // called.
    auto cb = s.use_callback<void(int)>([g, log = log](int v) { log->push_back(std::to_string(g) + ":" + std::to_string(v)); });
    return ui::el("div").children({ui::el("button").id("bump").on_click([gen] { gen.set(gen.peek() + 1); }),
                                   ui::component(StableCallbacksKeepChildPropsEqualAndCallTheLatestRender_Child{cb, renders})});
  }
};

TEST(Hooks, StableCallbacksKeepChildPropsEqualAndCallTheLatestRender) {
  auto renders = std::make_shared<int>(0);
  auto log = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(StableCallbacksKeepChildPropsEqualAndCallTheLatestRender_Parent{renders, log});
  dom.click("#bump");
  dom.click("#bump");
  dom.click("#pick");
  // Two bumps rendered the parent twice more, but the child kept its single render.
  EXPECT_EQ(*renders, 1);
  // The child still holds the callback from its first render, and calling it reaches the function
  // of the third, where `g` is 2. A stale function would log "0:7".
  EXPECT_EQ(*log, std::vector<std::string>{"2:7"});
}

struct ChangingTheHookOrderIsReported_P {
  ui::Signal<bool> flip;
  bool operator==(const ChangingTheHookOrderIsReported_P&) const = default;
  ui::Node render(ui::Scope& s) const {
    // Both branches call one hook at the same position but with different value types, string
    // against int, and that alone counts as a changed order.
    if (flip.read()) {
      s.use_signal(std::string("x"));
    } else {
      s.use_signal(1);
    }
    return ui::el("p");
  }
};

TEST(Hooks, ChangingTheHookOrderIsReported) {
  ui::Signal<bool> flip(false);
  ui::TestDom dom;
  dom.mount(ChangingTheHookOrderIsReported_P{flip});
  flip.set(true);
  dom.flush();
  // The mismatch arrives through the dom's error list, and flush returns normally.
  ASSERT_EQ(dom.errors().size(), 1u);
  EXPECT_NE(dom.errors()[0].find("hooks called in a different order"), std::string::npos) << dom.errors()[0];
}

struct PanelProps {
  std::string title;
  ui::Children children;
  bool operator==(const PanelProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto open = s.use_signal(true);
    // The heading sits outside the condition below, so a closed panel can still be clicked open.
    auto panel = ui::el("section").child(ui::el("h2").text(title).on_click([open] { open.set(!open.peek()); }));
    if (open.read()) panel.child(children.get());
    return panel;
  }
};

struct PageProps {
  ui::Signal<int> n;
  bool operator==(const PageProps&) const = default;
  ui::Node render(ui::Scope&) const {
    // Page reads `n` itself and builds the paragraph, so the panel gets the new text through its
    // children and never reads `n`.
    return ui::component(PanelProps{"Phạm vi", ui::el("p").text("n=" + std::to_string(n.read()))});
  }
};

TEST(Hooks, ChildrenPropsFollowTheParentAndKeepTheComponentsState) {
  ui::Signal<int> n(1);
  ui::TestDom dom;
  dom.mount(PageProps{n});
  EXPECT_EQ(dom.html(), "<section><h2>Phạm vi</h2><p>n=1</p></section>");
  n.set(2);
  dom.flush();
  EXPECT_EQ(dom.html(), "<section><h2>Phạm vi</h2><p>n=2</p></section>");
  dom.click("h2");
  EXPECT_EQ(dom.html(), "<section><h2>Phạm vi</h2></section>");
  n.set(3);  // the panel renders with the new children but stays closed
  dom.flush();
  // Reopening shows n=3, so the panel took up the children that arrived while it was closed, not
  // the ones it last displayed.
  dom.click("h2");
  EXPECT_EQ(dom.html(), "<section><h2>Phạm vi</h2><p>n=3</p></section>");
}

// A view that derives a text from a prop and a signal, and runs an effect per value of the prop.
struct FollowsProps {
  std::string id;
  ui::Signal<int> zoom;
  std::shared_ptr<std::vector<std::string>> log;
  bool operator==(const FollowsProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto l = log;
    // `id` is a plain string, so reading it inside the function is not tracked. Passing it as the
    // dependency is what makes a new value recompute the memo, while `zoom` is tracked through its
    // read.
    auto title = s.use_memo(id, [l, id = id, z = zoom] {
      l->push_back("memo " + id);
      return id + "@" + std::to_string(z.read());
    });
    // No signal is read here, so a changed `id` is the only thing that runs this effect again
    // after mount.
    s.use_effect(id, [l, id = id] { l->push_back("effect " + id); });
    return ui::el("p").text(title.read());
  }
};

struct FollowsParent {
  ui::Signal<std::string> id;
  ui::Signal<int> other;
  ui::Signal<int> zoom;
  std::shared_ptr<std::vector<std::string>> log;
  bool operator==(const FollowsParent&) const = default;
  ui::Node render(ui::Scope&) const {
    // Putting `other` in an attribute subscribes the parent to it without touching the child's
    // props. `zoom` is passed on unread, so writing it does not render the parent.
    return ui::el("div").attr("data-other", std::to_string(other.read())).child(
        ui::component(FollowsProps{id.read(), zoom, log}));
  }
};

TEST(Hooks, MemosAndEffectsWithDepsFollowPropsAndSignals) {
  struct Row {
    const char* name;
    std::function<void(FollowsParent&)> change;
    std::vector<std::string> log;
    const char* shown;
  };
  // Each log lists what ran after the change, not at mount. Writing "a" over "a" leaves the
  // child's props and dependency equal, so nothing runs. A new zoom recomputes the memo, giving
  // a@2, but leaves the effect alone because its dependency is still "a".
  const Row rows[] = {
      {"a new prop", [](FollowsParent& p) { p.id.set("b"); }, {"memo b", "effect b"}, "b@1"},
      {"the same prop again", [](FollowsParent& p) { p.id.set("a"); }, {}, "a@1"},
      {"a parent render with equal deps", [](FollowsParent& p) { p.other.set(1); }, {}, "a@1"},
      {"a signal the memo read", [](FollowsParent& p) { p.zoom.set(2); }, {"memo a"}, "a@2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto log = std::make_shared<std::vector<std::string>>();
    FollowsParent parent{ui::Signal<std::string>(std::string("a")), ui::Signal<int>(0), ui::Signal<int>(1), log};
    ui::TestDom dom;
    dom.mount(parent);
    // Mount runs each once, the memo during render and the effect after it. Clearing the log next
    // leaves just the entries caused by the row's change.
    EXPECT_EQ(*log, (std::vector<std::string>{"memo a", "effect a"}));
    log->clear();
    // The change is made on the local `parent`, and it reaches the mounted component because
    // copies of a signal share their state.
    row.change(parent);
    dom.flush();
    EXPECT_EQ(*log, row.log);
    EXPECT_EQ(dom.text("p"), row.shown);
  }
}

}  // namespace
