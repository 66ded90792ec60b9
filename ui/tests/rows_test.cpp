// An element's keyed rows: only the rows of new and changed items are built, the others move as they are, from a
// copy and from a signal's own list (also written in place, and alternating with a filtered copy); the edits of
// the basic list moves; the event table follows moved rows; row components keep their state and still
// re-render on their own; a throwing row; and an oracle over random lists with duplicate keys and rows of every
// kind (patching gives the HTML of a fresh mount).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "edit_counts.hpp"
#include "ui/test_dom.hpp"

namespace {

using Strings = std::vector<std::string>;

struct Item {
  std::string key;
  std::string label;
  bool operator==(const Item&) const = default;
};

// "a b:x c": items keyed a, b, c; the label is the key unless given after a colon.
std::vector<Item> items(const std::string& s) {
  std::vector<Item> out;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = s.find(' ', at);
    if (end == std::string::npos) end = s.size();
    std::string word = s.substr(at, end - at);
    if (!word.empty()) {
      const std::size_t colon = word.find(':');
      out.push_back(colon == std::string::npos ? Item{word, word} : Item{word.substr(0, colon), word.substr(colon + 1)});
    }
    at = end + 1;
  }
  return out;
}

std::string list_html(const std::vector<Item>& v) {
  std::string out = "<ul>";
  for (const auto& i : v) out += "<li>" + i.label + "</li>";
  return out + "</ul>";
}

// Rows as an element each, counting the rows built.
struct ListProps {
  ui::Signal<std::vector<Item>> list;
  std::shared_ptr<int> built;
  bool operator==(const ListProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("ul").rows(list.read(), [](const Item& i) { return i.key; }, [b = built](const Item& i) {
      ++*b;
      return ui::el("li").text(i.label);
    });
  }
};

// The same rows from the signal's own list, or from a copy of the items whose label holds `filter`, counting the
// rows and keys built.
struct SignalListProps {
  ui::Signal<std::vector<Item>> list;
  ui::Signal<std::string> filter;
  std::shared_ptr<int> built;
  std::shared_ptr<int> keyed = std::make_shared<int>(0);
  bool operator==(const SignalListProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto key = [k = keyed](const Item& i) {
      ++*k;
      return i.key;
    };
    const auto row = [b = built](const Item& i) {
      ++*b;
      return ui::el("li").text(i.label);
    };
    const std::string& f = filter.read();
    if (f.empty()) return ui::el("ul").rows(list, key, row);
    std::vector<Item> shown;
    for (const Item& i : list.read()) {
      if (i.label.find(f) != std::string::npos) shown.push_back(i);
    }
    return ui::el("ul").rows(std::move(shown), key, row);
  }
};

using ui_test::Counts;
using ui_test::count;

struct Transition {
  const char* name;
  const char* before;
  const char* after;
  int built;  // rows built by the second render
  int creates, inserts, removes, clears, texts;
};

TEST(Rows, OnlyNewAndChangedItemsAreBuilt) {
  const Transition cases[] = {
      {"same", "a b c", "a b c", 0, 0, 0, 0, 0, 0},
      {"append", "a b c", "a b c d", 1, 1, 2, 0, 0, 0},
      {"prepend", "a b c", "z a b c", 1, 1, 2, 0, 0, 0},
      {"remove middle", "a b c d", "a c d", 0, 0, 0, 1, 0, 0},
      {"swap ends", "a b c d e", "e b c d a", 0, 0, 2, 0, 0, 0},
      {"swap second and second last", "a b c d e f", "a e c d b f", 0, 0, 2, 0, 0, 0},
      {"reverse", "a b c d", "d c b a", 0, 0, 3, 0, 0, 0},
      {"one label changed", "a b c", "a b:x c", 1, 0, 0, 0, 0, 1},
      {"changed and moved", "a b c", "b:x a c", 1, 0, 1, 0, 0, 1},
      {"replace all", "a b", "c d", 2, 2, 4, 0, 1, 0},
      {"to empty", "a b c", "", 0, 0, 0, 0, 1, 0},
      {"from empty", "", "a b", 2, 2, 4, 0, 0, 0},
      {"a duplicate key added", "a b", "a b a", 1, 1, 2, 0, 0, 0},
      {"a duplicate key dropped", "a b a", "a b", 0, 0, 0, 1, 0, 0},
  };
  // The rows of a copy, and those of the signal's own list.
  for (const bool of_signal : {false, true}) {
    for (const auto& t : cases) {
      SCOPED_TRACE(std::string(t.name) + (of_signal ? ", of the signal" : ", of a copy"));
      ui::Signal<std::vector<Item>> list(items(t.before));
      auto built = std::make_shared<int>(0);
      ui::TestDom dom;
      if (of_signal) {
        dom.mount(SignalListProps{list, ui::Signal<std::string>(std::string()), built});
      } else {
        dom.mount(ListProps{list, built});
      }
      EXPECT_EQ(*built, static_cast<int>(list.peek().size()));
      dom.take_batches();
      *built = 0;
      list.set(items(t.after));
      dom.flush();
      EXPECT_EQ(dom.html(), list_html(items(t.after)));
      EXPECT_EQ(*built, t.built);
      const Counts c = count(dom.batches());
      EXPECT_EQ(c.creates, t.creates);
      EXPECT_EQ(c.inserts, t.inserts);
      EXPECT_EQ(c.removes, t.removes);
      EXPECT_EQ(c.clears, t.clears);
      EXPECT_EQ(c.texts, t.texts);
      EXPECT_TRUE(dom.errors().empty());
    }
  }
}

// A signal's list written in place: each render is diffed against the rows the last one showed, not against the
// signal's present list (which the write changed already), through several writes in a row.
TEST(Rows, ASignalsListWrittenInPlaceIsDiffedAgainstWhatWasShown) {
  struct Step {
    const char* name;
    void (*write)(std::vector<Item>&);
    int built;   // rows built by the render after the write
    int keyed;   // keys built by it
    int texts;   // text edits
    int inserts;
  };
  const Step steps[] = {
      {"one label", [](auto& v) { v[2].label = "x"; }, 1, 1, 1, 0},
      {"the same label again", [](auto& v) { v[2].label = "x"; }, 0, 0, 0, 0},
      {"swap", [](auto& v) { std::swap(v[1], v[4]); }, 0, 2, 0, 2},
      {"swap back, one changed", [](auto& v) { std::swap(v[1], v[4]); v[1].label = "y"; }, 1, 2, 1, 2},
      {"every other label", [](auto& v) { for (std::size_t i = 0; i < v.size(); i += 2) v[i].label += "!"; }, 3, 3, 3, 0},
      {"appended", [](auto& v) { v.push_back({"f", "f"}); }, 1, 1, 0, 2},
      {"first erased", [](auto& v) { v.erase(v.begin()); }, 0, 5, 0, 0},
      {"cleared", [](auto& v) { v.clear(); }, 0, 0, 0, 0},
      {"refilled", [](auto& v) { v = items("c a b"); }, 3, 3, 0, 6},
  };
  ui::Signal<std::vector<Item>> list(items("a b c d e"));
  auto built = std::make_shared<int>(0);
  SignalListProps props{list, ui::Signal<std::string>(std::string()), built};
  ui::TestDom dom;
  dom.mount(props);
  EXPECT_EQ(*props.keyed, 5);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    dom.take_batches();
    *built = 0;
    *props.keyed = 0;
    list.with_mut(step.write);
    dom.flush();
    EXPECT_EQ(dom.html(), list_html(list.peek()));
    EXPECT_EQ(*built, step.built);
    EXPECT_EQ(*props.keyed, step.keyed);
    const Counts c = count(dom.batches());
    EXPECT_EQ(c.texts, step.texts);
    EXPECT_EQ(c.inserts, step.inserts);
  }
  EXPECT_TRUE(dom.errors().empty());
}

// A filter switches the view between the signal's own list and a copy of some of it: the rows are diffed across
// the two, so filtering only takes rows out and clearing the filter builds only the rows that come back.
TEST(Rows, RowsOfASignalAndOfACopyDiffWithEachOther) {
  ui::Signal<std::vector<Item>> list(items("a:cat b:dog c:cow d:cod e:eel"));
  ui::Signal<std::string> filter{std::string()};
  auto built = std::make_shared<int>(0);
  ui::TestDom dom;
  dom.mount(SignalListProps{list, filter, built});
  struct Case {
    const char* filter;
    const char* shown;
    int built, removes;
  };
  const Case cases[] = {
      {"c", "a:cat c:cow d:cod", 0, 2}, {"co", "c:cow d:cod", 0, 1},  {"", "a:cat b:dog c:cow d:cod e:eel", 3, 0},
      {"o", "b:dog c:cow d:cod", 0, 2}, {"zz", "", 0, 0},             {"", "a:cat b:dog c:cow d:cod e:eel", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    dom.take_batches();
    *built = 0;
    filter.set(c.filter);
    dom.flush();
    EXPECT_EQ(dom.html(), list_html(items(c.shown)));
    EXPECT_EQ(*built, c.built);
    EXPECT_EQ(count(dom.batches()).removes, c.removes);
  }
  EXPECT_TRUE(dom.errors().empty());
}

TEST(Rows, AMoveIsOneInsert) {
  ui::Signal<std::vector<Item>> list(items("a b c d"));
  ui::TestDom dom;
  dom.mount(ListProps{list, std::make_shared<int>(0)});
  dom.take_batches();
  list.set(items("a c b d"));
  dom.flush();
  ASSERT_EQ(dom.batches().size(), 1u);
  // The list, its rows and their texts are ids 1..9: b is 4, c is 6, d is 8.
  EXPECT_EQ(ui::to_strings(dom.batches()[0]), Strings{"insert 6 into 1 before 4"});
}

// The fewest moves that reorder `before` into `after` (same keys, none twice): every row outside a longest run
// kept in its old order moves once. Found the plain way, over every pair.
int fewest_moves(const std::vector<Item>& before, const std::vector<Item>& after) {
  std::vector<int> old_at;
  for (const Item& a : after) {
    old_at.push_back(static_cast<int>(std::find(before.begin(), before.end(), a) - before.begin()));
  }
  std::vector<int> run(old_at.size(), 1);
  int longest = 0;
  for (std::size_t j = 0; j < old_at.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (old_at[i] < old_at[j]) run[j] = std::max(run[j], run[i] + 1);
    }
    longest = std::max(longest, run[j]);
  }
  return static_cast<int>(after.size()) - longest;
}

TEST(Rows, AReorderMovesOnlyTheRowsOutsideTheLongestKeptRun) {
  std::vector<Item> sorted;
  for (int i = 0; i < 40; ++i) sorted.push_back({"k" + std::to_string(i), "v" + std::to_string(i)});
  std::vector<std::vector<Item>> orders;
  auto with = [&](auto&& change) {
    std::vector<Item> v = sorted;
    change(v);
    orders.push_back(std::move(v));
  };
  with([](auto& v) { std::swap(v[1], v[38]); });                          // the benchmark's swap
  with([](auto& v) { std::swap(v[0], v[39]); });                          // the ends
  with([](auto& v) { std::swap(v[5], v[6]); });                           // neighbours
  with([](auto& v) { std::rotate(v.begin(), v.begin() + 1, v.end()); });  // first to last
  with([](auto& v) { std::rotate(v.begin(), v.end() - 1, v.end()); });    // last to first
  with([](auto& v) { std::reverse(v.begin(), v.end()); });
  with([](auto& v) { std::reverse(v.begin() + 10, v.begin() + 20); });
  std::mt19937 rng(5);
  for (int r = 0; r < 30; ++r) {
    with([&](auto& v) {
      if (r % 2) {
        std::shuffle(v.begin(), v.end(), rng);
      } else {
        for (int k = 0; k < r % 5 + 1; ++k) std::swap(v[rng() % v.size()], v[rng() % v.size()]);
      }
    });
  }
  for (std::size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    ui::Signal<std::vector<Item>> list(sorted);
    ui::TestDom dom;
    auto built = std::make_shared<int>(0);
    dom.mount(ListProps{list, built});
    dom.take_batches();
    *built = 0;
    list.set(orders[i]);
    dom.flush();
    EXPECT_EQ(count(dom.batches()).inserts, fewest_moves(sorted, orders[i]));
    EXPECT_EQ(*built, 0);
    EXPECT_EQ(dom.html(), list_html(orders[i]));
  }
}

// Rows with their own listener: each reports its item, so a row that moved must still be found by its events.
struct ClickRowsProps {
  ui::Signal<std::vector<Item>> list;
  std::shared_ptr<Strings> clicked;
  bool operator==(const ClickRowsProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("ul").rows(list.read(), [](const Item& i) { return i.key; }, [c = clicked](const Item& i) {
      return ui::el("li").attr("data-k", i.key).text(i.label).on_click([c, i] { c->push_back(i.key + "=" + i.label); });
    });
  }
};

TEST(Rows, EventsReachRowsThatMoved) {
  ui::Signal<std::vector<Item>> list(items("a b c d e"));
  auto clicked = std::make_shared<Strings>();
  ui::TestDom dom;
  dom.mount(ClickRowsProps{list, clicked});
  const char* const orders[] = {"e b c d a", "b:x e c a d", "d b:x", "q d b:y r s", "s r b:y d q"};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    list.set(items(order));
    dom.flush();
    clicked->clear();
    Strings want;
    for (const auto& i : items(order)) {
      dom.click("[data-k=" + i.key + "]");
      want.push_back(i.key + "=" + i.label);
    }
    EXPECT_EQ(*clicked, want);
  }
  EXPECT_TRUE(dom.errors().empty());
}

// A row component with a counter of its own, and a banner signal it reads by itself.
struct TallyProps {
  Item item;
  ui::Signal<int> banner;
  bool operator==(const TallyProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto n = s.use_signal(0);
    return ui::el("li").attr("data-k", item.key).text(item.label + ":" + std::to_string(n.read()) +
                                                      std::string(static_cast<std::size_t>(banner.read()), '*'))
        .on_click([n] { n.set(n.peek() + 1); });
  }
};

struct TalliesProps {
  ui::Signal<std::vector<Item>> list;
  ui::Signal<int> banner;
  bool operator==(const TalliesProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("ul").rows(list.read(), [](const Item& i) { return i.key; },
                             [b = banner](const Item& i) { return ui::component(TallyProps{i, b}); });
  }
};

TEST(Rows, RowComponentsKeepStateAndRenderOnTheirOwn) {
  ui::Signal<std::vector<Item>> list(items("a b c"));
  ui::Signal<int> banner(0);
  ui::TestDom dom;
  dom.mount(TalliesProps{list, banner});
  dom.click("[data-k=a]");
  dom.click("[data-k=c]");
  dom.click("[data-k=c]");
  EXPECT_EQ(dom.text("ul"), "a:1b:0c:2");

  list.set(items("c b:x a"));  // moved and changed: the same instances
  dom.flush();
  EXPECT_EQ(dom.text("ul"), "c:2x:0a:1");

  // Every row reads the banner itself, so each shows it although the list did not build any row again.
  list.set(items("a c b:x"));
  banner.set(1);
  dom.flush();
  EXPECT_EQ(dom.text("ul"), "a:1*c:2*x:0*");

  list.set(items("d a"));  // another key: a fresh instance
  dom.flush();
  EXPECT_EQ(dom.text("ul"), "d:0*a:1*");
  EXPECT_TRUE(dom.errors().empty());
}

struct ThrowingProps {
  ui::Signal<std::vector<Item>> list;
  bool operator==(const ThrowingProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("ul").rows(list.read(), [](const Item& i) { return i.key; }, [](const Item& i) {
      if (i.label == "boom") throw std::runtime_error("no row");
      return ui::el("li").text(i.label);
    });
  }
};

TEST(Rows, ARowThatThrowsIsReportedAndTheOthersShow) {
  ui::Signal<std::vector<Item>> list(items("a b:boom c"));
  ui::TestDom dom;
  dom.mount(ThrowingProps{list});
  EXPECT_EQ(dom.html(), "<ul><li>a</li><li>c</li></ul>");
  ASSERT_EQ(dom.errors().size(), 1u);
  EXPECT_NE(dom.errors()[0].find("no row"), std::string::npos);
  list.set(items("c b a"));
  dom.flush();
  EXPECT_EQ(dom.html(), list_html(items("c b a")));
}

struct ExtraChildProps {
  bool operator==(const ExtraChildProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("ul").child(ui::el("li").text("x")).rows(items("a"), [](const Item& i) { return i.key; },
                                                           [](const Item& i) { return ui::el("li").text(i.label); });
  }
};

TEST(Rows, OtherChildrenBesideRowsAreReported) {
  ui::TestDom dom;
  dom.mount(ExtraChildProps{});
  EXPECT_EQ(dom.html(), "<ul><li>a</li></ul>");
  ASSERT_EQ(dom.errors().size(), 1u);
}

// Rows of every kind: an element, a text, an empty node, a fragment, a component; the kind follows the label, so
// a changed item may change its row's kind.
struct KindRowProps {
  Item item;
  bool operator==(const KindRowProps&) const = default;
  ui::Node render(ui::Scope&) const { return ui::el("b").text(item.label); }
};

ui::Node kind_row(const Item& i) {
  switch (i.label[0] % 5) {
    case 0: return ui::el("li").text(i.label);
    case 1: return ui::text(i.label);
    case 2: return ui::Node();
    case 3: return ui::fragment({ui::el("i").text(i.label), ui::text(i.label)});
    default: return ui::component(KindRowProps{i});
  }
}

struct MixedProps {
  ui::Signal<std::vector<Item>> list;
  bool operator==(const MixedProps&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("div").child(
        ui::el("ul").rows(list.read(), [](const Item& i) { return i.key; }, [](const Item& i) { return kind_row(i); }),
        ui::el("p").text("after"));
  }
};

std::string fresh_html(const std::vector<Item>& v) {
  ui::Signal<std::vector<Item>> list(v);
  ui::TestDom dom;
  dom.mount(MixedProps{list});
  return dom.html();
}

TEST(Rows, RandomListsPatchToWhatAFreshMountShows) {
  std::mt19937 rng(11);
  ui::Signal<std::vector<Item>> list(std::vector<Item>{});
  ui::TestDom dom;
  dom.mount(MixedProps{list});
  std::vector<Item> cur;
  for (int round = 0; round < 400; ++round) {
    std::vector<Item> next;
    if (round % 3 == 0 || cur.empty()) {
      const int n = static_cast<int>(rng() % 10);
      // Few keys and labels, so duplicates, unchanged and changed items are all common.
      for (int i = 0; i < n; ++i) {
        next.push_back({std::string(1, static_cast<char>('a' + rng() % 8)),
                        std::string(1, static_cast<char>('p' + rng() % 6))});
      }
    } else {
      // A shuffle of the current list with an item changed, dropped or added now and then.
      next = cur;
      std::shuffle(next.begin(), next.end(), rng);
      if (rng() % 2 && !next.empty()) next[rng() % next.size()].label = std::string(1, static_cast<char>('p' + rng() % 6));
      if (rng() % 3 == 0 && !next.empty()) next.erase(next.begin() + static_cast<std::ptrdiff_t>(rng() % next.size()));
      if (rng() % 3 == 0) next.push_back({std::string(1, static_cast<char>('a' + rng() % 12)), "q"});
    }
    list.set(next);
    dom.flush();
    ASSERT_EQ(dom.html(), fresh_html(next)) << "round " << round;
    cur = next;
  }
  EXPECT_TRUE(dom.errors().empty());
}

// The same rows from the signal's own list, or from a copy of the items whose label is `filter`.
struct MixedSignalProps {
  ui::Signal<std::vector<Item>> list;
  ui::Signal<std::string> filter;
  bool operator==(const MixedSignalProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const auto key = [](const Item& i) { return i.key; };
    const auto row = [](const Item& i) { return kind_row(i); };
    auto ul = ui::el("ul");
    const std::string& f = filter.read();
    if (f.empty()) {
      ul.rows(list, key, row);
    } else {
      std::vector<Item> shown;
      for (const Item& i : list.read()) {
        if (i.label == f) shown.push_back(i);
      }
      ul.rows(std::move(shown), key, row);
    }
    return ui::el("div").child(std::move(ul), ui::el("p").text("after"));
  }
};

TEST(Rows, RandomWritesOfASignalsListPatchToWhatAFreshMountShows) {
  std::mt19937 rng(23);
  ui::Signal<std::vector<Item>> list(std::vector<Item>{});
  ui::Signal<std::string> filter{std::string()};
  ui::TestDom dom;
  dom.mount(MixedSignalProps{list, filter});
  const auto letter = [&](char from, unsigned count) { return std::string(1, static_cast<char>(from + rng() % count)); };
  for (int round = 0; round < 600; ++round) {
    const unsigned what = rng() % 8;
    if (what == 0) {
      filter.set(rng() % 2 ? std::string() : letter('p', 6));
    } else {
      // Written in place: a few items changed, swapped, dropped or added, or the whole list anew; few keys and
      // labels, so duplicates, unchanged and changed items are all common.
      list.with_mut([&](std::vector<Item>& v) {
        if (what == 1 || v.empty()) {
          v.clear();
          for (unsigned n = rng() % 10; n > 0; --n) v.push_back({letter('a', 8), letter('p', 6)});
          return;
        }
        if (what == 2) std::shuffle(v.begin(), v.end(), rng);
        if (what == 3) std::swap(v[rng() % v.size()], v[rng() % v.size()]);
        if (what == 4) v[rng() % v.size()].label = letter('p', 6);
        if (what == 5) v.erase(v.begin() + static_cast<std::ptrdiff_t>(rng() % v.size()));
        if (what == 6) v.insert(v.begin() + static_cast<std::ptrdiff_t>(rng() % (v.size() + 1)), {letter('a', 12), "q"});
        if (what == 7) v[rng() % v.size()].key = letter('a', 12);
      });
    }
    dom.flush();
    std::vector<Item> shown;
    for (const Item& i : list.peek()) {
      if (filter.peek().empty() || i.label == filter.peek()) shown.push_back(i);
    }
    ASSERT_EQ(dom.html(), fresh_html(shown)) << "round " << round;
  }
  EXPECT_TRUE(dom.errors().empty());
}

}  // namespace
