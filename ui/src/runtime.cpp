// The runtime: component instances, hooks, the keyed diff that turns two trees into one edit batch, event
// dispatch and the flush loop.

#include <algorithm>
#include <cstdio>
#include <typeindex>
#include <unordered_map>

#include "ui/component.hpp"

namespace ui::detail {

namespace {
constexpr int kMaxFlushRounds = 100;

bool is_tex(const Node& n, const std::string** tex);
}  // namespace

struct EffectState final : Observer, std::enable_shared_from_this<EffectState> {
  class Reconciler* r = nullptr;
  std::function<void()> fn;
  bool queued = false;
  bool alive = true;
  void on_notify() override;
};

struct DocListener {
  class Reconciler* r = nullptr;
  std::string type;
  Handler handler;
  bool alive = true;
};

struct EffectHook : HookBase {
  explicit EffectHook(std::shared_ptr<EffectState> e) : effect(std::move(e)) {}
  std::shared_ptr<EffectState> effect;
};

struct DocListenerHook : HookBase {
  explicit DocListenerHook(std::shared_ptr<DocListener> l) : listener(std::move(l)) {}
  std::shared_ptr<DocListener> listener;
  ~DocListenerHook() override;
};

struct Instance final : Observer, std::enable_shared_from_this<Instance> {
  Reconciler* r = nullptr;
  Instance* parent = nullptr;
  int depth = 0;
  std::shared_ptr<const PropsBase> props;
  std::vector<std::unique_ptr<HookBase>> hooks;
  std::size_t cursor = 0;
  Node rendered;
  NodeId parent_dom = 0;
  bool dirty = false;
  bool alive = true;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts;
  std::vector<std::shared_ptr<TaskRoot>> tasks;
  void on_notify() override;
};

// Identity of a child for matching: kind, tag or props type, namespace, and key.
struct MatchKey {
  Node::Kind kind;
  Namespace ns;
  const void* type;
  std::string_view tag;
  const std::string* key;
  bool operator==(const MatchKey& o) const {
    return kind == o.kind && ns == o.ns && type == o.type && tag == o.tag &&
           (key == nullptr) == (o.key == nullptr) && (!key || *key == *o.key);
  }
};

struct MatchKeyHash {
  std::size_t operator()(const MatchKey& k) const {
    std::size_t h = std::hash<std::string_view>()(k.tag) * 31 + static_cast<std::size_t>(k.kind);
    h ^= std::hash<const void*>()(k.type) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    if (k.key) h ^= std::hash<std::string_view>()(*k.key) * 1099511628211ULL;
    return h;
  }
};

class Reconciler final : public TaskDriver {
 public:
  Reconciler(Host& host, Scheduler& sched) : host_(host), sched_(sched) {}
  ~Reconciler() override { teardown(); }

  // TaskDriver
  Scheduler& scheduler() override { return sched_; }
  void run_step(const std::function<void()>& step) override {
    ++depth_;
    step();
    if (--depth_ == 0) flush();
  }
  void task_finished(TaskRoot* root) override {
    if (root->error && *root->error) {
      try {
        std::rethrow_exception(*root->error);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ui: task failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "ui: task failed\n");
      }
    }
    auto drop = [root](std::vector<std::shared_ptr<TaskRoot>>& v) {
      std::erase_if(v, [root](const std::shared_ptr<TaskRoot>& t) { return t.get() == root; });
    };
    if (auto owner = root->owner.lock()) {
      drop(owner->tasks);
    } else {
      drop(root_tasks_);
    }
  }

  void mount_root(Node root) {
    ++depth_;
    if (root_.kind() != Node::Kind::Empty || mounted_) unmount_root_inner();
    root_ = std::move(root);
    mount(root_, nullptr, kRootId, 0);
    mounted_ = true;
    if (--depth_ == 0) flush();
  }

  void unmount_root() {
    ++depth_;
    unmount_root_inner();
    root_tasks_.clear();
    if (--depth_ == 0) flush();
  }

  void batch(const std::function<void()>& fn) {
    ++depth_;
    fn();
    if (--depth_ == 0) flush();
  }

  void spawn(Task<void> task, const std::shared_ptr<Instance>& owner) {
    auto h = task.release();
    if (!h) return;
    auto root = std::make_shared<TaskRoot>();
    root->frame = h;
    root->error = &h.promise().error;
    root->driver = this;
    h.promise().link = TaskLink{root, &sched_};
    if (owner) {
      root->owner = owner;
      owner->tasks.push_back(root);
    } else {
      root_tasks_.push_back(root);
    }
    // Never run a task inside a render or a handler: its first step comes from the loop.
    resume_later(h.promise().link, h);
  }

  void dispatch(const HostEvent& e) {
    ++depth_;
    const std::string& type = e.event.type;
    if (type == "input" || type == "change") {
      auto it = live_.find(e.target);
      if (it != live_.end()) {
        if (Props* p = it->second->props_.get()) {
          if (p->value) p->live_value = e.event.value;
          if (type == "change" && p->checked) p->live_checked = e.event.checked;
        }
      }
    }
    bool stopped = false;
    for (NodeId id : e.path) {
      auto it = live_.find(id);
      if (it == live_.end()) continue;
      const Listener* found = nullptr;
      for (const auto& l : it->second->listeners_) {
        if (l.type == type) found = &l;
      }
      if (!found) continue;
      Handler h = found->handler;  // the handler may re-render and replace what `found` points at
      bool stop = found->options.stop_propagation;
      if (h) h(e.event);
      if (stop) {
        stopped = true;
        break;
      }
    }
    if (!stopped) {
      auto it = doc_listeners_.find(type);
      if (it != doc_listeners_.end()) {
        auto list = it->second;  // handlers may add or remove listeners
        for (const auto& l : list) {
          if (l->alive && l->handler) {
            Handler h = l->handler;
            h(e.event);
          }
        }
      }
    }
    if (--depth_ == 0) flush();
  }

  void flush() {
    if (flushing_) return;
    flushing_ = true;
    flush_posted_ = false;
    int round = 0;
    for (; round < kMaxFlushRounds; ++round) {
      render_dirty();
      send();
      if (effects_.empty() && dirty_.empty()) break;
      run_effects();
      if (effects_.empty() && dirty_.empty()) {
        send();
        break;
      }
    }
    if (round == kMaxFlushRounds) {
      std::fprintf(stderr, "ui: effects kept re-running; stopped after %d rounds\n", kMaxFlushRounds);
      for (auto& e : effects_) e->queued = false;
      effects_.clear();
      for (auto& d : dirty_) d->dirty = false;
      dirty_.clear();
      send();
    }
    flushing_ = false;
  }

  void mark_dirty(Instance* inst) {
    if (!inst->dirty) {
      inst->dirty = true;
      dirty_.push_back(inst->shared_from_this());
    }
    request_flush();
  }

  void queue_effect(const std::shared_ptr<EffectState>& e) {
    if (!e->queued && e->alive) {
      e->queued = true;
      effects_.push_back(e);
    }
    request_flush();
  }

  void add_doc_listener(const std::shared_ptr<DocListener>& l) {
    auto& list = doc_listeners_[l->type];
    if (std::none_of(list.begin(), list.end(), [](auto& x) { return x->alive; })) {
      batch_.push_back({.op = Op::Listen, .id = kRootId, .name = l->type});
    }
    list.push_back(l);
  }

  void remove_doc_listener(const std::shared_ptr<DocListener>& l) {
    l->alive = false;
    auto it = doc_listeners_.find(l->type);
    if (it == doc_listeners_.end()) return;
    std::erase_if(it->second, [&](auto& x) { return x == l; });
    if (it->second.empty()) {
      doc_listeners_.erase(it);
      if (!tearing_down_) batch_.push_back({.op = Op::Unlisten, .id = kRootId, .name = l->type});
    }
  }

  Instance* rendering() const { return rendering_; }

 private:
  struct Anchor {
    NodeId id = 0;
    Instance* of = nullptr;  // when set, the anchor is the node after this instance, resolved on first use
  };

  void request_flush() {
    if (depth_ > 0 || flushing_ || flush_posted_) return;
    flush_posted_ = true;
    sched_.post([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) flush();
    });
  }

  void teardown() {
    tearing_down_ = true;
    root_tasks_.clear();
    unmount(root_, false);
    root_ = Node();
    effects_.clear();
    dirty_.clear();
    alive_.reset();
  }

  void unmount_root_inner() {
    if (!mounted_) return;
    unmount(root_, true);
    root_ = Node();
    mounted_ = false;
  }

  NodeId alloc() { return next_id_++; }
  void emit(Edit e) { batch_.push_back(std::move(e)); }

  void send() {
    for (auto& d : deferred_) batch_.push_back(std::move(d));
    deferred_.clear();
    if (batch_.empty()) return;
    EditBatch out;
    out.swap(batch_);
    host_.apply(out);
  }

  void render_dirty() {
    while (!dirty_.empty()) {
      auto list = std::move(dirty_);
      dirty_.clear();
      std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->depth < b->depth; });
      for (auto& inst : list) {
        if (inst->alive && inst->dirty) rerender(*inst, Anchor{0, inst.get()});
      }
    }
  }

  void run_effects() {
    auto list = std::move(effects_);
    effects_.clear();
    for (auto& e : list) {
      e->queued = false;
      if (!e->alive || !e->fn) continue;
      e->begin_run();
      TrackingScope ts(e.get());
      auto fn = e->fn;
      fn();
    }
  }

  Node render_instance(Instance& inst) {
    inst.cursor = 0;
    inst.dirty = false;
    inst.begin_run();
    Instance* saved = rendering_;
    rendering_ = &inst;
    Node out;
    {
      TrackingScope ts(&inst);
      Scope s(inst);
      out = inst.props->render(s);
    }
    rendering_ = saved;
    return out;
  }

  static MatchKey match_key(const Node& n) {
    MatchKey k{n.kind_, n.ns_, nullptr, {}, n.key_ ? &*n.key_ : nullptr};
    if (n.kind_ == Node::Kind::Element) k.tag = n.tag_;
    if (n.kind_ == Node::Kind::Component) k.type = n.comp_->type();
    return k;
  }

  static bool same(const Node& a, const Node& b) { return match_key(a) == match_key(b); }

  NodeId first_dom(const Node& n) const {
    switch (n.kind_) {
      case Node::Kind::Fragment:
        return first_dom(n.children_.front());
      case Node::Kind::Component:
        return first_dom(n.inst_->rendered);
      default:
        return n.dom_;
    }
  }

  void collect_dom(const Node& n, std::vector<NodeId>& out) const {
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
  NodeId next_dom_after(Instance* inst) const {
    Instance* p = inst->parent;
    if (!p) return 0;
    NodeId out = 0;
    int r = find_after(p->rendered, inst, out);
    if (r == 1) return out;
    return next_dom_after(p);
  }

  // 0: not found; 1: found, `out` is the anchor; 2: found at the end of a fragment, ask the enclosing level.
  int find_after(const Node& n, const Instance* target, NodeId& out) const {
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

  NodeId resolve(Anchor& a) {
    if (a.of) {
      a.id = next_dom_after(a.of);
      a.of = nullptr;
    }
    return a.id;
  }

  void insert(NodeId id, NodeId parent, NodeId before) {
    emit({.op = Op::Insert, .id = id, .parent = parent, .before = before});
  }

  // `tracked` says whether the node's id is in `live_` now (it carries over from the node it was patched from).
  void track_live(Node& n, bool tracked) {
    if (!n.listeners_.empty() || n.props_.get()) {
      live_[n.dom_] = &n;
      n.live_ = true;
    } else if (tracked) {
      live_.erase(n.dom_);
    }
  }

  static std::uint8_t listen_flags(const ListenOptions& o) {
    return static_cast<std::uint8_t>((o.prevent_default ? 1 : 0) | (o.stop_propagation ? 2 : 0));
  }

  // Creates the DOM of `n` (detached), then inserts it into `parent` before `before`.
  void mount(Node& n, Instance* owner, NodeId parent, NodeId before) {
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

  void mount_element(Node& n, Instance* owner) {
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

  void mount_component(Node& n, Instance* owner, NodeId parent, NodeId before) {
    auto inst = std::make_shared<Instance>();
    inst->r = this;
    inst->parent = owner;
    inst->depth = owner ? owner->depth + 1 : 0;
    inst->props = n.comp_;
    inst->parent_dom = parent;
    n.inst_ = inst;
    inst->rendered = render_instance(*inst);
    mount(inst->rendered, inst.get(), parent, before);
  }

  // Removes `n`: its DOM (when `remove_dom`; descendants go with their parent), its listeners and instances.
  void unmount(Node& n, bool remove_dom) {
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

  void destroy_instance(Instance& inst, bool remove_dom) {
    unmount(inst.rendered, remove_dom);
    inst.alive = false;
    inst.dirty = false;
    inst.tasks.clear();
    for (auto& h : inst.hooks) {
      if (auto* e = dynamic_cast<EffectHook*>(h.get())) e->effect->alive = false;
    }
    inst.hooks.clear();
    inst.contexts.clear();
    inst.rendered = Node();
  }

  void rerender(Instance& inst, Anchor end) {
    Node old = std::move(inst.rendered);
    inst.rendered = render_instance(inst);
    reconcile(old, inst.rendered, &inst, inst.parent_dom, end);
  }

  // Brings the DOM of `old` to `neu`: a patch when they match, else a replacement in place.
  void reconcile(Node& old, Node& neu, Instance* owner, NodeId parent, Anchor& end) {
    if (same(old, neu)) {
      patch(old, neu, owner, parent, end);
      return;
    }
    NodeId before = first_dom(old);
    mount(neu, owner, parent, before);
    unmount(old, true);
  }

  void patch(Node& old, Node& neu, Instance* owner, NodeId parent, Anchor& end) {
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

  void patch_element(Node& old, Node& neu, Instance* owner, NodeId parent) {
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
    if (new_is_tex) {
      neu.children_ = std::move(old.children_);
    } else {
      diff_element_children(old, neu, owner);
    }
    patch_props(neu, old.props_.get());
    track_live(neu, old.live_);
  }

  void patch_attrs(NodeId id, const std::vector<Attr>& old, const std::vector<Attr>& neu) {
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

  void patch_listeners(NodeId id, const std::vector<Listener>& old, const std::vector<Listener>& neu) {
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

  void patch_props(Node& neu, const Props* was) {
    Props* np = neu.props_.get();
    if (!np) return;
    Props& p = *np;
    static const Props kNone;
    const Props& old = was ? *was : kNone;
    p.live_value = old.live_value;
    p.live_checked = old.live_checked;
    p.live_disabled = old.live_disabled;
    const NodeId id = neu.dom_;
    if (p.value && p.value != p.live_value) {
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

  void diff_element_children(Node& old, Node& neu, Instance* owner) {
    if (neu.children_.empty() && !old.children_.empty()) {
      // Everything goes: one edit instead of one per child.
      emit({.op = Op::Clear, .id = neu.dom_});
      for (auto& c : old.children_) unmount(c, false);
      return;
    }
    Anchor end{0, nullptr};
    diff_children(old.children_, neu.children_, owner, neu.dom_, end);
  }

  // Keyed reconciliation of one child list. Children match by (kind, tag or props type, key); among equal
  // identities (duplicate keys, unkeyed siblings of one type) the k-th new one takes the k-th old one. Unmatched
  // old children are removed first; then the new list is placed from the back, each child before the one after
  // it, and only children outside the longest run of increasing old positions are moved.
  void diff_children(std::vector<Node>& old, std::vector<Node>& neu, Instance* owner, NodeId parent, Anchor& end) {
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
        struct Bucket {
          std::uint32_t first;
          std::uint32_t next = 0;
          std::vector<std::uint32_t> more;
        };
        std::unordered_map<MatchKey, Bucket, MatchKeyHash> buckets;
        buckets.reserve(o - pre);
        for (std::size_t i = pre; i < o; ++i) {
          auto [it, fresh] = buckets.try_emplace(match_key(old[i]), Bucket{static_cast<std::uint32_t>(i), 0, {}});
          if (!fresh) it->second.more.push_back(static_cast<std::uint32_t>(i));
        }
        for (std::size_t j = pre; j < n; ++j) {
          auto it = buckets.find(match_key(neu[j]));
          if (it == buckets.end()) continue;
          Bucket& b = it->second;
          if (b.next > b.more.size()) continue;
          std::uint32_t i = b.next == 0 ? b.first : b.more[b.next - 1];
          ++b.next;
          from[j] = i;
          used[i] = 1;
        }
      }
      for (std::size_t i = pre; i < o; ++i) {
        if (!used[i]) unmount(old[i], true);
      }
    }

    // Longest increasing run of old positions among the matched new children: those stay where they are.
    std::vector<char> stay(n, 0);
    {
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
    }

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

  Host& host_;
  Scheduler& sched_;
  Node root_;
  bool mounted_ = false;
  bool flushing_ = false;
  bool flush_posted_ = false;
  bool tearing_down_ = false;
  int depth_ = 0;
  NodeId next_id_ = 1;
  EditBatch batch_;
  EditBatch deferred_;
  std::unordered_map<NodeId, Node*> live_;
  std::vector<std::shared_ptr<Instance>> dirty_;
  std::vector<std::shared_ptr<EffectState>> effects_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<DocListener>>> doc_listeners_;
  std::vector<std::shared_ptr<TaskRoot>> root_tasks_;
  Instance* rendering_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace {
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

void EffectState::on_notify() {
  if (alive) r->queue_effect(shared_from_this());
}

void Instance::on_notify() {
  if (alive) r->mark_dirty(this);
}

DocListenerHook::~DocListenerHook() {
  if (listener) listener->r->remove_doc_listener(listener);
}

void resume_now(const TaskLink& link, std::coroutine_handle<> h) {
  auto root = link.root.lock();
  if (!root || !h || h.done()) return;
  TaskDriver* driver = root->driver;
  driver->run_step([&] { h.resume(); });
  if (root->frame && root->frame.done()) driver->task_finished(root.get());
}

void resume_later(const TaskLink& link, std::coroutine_handle<> h) {
  link.scheduler->post([link, h] { resume_now(link, h); });
}

}  // namespace ui::detail

namespace ui {

detail::HookBase* Scope::next_slot() {
  if (inst_.cursor < inst_.hooks.size()) return inst_.hooks[inst_.cursor++].get();
  return nullptr;
}

void Scope::push_slot(std::unique_ptr<detail::HookBase> h) {
  inst_.hooks.push_back(std::move(h));
  inst_.cursor = inst_.hooks.size();
}

void Scope::use_effect(std::function<void()> fn) {
  auto& h = hook<detail::EffectHook>([&] {
    auto e = std::make_shared<detail::EffectState>();
    e->r = inst_.r;
    return e;
  });
  bool first = !h.effect->fn;
  h.effect->fn = std::move(fn);
  if (first) inst_.r->queue_effect(h.effect);
}

void Scope::use_document_listener(std::string type, Handler handler) {
  auto& h = hook<detail::DocListenerHook>([&] {
    auto l = std::make_shared<detail::DocListener>();
    l->r = inst_.r;
    l->type = type;
    inst_.r->add_doc_listener(l);
    return l;
  });
  h.listener->handler = std::move(handler);
}

void Scope::register_context(const std::type_info& t, std::shared_ptr<void> value) {
  inst_.contexts.emplace_back(std::type_index(t), std::move(value));
}

std::shared_ptr<void> Scope::find_context(const std::type_info& t) const {
  const std::type_index want(t);
  for (const detail::Instance* i = &inst_; i; i = i->parent) {
    for (auto it = i->contexts.rbegin(); it != i->contexts.rend(); ++it) {
      if (it->first == want) return it->second;
    }
  }
  return nullptr;
}

void Scope::spawn(Task<void> task) { inst_.r->spawn(std::move(task), inst_.shared_from_this()); }

Spawner Scope::spawner() const { return Spawner(inst_.weak_from_this()); }

void Spawner::spawn(Task<void> task) const {
  auto inst = inst_.lock();
  if (!inst || !inst->alive) return;
  inst->r->spawn(std::move(task), inst);
}

Runtime::Runtime(Host& host, Scheduler& scheduler) : r_(std::make_unique<detail::Reconciler>(host, scheduler)) {}
Runtime::~Runtime() = default;
void Runtime::mount(Node root) { r_->mount_root(std::move(root)); }
void Runtime::unmount() { r_->unmount_root(); }
void Runtime::dispatch(const HostEvent& e) { r_->dispatch(e); }
void Runtime::flush() { r_->flush(); }
void Runtime::batch(const std::function<void()>& fn) { r_->batch(fn); }
void Runtime::spawn(Task<void> task) { r_->spawn(std::move(task), nullptr); }
Scheduler& Runtime::scheduler() { return r_->scheduler(); }

}  // namespace ui
