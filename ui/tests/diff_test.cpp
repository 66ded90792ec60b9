// The diff: exact edit batches for the basic moves, keyed reorders and duplicate keys, attribute order, DOM
// properties, SVG, raw style text, typesetting leaves, and an oracle over random lists (patching a mounted list
// to another gives the same HTML as mounting the other fresh).

#include <gtest/gtest.h>

#include <random>

#include "edit_counts.hpp"
#include "ui/test_dom.hpp"

namespace {

using Strings = std::vector<std::string>;

// A list of keyed rows held in a signal, so a test can move from one list to another.
struct ListProps {
  ui::Signal<std::vector<std::string>> keys;
  bool operator==(const ListProps&) const = default;
  // Reading keys here is what makes a later keys.set re-render the list. A row's key is also its
  // text, so a row matched by key has no text to rewrite, and the transition test can demand zero
  // text edits.
  ui::Node render(ui::Scope&) const {
    auto ul = ui::el("ul");
    for (const auto& k : keys.read()) ul.child(ui::el("li").key(k).text(k));
    return ul;
  }
};

// Splits at spaces and drops empty pieces, so an empty string gives an empty list rather than one
// empty key. The "from empty" row depends on that.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Builds the expected HTML by hand, without the library under test. It escapes nothing, so it fits
// keys that are plain letters.
std::string list_html(const std::vector<std::string>& keys) {
  std::string out = "<ul>";
  for (const auto& k : keys) out += "<li>" + k + "</li>";
  return out + "</ul>";
}

using ui_test::Counts;
using ui_test::count;

struct KeyedListTransitions_Row {
  const char* name;
  const char* before;
  const char* after;
  int creates, inserts, removes;  // element creations, inserts (new nodes count one per element and text)
};

TEST(Diff, KeyedListTransitions) {
  // An insert of a node that already exists is a move, so these counts also demand few moves. In
  // "reverse" one of the four rows stays and the other three are inserted again; in "swap ends" b,
  // c and d stay and two rows move. For "a a b" to "a b a" the first a pairs with the first a and
  // the second with the second, so one move is enough.
  const KeyedListTransitions_Row rows[] = {
      {"append", "a b c", "a b c d", 1, 2, 0},
      {"prepend", "a b c", "z a b c", 1, 2, 0},
      {"insert middle", "a b c", "a x b c", 1, 2, 0},
      {"remove middle", "a b c d", "a c d", 0, 0, 1},
      {"remove first and last", "a b c d", "b c", 0, 0, 2},
      {"swap neighbours", "a b c d", "a c b d", 0, 1, 0},
      {"swap ends", "a b c d e", "e b c d a", 0, 2, 0},
      {"move first to end", "a b c d", "b c d a", 0, 1, 0},
      {"move last to front", "a b c d", "d a b c", 0, 1, 0},
      {"reverse", "a b c d", "d c b a", 0, 3, 0},
      {"replace all", "a b", "c d", 2, 4, 2},
      {"same", "a b c", "a b c", 0, 0, 0},
      {"duplicates keep k-th to k-th", "a a b", "a b a", 0, 1, 0},
      {"duplicate dropped", "a b a", "a b", 0, 0, 1},
      {"duplicate added", "a b", "a b a", 1, 2, 0},
      {"all duplicates shrink", "a a a a", "a a", 0, 0, 2},
      {"from empty", "", "a b", 2, 4, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ui::Signal<std::vector<std::string>> keys(split(row.before));
    ui::TestDom dom;
    dom.mount(ListProps{keys});
    // Throws away the edits of the mount; otherwise its creations and inserts would be counted
    // with those of the patch.
    dom.take_batches();
    keys.set(split(row.after));
    dom.flush();
    EXPECT_EQ(dom.html(), list_html(split(row.after)));
    // Sums over all batches since the mount. An appended row counts as one creation but two
    // inserts: the li and the text inside it.
    Counts c = count(dom.batches());
    EXPECT_EQ(c.creates, row.creates);
    EXPECT_EQ(c.inserts, row.inserts);
    EXPECT_EQ(c.removes, row.removes);
    EXPECT_EQ(c.texts, 0) << "a keyed move must not rewrite text";
  }
}

TEST(Diff, ClearingAListIsOneEdit) {
  ui::Signal<std::vector<std::string>> keys(split("a b c d e"));
  ui::TestDom dom;
  dom.mount(ListProps{keys});
  dom.take_batches();
  keys.set({});
  dom.flush();
  ASSERT_EQ(dom.batches().size(), 1u);
  // Node 1 is the ul, the first node created. One clear stands in for five removes.
  EXPECT_EQ(ui::to_strings(dom.batches()[0]), Strings{"clear 1"});
  EXPECT_EQ(dom.html(), "<ul></ul>");
  // Fills the list again, to show that the diff's own record of the children was emptied along
  // with the DOM.
  keys.set(split("x"));
  dom.flush();
  EXPECT_EQ(dom.html(), "<ul><li>x</li></ul>");
}

TEST(Diff, RandomListsPatchToWhatAFreshMountShows) {
  std::mt19937 rng(42);
  ui::Signal<std::vector<std::string>> keys(std::vector<std::string>{});
  ui::TestDom dom;
  dom.mount(ListProps{keys});
  // The same DOM goes through all rounds, so each patch starts from the list the previous round
  // left, and reordering errors cannot hide behind a fresh mount.
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> next;
    // Gives 0 to 11 rows, so empty lists can come up too. With six possible keys, any list of
    // seven or more must hold a duplicate.
    const int n = static_cast<int>(rng() % 12);
    // Few distinct keys, so duplicates are common.
    for (int i = 0; i < n; ++i) next.push_back(std::string(1, static_cast<char>('a' + rng() % 6)));
    keys.set(next);
    dom.flush();
    // Compares with the handwritten HTML and ends the test at the first difference, since the next
    // round would build on the wrong list.
    ASSERT_EQ(dom.html(), list_html(next)) << "round " << round;
  }
}

struct FirstMountBatchInDeclaredOrder_P {
  bool operator==(const FirstMountBatchInDeclaredOrder_P&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("div").cls("zelk-slider").child(
        ui::el("input").cls("zelk-slider__input").attr("type", "range").attr("min", "0").attr("max", "10")
            .attr("step", "0.5").value("7.5").disabled(false).on("input", [] {}));
  }
};

TEST(Diff, FirstMountBatchInDeclaredOrder) {
  ui::TestDom dom;
  dom.mount(FirstMountBatchInDeclaredOrder_P{});
  ASSERT_EQ(dom.batches().size(), 1u);
  // Nodes are numbered as they are created, parent before child, but inserted the other way round:
  // the input goes into the div before the div goes into the mount root, node 0. Attributes keep
  // the order of the calls. The false disabled flag leaves no edit, and the listener shows up by
  // its event name alone, without its closure.
  EXPECT_EQ(ui::to_strings(dom.batches()[0]), (Strings{
                                                  "create 1 div",
                                                  "attr 1 class=zelk-slider",
                                                  "create 2 input",
                                                  "attr 2 class=zelk-slider__input",
                                                  "attr 2 type=range",
                                                  "attr 2 min=0",
                                                  "attr 2 max=10",
                                                  "attr 2 step=0.5",
                                                  "attr 2 value=7.5",
                                                  "listen 2 input",
                                                  "insert 2 into 1 before 0",
                                                  "insert 1 into 0 before 0",
                                              }));
  EXPECT_EQ(dom.html(), "<div class=\"zelk-slider\"><input class=\"zelk-slider__input\" type=\"range\" min=\"0\" "
                        "max=\"10\" step=\"0.5\" value=\"7.5\"></div>");
}

// A text field and a checkbox whose values come from signals, as a form view writes them.
struct FormProps {
  ui::Signal<std::string> text;
  ui::Signal<bool> on;
  ui::Signal<bool> locked;
  bool operator==(const FormProps&) const = default;
  ui::Node render(ui::Scope&) const {
    // A local copy for the handler to capture: naming the member in the lambda would capture this,
    // tying the handler to the life of the props object.
    auto t = text;
    return ui::el("form").children({
        ui::el("input").id("t").attr("type", "text").value(text.read()).on("input", [t](const ui::Event& e) {
          t.set(e.value);
        }),
        ui::el("input").id("c").attr("type", "checkbox").checked(on.read()).disabled(locked.read()),
    });
  }
};

TEST(Diff, PropertiesAreWrittenOnlyWhenTheyDifferFromTheLiveValue) {
  ui::Signal<std::string> text(std::string("ab"));
  ui::Signal<bool> on(false), locked(false);
  ui::TestDom dom;
  // The form is node 1, the text field 2 and the checkbox 3; the edits below name them by these
  // numbers.
  dom.mount(FormProps{text, on, locked});
  dom.take_batches();

  // The user types; the render echoes the same text: the attribute follows, the property is left alone, so the
  // caret and what was typed meanwhile stay.
  dom.input("#t", "abc");
  // No flush is needed after dom.input, which brings the page up to date itself. A signal set
  // directly by the test, as further down, does need one.
  ASSERT_EQ(dom.batches().size(), 1u);
  EXPECT_EQ(ui::to_strings(dom.batches()[0]), Strings{"attr 2 value=abc"});
  dom.take_batches();

  // A program change of the value is written as a property too.
  text.set("reset");
  dom.flush();
  // The live property still holds "abc" from the typing, so it differs from "reset" and must be
  // written along with the attribute.
  EXPECT_EQ(ui::to_strings(dom.take_batches()[0]), (Strings{"attr 2 value=reset", "prop 2 value=reset"}));
  EXPECT_EQ(dom.prop("#t", "value"), "reset");

  // Checked: the user ticks a box whose state stays unticked (the attribute never changed, the property must).
  dom.toggle("#c", true);
  // The checkbox has no change handler, so the signal stays false while the live property became
  // true. Comparing the old and new render would find no difference; the live value has to be
  // looked at.
  auto b = dom.take_batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(ui::to_strings(b[0]), Strings{"prop 3 checked=false"});
  EXPECT_EQ(dom.prop("#c", "checked"), "false");

  // Boolean attributes are present only when true, and the property follows.
  locked.set(true);
  dom.flush();
  // The attribute is present with an empty value, while the property takes a real boolean, so the
  // two edits look different.
  EXPECT_EQ(ui::to_strings(dom.take_batches()[0]), (Strings{"attr 3 disabled=", "prop 3 disabled=true"}));
  EXPECT_EQ(dom.html("#c"), "<input id=\"c\" type=\"checkbox\" disabled>");
  locked.set(false);
  dom.flush();
  EXPECT_EQ(ui::to_strings(dom.take_batches()[0]), (Strings{"unattr 3 disabled", "prop 3 disabled=false"}));
}

struct SelectValueIsSetAfterItsOptions_P {
  bool operator==(const SelectValueIsSetAfterItsOptions_P&) const = default;
  ui::Node render(ui::Scope&) const {
    // The value is declared before the options here, yet it can only select an option that already
    // exists; the test checks that the edit comes later all the same.
    return ui::el("select").value("b").children({ui::el("option").attr("value", "a").text("A"),
                                                 ui::el("option").attr("value", "b").text("B")});
  }
};

TEST(Diff, SelectValueIsSetAfterItsOptions) {
  ui::TestDom dom;
  dom.mount(SelectValueIsSetAfterItsOptions_P{});
  auto edits = ui::to_strings(dom.batches()[0]);
  auto prop = std::find(edits.begin(), edits.end(), "prop 1 value=b");
  // Node 4 is the second option: the select is 1, the first option 2 and its text 3.
  auto last_option = std::find(edits.begin(), edits.end(), "insert 4 into 1 before 0");
  ASSERT_NE(prop, edits.end());
  // Also fails if the insert is not found, since the search then gives the end position and prop
  // lies before it.
  EXPECT_GT(prop, last_option);
  // The chosen value does not appear in the HTML, because for a select it is written as a property
  // and not as an attribute.
  EXPECT_EQ(dom.html(), "<select><option value=\"a\">A</option><option value=\"b\">B</option></select>");
}

struct SvgElementsAreCreatedInTheSvgNamespace_P {
  bool operator==(const SvgElementsAreCreatedInTheSvgNamespace_P&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("div").child(ui::svg("svg").attr("viewBox", "0 0 40 100").child(
        ui::svg("line").attr("x1", "2").attr("y1", "50").attr("x2", "38").attr("y2", "16.666668")));
  }
};

TEST(Diff, SvgElementsAreCreatedInTheSvgNamespace) {
  ui::TestDom dom;
  dom.mount(SvgElementsAreCreatedInTheSvgNamespace_P{});
  // Edit 0 creates the div and edit 2 sets viewBox, so the two SVG creations stand at positions 1
  // and 3.
  auto edits = ui::to_strings(dom.batches()[0]);
  EXPECT_EQ(edits[1], "create 2 svg:svg");
  EXPECT_EQ(edits[3], "create 3 svg:line");
  EXPECT_EQ(dom.html(), "<div><svg viewBox=\"0 0 40 100\"><line x1=\"2\" y1=\"50\" x2=\"38\" y2=\"16.666668\">"
                        "</line></svg></div>");
}

struct TextIsEscapedExceptInsideStyle_P {
  bool operator==(const TextIsEscapedExceptInsideStyle_P&) const = default;
  ui::Node render(ui::Scope&) const {
    return ui::el("div").attr("title", "a\"<b>").children({
        ui::el("style").text("p > b { color: red; }"),
        ui::el("p").text("<b>x & y</b>"),
        ui::el("script").text("alert(1)</script>"),
    });
  }
};

TEST(Diff, TextIsEscapedExceptInsideStyle) {
  ui::TestDom dom;
  dom.mount(TextIsEscapedExceptInsideStyle_P{});
  // The style text keeps its ">" because a browser does not decode entities inside a style
  // element, and an escaped selector would no longer match. The script text is escaped like that
  // of the paragraph, and in the attribute the quote is escaped too.
  EXPECT_EQ(dom.html(), "<div title=\"a&quot;&lt;b&gt;\"><style>p > b { color: red; }</style>"
                        "<p>&lt;b&gt;x &amp; y&lt;/b&gt;</p><script>alert(1)&lt;/script&gt;</script></div>");
}

struct TexProps {
  ui::Signal<std::string> tex;
  ui::Signal<std::string> label;
  bool operator==(const TexProps&) const = default;
  // The formula appears twice: bare in data-tex, and between dollar signs in the code element.
  // What gets typeset is the bare form.
  ui::Node render(ui::Scope&) const {
    return ui::el("div").children({
        ui::el("span").text(label.read()),
        ui::el("div").cls("zelk-math-display__tex").attr("data-tex", tex.read()).child(
            ui::el("code").text("$$ " + tex.read() + " $$")),
    });
  }
};

TEST(Diff, TypesetElementsAreLeaves) {
  ui::Signal<std::string> tex(std::string("x^2")), label(std::string("a"));
  ui::TestDom dom;
  dom.mount(TexProps{tex, label});
  ASSERT_EQ(dom.typeset().size(), 1u);
  EXPECT_EQ(dom.typeset()[0].second, "x^2");
  // Kept to tell later whether a changed formula reused this element or got a new one.
  const ui::NodeId first = dom.typeset()[0].first;
  EXPECT_EQ(ui::to_strings(dom.batches()[0]).back(), "typeset " + std::to_string(first) + " x^2");

  // A render that leaves the formula alone neither descends into it nor typesets it again.
  dom.take_batches();
  label.set("b");
  dom.flush();
  // Node 3 is the text in the span. No other edit may appear, so the formula's element was left as
  // it was.
  EXPECT_EQ(ui::to_strings(dom.take_batches()[0]), Strings{"settext 3 \"b\""});
  // This record keeps growing and is not emptied by take_batches, so a size of 1 means no second
  // typesetting.
  EXPECT_EQ(dom.typeset().size(), 1u);

  // A new formula replaces the element and typesets the new one.
  tex.set("y<1");
  dom.flush();
  ASSERT_EQ(dom.typeset().size(), 2u);
  EXPECT_NE(dom.typeset()[1].first, first);
  EXPECT_EQ(dom.html(".zelk-math-display__tex"),
            "<div class=\"zelk-math-display__tex\" data-tex=\"y&lt;1\"><code>$$ y&lt;1 $$</code></div>");
}

// Component identity: a keyed child keeps its state while the key stays, and a conditional sibling does not
// shift other siblings' instances.
struct TallyProps {
  std::string label;
  bool operator==(const TallyProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The count belongs to the component instance and not to the props. It therefore survives a
    // re-render or a move, and starts at 0 in a new instance.
    auto n = s.use_signal(0);
    return ui::el("button").cls("tally").attr("data-k", label).text(label + ":" + std::to_string(n.read()))
        .on_click([n] { n.set(n.peek() + 1); });
  }
};

struct TalliesProps {
  ui::Signal<std::vector<std::string>> keys;
  ui::Signal<bool> banner;
  bool operator==(const TalliesProps&) const = default;
  ui::Node render(ui::Scope&) const {
    auto root = ui::el("div");
    if (banner.read()) root.child(ui::el("p").text("banner"));
    for (const auto& k : keys.read()) root.child(ui::component(TallyProps{k}).key(k));
    // Has no key, so its instance must be found by type among the unkeyed children, whatever
    // number of keyed tallies or plain elements comes before it.
    root.child(ui::component(TallyProps{"tail"}));
    return root;
  }
};

TEST(Diff, ComponentsKeepStateByTypeAndKey) {
  ui::Signal<std::vector<std::string>> keys(split("a b"));
  ui::Signal<bool> banner(false);
  ui::TestDom dom;
  dom.mount(TalliesProps{keys, banner});
  dom.click("[data-k=a]");
  dom.click("[data-k=tail]");
  dom.click("[data-k=tail]");
  // The texts of the buttons run together without separators: a was clicked once, b not at all,
  // tail twice.
  EXPECT_EQ(dom.text("div"), "a:1b:0tail:2");

  keys.set(split("b a"));  // moved: same instances
  banner.set(true);        // an element before them: no shift of the unkeyed tail
  dom.flush();
  EXPECT_EQ(dom.text("div"), "bannerb:0a:1tail:2");

  keys.set(split("c a"));  // another key: a fresh instance
  dom.flush();
  // The new key c starts at 0, while a and the tail keep their counts through the change.
  EXPECT_EQ(dom.text("div"), "bannerc:0a:1tail:2");
}

}  // namespace
