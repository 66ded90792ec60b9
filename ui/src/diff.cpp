// Mounting, unmounting and the keyed diff that turns two trees into one edit batch.

#include "reconciler.hpp"

#include <cxxabi.h>

#include <bit>
#include <cstdlib>

namespace ui::detail {

namespace {
bool is_form_control(std::string_view tag) {
  return tag == "button" || tag == "input" || tag == "select" || tag == "textarea" || tag == "fieldset";
}

// The props type's name as written in the source ("AppProps"), for reports.
std::string readable(const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : mangled;
  std::free(name);
  return out;
}

bool is_tex(const Node& n, const std::string** tex) {
  for (const auto& a : n.attrs()) {
    if (a.name == "data-tex") {
      *tex = &a.value;
      return true;
    }
  }
  return false;
}
}  // namespace

bool Reconciler::disabled_target(const HostEvent& e) const {
  bool in_control = false;
  for (NodeId id : e.path) {
    auto it = live_.find(id);
    if (it == live_.end()) continue;
    const Node& n = *it->second;
    if (n.ns_ != Namespace::Html || !is_form_control(n.tag_)) continue;
    const Props* p = n.props_.get();
    const bool disabled = p && p->disabled ? *p->disabled
                                           : std::any_of(n.attrs_.begin(), n.attrs_.end(),
                                                         [](const Attr& a) { return a.name == "disabled"; });
    if (n.tag_ != "fieldset") {
      if (disabled) return true;
      in_control = true;
    } else if (disabled && in_control) {
      return true;
    }
  }
  return false;
}

std::optional<Node> Reconciler::render_instance(Instance& inst) {
  check_ui_thread("a component rendered");
  inst.cursor = 0;
  inst.dirty = false;
  inst.begin_run();
  Instance* saved = rendering_;
  rendering_ = &inst;
  std::optional<Node> out;
  try {
    TrackingScope ts(&inst);
    Scope s(inst);
    out = inst.props->render(s);
  } catch (const std::exception& e) {
    report("render of " + readable(inst.props->name()) + " failed: " + e.what());
  } catch (...) {
    report("render of " + readable(inst.props->name()) + " failed");
  }
  rendering_ = saved;
  return out;
}

MatchKey Reconciler::match_key(const Node& n) {
  MatchKey k{n.kind_, n.ns_, nullptr, {}, n.key_ ? &*n.key_ : nullptr};
  if (n.kind_ == Node::Kind::Element) k.tag = n.tag_;
  if (n.kind_ == Node::Kind::Component) k.type = n.comp_->type();
  return k;
}

NodeId Reconciler::first_dom(const Node& n) const {
  switch (n.kind_) {
    case Node::Kind::Fragment:
      return first_dom(n.children_.front());
    case Node::Kind::Component:
      return first_dom(n.inst_->rendered);
    default:
      return n.dom_;
  }
}

void Reconciler::collect_dom(const Node& n, std::vector<NodeId>& out) const {
  switch (n.kind_) {
    case Node::Kind::Fragment:
      for (const auto& c : n.children_) collect_dom(c, out);
      break;
    case Node::Kind::Component:
      collect_dom(n.inst_->rendered, out);
      break;
    default:
      out.push_back(n.dom_);
  }
}

// The DOM node after `inst`'s nodes within its DOM parent (0: none, append). Needed only when a component whose
// output ends in a fragment grows at its end.
NodeId Reconciler::next_dom_after(Instance* inst) const {
  Instance* p = inst->parent;
  if (!p) return 0;
  NodeId out = 0;
  int r = find_after(p->rendered, inst, out);
  if (r == 1) return out;
  return next_dom_after(p);
}

// 0: not found; 1: found, `out` is the anchor; 2: found at the end of a fragment, ask the enclosing level.
int Reconciler::find_after(const Node& n, const Instance* target, NodeId& out) const {
  switch (n.kind_) {
    case Node::Kind::Component:
      return n.inst_.get() == target ? 2 : 0;
    case Node::Kind::Element:
    case Node::Kind::Fragment:
      for (std::size_t i = 0; i < n.children_.size(); ++i) {
        int r = find_after(n.children_[i], target, out);
        if (r == 1) return 1;
        if (r == 2) {
          if (i + 1 < n.children_.size()) {
            out = first_dom(n.children_[i + 1]);
            return 1;
          }
          if (n.kind_ == Node::Kind::Element) {
            out = 0;
            return 1;
          }
          return 2;
        }
      }
      return 0;
    default:
      return 0;
  }
}

NodeId Reconciler::resolve(Anchor& a) {
  if (a.of) {
    a.id = next_dom_after(a.of);
    a.of = nullptr;
  }
  return a.id;
}

void Reconciler::insert(NodeId id, NodeId parent, NodeId before) {
  emit({.op = Op::Insert, .id = id, .parent = parent, .before = before});
}

// `tracked` says whether the node's id is in `live_` now (it carries over from the node it was patched from).
// Form controls are always known, so that an event can be checked against what the latest render disabled.
void Reconciler::track_live(Node& n, bool tracked) {
  if (!n.listeners_.empty() || n.props_.get() || (n.ns_ == Namespace::Html && is_form_control(n.tag_))) {
    live_[n.dom_] = &n;
    n.live_ = true;
  } else if (tracked) {
    live_.erase(n.dom_);
  }
}

std::uint8_t Reconciler::listen_flags(const ListenOptions& o) {
  return static_cast<std::uint8_t>((o.prevent_default ? 1 : 0) | (o.stop_propagation ? 2 : 0));
}

// Creates the DOM of `n` (detached), then inserts it into `parent` before `before`.
void Reconciler::mount(Node& n, Instance* owner, NodeId parent, NodeId before) {
  switch (n.kind_) {
    case Node::Kind::Empty:
      n.dom_ = alloc();
      emit({.op = Op::CreatePlaceholder, .id = n.dom_});
      insert(n.dom_, parent, before);
      return;
    case Node::Kind::Text:
      n.dom_ = alloc();
      emit({.op = Op::CreateText, .id = n.dom_, .value = n.tag_});
      insert(n.dom_, parent, before);
      return;
    case Node::Kind::Element:
      mount_element(n, owner);
      insert(n.dom_, parent, before);
      return;
    case Node::Kind::Fragment:
      if (n.children_.empty()) n.children_.emplace_back();
      for (auto& c : n.children_) mount(c, owner, parent, before);
      return;
    case Node::Kind::Component:
      mount_component(n, owner, parent, before);
      return;
  }
}

void Reconciler::mount_element(Node& n, Instance* owner) {
  if (n.rows_) materialize_rows(n);
  const NodeId id = alloc();
  n.dom_ = id;
  emit({.op = Op::CreateElement, .id = id, .flags = static_cast<std::uint8_t>(n.ns_), .name = n.tag_});
  for (const auto& a : n.attrs_) emit({.op = Op::SetAttribute, .id = id, .name = a.name, .value = a.value});
  for (const auto& l : n.listeners_) {
    emit({.op = Op::Listen, .id = id, .flags = listen_flags(l.options), .name = l.type});
  }
  for (auto& c : n.children_) mount(c, owner, id, 0);
  if (Props* p = n.props_.get()) {
    p->live_value = p->value;
    p->live_checked = p->checked;
    // A select learns its value only once its options exist; a textarea has no value attribute.
    if (p->value && (n.tag_ == "select" || n.tag_ == "textarea")) {
      emit({.op = Op::SetProperty, .id = id, .name = "value", .value = *p->value});
    }
  }
  track_live(n, false);
  bool autofocus = n.focus_ || std::any_of(n.attrs_.begin(), n.attrs_.end(),
                                          [](const Attr& a) { return a.name == "autofocus"; });
  if (autofocus) deferred_.push_back({.op = Op::Focus, .id = id});
  const std::string* tex = nullptr;
  if (is_tex(n, &tex)) deferred_.push_back({.op = Op::Typeset, .id = id, .value = *tex});
}

void Reconciler::mount_component(Node& n, Instance* owner, NodeId parent, NodeId before) {
  auto inst = std::make_shared<Instance>();
  inst->r = this;
  inst->parent = owner;
  inst->depth = owner ? owner->depth + 1 : 0;
  inst->props = n.comp_;
  inst->parent_dom = parent;
  n.inst_ = inst;
  // A render that throws leaves a placeholder until a later render succeeds.
  if (auto out = render_instance(*inst)) inst->rendered = std::move(*out);
  mount(inst->rendered, inst.get(), parent, before);
}

void Reconciler::materialize_rows(Node& n) {
  if (!n.children_.empty()) {
    report("an element with rows takes no other children; " + std::to_string(n.children_.size()) + " dropped");
    n.children_.clear();
  }
  RowsBase& rows = *n.rows_;
  std::vector<char> none;  // no item has an old one at its place
  if (!rows.keyed) rows.settle(nullptr, none);
  n.children_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) n.children_.push_back(render_row(rows, i));
  if (!rows.kept) {
    none.assign(rows.size(), 0);
    rows.keep(nullptr, none, false);
  }
}

Node Reconciler::render_row(const RowsBase& rows, std::size_t i) {
  Node row;
  try {
    TrackingScope ts(nullptr);
    row = rows.render(i);
  } catch (const std::exception& e) {
    report("row " + rows.keys[i] + " failed: " + e.what());
  } catch (...) {
    report("row " + rows.keys[i] + " failed");
  }
  row.key_ = rows.keys[i];
  return row;
}

// Removes `n`: its DOM (when `remove_dom`; descendants go with their parent), its listeners and instances.
void Reconciler::unmount(Node& n, bool remove_dom) {
  switch (n.kind_) {
    case Node::Kind::Empty:
    case Node::Kind::Text:
      if (remove_dom && n.dom_) emit({.op = Op::Remove, .id = n.dom_});
      return;
    case Node::Kind::Element:
      if (remove_dom && n.dom_) emit({.op = Op::Remove, .id = n.dom_});
      if (n.live_) live_.erase(n.dom_);
      for (auto& c : n.children_) unmount(c, false);
      return;
    case Node::Kind::Fragment:
      for (auto& c : n.children_) unmount(c, remove_dom);
      return;
    case Node::Kind::Component:
      if (n.inst_) destroy_instance(*n.inst_, remove_dom);
      n.inst_.reset();
      return;
  }
}

void Reconciler::destroy_instance(Instance& inst, bool remove_dom) {
  unmount(inst.rendered, remove_dom);
  inst.alive = false;
  inst.dirty = false;
  inst.tasks.clear();
  for (auto& h : inst.hooks) {
    if (auto* e = dynamic_cast<EffectHook*>(h.get())) e->effect->alive = false;
  }
  inst.hooks.clear();
  inst.contexts.clear();
  garbage_.push_back(std::move(inst.rendered));
  inst.rendered = Node();
}

void Reconciler::rerender(Instance& inst, Anchor end) {
  // The old tree stays until the new one exists: the event table points into it.
  auto out = render_instance(inst);
  if (!out) return;
  Node old = std::move(inst.rendered);
  inst.rendered = std::move(*out);
  reconcile(old, inst.rendered, &inst, inst.parent_dom, end);
  garbage_.push_back(std::move(old));
}

// Brings the DOM of `old` to `neu`: a patch when they match, else a replacement in place.
void Reconciler::reconcile(Node& old, Node& neu, Instance* owner, NodeId parent, Anchor& end) {
  if (same(old, neu)) {
    patch(old, neu, owner, parent, end);
    return;
  }
  NodeId before = first_dom(old);
  mount(neu, owner, parent, before);
  unmount(old, true);
}

void Reconciler::patch(Node& old, Node& neu, Instance* owner, NodeId parent, Anchor& end) {
  switch (neu.kind_) {
    case Node::Kind::Empty:
      neu.dom_ = old.dom_;
      return;
    case Node::Kind::Text:
      neu.dom_ = old.dom_;
      if (old.tag_ != neu.tag_) emit({.op = Op::SetText, .id = neu.dom_, .value = neu.tag_});
      return;
    case Node::Kind::Element:
      patch_element(old, neu, owner, parent);
      return;
    case Node::Kind::Fragment:
      if (neu.children_.empty()) neu.children_.emplace_back();
      diff_children(old.children_, neu.children_, owner, parent, end);
      return;
    case Node::Kind::Component: {
      neu.inst_ = std::move(old.inst_);
      Instance& inst = *neu.inst_;
      inst.parent_dom = parent;
      if (!inst.props->equals(*neu.comp_)) {
        inst.props = neu.comp_;
        rerender(inst, end);
      } else {
        // Equal props: keep the stored props (and the tree they rendered) unless the instance is dirty.
        neu.comp_ = inst.props;
        if (inst.dirty) rerender(inst, end);
      }
      return;
    }
  }
}

void Reconciler::patch_element(Node& old, Node& neu, Instance* owner, NodeId parent) {
  const std::string* old_tex = nullptr;
  const std::string* new_tex = nullptr;
  bool old_is_tex = is_tex(old, &old_tex);
  bool new_is_tex = is_tex(neu, &new_tex);
  if (old_is_tex != new_is_tex || (new_is_tex && *old_tex != *new_tex)) {
    // The page replaced a typeset element's content; a new formula starts from a fresh element.
    mount(neu, owner, parent, old.dom_);
    unmount(old, true);
    return;
  }
  const NodeId id = old.dom_;
  neu.dom_ = id;
  patch_attrs(id, old.attrs_, neu.attrs_);
  patch_listeners(id, old.listeners_, neu.listeners_);
  const std::size_t edits_before = batch_.size();
  if (new_is_tex) {
    neu.children_ = std::move(old.children_);
  } else {
    diff_element_children(old, neu, owner);
  }
  patch_props(neu, old.props_.get(), batch_.size() != edits_before);
  track_live(neu, old.live_);
}

void Reconciler::patch_attrs(NodeId id, const std::vector<Attr>& old, const std::vector<Attr>& neu) {
  bool same_names = old.size() == neu.size();
  for (std::size_t i = 0; same_names && i < old.size(); ++i) same_names = old[i].name == neu[i].name;
  if (same_names) {
    for (std::size_t i = 0; i < neu.size(); ++i) {
      if (old[i].value != neu[i].value) {
        emit({.op = Op::SetAttribute, .id = id, .name = neu[i].name, .value = neu[i].value});
      }
    }
    return;
  }
  for (const auto& a : old) {
    if (std::none_of(neu.begin(), neu.end(), [&](const Attr& b) { return b.name == a.name; })) {
      emit({.op = Op::RemoveAttribute, .id = id, .name = a.name});
    }
  }
  for (const auto& a : neu) {
    auto it = std::find_if(old.begin(), old.end(), [&](const Attr& b) { return b.name == a.name; });
    if (it == old.end() || it->value != a.value) {
      emit({.op = Op::SetAttribute, .id = id, .name = a.name, .value = a.value});
    }
  }
}

void Reconciler::patch_listeners(NodeId id, const std::vector<Listener>& old, const std::vector<Listener>& neu) {
  for (const auto& l : neu) {
    auto it = std::find_if(old.begin(), old.end(), [&](const Listener& o) { return o.type == l.type; });
    // A new closure for a known type is not a DOM edit: the closures live on this side.
    if (it == old.end() || it->options != l.options) {
      emit({.op = Op::Listen, .id = id, .flags = listen_flags(l.options), .name = l.type});
    }
  }
  for (const auto& l : old) {
    if (std::none_of(neu.begin(), neu.end(), [&](const Listener& o) { return o.type == l.type; })) {
      emit({.op = Op::Unlisten, .id = id, .name = l.type});
    }
  }
}

void Reconciler::patch_props(Node& neu, const Props* was, bool children_changed) {
  Props* np = neu.props_.get();
  if (!np) return;
  Props& p = *np;
  static const Props kNone;
  const Props& old = was ? *was : kNone;
  p.live_value = old.live_value;
  p.live_checked = old.live_checked;
  p.live_disabled = old.live_disabled;
  const NodeId id = neu.dom_;
  // A select whose options changed may have moved its selection to another option by itself.
  const bool reselect = children_changed && neu.tag_ == "select";
  if (p.value && (p.value != p.live_value || reselect)) {
    emit({.op = Op::SetProperty, .id = id, .name = "value", .value = *p.value});
    p.live_value = p.value;
  }
  if (p.checked && p.checked != p.live_checked) {
    emit({.op = Op::SetProperty, .id = id, .name = "checked", .value = *p.checked ? "true" : "false"});
    p.live_checked = p.checked;
  }
  if (p.disabled && old.disabled && p.disabled != old.disabled) {
    emit({.op = Op::SetProperty, .id = id, .name = "disabled", .value = *p.disabled ? "true" : "false"});
  }
}

void Reconciler::diff_element_children(Node& old, Node& neu, Instance* owner) {
  if (neu.rows_) {
    if (old.rows_ && diff_rows(old, neu, owner)) return;
    materialize_rows(neu);
  }
  if (neu.children_.empty() && !old.children_.empty()) {
    // Everything goes: one edit instead of one per child.
    emit({.op = Op::Clear, .id = neu.dom_});
    for (auto& c : old.children_) unmount(c, false);
    return;
  }
  Anchor end{0, nullptr};
  diff_children(old.children_, neu.children_, owner, neu.dom_, end);
}

std::vector<char> Reconciler::stay_in_place(const std::vector<std::uint32_t>& from) {
  constexpr std::uint32_t kNone = UINT32_MAX;
  const std::size_t n = from.size();
  std::vector<char> stay(n, 0);
  bool increasing = true;
  std::uint32_t last = 0;
  bool any = false;
  for (std::size_t j = 0; j < n; ++j) {
    if (from[j] == kNone) continue;
    if (any && from[j] < last) increasing = false;
    last = from[j];
    any = true;
  }
  if (increasing) {
    for (std::size_t j = 0; j < n; ++j) stay[j] = from[j] != kNone;
  } else {
    std::vector<std::uint32_t> tails;  // indices into neu
    std::vector<std::uint32_t> prev(n, kNone);
    for (std::size_t j = 0; j < n; ++j) {
      if (from[j] == kNone) continue;
      // Mostly in order (a few rows moved): a position past every tail extends the run without a search.
      if (tails.empty() || from[tails.back()] < from[j]) {
        if (!tails.empty()) prev[j] = tails.back();
        tails.push_back(static_cast<std::uint32_t>(j));
        continue;
      }
      auto pos = std::lower_bound(tails.begin(), tails.end(), from[j],
                                  [&](std::uint32_t t, std::uint32_t v) { return from[t] < v; });
      if (pos != tails.begin()) prev[j] = *(pos - 1);
      if (pos == tails.end()) {
        tails.push_back(static_cast<std::uint32_t>(j));
      } else {
        *pos = static_cast<std::uint32_t>(j);
      }
    }
    for (std::uint32_t j = tails.empty() ? kNone : tails.back(); j != kNone; j = prev[j]) stay[j] = 1;
  }
  return stay;
}

// Keyed reconciliation of one child list. Children match by (kind, tag or props type, key); among equal
// identities (duplicate keys, unkeyed siblings of one type) the k-th new one takes the k-th old one. Unmatched
// old children are removed first; then the new list is placed from the back, each child before the one after
// it, and only children outside the longest run of increasing old positions are moved.
void Reconciler::diff_children(std::vector<Node>& old, std::vector<Node>& neu, Instance* owner, NodeId parent, Anchor& end) {
  const std::size_t n = neu.size();
  const std::size_t o = old.size();
  // The common case: the same children in the same order. Patch in place, from the back so that every child
  // knows what follows it, without any bookkeeping.
  if (n == o) {
    std::size_t k = 0;
    while (k < n && same(old[k], neu[k])) ++k;
    if (k == n) {
      for (std::size_t jj = n; jj-- > 0;) {
        if (jj + 1 < n) {
          Anchor here{first_dom(neu[jj + 1]), nullptr};
          patch(old[jj], neu[jj], owner, parent, here);
        } else {
          patch(old[jj], neu[jj], owner, parent, end);
        }
      }
      return;
    }
  }
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> from(n, kNone);
  std::size_t pre = 0;
  while (pre < n && pre < o && same(old[pre], neu[pre])) {
    from[pre] = static_cast<std::uint32_t>(pre);
    ++pre;
  }
  std::vector<char> used;
  if (pre < n || pre < o) {
    used.assign(o, 0);
    for (std::size_t i = 0; i < pre; ++i) used[i] = 1;
    if (pre < n && pre < o) {
      // Old children by identity in an open-addressing table whose arrays live on between diffs: each slot holds
      // one identity's chain of old positions in order, and a cursor that the new children take them from.
      const std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, 2 * (o - pre)));
      const std::size_t mask = cap - 1;
      match_slots_.assign(cap, MatchSlot{});
      match_next_.resize(o);
      // The slot of identity `k` (hash `h`): its own, or the empty one where it would go.
      const auto slot_of = [&](const MatchKey& k, std::size_t h) -> MatchSlot& {
        std::size_t at = h & mask;
        while (match_slots_[at].head != kNone &&
               (match_slots_[at].hash != h || !(match_key(old[match_slots_[at].head]) == k))) {
          at = (at + 1) & mask;
        }
        return match_slots_[at];
      };
      for (std::size_t i = pre; i < o; ++i) {
        const MatchKey k = match_key(old[i]);
        const std::size_t h = MatchKeyHash()(k);
        MatchSlot& slot = slot_of(k, h);
        const auto idx = static_cast<std::uint32_t>(i);
        match_next_[i] = kNone;
        if (slot.head == kNone) {
          slot = MatchSlot{h, idx, idx, idx};
        } else {
          match_next_[slot.tail] = idx;
          slot.tail = idx;
        }
      }
      for (std::size_t j = pre; j < n; ++j) {
        const MatchKey k = match_key(neu[j]);
        const std::size_t h = MatchKeyHash()(k);
        MatchSlot& slot = slot_of(k, h);
        if (slot.head == kNone || slot.cursor == kNone) continue;
        const std::uint32_t i = slot.cursor;
        slot.cursor = match_next_[i];
        from[j] = i;
        used[i] = 1;
      }
    }
    for (std::size_t i = pre; i < o; ++i) {
      if (!used[i]) unmount(old[i], true);
    }
  }

  const std::vector<char> stay = stay_in_place(from);

  std::vector<NodeId> moving;
  for (std::size_t jj = n; jj-- > 0;) {
    Anchor here = jj + 1 < n ? Anchor{first_dom(neu[jj + 1]), nullptr} : end;
    Node& child = neu[jj];
    if (from[jj] == kNone) {
      mount(child, owner, parent, resolve(here));
    } else {
      patch(old[from[jj]], child, owner, parent, here);
      if (!stay[jj]) {
        NodeId before = resolve(here);
        moving.clear();
        collect_dom(child, moving);
        for (NodeId id : moving) insert(id, parent, before);
      }
    }
    if (jj + 1 == n) end = here;  // keep what was resolved for the caller
  }
}

namespace {
// Keys are short (ids, paths): FNV-1a inline costs a fraction of the library's hash call per key, and the table
// only needs the bits spread.
std::size_t short_hash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Puts `v` in the order `from` gives (`v[j]` becomes the old `v[from[j]]`; `from` a permutation), following each
// cycle of the permutation, so that an element moves only when its place changes.
void put_in_order(std::vector<Node>& v, const std::vector<std::uint32_t>& from) {
  std::vector<char> done(v.size(), 0);
  for (std::size_t start = 0; start < v.size(); ++start) {
    if (done[start] || from[start] == start) continue;
    Node first = std::move(v[start]);
    for (std::size_t j = start;;) {
      done[j] = 1;
      const std::size_t k = from[j];
      if (k == start) {
        v[j] = std::move(first);
        break;
      }
      v[j] = std::move(v[k]);
      j = k;
    }
  }
}
}  // namespace

bool Reconciler::diff_rows(Node& old, Node& neu, Instance* owner) {
  RowsBase& was = *old.rows_;
  RowsBase& now = *neu.rows_;
  const std::size_t o = was.size();
  const std::size_t n = now.size();
  if (was.type() != now.type() || o == 0 || n == 0 || old.children_.size() != o) return false;
  if (!neu.children_.empty()) return false;  // other children given as well: reported by materialize_rows
  // Items equal to the old ones at their places keep their rows there, without their keys being looked at
  // (an update or a swap in a long list leaves almost every item where it was).
  std::vector<char> at_place;  // not a member's scratch: a row built below may diff rows of its own
  now.settle(&was, at_place);
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> from(n, kNone);
  std::vector<char> used(o, 0);
  std::size_t matched = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!at_place[j]) continue;
    from[j] = static_cast<std::uint32_t>(j);
    used[j] = 1;
    ++matched;
  }
  if (matched < n && matched < o) {
    // The other old rows by key (the first of a duplicate key; a later one is never matched, and goes).
    const std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, 2 * (o - matched)));
    const std::size_t mask = cap - 1;
    rows_slots_.assign(cap, kNone);
    const auto slot_of = [&](const std::string& key) -> std::uint32_t& {
      std::size_t at = short_hash(key) & mask;
      while (rows_slots_[at] != kNone && was.keys[rows_slots_[at]] != key) at = (at + 1) & mask;
      return rows_slots_[at];
    };
    for (std::size_t i = 0; i < o; ++i) {
      if (used[i]) continue;
      std::uint32_t& slot = slot_of(was.keys[i]);
      if (slot == kNone) slot = static_cast<std::uint32_t>(i);
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (from[j] != kNone) continue;
      const std::uint32_t i = slot_of(now.keys[j]);
      if (i == kNone || used[i]) continue;  // new, or a duplicate key: built anew
      used[i] = 1;
      from[j] = i;
      ++matched;
    }
  }
  // Nothing else holds the old list (a node copied from it would): its keys and items may move to the new one.
  const bool take = old.rows_.use_count() == 1;
  const NodeId parent = neu.dom_;
  if (matched == 0) {
    // Nothing stays: one edit empties the element.
    emit({.op = Op::Clear, .id = parent});
    for (auto& c : old.children_) unmount(c, false);
    now.keep(&was, at_place, take);  // no item is where it was: every key is the new list's own
    materialize_rows(neu);
    for (auto& c : neu.children_) mount(c, owner, parent, 0);
    return true;
  }
  for (std::size_t i = 0; i < o; ++i) {
    if (!used[i]) unmount(old.children_[i], true);
  }
  const std::vector<char> stay = stay_in_place(from);
  // Every old row taken again (a reorder, some rows changed): the rows take their new order in the old rows' own
  // vector, where only those that moved move in memory, instead of each moving into a fresh vector.
  const bool reorder = n == o && matched == n;
  if (reorder) {
    neu.children_ = std::move(old.children_);
    put_in_order(neu.children_, from);
  } else {
    neu.children_.resize(n);
  }
  std::vector<NodeId> moving;
  // Where a row goes: before the first DOM node of the row after it. Looked up only for rows that are placed (a
  // row's first node may sit in a component's output, a load from memory the cache no longer holds).
  const auto before_row = [&](std::size_t jj) -> NodeId {
    return jj + 1 < n ? first_dom(neu.children_[jj + 1]) : 0;
  };
  for (std::size_t jj = n; jj-- > 0;) {
    Node& child = neu.children_[jj];
    if (from[jj] == kNone) {
      child = render_row(now, jj);
      mount(child, owner, parent, before_row(jj));
      continue;
    }
    if (reorder) {
      if (!at_place[jj] && !now.same_item(jj, was, from[jj])) {
        Node prev = std::move(child);
        child = render_row(now, jj);
        Anchor here{before_row(jj), nullptr};
        reconcile(prev, child, owner, parent, here);
        garbage_.push_back(std::move(prev));
      } else if (from[jj] != jj && child.kind_ == Node::Kind::Element && child.live_) {
        // The row as it is, at another address: its place in the event table follows.
        auto it = live_.find(child.dom_);
        if (it != live_.end()) it->second = &child;
      }
      if (!stay[jj]) {
        moving.clear();
        collect_dom(child, moving);
        const NodeId before = before_row(jj);
        for (NodeId id : moving) insert(id, parent, before);
      }
      continue;
    }
    Node& prev = old.children_[from[jj]];
    if (at_place[jj] || now.same_item(jj, was, from[jj])) {
      // The row as it is: only its place in the event table changes.
      child = std::move(prev);
      if (child.kind_ == Node::Kind::Element && child.live_) {
        auto it = live_.find(child.dom_);
        if (it != live_.end()) it->second = &child;
      }
    } else {
      child = render_row(now, jj);
      Anchor here{before_row(jj), nullptr};
      reconcile(prev, child, owner, parent, here);
    }
    if (!stay[jj]) {
      moving.clear();
      collect_dom(child, moving);
      const NodeId before = before_row(jj);
      for (NodeId id : moving) insert(id, parent, before);
    }
  }
  now.keep(&was, at_place, take);
  return true;
}

}  // namespace ui::detail
