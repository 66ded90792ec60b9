#pragma once
// The host, the learner actions and the scripted-run tables shared by the block component tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "player/block_renderer.hpp"
#include "player/context.hpp"
#include "ui/test_dom.hpp"

namespace player::harness {

namespace json = engine::json;
using engine::Block;

// The writer prints non-finite doubles as null; tell them apart from a real null.
inline std::string answer_text(const json::Value& v) {
  if (v.as_f64() && !std::isfinite(*v.as_f64())) return "non-finite";
  return json::write(v);
}

inline std::string describe(const BlockEvent& e) {
  if (const auto* v = std::get_if<Answered>(&e)) {
    return "answered " + v->block_id + " " + answer_text(v->answer) + (v->correct ? " correct" : " wrong");
  }
  if (const auto* v = std::get_if<Changed>(&e)) return "changed " + v->block_id + " " + json::write(v->value);
  if (const auto* v = std::get_if<Flipped>(&e)) return "flipped " + v->block_id + (v->flipped ? " true" : " false");
  if (const auto* v = std::get_if<RungOpened>(&e)) return "rung " + v->block_id + " " + std::to_string(v->index);
  const auto& p = std::get<PairMatched>(e);
  return "pair " + p.block_id + " " + p.left + " " + p.right;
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

enum class Setup { HostHandler, ContextOnly, Nobody, DisplayOnly, Both };

inline const char* setup_name(Setup s) {
  switch (s) {
    case Setup::HostHandler: return "interactive, host handler, no context";
    case Setup::ContextOnly: return "interactive, context, no host handler";
    case Setup::Nobody: return "interactive, neither";
    case Setup::DisplayOnly: return "display only, host handler and context";
    case Setup::Both: return "interactive, host handler and context";
  }
  return "";
}

struct Harness {
  explicit Harness(Block b, Setup setup) : block(std::move(b)) {
    Host host{.block = block};
    if (setup == Setup::HostHandler || setup == Setup::DisplayOnly || setup == Setup::Both) {
      host.on_event = BlockEventHandler([this](BlockEvent e) { host_events.push_back(describe(e)); });
    }
    if (setup == Setup::ContextOnly || setup == Setup::DisplayOnly || setup == Setup::Both) {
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
  enum Kind { Toggle, Type, Click, SetBlock, Fire } kind;
  std::string selector;
  std::string value;  // typed text, or the event type of a Fire
  std::optional<Block> block;
  std::size_t nth = 0;  // which match of the selector a Type goes to
  // Fire: the elements the event passes, from the target outwards, each as (selector, which match).
  std::vector<std::pair<std::string, std::size_t>> path = {};
};
inline Act toggle(std::string sel) { return {Act::Toggle, std::move(sel), {}, {}}; }
inline Act type(std::string sel, std::string v) { return {Act::Type, std::move(sel), std::move(v), {}}; }
inline Act click(std::string sel) { return {Act::Click, std::move(sel), {}, {}}; }
inline Act set_block(Block b) { return {Act::SetBlock, {}, {}, std::move(b)}; }
inline Act type_nth(std::string sel, std::size_t nth, std::string v) { return {Act::Type, std::move(sel), std::move(v), {}, nth}; }

// Types into the nth match of a selector, as the page reports it: the input event with the element's new value.
inline void type_into(ui::TestDom& dom, const std::string& selector, std::size_t nth, std::string value) {
  auto ids = dom.query_all(selector);
  ASSERT_LT(nth, ids.size()) << selector;
  ui::HostEvent e{.target = ids[nth], .path = {ids[nth]}, .event = {}};
  e.event.type = "input";
  e.event.value = std::move(value);
  dom.runtime().dispatch(e);
  dom.flush();
}


// The flags (1 prevent default, 2 stop propagation) of the listener for `type` that the page holds on element
// `id` after every batch applied so far; nullopt when the element does not listen.
inline std::optional<std::uint8_t> listen_flags(const ui::TestDom& dom, ui::NodeId id, std::string_view type) {
  std::optional<std::uint8_t> flags;
  for (const auto& batch : dom.batches()) {
    for (const auto& e : batch) {
      if (e.id != id || e.name != type) continue;
      if (e.op == ui::Op::Listen) flags = e.flags;
      if (e.op == ui::Op::Unlisten) flags.reset();
    }
  }
  return flags;
}

// What the page did with a DOM event besides calling the listeners.
struct Fired {
  bool prevented = false;
  bool stopped = false;
  bool operator==(const Fired&) const = default;
};

// Sends a DOM event the way the page does: along `path` (target first), applying each listener's flags and
// leaving out the elements after one that stops propagation. Throws when a (selector, nth) matches nothing.
inline Fired fire_path(ui::TestDom& dom, const std::vector<std::pair<std::string, std::size_t>>& path,
                       const std::string& type, std::string value = {}) {
  Fired out;
  ui::HostEvent he;
  for (const auto& [selector, nth] : path) {
    auto ids = dom.query_all(selector);
    if (nth >= ids.size()) throw std::invalid_argument("no match " + std::to_string(nth) + " of " + selector);
    if (he.path.empty()) he.target = ids[nth];
    if (out.stopped) break;
    he.path.push_back(ids[nth]);
    if (auto f = listen_flags(dom, ids[nth], type)) {
      out.prevented = out.prevented || (*f & 1);
      out.stopped = (*f & 2) != 0;
    }
  }
  he.event.type = type;
  he.event.value = std::move(value);
  dom.runtime().dispatch(he);
  dom.flush();
  return out;
}

inline Act fire(std::vector<std::pair<std::string, std::size_t>> path, std::string type) {
  Act a{Act::Fire, {}, std::move(type), {}};
  a.path = std::move(path);
  return a;
}

inline void play(Harness& h, const std::vector<Act>& acts) {
  for (const auto& a : acts) {
    switch (a.kind) {
      case Act::Toggle: h.dom.toggle(a.selector, true); break;
      case Act::Type: type_into(h.dom, a.selector, a.nth, a.value); break;
      case Act::Click: h.dom.click(a.selector); break;
      case Act::SetBlock: h.set_block(*a.block); break;
      case Act::Fire: fire_path(h.dom, a.path, a.value); break;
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

inline void run_scripts(const Block& block, const char* root_selector, const std::vector<Script>& scripts,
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
        case Setup::Both:
          EXPECT_EQ(h.host_events, s.events);
          EXPECT_TRUE(h.context_events.empty());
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

inline constexpr const char* kWrongLine = "Chưa đúng — thử lại nhé.";

}  // namespace player::harness

namespace player::harness {

// The text inside every element that opens with `open` (for example `<span class="x">`), in document order; for
// elements without nested markup.
inline std::vector<std::string> inner_texts(const std::string& html, const std::string& open) {
  std::vector<std::string> out;
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    std::size_t from = at + open.size();
    out.push_back(html.substr(from, html.find('<', from) - from));
  }
  return out;
}

// The class attributes of every element that carries `cls` as its first class, in document order.
inline std::vector<std::string> classes_starting(const std::string& html, const std::string& cls) {
  std::vector<std::string> out;
  const std::string open = "class=\"" + cls;
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    std::size_t from = at + 7;
    std::string c = html.substr(from, html.find('"', from) - from);
    if (c == cls || c.starts_with(cls + " ")) out.push_back(std::move(c));
  }
  return out;
}

// Whatever feedback a block shows: the correct panel or the wrong line ("" when none).
inline std::string feedback_text(const ui::TestDom& dom) {
  return dom.text(".zelk-feedback") + dom.text(".zelk-block__feedback");
}

// Whether a script presses a check button.
inline bool has_check(const std::vector<Act>& acts) {
  for (const auto& a : acts) {
    if (a.kind == Act::Click && a.selector.starts_with("button.zelk-btn-check")) return true;
  }
  return false;
}

}  // namespace player::harness
