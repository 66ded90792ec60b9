// Queries of the headless DOM, as component tests use them.

#include <gtest/gtest.h>

#include "ui/test_dom.hpp"

namespace {

// The p shares class item with both li but sits outside the ul, so ".item" matches 3 nodes and "ul
// .item" only 2.
ui::Node page() {
  return ui::el("section").id("s").children({
      ui::el("ul").cls("list main").children({
          ui::el("li").cls("item").attr("data-k", "1").text("one"),
          ui::el("li").cls("item is-selected").attr("data-k", "2").text("two"),
      }),
      ui::el("p").cls("item").text("para"),
      ui::el("input").attr("type", "text").value("v"),
  });
}

TEST(TestDom, SelectorsFindWhatTheSayTheyFind) {
  struct Row {
    const char* selector;
    std::size_t count;
    // Expected text of the first match, descendants joined without separators: "#s" gives
    // "onetwopara". It is empty both for no match and for the textless input, so count tells them
    // apart.
    const char* first_text;
  };
  const Row rows[] = {
      {"li", 2, "one"},
      {"#s", 1, "onetwopara"},
      {".item", 3, "one"},
      {"li.is-selected", 1, "two"},
      {"[data-k=2]", 1, "two"},
      {"[data-k=\"1\"]", 1, "one"},
      {"[data-k]", 2, "one"},
      {"ul .item", 2, "one"},
      {"section p.item", 1, "para"},
      {".main li.item.is-selected", 1, "two"},
      {"ul p", 0, ""},
      {"#nope", 0, ""},
      {"input[type=text]", 1, ""},
  };
  ui::TestDom dom;
  dom.mount(page());
  for (const auto& row : rows) {
    // Names the failing row, since EXPECT failures don't stop the loop.
    SCOPED_TRACE(row.selector);
    EXPECT_EQ(dom.count(row.selector), row.count);
    EXPECT_EQ(dom.text(row.selector), row.first_text);
  }
  EXPECT_EQ(dom.prop("input", "value"), "v");
  // Unlike count and text, which yield 0 and "" here, click must throw when nothing matches.
  EXPECT_THROW(dom.click("#nope"), std::invalid_argument);
}

}  // namespace
