#include <gtest/gtest.h>

#include "player/block_renderer.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "ui/test_dom.hpp"

namespace player {
namespace {

namespace json = engine::json;
using engine::Block;

std::string describe(const BlockEvent& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Answered>) {
          return "answered " + v.block_id + " " + json::write(v.answer) + (v.correct ? " correct" : " wrong");
        } else if constexpr (std::is_same_v<T, Changed>) {
          return "changed " + v.block_id + " " + json::write(v.value);
        } else {
          return "other " + v.block_id;
        }
      },
      static_cast<const BlockEvent::variant&>(e));
}

// The host of these tests: an optional lesson context above one renderer whose block the test can replace.
struct Host {
  ui::Signal<Block> block;
  BlockEventHandler on_event;
  RenderMode mode = RenderMode::Interactive;
  std::optional<LessonContext> context;
  bool operator==(const Host&) const = default;
  ui::Node render(ui::Scope& s) const {
    if (context) s.provide_context(*context);
    return ui::component(BlockRendererProps{.block = block.read(), .on_event = on_event, .mode = mode});
  }
};

enum class Setup { HostHandler, ContextOnly, Nobody, DisplayOnly };

const char* setup_name(Setup s) {
  switch (s) {
    case Setup::HostHandler: return "interactive, host handler, no context";
    case Setup::ContextOnly: return "interactive, context, no host handler";
    case Setup::Nobody: return "interactive, neither";
    case Setup::DisplayOnly: return "display only, host handler and context";
  }
  return "";
}

struct Harness {
  explicit Harness(Block b, Setup setup) : block(std::move(b)) {
    Host host{.block = block};
    if (setup == Setup::HostHandler || setup == Setup::DisplayOnly) {
      host.on_event = BlockEventHandler([this](BlockEvent e) { host_events.push_back(describe(e)); });
    }
    if (setup == Setup::ContextOnly || setup == Setup::DisplayOnly) {
      context = LessonContext::make();
      context->handler.set(BlockEventHandler([this](BlockEvent e) { context_events.push_back(describe(e)); }));
      host.context = context;
    }
    if (setup == Setup::DisplayOnly) host.mode = RenderMode::DisplayOnly;
    dom.mount(host);
  }
  void set_block(Block b) {
    block.set(std::move(b));
    dom.flush();
  }
  bool solved() const { return context && context->solved.peek(); }
  std::optional<json::Value> variable(const std::string& name) const {
    if (!context) return std::nullopt;
    auto it = context->signals.peek().find(name);
    if (it == context->signals.peek().end()) return std::nullopt;
    return it->second;
  }

  ui::Signal<Block> block;
  std::optional<LessonContext> context;
  std::vector<std::string> host_events;
  std::vector<std::string> context_events;
  ui::TestDom dom;
};

// One learner action.
struct Act {
  enum Kind { Toggle, Type, Click, SetBlock } kind;
  std::string selector;
  std::string value;
  std::optional<Block> block;
};
Act toggle(std::string sel) { return {Act::Toggle, std::move(sel), {}, {}}; }
Act type(std::string sel, std::string v) { return {Act::Type, std::move(sel), std::move(v), {}}; }
Act click(std::string sel) { return {Act::Click, std::move(sel), {}, {}}; }
Act set_block(Block b) { return {Act::SetBlock, {}, {}, std::move(b)}; }

void play(Harness& h, const std::vector<Act>& acts) {
  for (const auto& a : acts) {
    switch (a.kind) {
      case Act::Toggle: h.dom.toggle(a.selector, true); break;
      case Act::Type: h.dom.input(a.selector, a.value); break;
      case Act::Click: h.dom.click(a.selector); break;
      case Act::SetBlock: h.set_block(*a.block); break;
    }
  }
}

// A scripted interaction and what must come out of it. `events` are the events that reach the receiver of the
// setup (host handler or context); `root_class` and `texts` are checked on the final DOM.
struct Script {
  const char* name;
  std::vector<Act> acts;
  std::string root_class;
  std::vector<std::string> events;
  bool solved = false;
  std::vector<std::pair<std::string, std::string>> texts;  // selector -> text; "" text means absent
};

void run_scripts(const Block& block, const char* root_selector, const std::vector<Script>& scripts,
                 std::initializer_list<Setup> setups = {Setup::HostHandler, Setup::ContextOnly, Setup::Nobody}) {
  for (Setup setup : setups) {
    for (const auto& s : scripts) {
      SCOPED_TRACE(std::string(s.name) + " / " + setup_name(setup));
      Harness h(block, setup);
      play(h, s.acts);
      EXPECT_EQ(h.dom.attr(root_selector, "class"), s.root_class);
      switch (setup) {
        case Setup::HostHandler:
          EXPECT_EQ(h.host_events, s.events);
          break;
        case Setup::ContextOnly:
          EXPECT_EQ(h.context_events, s.events);
          EXPECT_EQ(h.solved(), s.solved);
          break;
        case Setup::Nobody:
        case Setup::DisplayOnly:
          EXPECT_TRUE(h.host_events.empty());
          break;
      }
      for (const auto& [sel, text] : s.texts) {
        if (text.empty()) {
          EXPECT_FALSE(h.dom.exists(sel)) << sel;
        } else {
          EXPECT_EQ(h.dom.text(sel), text) << sel;
        }
      }
    }
  }
}

constexpr const char* kWrongLine = "Chưa đúng — thử lại nhé.";

// ------------------------------------------------------------------------------------------------------------
// Text and math display

TEST(TextBlock, ShowsContentLiterally) {
  Harness h(engine::TextBlock{.id = "t1", .content = "<b>{x}</b> $x^2$"}, Setup::Nobody);
  EXPECT_EQ(h.dom.html(), R"(<p class="zelk-block zelk-block--text">&lt;b&gt;{x}&lt;/b&gt; $x^2$</p>)");
  h.set_block(engine::TextBlock{.id = "t1", .content = "new"});
  EXPECT_EQ(h.dom.html(), R"(<p class="zelk-block zelk-block--text">new</p>)");
}

TEST(MathDisplay, StructureAndTypesetting) {
  Harness h(engine::MathDisplayBlock{.id = "m1", .latex = "x^2"}, Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--math-display"><div class="zelk-math-display">)"
            R"(<span class="zelk-math-display__eyebrow">Công thức</span>)"
            R"(<div class="zelk-math-display__tex" data-tex="x^2"><code class="zelk-math-display__latex">$$ x^2 $$</code></div>)"
            "</div></div>");
  ASSERT_EQ(h.dom.typeset().size(), 1u);
  // A changed formula is a fresh element, typeset again; an unchanged one is left alone.
  h.set_block(engine::MathDisplayBlock{.id = "m1", .latex = "y"});
  ASSERT_EQ(h.dom.typeset().size(), 2u);
  EXPECT_EQ(h.dom.typeset()[1].second, "y");
  h.set_block(engine::MathDisplayBlock{.id = "m1", .version = {1, 1}, .latex = "y"});
  EXPECT_EQ(h.dom.typeset().size(), 2u);
}

// ------------------------------------------------------------------------------------------------------------
// Multiple choice

engine::MultipleChoiceBlock mc_block() {
  return {.id = "q1",
          .prompt = "Pick",
          .choices = {{"a", "Two"}, {"b", "Three"}, {"c", "Four"}},
          .correct_id = "b",
          .explanation = "Because."};
}

TEST(MultipleChoice, InitialMarkup) {
  Harness h(mc_block(), Setup::Nobody);
  EXPECT_EQ(h.dom.html(),
            R"(<div class="zelk-block zelk-block--mc"><p class="zelk-block__prompt">Pick</p><div class="zelk-choice-list">)"
            R"(<label class="zelk-choice"><input type="radio" class="zelk-choice__input" name="mc_q1" value="a">)"
            R"(<span class="zelk-choice__badge">A</span><span class="zelk-choice__text">Two</span></label>)"
            R"(<label class="zelk-choice"><input type="radio" class="zelk-choice__input" name="mc_q1" value="b">)"
            R"(<span class="zelk-choice__badge">B</span><span class="zelk-choice__text">Three</span></label>)"
            R"(<label class="zelk-choice"><input type="radio" class="zelk-choice__input" name="mc_q1" value="c">)"
            R"(<span class="zelk-choice__badge">C</span><span class="zelk-choice__text">Four</span></label>)"
            R"(</div><button class="zelk-btn-check is-disabled" type="button" disabled>Kiểm tra đáp án</button></div>)");
}

TEST(MultipleChoice, Scripts) {
  const std::string a = "input[value=a]", b = "input[value=b]", c = "input[value=c]";
  run_scripts(mc_block(), ".zelk-block--mc",
              {
                  {"select", {toggle(a)}, "zelk-block zelk-block--mc", {R"(changed q1 "a")"},
                   false, {{"button.zelk-btn-check", "Kiểm tra đáp án"}}},
                  {"wrong check", {toggle(a), click("button")}, "zelk-block zelk-block--mc",
                   {R"(changed q1 "a")", R"(answered q1 "a" wrong)"}, false,
                   {{"button.zelk-btn-check", ""}, {".zelk-block__feedback.is-wrong", kWrongLine}}},
                  {"wrong, reselect, right", {toggle(a), click("button"), toggle(b), click("button")},
                   "zelk-block zelk-block--mc",
                   {R"(changed q1 "a")", R"(answered q1 "a" wrong)", R"(changed q1 "b")", R"(answered q1 "b" correct)"},
                   true, {{".zelk-feedback__reasoning", "Because."}, {".zelk-block__feedback", ""}}},
                  {"right check is final", {toggle(b), click("button"), toggle(c)}, "zelk-block zelk-block--mc",
                   {R"(changed q1 "b")", R"(answered q1 "b" correct)"}, true,
                   {{".zelk-feedback__title", "Chính xác!"}}},
              });
}

// The class attributes of every `<tag ` in the HTML, in document order.
std::vector<std::string> classes_of(const std::string& html, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + " class=\"";
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    std::size_t from = at + open.size();
    out.push_back(html.substr(from, html.find('"', from) - from));
  }
  return out;
}

TEST(MultipleChoice, RowClassesAndDisabledRadios) {
  using V = std::vector<std::string>;
  Harness h(mc_block(), Setup::Nobody);
  h.dom.toggle("input[value=a]", true);
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice is-selected", "zelk-choice", "zelk-choice"}));
  EXPECT_EQ(h.dom.attr("button", "class"), "zelk-btn-check");
  EXPECT_EQ(h.dom.attr("button", "disabled"), std::nullopt);
  h.dom.click("button");
  // A wrong check does not reveal the right choice.
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice is-wrong", "zelk-choice", "zelk-choice"}));
  EXPECT_EQ(h.dom.count("input[disabled]"), 0u);
  h.dom.toggle("input[value=b]", true);
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice", "zelk-choice is-selected", "zelk-choice"}));
  h.dom.click("button");
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (V{"zelk-choice is-dimmed", "zelk-choice is-correct", "zelk-choice is-dimmed"}));
  EXPECT_EQ(h.dom.count("input[disabled]"), 3u);
  EXPECT_EQ(h.dom.attr("input[value=b]", "checked"), "");
}

TEST(MultipleChoice, DisplayOnly) {
  Harness h(mc_block(), Setup::DisplayOnly);
  EXPECT_FALSE(h.dom.exists("button"));
  EXPECT_EQ(h.dom.count("input[disabled]"), 3u);
  h.dom.toggle("input[value=b]", true);
  EXPECT_EQ(classes_of(h.dom.html(), "label"), (std::vector<std::string>{"zelk-choice", "zelk-choice", "zelk-choice"}));
  EXPECT_TRUE(h.host_events.empty());
  EXPECT_TRUE(h.context_events.empty());
}

TEST(MultipleChoice, LettersEmptyListsAndSharedIds) {
  engine::MultipleChoiceBlock many{.id = "m", .correct_id = "x"};
  for (int i = 0; i < 27; ++i) many.choices.push_back({"c" + std::to_string(i), "t"});
  Harness h(many, Setup::Nobody);
  std::string letters;
  const std::string html = h.dom.html();
  for (std::size_t at = html.find("__badge\">"); at != std::string::npos; at = html.find("__badge\">", at + 1)) {
    letters += html[at + 9];
  }
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZA");

  Harness empty(engine::MultipleChoiceBlock{.id = "e", .correct_id = "x"}, Setup::Nobody);
  EXPECT_EQ(empty.dom.html(), R"(<div class="zelk-block zelk-block--mc"><div class="zelk-choice-list"></div>)"
                              R"(<button class="zelk-btn-check is-disabled" type="button" disabled>Kiểm tra đáp án</button></div>)");

  Harness shared(engine::MultipleChoiceBlock{.id = "s", .choices = {{"d", "one"}, {"d", "two"}}, .correct_id = "d"},
                 Setup::Nobody);
  shared.dom.toggle("input[value=d]", true);
  EXPECT_EQ(shared.dom.count("input[checked]"), 2u);
}

TEST(MultipleChoice, SameIdKeepsStateOtherIdStartsFresh) {
  Harness h(mc_block(), Setup::HostHandler);
  h.dom.toggle("input[value=a]", true);
  h.dom.click("button");
  auto changed = mc_block();
  changed.prompt = "Pick again";
  h.set_block(changed);
  EXPECT_EQ(h.dom.text(".zelk-block__prompt"), "Pick again");
  EXPECT_EQ(classes_of(h.dom.html(), "label")[0], "zelk-choice is-wrong");
  auto other = mc_block();
  other.id = "q2";
  h.set_block(other);
  EXPECT_EQ(classes_of(h.dom.html(), "label")[0], "zelk-choice");
  EXPECT_EQ(h.dom.attr("input[value=a]", "name"), "mc_q2");
  EXPECT_TRUE(h.dom.exists("button.is-disabled"));
}

}  // namespace
}  // namespace player
