// The diff oracle: random trees of elements, texts, empty nodes, fragments and components (some re-rendering on
// their own, with fragment outputs), keyed and unkeyed with duplicates. Patching the DOM of one tree to another
// must give exactly the HTML of the other mounted fresh.

#include <gtest/gtest.h>

#include <random>

#include "ui/test_dom.hpp"

namespace {

struct Spec {
  enum class Kind { Element, Text, Empty, Fragment, Component } kind = Kind::Text;
  std::string tag;
  std::string text;
  std::optional<std::string> key;
  std::vector<Spec> children;  // for a component: [output when tick is even, output when tick is odd]
  bool operator==(const Spec&) const = default;
};

ui::Node build(const Spec& s, const ui::Signal<int>& tick);

struct SpecProps {
  std::shared_ptr<const Spec> spec;
  ui::Signal<int> tick;
  bool operator==(const SpecProps& o) const { return *spec == *o.spec && tick == o.tick; }
  ui::Node render(ui::Scope&) const { return build(spec->children[static_cast<std::size_t>(tick.read() % 2)], tick); }
};

ui::Node build(const Spec& s, const ui::Signal<int>& tick) {
  ui::Node n;
  switch (s.kind) {
    case Spec::Kind::Element: {
      n = ui::el(s.tag).attr("t", s.text);
      for (const auto& c : s.children) n.child(build(c, tick));
      break;
    }
    case Spec::Kind::Text:
      n = ui::text(s.text);
      break;
    case Spec::Kind::Empty:
      break;
    case Spec::Kind::Fragment: {
      std::vector<ui::Node> kids;
      for (const auto& c : s.children) kids.push_back(build(c, tick));
      n = ui::fragment(std::move(kids));
      break;
    }
    case Spec::Kind::Component:
      n = ui::component(SpecProps{std::make_shared<const Spec>(s), tick});
      break;
  }
  if (s.key) n.key(*s.key);
  return n;
}

Spec random_spec(std::mt19937& rng, int depth) {
  Spec s;
  const int r = static_cast<int>(rng() % 10);
  auto kids = [&](int max) {
    std::vector<Spec> out;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(max + 1));
    for (int i = 0; i < n; ++i) out.push_back(random_spec(rng, depth + 1));
    return out;
  };
  if (depth >= 3 || r < 3) {
    s.kind = Spec::Kind::Text;
    s.text = std::string(1, static_cast<char>('a' + rng() % 4));
  } else if (r < 4) {
    s.kind = Spec::Kind::Empty;
  } else if (r < 7) {
    s.kind = Spec::Kind::Element;
    s.tag = rng() % 2 ? "div" : "span";
    s.text = std::to_string(rng() % 3);
    s.children = kids(4);
  } else if (r < 8) {
    s.kind = Spec::Kind::Fragment;
    s.children = kids(3);
  } else {
    s.kind = Spec::Kind::Component;
    for (int i = 0; i < 2; ++i) {
      Spec out;
      out.kind = rng() % 2 ? Spec::Kind::Fragment : Spec::Kind::Element;
      out.tag = "p";
      out.children = kids(3);
      s.children.push_back(std::move(out));
    }
  }
  if (s.kind != Spec::Kind::Text && s.kind != Spec::Kind::Empty && rng() % 2) {
    s.key = std::string(1, static_cast<char>('k' + rng() % 3));
  }
  return s;
}

struct RootProps {
  ui::Signal<Spec> spec;
  ui::Signal<int> tick;
  bool operator==(const RootProps&) const = default;
  ui::Node render(ui::Scope&) const { return ui::el("main").child(build(spec.read(), tick)); }
};

std::string fresh_html(const Spec& s, int tick_value) {
  ui::Signal<Spec> spec(s);
  ui::Signal<int> tick(tick_value);
  ui::TestDom dom;
  dom.mount(RootProps{spec, tick});
  return dom.html();
}

TEST(DiffOracle, RandomTreesPatchToWhatAFreshMountShows) {
  std::mt19937 rng(7);
  for (int run = 0; run < 100; ++run) {
    Spec root;
    root.kind = Spec::Kind::Fragment;
    root.children = {random_spec(rng, 1), random_spec(rng, 1), random_spec(rng, 1)};
    ui::Signal<Spec> spec(root);
    ui::Signal<int> tick(0);
    ui::TestDom dom;
    dom.mount(RootProps{spec, tick});
    for (int step = 0; step < 12; ++step) {
      if (rng() % 3 == 0) {
        // Only the components re-render, each on its own.
        tick.set(tick.peek() + 1);
      } else {
        Spec next;
        next.kind = Spec::Kind::Fragment;
        for (int i = 0; i < 3; ++i) next.children.push_back(random_spec(rng, 1));
        spec.set(next);
      }
      dom.flush();
      ASSERT_EQ(dom.html(), fresh_html(spec.peek(), tick.peek())) << "run " << run << " step " << step;
    }
  }
}

}  // namespace
