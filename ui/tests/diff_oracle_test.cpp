// The diff oracle: random trees of elements, texts, empty nodes, fragments and components (some re-rendering on
// their own, with fragment outputs), keyed and unkeyed with duplicates. Patching the DOM of one tree to another
// must give exactly the HTML of the other mounted fresh.

#include <gtest/gtest.h>

#include <random>

#include "ui/test_dom.hpp"

namespace {

// A tree as a plain value: build turns it into nodes, so one description can be both patched in
// and mounted fresh. The fields depend on the kind: text is the content of a Text but the t
// attribute of an Element.
struct Shape {
  enum class Kind { Element, Text, Empty, Fragment, Component } kind = Kind::Text;
  std::string tag;
  std::string text;
  std::optional<std::string> key;
  std::vector<Shape> children;  // for a component: [output when tick is even, output when tick is odd]
  bool operator==(const Shape&) const = default;
};

ui::Node build(const Shape& s, const ui::Signal<int>& tick);

struct ShapeProps {
  std::shared_ptr<const Shape> shape;
  ui::Signal<int> tick;
  // Compares the shapes by value: build allocates a new pointer for each component, so comparing
  // pointers would make unchanged components look changed.
  bool operator==(const ShapeProps& o) const { return *shape == *o.shape && tick == o.tick; }
  // Needs two children and a tick that is not negative, since the cast would turn a negative
  // remainder into a huge index. Tick 3 picks children[1].
  ui::Node render(ui::Scope&) const { return build(shape->children[static_cast<std::size_t>(tick.read() % 2)], tick); }
};

// Passes tick on without reading it; ShapeProps::render does the reading, so a component depends
// on tick and the caller of build does not.
ui::Node build(const Shape& s, const ui::Signal<int>& tick) {
  ui::Node n;
  switch (s.kind) {
    case Shape::Kind::Element: {
      n = ui::el(s.tag).attr("t", s.text);
      for (const auto& c : s.children) n.child(build(c, tick));
      break;
    }
    case Shape::Kind::Text:
      n = ui::text(s.text);
      break;
    case Shape::Kind::Empty:
      break;
    case Shape::Kind::Fragment: {
      std::vector<ui::Node> kids;
      for (const auto& c : s.children) kids.push_back(build(c, tick));
      n = ui::fragment(std::move(kids));
      break;
    }
    case Shape::Kind::Component:
      n = ui::component(ShapeProps{std::make_shared<const Shape>(s), tick});
      break;
  }
  if (s.key) n.key(*s.key);
  return n;
}

// Of the ten values of r, three give a text, one an empty node, three an element, one a fragment
// and two a component. From depth 3 on the result is a text whatever r is, which ends the
// recursion.
Shape random_shape(std::mt19937& rng, int depth) {
  Shape s;
  const int r = static_cast<int>(rng() % 10);
  auto kids = [&](int max) {
    std::vector<Shape> out;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(max + 1));
    for (int i = 0; i < n; ++i) out.push_back(random_shape(rng, depth + 1));
    return out;
  };
  if (depth >= 3 || r < 3) {
    s.kind = Shape::Kind::Text;
    s.text = std::string(1, static_cast<char>('a' + rng() % 4));
  } else if (r < 4) {
    s.kind = Shape::Kind::Empty;
  } else if (r < 7) {
    s.kind = Shape::Kind::Element;
    s.tag = rng() % 2 ? "div" : "span";
    s.text = std::to_string(rng() % 3);
    s.children = kids(4);
  } else if (r < 8) {
    s.kind = Shape::Kind::Fragment;
    s.children = kids(3);
  } else {
    s.kind = Shape::Kind::Component;
    for (int i = 0; i < 2; ++i) {
      Shape out;
      out.kind = rng() % 2 ? Shape::Kind::Fragment : Shape::Kind::Element;
      out.tag = "p";
      out.children = kids(3);
      s.children.push_back(std::move(out));
    }
  }
  // Three possible keys, k to m, make siblings with the same key likely.
  if (s.kind != Shape::Kind::Text && s.kind != Shape::Kind::Empty && rng() % 2) {
    s.key = std::string(1, static_cast<char>('k' + rng() % 3));
  }
  return s;
}

struct RootProps {
  ui::Signal<Shape> shape;
  ui::Signal<int> tick;
  bool operator==(const RootProps&) const = default;
  // Reads shape but not tick, so a new tick leaves the root's own render alone.
  ui::Node render(ui::Scope&) const { return ui::el("main").child(build(shape.read(), tick)); }
};

// Takes the tick value too, because it decides which output the components show.
std::string fresh_html(const Shape& s, int tick_value) {
  ui::Signal<Shape> shape(s);
  ui::Signal<int> tick(tick_value);
  ui::TestDom dom;
  dom.mount(RootProps{shape, tick});
  return dom.html();
}

TEST(DiffOracle, RandomTreesPatchToWhatAFreshMountShows) {
  // The fixed seed repeats the same trees, so a reported run and step can be reached again.
  std::mt19937 rng(7);
  for (int run = 0; run < 100; ++run) {
    Shape root;
    root.kind = Shape::Kind::Fragment;
    root.children = {random_shape(rng, 1), random_shape(rng, 1), random_shape(rng, 1)};
    ui::Signal<Shape> shape(root);
    ui::Signal<int> tick(0);
    ui::TestDom dom;
    dom.mount(RootProps{shape, tick});
    for (int step = 0; step < 12; ++step) {
      if (rng() % 3 == 0) {
        // Only the components re-render, each on its own.
        tick.set(tick.peek() + 1);
      } else {
        Shape next;
        next.kind = Shape::Kind::Fragment;
        for (int i = 0; i < 3; ++i) next.children.push_back(random_shape(rng, 1));
        shape.set(next);
      }
      dom.flush();
      // Stops at the first mismatch: one DOM is patched through all 12 steps, so later steps would
      // start from a wrong tree.
      ASSERT_EQ(dom.html(), fresh_html(shape.peek(), tick.peek())) << "run " << run << " step " << step;
    }
  }
}

}  // namespace
