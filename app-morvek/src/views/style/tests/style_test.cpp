// The style vocabulary's pieces: styles joined from tokens, a loaded list's states, blocking work as a value.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/views/style/blocking.hpp"
#include "app/views/style/css.hpp"
#include "app/views/style/load_state.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::style::Css;

// The pieces are constexpr and compared in static_assert, so a wrong join stops the build before
// any test runs.
constexpr Css kInk{"#123456"};
constexpr Css kLine{"#abc"};
// Declared with auto because the length is part of the joined type; the assertion on size() below
// reads it from the type alone. The text has 36 characters and no terminator is counted.
constexpr auto kJoined = Css("color:") + kInk + ";border:1px solid " + kLine + ";";
static_assert(kJoined.view() == "color:#123456;border:1px solid #abc;");
static_assert(decltype(kJoined)::size() == kJoined.view().size());
static_assert(app::style::join(Css("color:"), kInk, Css(";")).view() == "color:#123456;");

struct Item {
  std::string name;
  bool operator==(const Item&) const = default;
};

// Holds the signal rather than a state, so the markup follows whatever state the signal has at
// render.
struct ListProps {
  ui::Signal<app::LoadState<Item>> state;
  bool operator==(const ListProps&) const = default;
  ui::Node render(ui::Scope&) const {
    const app::LoadLines lines{.idle = "Chọn graph trước.", .loading = "Đang tải…", .note_style = "color:grey;",
                               .error_style = "color:red;"};
    // The row builder serves only the loaded state; the other kinds draw a single line from
    // `lines` or from the error.
    return ui::el("div").children({app::draw_load_state(state.read(), lines, [](const std::vector<Item>& items) {
      std::vector<ui::Node> rows;
      for (const Item& i : items) rows.push_back(ui::el("li").text(i.name));
      return ui::el("ul").children(std::move(rows));
    })});
  }
};

TEST(LoadState, EachKindDrawsItsLine) {
  using S = app::LoadState<Item>;
  struct Case {
    S state;
    const char* markup;
  };
  // Idle and loading share note_style, while a failure shows its own message in error_style.
  const Case cases[] = {
      {S{}, R"(<div><p style="color:grey;">Chọn graph trước.</p></div>)"},
      {S::loading(), R"(<div><p style="color:grey;">Đang tải…</p></div>)"},
      {S::failed("401 unauthorized"), R"(<div><p style="color:red;">401 unauthorized</p></div>)"},
      {S::loaded({{"a"}, {"b"}}), R"(<div><ul><li>a</li><li>b</li></ul></div>)"},
  };
  for (const Case& c : cases) {
    ui::Signal<S> state(c.state);
    ui::TestDom dom;
    dom.mount(ListProps{state});
    EXPECT_EQ(dom.html(), c.markup);
  }
}

// An error type that is not a string: its text() is what must reach the caller.
struct Failure {
  std::string why;
  std::string text() const { return "failed: " + why; }
};

TEST(RunExpected, GivesTheValueTheErrorsTextOrWhatWasThrown) {
  ui::TestDom dom;
  std::vector<std::expected<int, std::string>> got;
  // The coroutine lambda captures nothing and takes its work and output as parameters. Parameters
  // live in the coroutine's frame, whereas captures would die with the temporary lambda while the
  // task may still be suspended.
  auto collect = [&](auto work) {
    dom.runtime().spawn([](auto w, std::vector<std::expected<int, std::string>>* out) -> ui::Task<void> {
      auto job = app::run_expected(std::move(w));
      out->push_back(co_await job);
    }(std::move(work), &got));
    // Finishes this job before the next one starts, so results land in call order.
    dom.flush();
  };
  collect([]() -> std::expected<int, std::string> { return 7; });
  collect([]() -> std::expected<int, Failure> { return std::unexpected(Failure{"no disk"}); });
  collect([]() -> std::expected<int, std::string> { throw std::runtime_error("worker threw"); });
  // An ASSERT, since indexing a shorter vector below would be undefined.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], std::unexpected(std::string("failed: no disk")));
  EXPECT_EQ(got[2], std::unexpected(std::string("worker threw")));
}

}  // namespace
