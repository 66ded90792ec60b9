/*
 * Runs a UI in memory for tests, with a scheduler driven by hand and a node table that stands in
 * for the page. A simulated user action becomes an event whose path is collected from the
 * listeners in that table, goes through the runtime's dispatch, and is followed by a flush. The
 * runtime answers with edit batches, which are recorded and applied to the table, and the selector
 * queries and HTML output read the result. Time moves only through advance(). Edits that name
 * unknown nodes or misplace a child throw, so a faulty batch fails the test at once.
 */
#include "ui/test_dom.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace ui {

// ---- ManualScheduler ----

void ManualScheduler::post(std::function<void()> fn) {
  // Jobs may be posted from a worker thread, so the queues are locked. The clock and the timers
  // are not, and belong to the thread that drives the scheduler.
  std::lock_guard lock(m_);
  queue_.push_back({std::move(fn), false});
}

std::uint64_t ManualScheduler::start_timer(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::uint64_t id = next_timer_++;
  timers_.emplace(id, Timer{now_ + delay, std::move(fn)});
  return id;
}

void ManualScheduler::cancel_timer(std::uint64_t id) { timers_.erase(id); }

void ManualScheduler::run_on_worker(std::function<void()> fn) {
  std::lock_guard lock(m_);
  queue_.push_back({std::move(fn), true});
}

// Runs jobs until a pass finds the queue empty, and returns how many ran; held worker jobs are not
// counted.
std::size_t ManualScheduler::run_until_idle() {
  std::size_t ran = 0;
  for (;;) {
    std::vector<Job> batch;
    {
      std::lock_guard lock(m_);
      // The jobs are swapped out and run without the lock, because a job usually posts more. Those
      // are taken in the next pass.
      batch.swap(queue_);
    }
    if (batch.empty()) return ran;
    for (auto& job : batch) {
      if (job.on_worker && holding_ && !job.released) {
        std::lock_guard lock(m_);
        held_.push_back(std::move(job));
        continue;
      }
      if (job.on_worker) {
        // Worker jobs get a real thread, so the UI thread check catches a signal written from one.
        // Joining at once keeps the order of jobs deterministic.
        std::thread([&job] {
          // An exception that leaves a thread's function ends the process, so it is caught here
          // and only printed.
          try {
            job.fn();
          } catch (...) {
            std::fprintf(stderr, "ManualScheduler: a worker job threw\n");
          }
        }).join();
      } else {
        job.fn();
      }
      ++ran;
    }
  }
}

void ManualScheduler::hold_worker_jobs(bool hold) {
  std::lock_guard lock(m_);
  holding_ = hold;
  if (hold) return;
  // Held jobs go to the front in their original order, ahead of work posted since. They run at the
  // next run_until_idle(), not here.
  queue_.insert(queue_.begin(), std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
  held_.clear();
}

void ManualScheduler::release_worker_job() {
  std::lock_guard lock(m_);
  if (held_.empty()) return;
  // The mark lets this one job pass while holding stays on; without it run_until_idle() would put
  // it straight back among the held ones.
  held_.front().released = true;
  queue_.insert(queue_.begin(), std::move(held_.front()));
  held_.erase(held_.begin());
}

std::size_t ManualScheduler::held_worker_jobs() {
  std::lock_guard lock(m_);
  return held_.size();
}

// Moves the clock forward and fires the timers due on the way, in order of due time and then of
// creation. From 0, advancing by 100 with a timer that starts itself again every 30 fires it at
// 30, 60 and 90 and leaves the clock at 100.
void ManualScheduler::advance(std::chrono::milliseconds d) {
  const auto until = now_ + d;
  // Work already posted runs first, since it may start timers that fall within this span.
  run_until_idle();
  for (;;) {
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
      return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
    });
    if (next == timers_.end() || next->second.due > until) break;
    // The clock stands at the timer's due time while it fires, so a timer started inside counts
    // from there. The maximum keeps it from going back.
    now_ = std::max(now_, next->second.due);
    auto fn = std::move(next->second.fn);
    // Erased before the call, because the function may start or cancel timers and so change the
    // map.
    timers_.erase(next);
    fn();
    run_until_idle();
  }
  now_ = until;
}

// ---- TestDom ----

namespace {

// HTML elements that have no content and no end tag.
bool is_void(std::string_view tag) {
  static constexpr std::string_view kVoid[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                               "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

void escape(std::string_view s, std::string& out, bool attr) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        // A quote needs escaping only inside an attribute value; in text it falls through and is
        // copied as it is.
        if (attr) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    bool in_brackets = false;
    while (j < s.size() && (in_brackets || s[j] != ' ')) {
      // A space inside brackets does not split, so a selector such as li[title="a b"] span gives
      // two parts, not three.
      if (s[j] == '[') in_brackets = true;
      if (s[j] == ']') in_brackets = false;
      ++j;
    }
    if (j > i) parts.push_back(s.substr(i, j - i));
    i = j;
  }
  return parts;
}

}  // namespace

bool key_combo_matches(std::string_view combo, const Event& e) {
  bool ctrl = false, alt = false, shift = false, meta = false;
  // The key is the last part, so "Ctrl++" names the plus key.
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = combo.find('+', start);
    // A plus sign at the very end belongs to the key. In "Ctrl+Shift+s" the loop takes "Ctrl" and
    // "Shift" and leaves "s".
    if (plus == std::string_view::npos || plus + 1 >= combo.size()) break;
    const std::string_view mod = combo.substr(start, plus - start);
    if (mod == "Ctrl") ctrl = true;
    else if (mod == "Alt") alt = true;
    else if (mod == "Shift") shift = true;
    else if (mod == "Meta") meta = true;
    else return false;
    start = plus + 1;
  }
  const std::string_view key = combo.substr(start);
  if (e.modifiers.ctrl != ctrl || e.modifiers.alt != alt || e.modifiers.meta != meta) return false;
  // Shift is required when the combo names it but tolerated when it does not, so "?" still matches
  // on layouts where typing it takes Shift. The other modifiers have to agree exactly.
  if (shift && !e.modifiers.shift) return false;
  if (key.size() != e.key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Only ASCII letters are folded, so "Ctrl+S" matches the key "s" and other bytes have to be
    // equal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(key[i]) != lower(e.key[i])) return false;
  }
  return true;
}

TestDom::TestDom() : rt_(*this, sched_) {
  // Turns the checks on in builds with NDEBUG too, where they are off by default.
  detail::set_thread_checks(true);
  // Failures of view code are collected rather than printed, so a test can inspect them.
  rt_.set_error_handler([this](const std::string& m) { errors_.push_back(m); });
  rt_.set_platform(dialogs_, clipboard_);
  El root;
  root.tag = "#root";
  // The root has to exist before the first batch, whose inserts and document listeners name it.
  nodes_.emplace(kRootId, std::move(root));
}

TestDom::~TestDom() = default;

void TestDom::mount(Node root) {
  rt_.mount(std::move(root));
  flush();
}

void TestDom::unmount() {
  rt_.unmount();
  flush();
}

void TestDom::flush() {
  // Posted jobs run first, so that what they write is drawn by the flush; the second pass runs
  // what the flush and its effects posted.
  sched_.run_until_idle();
  rt_.flush();
  sched_.run_until_idle();
}

void TestDom::advance(std::chrono::milliseconds d) {
  sched_.advance(d);
  flush();
}

std::vector<EditBatch> TestDom::take_batches() {
  std::vector<EditBatch> out;
  out.swap(batches_);
  return out;
}

TestDom::El& TestDom::at(NodeId id) {
  auto it = nodes_.find(id);
  // Dropped nodes stay in the table with `alive` cleared, so an edit that names one fails just
  // like an edit with an id that never existed.
  if (it == nodes_.end() || !it->second.alive) throw std::logic_error("TestDom: edit names unknown node " + std::to_string(id));
  return it->second;
}

const TestDom::El* TestDom::find(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() || !it->second.alive ? nullptr : &it->second;
}

void TestDom::detach(NodeId id) {
  El& e = at(id);
  // UINT32_MAX stands for no parent, as on a node just created. Otherwise the parent's child list
  // has to contain the id, and the erase below relies on the two agreeing.
  if (e.parent == UINT32_MAX) return;
  auto& siblings = at(e.parent).children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), id));
  e.parent = UINT32_MAX;
}

void TestDom::drop_subtree(NodeId id) {
  El& e = at(id);
  // Descendants die with their ancestor, so a later edit that names one of them throws.
  for (NodeId c : e.children) drop_subtree(c);
  e.alive = false;
}

void TestDom::apply(const EditBatch& batch) {
  // Recorded before it is applied, so a batch that makes an edit throw can still be examined.
  batches_.push_back(batch);
  for (const Edit& e : batch) {
    switch (e.op) {
      case Op::CreateElement:
      case Op::CreateText:
      case Op::CreatePlaceholder: {
        auto it = nodes_.find(e.id);
        if (it != nodes_.end() && it->second.alive) throw std::logic_error("TestDom: id created twice");
        El n;
        n.kind = e.op == Op::CreateElement ? El::Kind::Element
                 : e.op == Op::CreateText  ? El::Kind::Text
                                           : El::Kind::Placeholder;
        n.tag = e.name;
        // For the create operations the flags carry the namespace; for Listen they carry the
        // listener options.
        n.ns = static_cast<Namespace>(e.flags);
        n.text = e.value;
        nodes_[e.id] = std::move(n);
        break;
      }
      case Op::SetAttribute: {
        auto& attrs = at(e.id).attrs;
        auto it = std::find_if(attrs.begin(), attrs.end(), [&](auto& a) { return a.first == e.name; });
        if (it == attrs.end()) {
          // New attributes go to the end and changed ones keep their place, so the HTML output
          // lists them in the order they were first set.
          attrs.emplace_back(e.name, e.value);
        } else {
          it->second = e.value;
        }
        break;
      }
      case Op::RemoveAttribute: {
        auto& attrs = at(e.id).attrs;
        std::erase_if(attrs, [&](auto& a) { return a.first == e.name; });
        break;
      }
      case Op::SetProperty:
        at(e.id).props[e.name] = e.value;
        break;
      case Op::SetText:
        at(e.id).text = e.value;
        break;
      case Op::Insert: {
        El& child = at(e.id);
        (void)child;
        if (e.id == e.parent) throw std::logic_error("TestDom: node inserted into itself");
        // Detaching comes before the position is looked up, which makes an insert also a move.
        // With children 1, 2, 3, inserting 3 before 1 first leaves 1, 2 and then gives 3, 1, 2. A
        // zero `before` appends.
        detach(e.id);
        auto& siblings = at(e.parent).children;
        auto pos = siblings.end();
        if (e.before != 0) {
          pos = std::find(siblings.begin(), siblings.end(), e.before);
          if (pos == siblings.end()) throw std::logic_error("TestDom: insert before a node that is not a child");
        }
        siblings.insert(pos, e.id);
        at(e.id).parent = e.parent;
        break;
      }
      case Op::Remove:
        detach(e.id);
        drop_subtree(e.id);
        break;
      case Op::Clear: {
        // Works on a copy, because detach() erases from the list being walked.
        auto kids = at(e.id).children;
        for (NodeId c : kids) {
          detach(c);
          drop_subtree(c);
        }
        break;
      }
      case Op::Listen:
        at(e.id).listeners[e.name] = e.flags;
        if (e.id == kRootId) {
          auto& keys = prevent_keys_[e.name];
          // A Listen on the root replaces the whole list of prevented combos for its type. The
          // value holds them separated by newlines, and an empty value leaves the list empty.
          keys.clear();
          for (std::size_t i = 0; i < e.value.size();) {
            std::size_t j = e.value.find('\n', i);
            if (j == std::string::npos) j = e.value.size();
            keys.push_back(e.value.substr(i, j - i));
            i = j + 1;
          }
        }
        break;
      case Op::Unlisten:
        at(e.id).listeners.erase(e.name);
        if (e.id == kRootId) prevent_keys_.erase(e.name);
        break;
      case Op::Focus:
        // The lookup is made only for its check that the node is live.
        at(e.id);
        focused_ = e.id;
        break;
      case Op::Typeset:
        at(e.id);
        typeset_.emplace_back(e.id, e.value);
        break;
    }
  }
}

// Prints attributes but not properties, so a value typed by the user does not show up here.
// Placeholders print nothing, and an attribute with an empty value is written as its bare name.
void TestDom::write_html(NodeId id, std::string& out, bool raw_text) const {
  const El* e = find(id);
  if (!e) return;
  switch (e->kind) {
    case El::Kind::Placeholder:
      return;
    case El::Kind::Text:
      if (raw_text) {
        out += e->text;
      } else {
        escape(e->text, out, false);
      }
      return;
    case El::Kind::Element:
      break;
  }
  out += '<';
  out += e->tag;
  for (const auto& [k, v] : e->attrs) {
    out += ' ';
    out += k;
    if (!v.empty()) {
      out += "=\"";
      escape(v, out, true);
      out += '"';
    }
  }
  out += '>';
  if (is_void(e->tag) && e->ns == Namespace::Html) return;
  // The text of a style element is written unescaped, as HTML parsers do not decode entities
  // there.
  const bool raw = e->tag == "style";
  for (NodeId c : e->children) write_html(c, out, raw);
  out += "</";
  out += e->tag;
  out += '>';
}

void TestDom::write_text(NodeId id, std::string& out) const {
  const El* e = find(id);
  if (!e) return;
  if (e->kind == El::Kind::Text) out += e->text;
  for (NodeId c : e->children) write_text(c, out);
}

std::string TestDom::html() const {
  std::string out;
  for (NodeId c : nodes_.at(kRootId).children) write_html(c, out, false);
  return out;
}

std::string TestDom::html(std::string_view selector) const {
  std::string out;
  if (NodeId id = query(selector)) write_html(id, out, false);
  return out;
}

std::string TestDom::text(std::string_view selector) const {
  std::string out;
  if (NodeId id = query(selector)) write_text(id, out);
  return out;
}

bool TestDom::matches(NodeId id, std::string_view c) const {
  const El* e = find(id);
  if (!e || e->kind != El::Kind::Element || id == kRootId) return false;
  auto attr_of = [&](std::string_view name) -> const std::string* {
    for (const auto& [k, v] : e->attrs) {
      if (k == name) return &v;
    }
    return nullptr;
  };
  std::size_t i = 0;
  auto word = [&] {
    std::size_t j = i;
    while (j < c.size() && c[j] != '.' && c[j] != '#' && c[j] != '[') ++j;
    auto w = c.substr(i, j - i);
    i = j;
    return w;
  };
  if (i < c.size() && c[i] != '.' && c[i] != '#' && c[i] != '[') {
    auto tag = word();
    if (tag != "*" && tag != e->tag) return false;
  }
  while (i < c.size()) {
    char k = c[i++];
    if (k == '#') {
      auto v = word();
      auto* a = attr_of("id");
      if (!a || *a != v) return false;
    } else if (k == '.') {
      auto v = word();
      auto* a = attr_of("class");
      if (!a) return false;
      bool found = false;
      for (auto part : split_spaces(*a)) found = found || part == v;
      if (!found) return false;
    } else if (k == '[') {
      auto close = c.find(']', i);
      if (close == std::string_view::npos) throw std::invalid_argument("TestDom: unclosed [ in selector");
      auto body = c.substr(i, close - i);
      i = close + 1;
      auto eq = body.find('=');
      auto* a = attr_of(body.substr(0, eq));
      if (!a) return false;
      if (eq != std::string_view::npos) {
        auto v = body.substr(eq + 1);
        // Quotes around the value are optional and are dropped before the comparison.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (*a != v) return false;
      }
    } else {
      throw std::invalid_argument("TestDom: bad selector");
    }
  }
  return true;
}

std::vector<NodeId> TestDom::query_all(std::string_view selector) const {
  auto parts = split_spaces(selector);
  std::vector<NodeId> out;
  if (parts.empty()) return out;
  // Document order walk; a node matches when its compound matches the last part and its ancestors match the
  // earlier parts in order.
  std::vector<NodeId> stack{kRootId};
  std::vector<NodeId> order;
  std::function<void(NodeId)> walk = [&](NodeId id) {
    const El* e = find(id);
    if (!e) return;
    if (id != kRootId) order.push_back(id);
    for (NodeId c : e->children) walk(c);
  };
  walk(kRootId);
  for (NodeId id : order) {
    if (!matches(id, parts.back())) continue;
    // Climbs from the node and steps to the next earlier part whenever an ancestor matches. Taking
    // the nearest match is enough, because a space between parts allows any distance. For "ul li
    // b" a b element needs an li above it and a ul above that li.
    std::size_t k = parts.size() - 1;
    NodeId up = find(id)->parent;
    while (k > 0 && up != UINT32_MAX && up != kRootId) {
      if (matches(up, parts[k - 1])) --k;
      up = find(up)->parent;
    }
    if (k == 0) out.push_back(id);
  }
  return out;
}

NodeId TestDom::query(std::string_view selector) const {
  auto all = query_all(selector);
  return all.empty() ? 0 : all.front();
}

std::size_t TestDom::count(std::string_view selector) const { return query_all(selector).size(); }

std::optional<std::string> TestDom::attr(std::string_view selector, std::string_view name) const {
  const El* e = find(query(selector));
  if (!e) return std::nullopt;
  for (const auto& [k, v] : e->attrs) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::optional<std::string> TestDom::prop(std::string_view selector, std::string_view name) const {
  const El* e = find(query(selector));
  if (!e) return std::nullopt;
  auto it = e->props.find(std::string(name));
  if (it != e->props.end()) return it->second;
  // Before anything set it, a property reflects its attribute.
  for (const auto& [k, v] : e->attrs) {
    // A boolean attribute counts by its presence, so it reads as "true" whatever its text is; only
    // "value" hands its text on.
    if (k == name) return name == "value" ? v : std::string("true");
  }
  return std::nullopt;
}

NodeId TestDom::target_of(std::string_view selector) const {
  // An empty selector aims at the document itself. The path in fire() then stays empty, and only
  // document listeners can receive the event.
  if (selector.empty()) return kRootId;
  NodeId id = query(selector);
  if (!id) throw std::invalid_argument("TestDom: nothing matches " + std::string(selector));
  return id;
}

// Sends an event the way a page would: collects the path from the target outwards, dispatches it
// and flushes. Returns whether the default action was prevented, judged by the listeners and key
// combos known before the handlers ran.
bool TestDom::fire(std::string_view selector, Event e) {
  NodeId target = target_of(selector);
  HostEvent he;
  he.target = target;
  bool prevented = false;
  if (auto keys = prevent_keys_.find(e.type); keys != prevent_keys_.end()) {
    for (const auto& combo : keys->second) prevented = prevented || key_combo_matches(combo, e);
  }
  const bool bubbling = bubbles(e.type);
  for (NodeId id = target; id != UINT32_MAX && id != kRootId;) {
    const El* el = find(id);
    if (!el) break;
    he.path.push_back(id);
    auto it = el->listeners.find(e.type);
    if (it != el->listeners.end()) {
      // Bit 1 of the flags prevents the default action and bit 2 stops propagation. The stopping
      // node is already in the path, so its own handler still runs.
      if (it->second & 1) prevented = true;
      if (it->second & 2) break;
    }
    if (!bubbling) break;
    id = el->parent;
  }
  // Moved only now, because the type and key were still needed above.
  he.event = std::move(e);
  rt_.dispatch(he);
  flush();
  return prevented;
}

bool TestDom::click(std::string_view selector) {
  Event e;
  e.type = "click";
  return fire(selector, std::move(e));
}

bool TestDom::input(std::string_view selector, std::string value) {
  NodeId id = target_of(selector);
  // The field changes before the event is fired, as in a browser. If the handler refuses the
  // input, the runtime's SetProperty then puts the old value back, and a test can see it.
  at(id).props["value"] = value;
  Event e;
  e.type = "input";
  e.value = std::move(value);
  return fire(selector, std::move(e));
}

bool TestDom::change(std::string_view selector, std::string value) {
  NodeId id = target_of(selector);
  El& el = at(id);
  el.props["value"] = value;
  Event e;
  e.type = "change";
  e.value = std::move(value);
  auto p = el.props.find("checked");
  // A change event also carries the current checked property, so changing the value of a ticked
  // box does not report it as unticked.
  e.checked = p != el.props.end() && p->second == "true";
  return fire(selector, std::move(e));
}

bool TestDom::toggle(std::string_view selector, bool checked) {
  NodeId id = target_of(selector);
  El& el = at(id);
  el.props["checked"] = checked ? "true" : "false";
  Event e;
  e.type = "change";
  e.checked = checked;
  auto v = prop(selector, "value");
  // "on" is what browsers report for a checkbox that has no value of its own.
  e.value = v ? *v : "on";
  return fire(selector, std::move(e));
}

bool TestDom::keydown(std::string_view selector, std::string key, Modifiers mods) {
  Event e;
  e.type = "keydown";
  e.key = std::move(key);
  e.modifiers = mods;
  return fire(selector, std::move(e));
}

bool TestDom::drop(std::string_view selector, std::vector<DroppedFile> files, double x, double y) {
  Event e;
  e.type = "drop";
  e.x = x;
  e.y = y;
  e.files = std::move(files);
  return fire(selector, std::move(e));
}

}  // namespace ui
